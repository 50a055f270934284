/*
 * Exercises the registry calls against a registry file in a temporary home, checking both the
 * status codes and what ends up on disk. The fixture's helpers create keys and write or read text
 * values, and the tests build on them. Passing the current path to SetRegistryFile gives a fresh
 * view, so what is read afterwards comes from the file and not from memory. Forked children stand
 * in for other processes and report through their exit status, and an inotify watch counts how
 * often the file is replaced.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fs/home.h"
#include "testing/temp_home.h"

namespace {

// GoogleTest builds a new fixture object for each test, so keys made in one test are not there in
// the next.
class RegistryTest : public testing::Test {
 protected:
  torva::test::TempHome home_;
  // The path override belongs to the process, not to the fixture. Several tests set it to a file
  // in their own home, and without this reset later tests would go on using that path instead of
  // their own home's file.
  void TearDown() override { compat_registry::SetRegistryFile({}); }

  // A failed creation is recorded but does not stop the test, because GoogleTest's ASSERT macros
  // need a function returning void. The caller then gets whatever is in k, which starts as null.
  static HKEY Create(HKEY parent, const char* sub, DWORD* disposition = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyEx(parent, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition), ERROR_SUCCESS);
    return k;
  }
  static LSTATUS Open(HKEY parent, const char* sub, HKEY& out) { return RegOpenKeyEx(parent, sub, 0, KEY_READ, &out); }
  // The stored size counts the terminating NUL, so "hello" is set with 6 bytes. A failing ASSERT
  // here leaves only this helper; the calling test runs on.
  static void SetText(HKEY k, const char* name, const std::string& text) {
    ASSERT_EQ(RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }
  static std::string Text(HKEY k, const char* name) {
    char buf[256] = {};
    DWORD size = sizeof buf;
    DWORD type = 0;
    if (RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return "<none>";
    EXPECT_EQ(type, REG_SZ);
    return buf;
  }
};

TEST_F(RegistryTest, CreatesNestedKeysAndFindsThemWithoutRegardToCase) {
  DWORD disposition = 0;
  HKEY k = Create(HKEY_CLASSES_ROOT, "CLSID\\{ABC}\\LocalServer32", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  SetText(k, nullptr, "/opt/torva");
  RegCloseKey(k);

  // The same path in lower case must reach the existing key at all three levels. If one level
  // compared by case, the disposition would be REG_CREATED_NEW_KEY and the default value would be
  // missing.
  HKEY again = Create(HKEY_CLASSES_ROOT, "clsid\\{abc}\\localserver32", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(Text(again, ""), "/opt/torva");
  RegCloseKey(again);

  HKEY missing = nullptr;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, "CLSID\\{ABC}\\InprocServer32", missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // The other roots are separate trees.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "CLSID", missing), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndReportTheSizeTheyNeed) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Test");
  const DWORD number = 0xDEADBEEF;
  ASSERT_EQ(RegSetValueEx(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  const BYTE blob[] = {0, 1, 0xFE, 0xFF};
  ASSERT_EQ(RegSetValueEx(k, "b", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  SetText(k, "t", "hello");
  EXPECT_EQ(RegSetValueEx(k, "bad", 0, REG_DWORD, blob, 3), ERROR_INVALID_PARAMETER);

  DWORD type = 0, size = 0;
  // Asking for "T" finds the value set as "t", so value names ignore case as key names do.
  ASSERT_EQ(RegQueryValueEx(k, "T", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);  // with the NUL
  char small[3];
  // size is both input and output: it goes in as the 3 bytes available and comes back as the 6
  // that "hello" needs, even though the call fails.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(k, "t", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);

  // Read back from the file by a fresh view, as another process would.
  compat_registry::SetRegistryFile(compat_registry::RegistryFile());
  // k was opened before the view was renewed and is used on without being opened again.
  DWORD readNumber = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueEx(k, "n", nullptr, &type, reinterpret_cast<BYTE*>(&readNumber), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(readNumber, number);
  BYTE readBlob[8] = {};
  size = sizeof readBlob;
  ASSERT_EQ(RegQueryValueEx(k, "b", nullptr, &type, readBlob, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(readBlob, blob, sizeof blob), 0);
  EXPECT_EQ(Text(k, "t"), "hello");

  // The first delete removes the value; the second finds nothing and must say so instead of
  // succeeding quietly.
  EXPECT_EQ(RegDeleteValue(k, "t"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(k, "t"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Text(k, "t"), "<none>");
  RegCloseKey(k);
}

TEST_F(RegistryTest, DeletingKeysAndUsingHandlesOfDeletedKeys) {
  HKEY parent = Create(HKEY_CLASSES_ROOT, "Torva.Application");
  HKEY child = Create(parent, "CLSID");
  SetText(child, nullptr, "{X}");
  SetText(parent, nullptr, "Application Class");

  // The refused delete must leave the key and its CLSID sub-key in place, otherwise the tree
  // delete on the next line would have nothing to remove.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "Torva.Application"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "Torva.Application"), ERROR_SUCCESS);
  // child was never named in the delete; its key went with the tree above it. The handle is still
  // known, so the answer is ERROR_KEY_DELETED, while a handle that has been closed gives
  // ERROR_INVALID_HANDLE, as the second close of parent shows.
  EXPECT_EQ(RegQueryValueEx(child, "", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueEx(parent, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("a"), 2), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "Torva.Application"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(child);
  RegCloseKey(parent);
  EXPECT_EQ(RegCloseKey(parent), ERROR_INVALID_HANDLE);

  // Without a sub-key the tree delete empties the key and keeps it.
  HKEY k = Create(HKEY_CLASSES_ROOT, "Keep");
  RegCloseKey(Create(k, "a\\b"));
  SetText(k, "v", "1");
  ASSERT_EQ(RegDeleteTree(k, nullptr), ERROR_SUCCESS);
  // Both counts start at 9 so that the zeros below can only come from the call.
  DWORD subKeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 0u);
  RegCloseKey(k);
}

TEST_F(RegistryTest, EnumeratesSubKeysInCreationOrder) {
  HKEY k = Create(HKEY_CLASSES_ROOT, "E");
  for (const char* name : {"zeta", "Alpha", "mid"}) RegCloseKey(Create(k, name));
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[16];
    // The call overwrites length with the length of the name, so it is set again on each pass.
    // Left at 4 after "zeta", it would be too small for "Alpha", which takes 6 characters with its
    // NUL.
    DWORD length = sizeof name;
    const LSTATUS st = RegEnumKeyEx(k, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (st == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(st, ERROR_SUCCESS);
    EXPECT_EQ(length, std::strlen(name));
    names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "Alpha", "mid"}));
  char tiny[3];
  DWORD length = sizeof tiny;
  // Index 1 is "Alpha". The length reported is 5, without the NUL, unlike RegQueryValueEx, which
  // counts the NUL in the size of a text.
  EXPECT_EQ(RegEnumKeyEx(k, 1, tiny, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u);
  RegCloseKey(k);
}

// Two processes adding keys at the same time lose none of each other's
// keys: every change is made on a fresh view of the file under its lock.
TEST_F(RegistryTest, ConcurrentProcessesKeepEachOthersKeys) {
  constexpr int kPerProcess = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child counts its failures and leaves through _exit, so the fixture's teardown and the
    // rest of the test run in the parent only.
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        const std::string name = "P" + std::to_string(p) + "\\K" + std::to_string(i);
        HKEY k = nullptr;
        failures += RegCreateKeyEx(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, 0, nullptr, &k, nullptr) != 0;
        RegCloseKey(k);
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Both children must have ended before the keys are counted, or a count could fall short of 40.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < 2; ++p) {
    HKEY k = nullptr;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, ("P" + std::to_string(p)).c_str(), k), ERROR_SUCCESS);
    DWORD subKeys = 0;
    RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
    EXPECT_EQ(subKeys, static_cast<DWORD>(kPerProcess));
    RegCloseKey(k);
  }
}

TEST_F(RegistryTest, UnknownHandlesAreRefused) {
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345678));
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyEx(bogus, "x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegDeleteValue(bogus, "x"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
}

}  // namespace

namespace {

std::string FileBytes(const std::filesystem::path& file) {
  std::string text;
  torva_fs::ReadWholeFile(file, text);
  return text;
}

// How many times the registry file was put in place (each write renames a
// new file over it) while `change` ran. The creations of the temporary
// files are watched too: they keep the kernel from merging the renames
// into one event.
template <typename Change>
int FileWrites(const std::filesystem::path& file, Change change) {
  // Non-blocking, so the read loop below ends once the queue is empty; a blocking read would wait
  // there forever.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  // The directory is watched and not the file, because a watch follows the inode and a rename puts
  // a new inode under the name. It must be in place before change runs, as earlier events are not
  // reported.
  EXPECT_GE(::inotify_add_watch(fd, file.parent_path().c_str(), IN_MOVED_TO | IN_CREATE), 0);
  change();
  int writes = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    // One read can return several events of different sizes. Each is a fixed header followed by
    // len bytes of name, padding included, so the step is the sum of both; an event with len 0 has
    // no name to compare.
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if ((event->mask & IN_MOVED_TO) && event->len && file.filename() == event->name) ++writes;
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(fd);
  return writes;
}

// The zero at index 1 would cut the value to a single byte if it were handled as NUL-terminated
// text.
const BYTE kBlob[] = {1, 0, 4, 0x80};
const DWORD kNumber = 7;

TEST_F(RegistryTest, SetValuesWritesEveryValueInOneFileWrite) {
  HKEY k = Create(HKEY_CLASSES_ROOT, "AppID\\{X}");
  const compat_registry::ValueToSet values[] = {
      {"RunAs", REG_SZ, reinterpret_cast<const BYTE*>("Interactive User"), 17},
      {"Blob", REG_BINARY, kBlob, sizeof kBlob},
      {"Number", REG_DWORD, reinterpret_cast<const BYTE*>(&kNumber), 4},
  };
  const auto file = compat_registry::RegistryFile();
  EXPECT_EQ(FileWrites(file, [&] { EXPECT_EQ(compat_registry::SetValues(k, values), ERROR_SUCCESS); }), 1);
  // One value at a time, the same change takes a write per value.
  EXPECT_EQ(FileWrites(file,
                       [&] {
                         // These values equal the ones already stored, and each call still writes
                         // the file, which gives 3.
                         for (const auto& v : values) RegSetValueEx(k, v.name, 0, v.type, v.data, v.size);
                       }),
            3);

  compat_registry::SetRegistryFile(file);  // a fresh view, as another process has
  EXPECT_EQ(Text(k, "RunAs"), "Interactive User");
  BYTE blob[8] = {};
  DWORD type = 0, size = sizeof blob;
  ASSERT_EQ(RegQueryValueEx(k, "Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::vector<BYTE>(blob, blob + size), std::vector<BYTE>(std::begin(kBlob), std::end(kBlob)));
  DWORD number = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueEx(k, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, kNumber);
  RegCloseKey(k);
}

TEST_F(RegistryTest, SetValuesWithOneBadValueSetsNone) {
  HKEY k = Create(HKEY_CLASSES_ROOT, "AppID\\{X}");
  const auto file = compat_registry::RegistryFile();
  const std::string before = FileBytes(file);
  const BYTE three[] = {1, 2, 3};
  // The first value is good and the second has 3 bytes where REG_DWORD needs 4. If values were set
  // while being checked, "RunAs" would already be stored when the second one fails.
  const compat_registry::ValueToSet values[] = {
      {"RunAs", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2},
      {"Number", REG_DWORD, three, 3},
  };
  EXPECT_EQ(compat_registry::SetValues(k, values), ERROR_INVALID_PARAMETER);
  const compat_registry::ValueToSet missingData[] = {{"RunAs", REG_BINARY, nullptr, 4}};
  EXPECT_EQ(compat_registry::SetValues(k, missingData), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Text(k, "RunAs"), "<none>");
  EXPECT_EQ(FileBytes(file), before);

  HKEY gone = Create(HKEY_CLASSES_ROOT, "Gone");
  RegDeleteKey(HKEY_CLASSES_ROOT, "Gone");
  // The span covers only the first, valid value, so the deleted key is the only reason left for
  // the call to fail.
  EXPECT_EQ(compat_registry::SetValues(gone, {values, 1}), ERROR_KEY_DELETED);
  RegCloseKey(gone);
  RegCloseKey(k);
}

// A write the system refuses (here: the file size limit) leaves the file as
// it was, and the process no longer sees the values it could not store.
TEST_F(RegistryTest, RefusedWriteKeepsTheFileAndForgetsTheChange) {
  HKEY k = Create(HKEY_CLASSES_ROOT, "AppID\\{X}");
  SetText(k, "Kept", "old");
  const auto file = compat_registry::RegistryFile();
  const std::string before = FileBytes(file);

  // The size limit applies to a whole process and a lowered hard limit cannot normally be raised
  // again, so it is set in a child. The child inherits k and the registry state by the fork.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is the file's present size. "new" is as long as "old", so it is the added "RunAs"
    // that takes the new file past it. SIGXFSZ would by default end the process at that point;
    // ignored, it lets the write fail with an error instead.
    const rlimit limit{static_cast<rlim_t>(before.size()), static_cast<rlim_t>(before.size())};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const compat_registry::ValueToSet values[] = {
        {"RunAs", REG_SZ, reinterpret_cast<const BYTE*>("Interactive User"), 17},
        {"Kept", REG_SZ, reinterpret_cast<const BYTE*>("new"), 4},
    };
    // Each check adds 0 or 1, and the sum becomes the exit status, since an EXPECT failing in the
    // child would not reach the parent's test result.
    int faults = compat_registry::SetValues(k, values) != ERROR_CANTWRITE;
    faults += RegQueryValueEx(k, "RunAs", nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND;
    char kept[8] = {};
    DWORD size = sizeof kept;
    faults += RegQueryValueEx(k, "Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(kept), &size) != ERROR_SUCCESS ||
              std::string(kept) != "old";
    ::_exit(faults);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "faults in the child";
  EXPECT_EQ(FileBytes(file), before);
  RegCloseKey(k);
}

}  // namespace

namespace {

// A change group writes the file once for all its calls, which see their
// own changes.
TEST_F(RegistryTest, AChangeGroupWritesTheFileOnceAtItsClose) {
  const auto file = compat_registry::RegistryFile();
  // Creating a key first puts the file and its directory in place before the watch starts, and
  // keeps that write out of the count.
  HKEY probe = Create(HKEY_CLASSES_ROOT, "Probe");
  RegCloseKey(probe);
  EXPECT_EQ(FileWrites(file,
                       [&] {
                         compat_registry::ChangeGroup group;
                         // Outside a group these calls would take six writes, one for each key
                         // created and one for each value set.
                         for (const char* name : {"Interface\\{A}", "Interface\\{B}", "Interface\\{C}"}) {
                           HKEY k = Create(HKEY_CLASSES_ROOT, name);
                           SetText(k, nullptr, name);
                           RegCloseKey(k);
                         }
                         // This key is not in the file yet, as the group is still open, so the
                         // open must be answered from the pending changes.
                         HKEY seen = nullptr;
                         EXPECT_EQ(Open(HKEY_CLASSES_ROOT, "Interface\\{B}", seen), ERROR_SUCCESS);
                         RegCloseKey(seen);
                         // Closing explicitly gives the status of the write, which the destructor
                         // has no way to return.
                         EXPECT_EQ(group.Close(), ERROR_SUCCESS);
                       }),
            1);
  compat_registry::SetRegistryFile(file);  // a fresh view, as another process has
  HKEY k = nullptr;
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, "Interface\\{C}", k), ERROR_SUCCESS);
  EXPECT_EQ(Text(k, nullptr), "Interface\\{C}");
  RegCloseKey(k);
}

}  // namespace
