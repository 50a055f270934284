/*
 * Keeps the per-thread count of bytes behind value blocks and refuses what would pass the budget.
 * TakeValueBlock charges first, then allocates, and has PrepareBlock touch large blocks, calling
 * the serve hook after each piece. GiveValueBlock frees and credits, so it must get the same size
 * that was taken.
 */
#include "vba/values/value_memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "vba/host/errors.h"
#include "vba/values/collection.h"

namespace compat_vba {

void ValueMemory::Charge(size_t bytes) {
  RefuseBeyond(bytes);
  used_ += bytes;
  if (used_ > peak_) peak_ = used_;
}

// Collections that only hold one another go before the budget refuses
// anything (their sweep takes nothing from the budget and charges nothing;
// the fast path skips it when no collection changed since the last one).
void ValueMemory::RefuseBeyond(size_t bytes) {
  if (unrefused_ != 0) return;
  ++charges_;
  const bool refused =
      refuseAt_ != 0 && (charges_ == refuseAt_ || (refusal_ == Refusal::kOnward && charges_ > refuseAt_));
  // The first test keeps the subtraction from wrapping when used_ already exceeds the budget, as
  // after unrefused charges. With budget 100 and used 90, 10 bytes fit and 11 do not.
  const auto beyond = [&] { return used_ > budget_ || bytes > budget_ - used_; };
  if (!refused && beyond() && !sweeping_) {
    sweeping_ = true;
    if (paths_ == Paths::kFast) CollectNewCollectionCycles();
    else CollectCollectionCycles();
    sweeping_ = false;
  }
  // Measured again, since the sweep may have freed enough.
  if (refused || beyond()) {
    ++refused_;
    Raise(VbaError::kOutOfMemory);
  }
}

ValueMemory::MeterScope::MeterScope(WorkMeter* meter, Paths paths)
    : outer_(ThreadValueMemory().meter_), outerPaths_(ThreadValueMemory().paths_) {
  ThreadValueMemory().meter_ = meter;
  ThreadValueMemory().paths_ = paths;
}
ValueMemory::MeterScope::~MeterScope() {
  ThreadValueMemory().meter_ = outer_;
  ThreadValueMemory().paths_ = outerPaths_;
}

void ValueMemory::Serve() {
  // A hook that itself takes a large block gets back here through PrepareBlock; the flag stops
  // that recursion.
  if (!hook_ || serving_) return;
  serving_ = true;
  try {
    hook_(hookContext_);
  } catch (...) {
    serving_ = false;
    throw;
  }
  serving_ = false;
}

ValueMemory::Unrefused::Unrefused() { ++ThreadValueMemory().unrefused_; }
ValueMemory::Unrefused::~Unrefused() { --ThreadValueMemory().unrefused_; }

ValueMemory& ThreadValueMemory() {
  static thread_local ValueMemory memory;
  return memory;
}

void* TakeValueBlock(size_t bytes) {
  ValueMemory& memory = ThreadValueMemory();
  memory.Charge(bytes);
  // malloc(0) may return null, which would pass for a full heap.
  void* block = std::malloc(bytes != 0 ? bytes : 1);
  if (!block) {
    memory.Credit(bytes);
    throw std::bad_alloc();
  }
  if (bytes < kPreparedBlockBytes) return block;
  try {
    PrepareBlock(block, bytes);
  } catch (...) {
    // The caller never receives the pointer, so block and charge are both undone here.
    GiveValueBlock(block, bytes);
    throw;
  }
  return block;
}

void PrepareBlock(void* block, size_t bytes) {
  constexpr size_t kPage = 4096;
  constexpr size_t kPiece = size_t{1} << 20;
  volatile char* const at = static_cast<char*>(block);
  ValueMemory& memory = ThreadValueMemory();
  for (size_t piece = 0; piece < bytes; piece += kPiece) {
    const size_t end = std::min(bytes, piece + kPiece);
    for (size_t k = piece; k < end; k += kPage) at[k] = 0;
    // The block need not start on a page boundary, so the stride alone can miss its last page.
    at[end - 1] = 0;
    memory.Serve();
  }
}

void GiveValueBlock(void* block, size_t bytes) {
  std::free(block);
  ThreadValueMemory().Credit(bytes);
}

void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace compat_vba
