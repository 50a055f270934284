#pragma once
// The module convention of the KPX library.
//
// Every module is an object created over the library's memory manager (and,
// where it interprets generated data, over a descriptor whose version it
// checks at creation). It reaches the other modules only through named ports
// connected after creation (Connect / Get), calls registered functions with
// their user data, and reports every result as a Kpx_Happening; nothing in
// the library throws. Each module's static Create hands it out as a
// Kpx_Ptr (null when it cannot be made), whose owner destroys it with
// Destroy(); that frees its memory through the manager it was created with.
//
// Version codes are the version number times 100 (3.12 gives 312).
//
// Thread: a module is used by one thread at a time unless its header says
// otherwise (the ones that lock use a named lock of the OS wrapper).
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "kpx/happening.h"

class Kpx_MemMgr;

class Kpx_Module {
 public:
  Kpx_Module() = default;
  Kpx_Module(const Kpx_Module&) = delete;
  Kpx_Module& operator=(const Kpx_Module&) = delete;

  // The module's version code (312 for "Rev 3.12").
  virtual int Version() const = 0;
  // Frees the module and everything it allocated.
  virtual void Destroy() = 0;

  // Named ports. Unknown names give -56 or -78 (per module), and so does a
  // handle of the wrong kind; Get of an unknown name gives null.
  virtual Kpx_Happening Connect(std::string_view name, Kpx_Module* handle);
  virtual Kpx_Module* Get(std::string_view name) const;

 protected:
  virtual ~Kpx_Module() = default;
};

// Owner of a module: destroys it through its own Destroy().
struct Kpx_Destroy {
  void operator()(Kpx_Module* m) const {
    if (m) m->Destroy();
  }
};
template <class T>
using Kpx_Ptr = std::unique_ptr<T, Kpx_Destroy>;

// The first accessor of every generated descriptor returns its version code.
struct Kpx_DescriptorHeader {
  int (*version)(const void* descriptor);
  Kpx_Happening (*second)(const void* descriptor);
};

// A module of version `own` (code, 311) accepts data of version `data` when
// the major numbers agree: data - data % 100 == own - own % 100.
constexpr bool Kpx_VersionAccepted(int own, int data) { return data - data % 100 == own - own % 100; }

// Reads a descriptor's version through its first accessor (0 without one).
inline int Kpx_DescriptorVersion(const Kpx_DescriptorHeader* d) { return d && d->version ? d->version(d) : 0; }

// Placement of library objects in memory of the manager: Kpx_New gives null
// when the manager has no memory; Kpx_Free runs the destructor and frees.
void* Kpx_Allocate(Kpx_MemMgr& mm, size_t size);
void Kpx_Release(Kpx_MemMgr& mm, void* block);

template <class T, class... Args>
T* Kpx_New(Kpx_MemMgr& mm, Args&&... args) {
  void* p = Kpx_Allocate(mm, sizeof(T));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void Kpx_Free(Kpx_MemMgr& mm, T* object) {
  if (!object) return;
  object->~T();
  Kpx_Release(mm, object);
}

// Helper for modules that keep a fixed set of named ports: finds `name` in
// `names` (count entries) and gives its index, or -1.
int Kpx_FindName(const char* const* names, int count, std::string_view name);
