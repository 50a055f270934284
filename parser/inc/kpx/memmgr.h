#pragma once
// The library's "simple memory manager": created first and handed to every
// module's create function; every module allocates and frees only through
// it, and a failed allocation is happening -5 for the caller.
//
// Blocks are zero-filled and aligned for any type. The operations may be
// overridden (tests count or refuse allocations).
//
// Thread: any; the manager keeps no state of its own.
#include <cstddef>

#include "kpx/module.h"

class Kpx_MemMgr : public Kpx_Module {
 public:
  Kpx_MemMgr() = default;
  ~Kpx_MemMgr() override = default;

  // A manager on the process heap; null when even that fails.
  static Kpx_Ptr<Kpx_MemMgr> Create();

  int Version() const override { return 0; }
  void Destroy() override { delete this; }

  // A zero-filled block of `size` bytes, or null.
  virtual void* Allocate(size_t size);
  // A zero-filled array of `count` elements of `size` bytes, or null
  // (also when count * size overflows).
  virtual void* AllocateArray(size_t count, size_t size);
  // Resizes a block (null allocates); bytes beyond the old size are not
  // cleared. Null on failure, leaving the block as it was.
  virtual void* Reallocate(void* block, size_t size);
  // Frees a block (null is ignored).
  virtual void Free(void* block);
};
