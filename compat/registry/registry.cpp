/*
 * Serves registry calls from a tree in memory that mirrors an XML file shared between processes. A
 * call typically opens an Access, which takes the process mutex and the file lock and reloads the
 * tree if the file changed; Resolve then turns the handle into a key, and a call that changed
 * something ends in Commit, which saves the file. Handles stand for paths of names, not for
 * pointers, so they outlive a reload. A ChangeGroup holds both locks over several calls of one
 * thread and saves once at its end.
 */
#include "registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fs/home.h"
#include "stx/string.h"

namespace fsys = std::filesystem;

namespace compat_registry {
namespace {

// The data is kept as raw bytes whatever the type; a REG_SZ value includes its terminating zero,
// and a REG_DWORD value is 4 bytes in the machine's order.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Children are held by value in vectors, so adding or erasing one can move its siblings. A Key
// pointer is good until the vector that holds the key changes or the tree is reloaded.
struct Key {
  std::string name;
  std::vector<Value> values;
  std::vector<Key> subkeys;
};

using KeyPath = std::vector<std::string>;

// The order matters: PathOf uses a hive handle minus 0x80000000 as the index here.
constexpr const char* kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// Key and value names compare without regard to ASCII case, as the system's
// do.
Key* FindChild(Key& key, std::string_view name) {
  for (Key& k : key.subkeys)
    if (stx::EqualsNoCase(k.name, name)) return &k;
  return nullptr;
}

Value* FindValue(Key& key, std::string_view name) {
  for (Value& v : key.values)
    if (stx::EqualsNoCase(v.name, name)) return &v;
  return nullptr;
}

// Splits "a\b\c" into its names; empty parts are dropped.
bool SplitSubKey(const char* subKey, KeyPath& parts) {
  // A null or empty sub-key gives no names, and the callers then act on the key of the handle
  // itself. "\a\\b\" gives "a" and "b".
  if (!subKey) return true;
  std::string part;
  for (const char* p = subKey;; ++p) {
    if (*p == '\\' || *p == '\0') {
      if (!part.empty()) parts.push_back(std::move(part));
      // A string that was moved from has no specified content, so it is cleared before the next
      // name.
      part.clear();
      if (*p == '\0') return true;
    } else {
      part += *p;
    }
  }
}

// ---- file form ---------------------------------------------------------------

std::string HexOf(const std::vector<BYTE>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The inverse of HexOf: "1f" gives 1 << 4 | 15 = 31. A last digit without a partner is dropped.
std::vector<BYTE> BytesOfHex(std::string_view text) {
  std::vector<BYTE> out;
  auto nibble = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
  };
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<BYTE>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return out;
}

// The form a value takes in the file, read back by DataOfText: a string up to its first zero, a
// number in decimal (bytes 01 01 00 00 are 257 on a little-endian machine), and hex digits for
// other types.
std::string TextOfValue(const Value& v) {
  if (v.type == REG_SZ) {
    std::string text(v.data.begin(), v.data.end());
    return text.substr(0, text.find('\0'));
  }
  if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t n = 0;
    std::memcpy(&n, v.data.data(), 4);
    return std::to_string(n);
  }
  return HexOf(v.data);
}

std::vector<BYTE> DataOfText(DWORD type, const std::string& text) {
  if (type == REG_SZ) {
    std::vector<BYTE> data(text.begin(), text.end());
    // The file holds no terminating zero, so it is put back here.
    data.push_back(0);
    return data;
  }
  if (type == REG_DWORD) {
    // stoul throws on text that is no number; ReadKey catches that and loses the one value, not
    // the rest of the key.
    const uint32_t n = static_cast<uint32_t>(std::stoul(text.empty() ? "0" : text));
    std::vector<BYTE> data(4);
    std::memcpy(data.data(), &n, 4);
    return data;
  }
  return BytesOfHex(text);
}

// Adds the node's children to key and recurses. The reference to the new sub-key holds during the
// recursion because that fills the sub-key's own vectors, not this one. A value without a type
// attribute counts as REG_SZ.
void ReadKey(const pugi::xml_node& node, Key& key) {
  for (pugi::xml_node child : node.children()) {
    if (std::string_view(child.name()) == "key") {
      key.subkeys.push_back(Key{child.attribute("name").as_string(), {}, {}});
      ReadKey(child, key.subkeys.back());
    } else if (std::string_view(child.name()) == "value") {
      const DWORD type = child.attribute("type").as_uint(REG_SZ);
      try {
        key.values.push_back(Value{child.attribute("name").as_string(), type, DataOfText(type, child.text().get())});
      } catch (const std::exception&) {
        // A number that does not parse is dropped, like a damaged value.
      }
    }
  }
}

// Writes values and sub-keys in vector order and ReadKey appends them in file order, so the
// indexes of RegEnumKeyEx stay the same over a save and a reload.
void WriteKey(pugi::xml_node node, const Key& key) {
  for (const Value& v : key.values) {
    pugi::xml_node e = node.append_child("value");
    e.append_attribute("name") = v.name.c_str();
    e.append_attribute("type") = static_cast<unsigned>(v.type);
    e.text() = TextOfValue(v).c_str();
  }
  for (const Key& k : key.subkeys) {
    pugi::xml_node e = node.append_child("key");
    e.append_attribute("name") = k.name.c_str();
    WriteKey(e, k);
  }
}

// ---- the store ------------------------------------------------------------------

struct FileIdentity {
  // Device and inode tell apart a file put in place of another with the same size and time.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// No identity when stat fails. Two missing identities compare equal, so a file that stays absent
// does not cause a reload on each call.
std::optional<FileIdentity> IdentityOf(const fsys::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The registry of the process: a view of the key file (reloaded when the
// file changes), the open key handles and the next handle. mutex guards
// every member and is held for a whole registry call (Access), together
// with the file lock that other processes share.
// Thread: any thread.
class Store {
 public:
  std::mutex mutex;
  // The thread whose change group holds mutex and the file lock (none:
  // the default id), and whether its calls changed anything.
  std::atomic<std::thread::id> groupOwner{};
  bool groupChanged = false;
  fsys::path overrideFile;
  fsys::path loadedFile;
  std::optional<FileIdentity> loadedIdentity;
  bool loaded = false;
  Key root;
  std::map<uintptr_t, KeyPath> handles;
  // Handles grow by 4 from here and a closed one is not given out again, so a stale handle is
  // reported as invalid instead of naming another key.
  uintptr_t nextHandle = 0x1000;

  fsys::path File() const { return overrideFile.empty() ? torva_fs::InstrumentHome() / "registry.xml" : overrideFile; }

  // The three hives exist even without a file, since the predefined handles have to resolve.
  void Reset() {
    root = Key{};
    for (const char* hive : kHiveNames) root.subkeys.push_back(Key{hive, {}, {}});
  }

  // Reads the file again when it is another file or another process changed it.
  void Refresh() {
    const fsys::path file = File();
    // Taken before the read: if the file changes after this point, the stored identity is the
    // older one and the next call reads again.
    const auto identity = IdentityOf(file);
    if (loaded && file == loadedFile && identity == loadedIdentity) return;
    Reset();
    // Only a regular file is read: a FIFO in its place is refused at once.
    pugi::xml_document doc;
    std::string text;
    // When the file is missing or does not parse, the tree stays at the empty hives from Reset.
    if (identity && torva_fs::ReadWholeFile(file, text) && doc.load_buffer(text.data(), text.size())) {
      for (pugi::xml_node hive : doc.child("registry").children("key"))
        if (Key* k = FindChild(root, hive.attribute("name").as_string())) ReadKey(hive, *k);
    }
    loadedFile = file;
    loadedIdentity = identity;
    loaded = true;
  }

  // Writes the whole tree to loadedFile, the file it was read from. The caller must hold the mutex
  // and have refreshed first, or changes of other processes would be overwritten.
  bool Save() {
    pugi::xml_document doc;
    pugi::xml_node top = doc.append_child("registry");
    for (const Key& hive : root.subkeys) {
      pugi::xml_node e = top.append_child("key");
      e.append_attribute("name") = hive.name.c_str();
      WriteKey(e, hive);
    }
    // Collects the XML in memory so that the file is written in one step.
    struct Sink : pugi::xml_writer {
      std::string text;
      void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    } sink;
    doc.save(sink, "  ");
    std::error_code error;
    const bool ok = torva_fs::WriteFileAtomic(loadedFile, sink.text, error);
    // The new identity is noted so that the process does not reload its own write.
    loadedIdentity = IdentityOf(loadedFile);
    // A failed write left the file as it was: drop the changes held here,
    // so that no later call reports a value the file does not have.
    if (!ok) loaded = false;
    return ok;
  }

  // Follows the names down from the root; null as soon as one is gone, and the root itself for an
  // empty path.
  Key* Walk(const KeyPath& path) {
    Key* key = &root;
    for (const std::string& name : path)
      if (!(key = FindChild(*key, name))) return nullptr;
    return key;
  }

  std::optional<KeyPath> PathOf(HKEY h) const {
    const auto v = reinterpret_cast<uintptr_t>(h);
    // The predefined handles are not in the map: 0x80000001 gives index 1, HKEY_CURRENT_USER.
    if (v >= 0x80000000u && v <= 0x80000002u) return KeyPath{kHiveNames[v - 0x80000000u]};
    auto it = handles.find(v);
    if (it == handles.end()) return std::nullopt;
    return it->second;
  }

  HKEY NewHandle(KeyPath path) {
    const uintptr_t h = nextHandle;
    nextHandle += 4;
    handles.emplace(h, std::move(path));
    return reinterpret_cast<HKEY>(h);
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

// One call's access: the process lock, the file lock (shared between
// processes) and a fresh view of the file; saves on leaving when the call
// changed something.
// The file lock shared between processes: the lock file beside the file.
int LockFile(const fsys::path& file) {
  // The folder may not exist on first use, and the lock file could not be made without it.
  std::error_code ignored;
  fsys::create_directories(file.parent_path(), ignored);
  const std::string lockName = file.string() + ".lock";
  const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Waits until the other process lets go. The lock lasts until the descriptor is closed.
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;
}

// Inside a change group of its thread a call takes no lock of its own (the
// group holds them) and its changes are saved when the group ends.
class Access {
 public:
  // groupOwner can be read before the mutex is held: a thread finds its own id there just when it
  // opened the group itself, and no other thread can change that meanwhile.
  Access() : store_(TheStore()), grouped_(store_.groupOwner.load() == std::this_thread::get_id()) {
    // The group already holds the mutex, which is not recursive, and its changes are not in the
    // file yet, so locking or reloading here would be wrong.
    if (grouped_) return;
    lock_ = std::unique_lock<std::mutex>(store_.mutex);
    fd_ = LockFile(store_.File());
    store_.Refresh();
  }
  // The file lock goes first; the mutex follows when lock_ is destroyed after this body.
  ~Access() {
    if (fd_ >= 0) ::close(fd_);  // releases the file lock
  }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  Store& operator*() { return store_; }
  Store* operator->() { return &store_; }
  // Saves now (or at the group's end); the result of the call depends on it.
  LSTATUS Commit() {
    // Success here means noted, not written; a failed write shows in the result of
    // ChangeGroup::Close.
    if (grouped_) return (store_.groupChanged = true, ERROR_SUCCESS);
    return store_.Save() ? ERROR_SUCCESS : ERROR_CANTWRITE;
  }

 private:
  // store_ must stay declared before grouped_, whose initialiser reads it.
  Store& store_;
  const bool grouped_;
  std::unique_lock<std::mutex> lock_;
  int fd_ = -1;
};

// The key a handle names: ERROR_INVALID_HANDLE for no handle,
// ERROR_KEY_DELETED when its key is gone.
LSTATUS Resolve(Store& s, HKEY h, KeyPath& path, Key*& key) {
  // The caller gets its own copy of the path, which it may extend for a new handle. The key points
  // into the tree and must not be used after the Access ends.
  auto p = s.PathOf(h);
  if (!p) return ERROR_INVALID_HANDLE;
  path = *p;
  key = s.Walk(path);
  return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

}  // namespace

// Takes the locks in the same order as Access, mutex then file. The mutex stays locked until
// Close, so the same thread must close the group, and it must not open a second one meanwhile.
ChangeGroup::ChangeGroup() {
  Store& s = TheStore();
  s.mutex.lock();
  fd_ = LockFile(s.File());
  s.Refresh();
  s.groupChanged = false;
  s.groupOwner = std::this_thread::get_id();
  open_ = true;
}

ChangeGroup::~ChangeGroup() { Close(); }

// May be called before the destructor to learn the result; a second call just returns it again.
// When the save fails, the changes of the whole group are dropped, since Save then forces a
// reload.
LSTATUS ChangeGroup::Close() {
  if (!open_) return result_;
  Store& s = TheStore();
  s.groupOwner = std::thread::id();
  // Saved while both locks are still held, so nobody sees or overwrites a state in between.
  if (s.groupChanged && !s.Save()) result_ = ERROR_CANTWRITE;
  if (fd_ >= 0) ::close(fd_);
  open_ = false;
  s.mutex.unlock();
  return result_;
}

// Locks the mutex without looking for a group, so it must not be called by a thread that has one
// open; the same holds for SetRegistryFile.
fsys::path RegistryFile() {
  std::scoped_lock lock(TheStore().mutex);
  return TheStore().File();
}

void SetRegistryFile(const fsys::path& file) {
  std::scoped_lock lock(TheStore().mutex);
  TheStore().overrideFile = file;
  // Forces the next Access to read. Open handles remain and are looked up by their paths in the
  // new file.
  TheStore().loaded = false;
}

}  // namespace compat_registry

using namespace compat_registry;

// Walks the names and makes the missing ones, so "a\b\c" can add three keys with a single save.
// The unnamed parameters are ignored.
LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                       DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Access s;
  KeyPath path;
  Key* k = nullptr;
  if (LSTATUS st = Resolve(*s, key, path, k); st != ERROR_SUCCESS) return st;
  KeyPath names;
  SplitSubKey(subKey, names);
  bool created = false;
  for (const std::string& name : names) {
    Key* child = FindChild(*k, name);
    if (!child) {
      // May move the siblings of the new key but not k, which lies in the vector one level up.
      k->subkeys.push_back(Key{name, {}, {}});
      child = &k->subkeys.back();
      created = true;
    }
    // The stored spelling goes into the path, not the caller's.
    path.push_back(child->name);
    k = child;
  }
  // Opening existing keys writes nothing. After a failed save no handle is given out.
  if (created)
    if (LSTATUS st = s.Commit(); st != ERROR_SUCCESS) return st;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = s->NewHandle(std::move(path));
  return ERROR_SUCCESS;
}

// Like RegCreateKeyEx, but a missing name ends the call. Without a sub-key the result is a second
// handle to the same key, to be closed on its own.
LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Access s;
  KeyPath path;
  Key* k = nullptr;
  if (LSTATUS st = Resolve(*s, key, path, k); st != ERROR_SUCCESS) return st;
  KeyPath names;
  SplitSubKey(subKey, names);
  for (const std::string& name : names) {
    if (!(k = FindChild(*k, name))) return ERROR_FILE_NOT_FOUND;
    path.push_back(k->name);
  }
  *result = s->NewHandle(std::move(path));
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  const auto v = reinterpret_cast<uintptr_t>(key);
  // The predefined handles were never opened, so closing them does nothing and they stay usable.
  if (v >= 0x80000000u && v <= 0x80000002u) return ERROR_SUCCESS;
  // Handles live in this process alone, so the mutex is enough and the file is neither locked nor
  // read.
  Store& s = TheStore();
  std::unique_lock<std::mutex> lock(s.mutex, std::defer_lock);
  if (s.groupOwner.load() != std::this_thread::get_id()) lock.lock();  // a group of this thread holds it
  return s.handles.erase(v) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  const ValueToSet value{name, type, data, size};
  return SetValues(key, {&value, 1});
}

namespace compat_registry {

LSTATUS SetValues(HKEY key, std::span<const ValueToSet> values) {
  // All values are checked before the first is stored, so a bad one leaves the key as it was.
  for (const ValueToSet& v : values) {
    if (!v.data && v.size) return ERROR_INVALID_PARAMETER;
    if (v.type == REG_DWORD && v.size != 4) return ERROR_INVALID_PARAMETER;
  }
  Access s;
  KeyPath path;
  Key* k = nullptr;
  if (LSTATUS st = Resolve(*s, key, path, k); st != ERROR_SUCCESS) return st;
  // The handle is still checked for an empty list, but nothing is saved.
  if (values.empty()) return ERROR_SUCCESS;
  for (const ValueToSet& set : values) {
    const std::string valueName = set.name ? set.name : "";
    // Looked up anew for each item: if a name occurs twice, the later one wins. An existing value
    // may change its type.
    Value* v = FindValue(*k, valueName);
    if (!v) {
      k->values.push_back(Value{valueName, set.type, {}});
      v = &k->values.back();
    }
    v->type = set.type;
    v->data.assign(set.data, set.data + set.size);
    // "ab" given with size 2 is stored as 3 bytes, so a reader finds a terminated string. Empty
    // data becomes a single zero.
    if (set.type == REG_SZ && (v->data.empty() || v->data.back() != 0)) v->data.push_back(0);
  }
  return s.Commit();
}

}  // namespace compat_registry

// Can be asked for the type alone, for the size with a null data, or for the bytes. A stored "ab"
// needs 3 bytes: a buffer of 2 gives ERROR_MORE_DATA with *size set to 3 and nothing copied.
LSTATUS RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Access s;
  KeyPath path;
  Key* k = nullptr;
  if (LSTATUS st = Resolve(*s, key, path, k); st != ERROR_SUCCESS) return st;
  const Value* v = FindValue(*k, name ? name : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  const auto needed = static_cast<DWORD>(v->data.size());
  if (!size) return ERROR_SUCCESS;
  // Kept because the next line overwrites the caller's buffer length.
  const DWORD available = *size;
  *size = needed;
  if (!data) return ERROR_SUCCESS;
  if (available < needed) return ERROR_MORE_DATA;
  std::copy(v->data.begin(), v->data.end(), data);
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteValue(HKEY key, const char* name) {
  Access s;
  KeyPath path;
  Key* k = nullptr;
  if (LSTATUS st = Resolve(*s, key, path, k); st != ERROR_SUCCESS) return st;
  const std::string valueName = name ? name : "";
  const auto removed = std::erase_if(k->values, [&](const Value& v) { return stx::EqualsNoCase(v.name, valueName); });
  if (!removed) return ERROR_FILE_NOT_FOUND;
  return s.Commit();
}

namespace {

// Removes the sub-key named by subKey below key; withChildren allows a key
// that has sub-keys.
LSTATUS DeleteSubKey(HKEY key, const char* subKey, bool withChildren) {
  Access s;
  KeyPath path;
  Key* k = nullptr;
  if (LSTATUS st = Resolve(*s, key, path, k); st != ERROR_SUCCESS) return st;
  KeyPath names;
  SplitSubKey(subKey, names);
  // Without a sub-key the tree form empties the key but keeps it, so the handle still works.
  if (names.empty()) {
    if (!withChildren) return ERROR_ACCESS_DENIED;
    k->subkeys.clear();
    k->values.clear();
    return s.Commit();
  }
  Key* parent = k;
  for (size_t i = 0; i + 1 < names.size(); ++i)
    if (!(parent = FindChild(*parent, names[i]))) return ERROR_FILE_NOT_FOUND;
  Key* target = FindChild(*parent, names.back());
  if (!target) return ERROR_FILE_NOT_FOUND;
  // The plain form removes a key with values but not one with sub-keys.
  if (!withChildren && !target->subkeys.empty()) return ERROR_ACCESS_DENIED;
  // The target lies in the parent's vector, so the pointer difference is its index. Handles to the
  // erased key stay in the map and give ERROR_KEY_DELETED until a key of that path exists again.
  parent->subkeys.erase(parent->subkeys.begin() + (target - parent->subkeys.data()));
  return s.Commit();
}

}  // namespace

LSTATUS RegDeleteKey(HKEY key, const char* subKey) { return DeleteSubKey(key, subKey, false); }

LSTATUS RegDeleteTree(HKEY key, const char* subKey) { return DeleteSubKey(key, subKey, true); }

// The index counts in stored order, so deleting a sub-key moves the later ones down by one; a loop
// that deletes should keep asking for index 0 or run from the end.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD*, char*, DWORD*, void*) {
  if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
  Access s;
  KeyPath path;
  Key* k = nullptr;
  if (LSTATUS st = Resolve(*s, key, path, k); st != ERROR_SUCCESS) return st;
  if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& found = k->subkeys[index].name;
  // The buffer needs room for the zero, but the length reported leaves it out: "abc" fits with 4
  // and returns 3.
  if (*nameLength <= found.size()) {
    *nameLength = static_cast<DWORD>(found.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, found.c_str(), found.size() + 1);
  *nameLength = static_cast<DWORD>(found.size());
  return ERROR_SUCCESS;
}

// Fills in the two counts and leaves the other outputs untouched.
LSTATUS RegQueryInfoKey(HKEY key, char*, DWORD*, DWORD*, DWORD* subKeys, DWORD*, DWORD*, DWORD* values, DWORD*, DWORD*,
                        DWORD*, void*) {
  Access s;
  KeyPath path;
  Key* k = nullptr;
  if (LSTATUS st = Resolve(*s, key, path, k); st != ERROR_SUCCESS) return st;
  if (subKeys) *subKeys = static_cast<DWORD>(k->subkeys.size());
  if (values) *values = static_cast<DWORD>(k->values.size());
  return ERROR_SUCCESS;
}
