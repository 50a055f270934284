// The resource lock module.
#include "kpx/rlock.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "kpx/memmgr.h"
#include "kpx/os.h"

namespace rlock_impl {

// Also the size of the array SortByKey fills, so CheckSeveral has to enforce it before any
// sorting.
constexpr uint16_t kMaxSeveral = 10;

const Rlock_Resource* const kDefaultResources[] = {&rlock_defaultResource};
int DefaultVersion(const Rlock_Descriptor*) { return 310; }

// "R7" for index 7, the bare number from four digits up.
void LockName(uint16_t index, char (&name)[8]) {
  // The longest results are "R999" and "65535", which fit the eight characters with their closing
  // null.
  std::snprintf(name, sizeof name, index < 1000 ? "R%u" : "%u", static_cast<unsigned>(index));
}

// Every nonzero result becomes hap_badArgument, so a lock that could not be taken looks the same
// to the caller as an unknown resource.
Kpx_Happening Status(int osResult) { return osResult == 0 ? hap_success : hap_badArgument; }

// The resources in the order the keys ask for (ascending or descending);
// equal keys keep their given order.
using Sorted = std::array<const Rlock_Resource*, kMaxSeveral>;
Sorted SortByKey(uint16_t count, const Rlock_Resource* const* resources, bool ascending) {
  Sorted sorted{};
  std::copy_n(resources, count, sorted.begin());
  // Keys 3, 1, 2 give 1, 2, 3 for locking and 3, 2, 1 for unlocking. Threads that lock overlapping
  // sets in one common key order cannot wait for each other in a circle; resources with equal keys
  // do not get that protection.
  std::stable_sort(sorted.begin(), sorted.begin() + count, [ascending](const auto* a, const auto* b) {
    return ascending ? a->orderKey < b->orderKey : a->orderKey > b->orderKey;
  });
  return sorted;
}

}  // namespace rlock_impl

const Rlock_Resource rlock_defaultResource{0, 0};
const Rlock_Descriptor rlock_defaultDescriptor{rlock_impl::DefaultVersion, 1, rlock_impl::kDefaultResources, nullptr};
const Rlock_List rlock_defaultLockList{1, rlock_impl::kDefaultResources};

Rlock_Module::Rlock_Module(Kpx_MemMgr& mm, const Rlock_Descriptor* descriptor, Kpx_OsLock** locks)
    : mm_(mm), descriptor_(descriptor), lockCount_(descriptor->lockCount), locks_(locks) {}

Kpx_Ptr<Rlock_Module> Rlock_Module::Create(Kpx_MemMgr& mm, const Rlock_Descriptor* descriptor) {
  if (!descriptor || !descriptor->version || !Kpx_VersionAccepted(310, descriptor->version(descriptor)))
    return nullptr;
  const uint16_t count = descriptor->lockCount;
  // At least one slot is requested, so a null result means failure even for a descriptor without
  // locks.
  auto** locks = static_cast<Kpx_OsLock**>(mm.AllocateArray(count ? count : 1, sizeof(Kpx_OsLock*)));
  Kpx_Ptr<Rlock_Module> module(locks ? Kpx_New<Rlock_Module>(mm, mm, descriptor, locks) : nullptr);
  if (!module) {
    // No module exists to own the array yet, so it is freed here; after this point Destroy does
    // it.
    mm.Free(locks);
    return nullptr;
  }
  for (uint16_t i = 0; i < count; ++i) {
    char name[8];
    rlock_impl::LockName(i, name);
    locks[i] = Kpx_OsLockCreate(name);
    if (!locks[i]) return nullptr;  // module goes with the locks opened so far
  }
  return module;
}

void Rlock_Module::Destroy() {
  // Taken out of the object first, because it is still needed after the destructor.
  Kpx_MemMgr& mm = mm_;
  for (uint16_t i = 0; i < lockCount_; ++i) Kpx_OsLockClose(locks_[i]);
  mm.Free(locks_);
  this->~Rlock_Module();
  Kpx_Release(mm, this);
}

// The lock belongs to the resource object itself: the pointer must be the one in the descriptor's
// table, and a copy with the same index is refused. A map function, when present, replaces the
// resource's own index, and its result is range checked too.
Kpx_OsLock* Rlock_Module::FindLock(const Rlock_Resource* resource) const {
  if (!resource) return nullptr;
  const int index = descriptor_->map ? descriptor_->map(resource) : resource->index;
  if (index < 0 || index >= lockCount_ || descriptor_->resources[index] != resource) return nullptr;
  return locks_[index];
}

Kpx_Happening Rlock_Module::Lock(const Rlock_Resource* resource) {
  Kpx_OsLock* lock = FindLock(resource);
  return lock ? rlock_impl::Status(Kpx_OsLockAcquire(lock)) : hap_badArgument;
}

Kpx_Happening Rlock_Module::TryLock(const Rlock_Resource* resource) {
  Kpx_OsLock* lock = FindLock(resource);
  return lock ? rlock_impl::Status(Kpx_OsLockAcquireTimed(lock, 0)) : hap_badArgument;
}

Kpx_Happening Rlock_Module::Unlock(const Rlock_Resource* resource) {
  Kpx_OsLock* lock = FindLock(resource);
  return lock ? rlock_impl::Status(Kpx_OsLockRelease(lock)) : hap_badArgument;
}

// Every resource is looked up before any lock is touched, so an unknown one fails the whole call
// without side effects. Duplicates are not looked for.
bool Rlock_Module::CheckSeveral(uint16_t count, const Rlock_Resource* const* resources) const {
  if (count == 0 || !resources || count > rlock_impl::kMaxSeveral || count > lockCount_) return false;
  return std::all_of(resources, resources + count, [this](const Rlock_Resource* r) { return FindLock(r) != nullptr; });
}

Kpx_Happening Rlock_Module::LockSeveral(uint16_t count, const Rlock_Resource* const* resources) {
  if (count == 1 && resources) return Lock(resources[0]);
  if (!CheckSeveral(count, resources)) return hap_badArgument;
  const rlock_impl::Sorted sorted = rlock_impl::SortByKey(count, resources, true);
  for (uint16_t i = 0; i < count; ++i) {
    // If the third lock fails, i is 2 and the loop releases entries 1 and 0, the reverse of the
    // order in which they were taken.
    if (Kpx_Happening h = Lock(sorted[i])) {
      while (i-- > 0) Unlock(sorted[i]);  // nothing stays locked after a failure
      return h;
    }
  }
  return hap_success;
}

Kpx_Happening Rlock_Module::UnlockSeveral(uint16_t count, const Rlock_Resource* const* resources) {
  if (count == 1 && resources) return Unlock(resources[0]);
  if (!CheckSeveral(count, resources)) return hap_badArgument;
  const rlock_impl::Sorted sorted = rlock_impl::SortByKey(count, resources, false);
  Kpx_Happening first = hap_success;
  for (uint16_t i = 0; i < count; ++i) {
    const Kpx_Happening h = Unlock(sorted[i]);
    // A failure does not stop the loop, so the remaining locks are still released; the first error
    // is the one returned.
    if (h && !first) first = h;
  }
  return first;
}

Kpx_Happening Rlock_Module::LockSeveral(std::initializer_list<const Rlock_Resource*> resources) {
  // Checked before the cast, since 65537 entries would otherwise be narrowed to a count of 1. An
  // empty list passes here and is refused as a count of 0.
  if (resources.size() > UINT16_MAX) return hap_badArgument;
  return LockSeveral(static_cast<uint16_t>(resources.size()), std::data(resources));
}

Kpx_Happening Rlock_Module::UnlockSeveral(std::initializer_list<const Rlock_Resource*> resources) {
  if (resources.size() > UINT16_MAX) return hap_badArgument;
  return UnlockSeveral(static_cast<uint16_t>(resources.size()), std::data(resources));
}

// Unlike LockSeveral this follows the order of the list, without sorting and without the limit of
// ten. Callers that share resources must therefore agree on the order in their lists. An empty
// list succeeds if the module has any locks.
Kpx_Happening Rlock_Module::LockList(const Rlock_List* list) {
  if (!list || lockCount_ == 0 || (list->count && !list->resources)) return hap_badArgument;
  for (uint16_t i = 0; i < list->count; ++i) {
    if (Kpx_Happening h = Lock(list->resources[i])) {
      while (i-- > 0) Unlock(list->resources[i]);
      return h;
    }
  }
  return hap_success;
}

Kpx_Happening Rlock_Module::UnlockList(const Rlock_List* list) {
  if (!list || lockCount_ == 0 || (list->count && !list->resources)) return hap_badArgument;
  Kpx_Happening first = hap_success;
  // A count of 3 visits 2, 1 and 0; the test comes before the decrement, so an empty list never
  // enters the loop.
  for (uint16_t i = list->count; i-- > 0;) {
    const Kpx_Happening h = Unlock(list->resources[i]);
    if (h && !first) first = h;
  }
  return first;
}
