/*
 * Hands out pieces of one fixed memory area by moving a position forward, and takes them back only
 * down to a mark. Just the latest piece can be resized, and releases are passed on to the response
 * block registry.
 */
#include "kpx/scratch.h"

#include "kpx/blocks.h"

namespace {

constexpr size_t kAlign = 8;

constexpr size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

void* Kpx_Scratch::Allocate(size_t n) {
  // A position of 13 starts the next block at 16.
  const size_t start = RoundUp(position_);
  if (start > size_ || n > size_ - start) return nullptr;
  position_ = start + n;
  lastBlock_ = start;
  return base_ + start;
}

bool Kpx_Scratch::Extend(void* block, size_t n) {
  if (!block || lastBlock_ == SIZE_MAX || static_cast<uint8_t*>(block) != base_ + lastBlock_) return false;
  if (n > size_ - lastBlock_) return false;
  position_ = lastBlock_ + n;
  return true;
}

void Kpx_Scratch::Release(Mark mark) {
  if (mark > position_) return;
  position_ = mark;
  // A block at or above the mark is gone, so Extend must no longer accept it.
  if (lastBlock_ != SIZE_MAX && lastBlock_ >= mark) lastBlock_ = SIZE_MAX;
  ScpiResponseBlocks().ReleasedToMark(base_, mark);
}

void Kpx_Scratch::Start() const { ScpiResponseBlocks().ArenaStarted(base_, 0); }
