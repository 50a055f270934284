// Response block pools and their registry.
#include "kpx/blocks.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "kpx/parser.h"
#include "kpx/scratch.h"

Scpi_ResponseBlockRegistry& ScpiResponseBlocks() {
  static Scpi_ResponseBlockRegistry* registry = new Scpi_ResponseBlockRegistry;  // outlives every pool
  return *registry;
}

void* allocLargeBlock(Scpi_Handle* handle, size_t size) {
  return handle ? ScpiResponseBlocks().Allocate(size, handle) : nullptr;
}

// ---- Registry ------------------------------------------------------------------

void Scpi_ResponseBlockRegistry::AddPool(Scpi_ResponseBlockPool* pool) {
  std::scoped_lock guard(mutex_);
  // Null pools and pools already in the list are ignored, so each pool is asked and notified once.
  if (pool && std::find(pools_.begin(), pools_.end(), pool) == pools_.end()) pools_.push_back(pool);
}

void Scpi_ResponseBlockRegistry::RemovePool(Scpi_ResponseBlockPool* pool) {
  std::scoped_lock guard(mutex_);
  std::erase(pools_, pool);
}

void* Scpi_ResponseBlockRegistry::Allocate(size_t size, const Scpi_Parser* parser) {
  std::scoped_lock guard(mutex_);
  // The lock is held throughout, so no pool can be removed while it is being asked. Pools of other
  // parsers answer null and are passed over.
  for (Scpi_ResponseBlockPool* pool : pools_)
    if (void* block = pool->Allocate(size, parser)) return block;
  return nullptr;
}

void Scpi_ResponseBlockRegistry::ReleasedToMark(const void* arena, size_t mark) {
  std::scoped_lock guard(mutex_);
  for (Scpi_ResponseBlockPool* pool : pools_) pool->ReleasedToMark(arena, mark);
}

void Scpi_ResponseBlockRegistry::ArenaStarted(const void* arena, size_t mark) {
  std::scoped_lock guard(mutex_);
  for (Scpi_ResponseBlockPool* pool : pools_) pool->ArenaStarted(arena, mark);
}

// ---- Pool ------------------------------------------------------------------------

Scpi_ResponseBlockPool::Scpi_ResponseBlockPool(Scpi_Parser* parser) : parser_(parser) {
  // Every program message begins at the start of the parser's scratch memory.
  if (parser_) {
    recorded_ = true;
    arena_ = parser_->Scratch().Region();
    mark_ = 0;
  }
  // Registered last, when the fields are set, because other threads can reach the pool through the
  // registry from here on.
  ScpiResponseBlocks().AddPool(this);
}

Scpi_ResponseBlockPool::~Scpi_ResponseBlockPool() {
  // Leaves the registry before freeing, so no registry call can reach the pool while its blocks go
  // away.
  ScpiResponseBlocks().RemovePool(this);
  FreeAll();
}

void Scpi_ResponseBlockPool::FreeAll() {
  for (void* block : blocks_) std::free(block);
  blocks_.clear();
}

void Scpi_ResponseBlockPool::ReleasedToMark(const void* arena, size_t mark) {
  // Only a release to exactly the recorded mark frees the blocks: with mark 0 recorded, a release
  // to 64 keeps them.
  if (recorded_ && arena == arena_ && mark == mark_) FreeAll();
}

void Scpi_ResponseBlockPool::ArenaStarted(const void* arena, size_t mark) {
  // A new start at the recorded place means the old contents are over, so their blocks go too.
  if (recorded_ && arena == arena_ && mark == mark_) {
    recorded_ = false;
    FreeAll();
  }
  // Follows the parser's own region to its new mark. A start at 128 after 0 keeps the present
  // blocks until a release to 128.
  if (parser_ && arena == parser_->Scratch().Region()) {
    recorded_ = true;
    arena_ = arena;
    mark_ = mark;
  }
}

void* Scpi_ResponseBlockPool::Allocate(size_t size, const Scpi_Parser* parser) {
  // A null parser is refused first, so a pool made without a parser never matches.
  if (!parser || parser != parser_) return nullptr;
  // A size of zero still takes one byte, so null always means failure.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  try {
    blocks_.push_back(block);
  } catch (const std::bad_alloc&) {  // nothing leaves the library as an exception
    std::free(block);
    return nullptr;
  }
  return block;
}
