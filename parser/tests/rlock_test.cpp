// The resource lock module: named recursive locks per resource, several
// taken in key order, lists, and refusals that leave nothing locked.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kpx/memmgr.h"
#include "kpx/os.h"
#include "kpx/rlock.h"

namespace rlock_test {

// A declaration of `n` resources whose keys run backwards (the last index
// has key 0), recording every resource the module asks the map about.
class Resources {
 public:
  // Both vectors get their full size up front, so the addresses kept in pointers_ stay valid while
  // the records are filled in. With n = 3 the records are {2,0}, {1,1} and {0,2}, key first and
  // index second. Key order and index order therefore differ, and a test can tell which one the
  // module follows. A copy of this object would still point at the original's records, so pass it
  // by reference.
  explicit Resources(uint16_t n) : records_(n), pointers_(n) {
    for (uint16_t i = 0; i < n; ++i) {
      records_[i] = Rlock_Resource{static_cast<uint16_t>(n - 1 - i), i};
      pointers_[i] = &records_[i];
    }
    descriptor_ = Rlock_Descriptor{Version, n, pointers_.data(), nullptr};
  }
  void RecordLookups() {
    // The map callback receives nothing but a resource, so the static current_ tells it which
    // object to record into. The last object to call this gets the lookups.
    descriptor_.map = Map;
    current_ = this;
  }
  const Rlock_Descriptor* Descriptor() const { return &descriptor_; }
  const Rlock_Resource* operator[](size_t i) const { return &records_[i]; }

  std::vector<uint16_t> lookups;
  // Static because the version callback ignores its argument. A test that changes it must put 310
  // back, or later tests create their modules with the wrong version.
  static int version;

 private:
  static int Version(const Rlock_Descriptor*) { return version; }
  static int Map(const Rlock_Resource* r) {
    current_->lookups.push_back(r->index);
    return r->index;
  }
  static inline Resources* current_ = nullptr;

  std::vector<Rlock_Resource> records_;
  std::vector<const Rlock_Resource*> pointers_;
  Rlock_Descriptor descriptor_{};
};
int Resources::version = 310;

// Whether another thread can take the resource's lock right now.
bool FreeElsewhere(Rlock_Module& m, const Rlock_Resource* r) {
  Kpx_Happening tried = -1;
  // The probe needs its own thread because the locks are recursive: a TryLock from the holding
  // thread would succeed and prove nothing. The thread releases what it took before it ends, so
  // the probe leaves the lock as it found it.
  std::thread other([&] {
    tried = m.TryLock(r);
    if (tried == 0) m.Unlock(r);
  });
  // The join must come before `tried` is read, since the other thread writes it.
  other.join();
  return tried == 0;
}

class RlockTest : public ::testing::Test {
 protected:
  // The modules are locals of the test bodies, so they are gone before the fixture releases this
  // manager.
  Kpx_Ptr<Kpx_MemMgr> mm_ = Kpx_MemMgr::Create();
};

TEST_F(RlockTest, LocksAreNamedByIndexAndSharedInTheProcess) {
  // 1001 resources are needed for index 1000 to exist.
  Resources resources(1001);
  Kpx_Ptr<Rlock_Module> m(Rlock_Module::Create(*mm_, resources.Descriptor()));
  ASSERT_TRUE(m);
  struct Case {
    size_t index;
    const char* name;
  };
  // The name comes from the index and not the key: index 0 has key 1000 here and is still "R0".
  // The cases sit on both sides of the change in naming, where 999 still has the prefix and 1000
  // is the bare number.
  for (const Case& c : {Case{0, "R0"}, Case{7, "R7"}, Case{999, "R999"}, Case{1000, "1000"}}) {
    SCOPED_TRACE(c.name);
    Kpx_OsLock* named = Kpx_OsLockCreate(c.name);
    EXPECT_TRUE(Kpx_OsLockSame(m->FindLock(resources[c.index]), named));
    Kpx_OsLockClose(named);
  }
  // The program's own declaration: the "default" lock is "R0".
  Kpx_Ptr<Rlock_Module> program(Rlock_Module::Create(*mm_, &rlock_defaultDescriptor));
  ASSERT_TRUE(program);
  // Two separate modules reach the same lock, because both name it "R0".
  EXPECT_TRUE(Kpx_OsLockSame(program->FindLock(&rlock_defaultResource), m->FindLock(resources[0])));
}

TEST_F(RlockTest, DescriptorOfAnotherMajorVersionIsRefused) {
  Resources resources(1);
  for (int v : {305, 399, 400, 210}) {
    SCOPED_TRACE(v);
    Resources::version = v;
    Kpx_Ptr<Rlock_Module> m(Rlock_Module::Create(*mm_, resources.Descriptor()));
    // Integer division keeps the major version: 305 and 399 give 3 and are accepted, 400 gives 4
    // and 210 gives 2, and both are refused.
    EXPECT_EQ(static_cast<bool>(m), v / 100 == 3);
  }
  Resources::version = 310;
}

TEST_F(RlockTest, RecursiveForTheHolderBusyForOthers) {
  Kpx_Ptr<Rlock_Module> m(Rlock_Module::Create(*mm_, &rlock_defaultDescriptor));
  const Rlock_Resource* r = &rlock_defaultResource;
  // Three successful takes follow, so three releases are needed. A successful TryLock counts like
  // a Lock.
  ASSERT_EQ(m->Lock(r), 0);
  EXPECT_EQ(m->Lock(r), 0);
  EXPECT_EQ(m->TryLock(r), 0);
  EXPECT_FALSE(FreeElsewhere(*m, r));
  EXPECT_EQ(m->Unlock(r), 0);
  EXPECT_EQ(m->Unlock(r), 0);
  // Two of the three takes are undone, so the holder still has the lock.
  EXPECT_FALSE(FreeElsewhere(*m, r));
  EXPECT_EQ(m->Unlock(r), 0);
  EXPECT_TRUE(FreeElsewhere(*m, r));
  EXPECT_EQ(m->Unlock(r), hap_badArgument);  // not held
}

TEST_F(RlockTest, ResourcesThatAreNotTheDeclarationsOwnAreRefused) {
  Resources resources(3);
  Kpx_Ptr<Rlock_Module> m(Rlock_Module::Create(*mm_, resources.Descriptor()));
  const Rlock_Resource beyond{0, 3};       // index equal to the number of locks
  const Rlock_Resource lookalike{2, 0};    // index 0, but not the declared record
  // The cast gives the null the same type as the other elements; a bare nullptr would stop the
  // compiler from deducing the list's type.
  for (const Rlock_Resource* r : {&beyond, &lookalike, static_cast<const Rlock_Resource*>(nullptr)}) {
    EXPECT_EQ(m->Lock(r), hap_badArgument);
    EXPECT_EQ(m->TryLock(r), hap_badArgument);
    EXPECT_EQ(m->FindLock(r), nullptr);
  }
  // The valid resource comes first, so a module that locked before checking the whole set would
  // leave it held, and the next line would show that.
  EXPECT_EQ(m->LockSeveral({resources[0], &beyond}), hap_badArgument);
  EXPECT_TRUE(FreeElsewhere(*m, resources[0]));
}

TEST_F(RlockTest, SeveralAreTakenByAscendingAndReleasedByDescendingKey) {
  Resources resources(4);  // keys 3, 2, 1, 0 for indexes 0 to 3
  resources.RecordLookups();
  Kpx_Ptr<Rlock_Module> m(Rlock_Module::Create(*mm_, resources.Descriptor()));
  // The arguments have keys 3, 0 and 2. Sorted upwards that is 0, 2, 3, which are indexes 3, 1 and
  // 0.
  ASSERT_EQ(m->LockSeveral({resources[0], resources[3], resources[1]}), 0);
  // Three lookups check the resources, the next three are the locking order.
  ASSERT_EQ(resources.lookups.size(), 6u);
  EXPECT_EQ(std::vector<uint16_t>(resources.lookups.begin() + 3, resources.lookups.end()),
            (std::vector<uint16_t>{3, 1, 0}));
  for (size_t i : {0, 1, 3}) EXPECT_FALSE(FreeElsewhere(*m, resources[i]));
  EXPECT_TRUE(FreeElsewhere(*m, resources[2]));

  // Clearing drops what was recorded so far, including lookups made by the probes above, so that
  // the offset of 3 again skips just the checking lookups.
  resources.lookups.clear();
  ASSERT_EQ(m->UnlockSeveral({resources[3], resources[0], resources[1]}), 0);
  EXPECT_EQ(std::vector<uint16_t>(resources.lookups.begin() + 3, resources.lookups.end()),
            (std::vector<uint16_t>{0, 1, 3}));
  for (size_t i : {0, 1, 3}) EXPECT_TRUE(FreeElsewhere(*m, resources[i]));
}

TEST_F(RlockTest, SeveralBeyondTheLimitsLockNothing) {
  // Twelve declared resources keep the declaration's size from being the reason for refusing
  // eleven, which leaves the limit per call: 10 passes and 11 does not.
  Resources resources(12);
  Kpx_Ptr<Rlock_Module> m(Rlock_Module::Create(*mm_, resources.Descriptor()));
  std::vector<const Rlock_Resource*> eleven;
  for (size_t i = 0; i < 11; ++i) eleven.push_back(resources[i]);
  EXPECT_EQ(m->LockSeveral(11, eleven.data()), hap_badArgument);
  EXPECT_EQ(m->LockSeveral(0, eleven.data()), hap_badArgument);
  for (size_t i = 0; i < 11; ++i) EXPECT_TRUE(FreeElsewhere(*m, resources[i]));
  EXPECT_EQ(m->LockSeveral(10, eleven.data()), 0);
  EXPECT_EQ(m->UnlockSeveral(10, eleven.data()), 0);

  // More than the declaration has locks.
  Kpx_Ptr<Rlock_Module> one(Rlock_Module::Create(*mm_, &rlock_defaultDescriptor));
  EXPECT_EQ(one->LockSeveral({&rlock_defaultResource, &rlock_defaultResource}), hap_badArgument);
}

TEST_F(RlockTest, ListsLockInOrderAndAFailureReleasesWhatWasTaken) {
  Resources resources(2);
  Kpx_Ptr<Rlock_Module> m(Rlock_Module::Create(*mm_, resources.Descriptor()));
  const Rlock_Resource stray{0, 9};
  const Rlock_Resource* good[] = {resources[0], resources[1]};
  // The valid resource stands before the stray one, so the list fails after its first lock was
  // due, and the probe below can see whether it was given back.
  const Rlock_Resource* bad[] = {resources[0], &stray};
  const Rlock_List goodList{2, good};
  const Rlock_List badList{2, bad};
  const Rlock_List emptyList{0, nullptr};

  EXPECT_EQ(m->LockList(&goodList), 0);
  EXPECT_FALSE(FreeElsewhere(*m, resources[0]));
  EXPECT_FALSE(FreeElsewhere(*m, resources[1]));
  EXPECT_EQ(m->UnlockList(&goodList), 0);
  EXPECT_TRUE(FreeElsewhere(*m, resources[1]));

  EXPECT_EQ(m->LockList(&badList), hap_badArgument);
  EXPECT_TRUE(FreeElsewhere(*m, resources[0]));  // not left locked by the failed list

  // An empty list succeeds, unlike LockSeveral with a count of 0, which is refused. A null list is
  // an error.
  EXPECT_EQ(m->LockList(&emptyList), 0);
  EXPECT_EQ(m->LockList(nullptr), hap_badArgument);
}

}  // namespace rlock_test
