#pragma once
// Response blocks that outlive the parser's scratch memory of one message:
// command handlers with large answers (texts, arrays, blocks) take their
// memory through allocLargeBlock. One pool per port session hands out
// blocks for its parser and frees them all when that parser's scratch
// memory is released back to where a unit begins, that is when the next
// message unit starts (or when the pool goes).
//
// The process has one registry of pools, with its own lock; the parser's
// scratch memory announces to it when an arena starts and when it is
// released to a mark.
//
// Thread: any thread; pools are reached only through the registry.
#include <cstddef>
#include <mutex>
#include <vector>

class Scpi_Parser;
using Scpi_Handle = Scpi_Parser;

class Scpi_ResponseBlockPool {
 public:
  // Adds itself to the process's registry; recorded at the start of the
  // parser's scratch memory.
  explicit Scpi_ResponseBlockPool(Scpi_Parser* parser);
  virtual ~Scpi_ResponseBlockPool();
  Scpi_ResponseBlockPool(const Scpi_ResponseBlockPool&) = delete;
  Scpi_ResponseBlockPool& operator=(const Scpi_ResponseBlockPool&) = delete;

  // Frees every block when `arena` is the recorded one and `mark` the
  // recorded mark.
  virtual void ReleasedToMark(const void* arena, size_t mark);
  // As ReleasedToMark (the record is cleared); then records the mark when
  // the arena is this pool's parser's scratch memory.
  virtual void ArenaStarted(const void* arena, size_t mark);
  // A block from the heap when `parser` is this pool's, else null.
  virtual void* Allocate(size_t size, const Scpi_Parser* parser);

  // The blocks handed out and not yet freed (on the pool's own thread).
  size_t BlockCount() const { return blocks_.size(); }

 private:
  void FreeAll();

  Scpi_Parser* parser_;
  std::vector<void*> blocks_;
  bool recorded_ = false;
  const void* arena_ = nullptr;
  size_t mark_ = 0;
};

class Scpi_ResponseBlockRegistry {
 public:
  void AddPool(Scpi_ResponseBlockPool* pool);
  void RemovePool(Scpi_ResponseBlockPool* pool);
  // The first pool's non-null answer, or null.
  void* Allocate(size_t size, const Scpi_Parser* parser);
  void ReleasedToMark(const void* arena, size_t mark);
  void ArenaStarted(const void* arena, size_t mark);

 private:
  std::mutex mutex_;
  std::vector<Scpi_ResponseBlockPool*> pools_;
};

Scpi_ResponseBlockRegistry& ScpiResponseBlocks();

// A block of `size` bytes for the port whose parser is `handle`; null when
// no pool belongs to it or memory is exhausted.
void* allocLargeBlock(Scpi_Handle* handle, size_t size);
