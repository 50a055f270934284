#pragma once
// The resource lock module ("rlock"): one process-wide recursive named lock
// per resource that the command language declares, taken and released for
// several resources at once in one global order so that evaluators on
// different port threads cannot deadlock. This language declares one
// resource, the "default" lock, which every command handler names: at most
// one command is evaluated at a time across all ports.
//
// A lock's name is "R" and its decimal index (the bare index from four
// digits up); every module instance that uses the same index shares it.
// Every lock and unlock returns 0 or -78.
//
// Thread: any thread; the module keeps no state after creation.
#include <cstdint>
#include <initializer_list>

#include "kpx/module.h"

class Kpx_MemMgr;
struct Kpx_OsLock;

// One lockable resource. Several resources are locked by ascending key and
// released by descending key.
struct Rlock_Resource {
  uint16_t orderKey;
  uint16_t index;
};

// The locks one handler runs under (the evaluator takes them in list order
// and releases them in reverse).
struct Rlock_List {
  uint16_t count;
  const Rlock_Resource* const* resources;
};

struct Rlock_Descriptor {
  int (*version)(const Rlock_Descriptor* descriptor);  // 310 for this module
  uint16_t lockCount;
  const Rlock_Resource* const* resources;  // one per lock, by index
  // Turns a resource into its index; null: the resource's own index.
  int (*map)(const Rlock_Resource* resource);
};

// The language's only resource, the "default" lock (key 0, index 0), the
// descriptor that declares it, and the lock list every handler record of
// the command table names (constant data, for the tables' initialisers).
extern const Rlock_Resource rlock_defaultResource;
extern const Rlock_Descriptor rlock_defaultDescriptor;
extern const Rlock_List rlock_defaultLockList;

class Rlock_Module final : public Kpx_Module {
 public:
  // Null without memory, for a descriptor of another major version, or when
  // a lock cannot be opened.
  static Kpx_Ptr<Rlock_Module> Create(Kpx_MemMgr& mm, const Rlock_Descriptor* descriptor);

  int Version() const override { return 310; }
  void Destroy() override;

  // Waits without limit.
  Kpx_Happening Lock(const Rlock_Resource* resource);
  // Tries once without waiting: -78 when another thread holds the lock.
  Kpx_Happening TryLock(const Rlock_Resource* resource);
  Kpx_Happening Unlock(const Rlock_Resource* resource);

  // Several resources at once: at most 10 and at most the number of locks,
  // all valid, else -78 before anything is locked. Locked by ascending key,
  // unlocked by descending key. When a lock fails part way, the ones taken
  // are released again.
  Kpx_Happening LockSeveral(uint16_t count, const Rlock_Resource* const* resources);
  Kpx_Happening UnlockSeveral(uint16_t count, const Rlock_Resource* const* resources);
  Kpx_Happening LockSeveral(std::initializer_list<const Rlock_Resource*> resources);
  Kpx_Happening UnlockSeveral(std::initializer_list<const Rlock_Resource*> resources);

  // A handler's list: locked in list order (a failure releases the ones
  // taken), unlocked in reverse. -78 for a missing list or a module without
  // locks; an empty list does nothing.
  Kpx_Happening LockList(const Rlock_List* list);
  Kpx_Happening UnlockList(const Rlock_List* list);

  // The lock of a resource; null unless the resource is the descriptor's
  // own record at its index.
  Kpx_OsLock* FindLock(const Rlock_Resource* resource) const;

  Rlock_Module(Kpx_MemMgr& mm, const Rlock_Descriptor* descriptor, Kpx_OsLock** locks);

 private:
  ~Rlock_Module() override = default;
  bool CheckSeveral(uint16_t count, const Rlock_Resource* const* resources) const;

  Kpx_MemMgr& mm_;
  const Rlock_Descriptor* descriptor_;
  uint16_t lockCount_;
  Kpx_OsLock** locks_;
};
