#pragma once
// The parser's scratch area: one region allocated when the parser is
// created, from which all memory of one program message is taken by bump
// allocation and given back at once when the next message starts. Blocks
// are aligned to 8 bytes and not cleared. Marks are offsets into the
// region; the region's address tells arenas apart.
//
// Thread: the owning parser's thread.
#include <cstddef>
#include <cstdint>

class Kpx_Scratch {
 public:
  using Mark = size_t;

  Kpx_Scratch() = default;
  Kpx_Scratch(uint8_t* region, size_t size) : base_(region), size_(region ? size : 0) {}

  // A block of n bytes, or null when the region cannot supply it.
  void* Allocate(size_t n);
  // Makes `block`, the last block handed out, n bytes long; false (nothing
  // changed) when that passes the end or the block is not the last.
  bool Extend(void* block, size_t n);
  Mark GetMark() const { return position_; }
  // Gives back everything allocated after `mark`, and tells the response
  // block registry (kpx/blocks.h), whose pools free what belongs to it.
  void Release(Mark mark);
  void Reset() { Release(0); }
  // Announces a fresh region to the response block registry; the owner
  // calls it once the region is in place.
  void Start() const;

  size_t Size() const { return size_; }
  size_t Used() const { return position_; }
  uint8_t* Region() const { return base_; }

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  size_t lastBlock_ = SIZE_MAX;
};
