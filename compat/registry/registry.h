#pragma once
// The system registry as the program uses it: a tree of keys holding named
// values, under the predefined roots. Here it is one XML file in the
// instrument home, "registry.xml", so the automation server's registration,
// the DCOM settings tool and the LAN-server lookup find each other's keys
// across runs and across processes.
//
// Key names compare without regard to ASCII case and keep the case they
// were created with; "\" separates the levels of a sub-key path. A handle
// names a key by its path: it stays valid when the file changes, and an
// operation on a key that has since been deleted answers
// ERROR_KEY_DELETED. Values are REG_SZ (a NUL-terminated text), REG_DWORD
// (4 bytes, little-endian) or REG_BINARY; the unnamed value ("" or null) is
// the key's default value.
//
// Every call takes the file's lock, reads the file again when another
// process changed it, and writes it back (through a temporary file) when it
// changed something, so two processes may use the registry at once.
//
// Thread: any; calls are serialised.
#include <cstdint>
#include <filesystem>
#include <span>

#include "win/win.h"
#include "win/winerror.h"

struct HKEY__;
using HKEY = HKEY__*;
using LSTATUS = LONG;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Opens the key, creating it and every missing key above it. disposition
// (may be null) tells which happened. The class, options, access and
// security arguments are accepted and ignored.
LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                       void* security, HKEY* result, DWORD* disposition);
// ERROR_FILE_NOT_FOUND when the key does not exist. A null or empty
// sub-key opens a new handle to key itself.
LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// The predefined roots need no closing; closing them does nothing.
LSTATUS RegCloseKey(HKEY key);

LSTATUS RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// With data null only the size (and type) is returned; a buffer smaller
// than the value gives ERROR_MORE_DATA and the size needed.
LSTATUS RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegDeleteValue(HKEY key, const char* name);
// Deletes a key without sub-keys (ERROR_ACCESS_DENIED when it has some).
LSTATUS RegDeleteKey(HKEY key, const char* subKey);
// Deletes the sub-key with everything below it; with a null sub-key, every
// value and sub-key of key itself (the key stays).
LSTATUS RegDeleteTree(HKEY key, const char* subKey);
// The name of the sub-key at index (creation order); ERROR_NO_MORE_ITEMS
// past the last. nameLength holds the buffer size in characters and
// receives the name's length without the NUL.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* reserved, char* keyClass,
                     DWORD* classLength, void* lastWriteTime);
// Counts of the key's sub-keys and values; every other output is left as
// it was (they may all be null).
LSTATUS RegQueryInfoKey(HKEY key, char* keyClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                        DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                        DWORD* maxValueLength, DWORD* securityLength, void* lastWriteTime);

namespace compat_registry {

// One value for SetValues; the same rules as RegSetValueEx's arguments.
struct ValueToSet {
  const char* name;  // null or "": the default value
  DWORD type;
  const BYTE* data;
  DWORD size;
};

// Sets several values of one key as one change: every value or none. All
// are checked first (ERROR_INVALID_PARAMETER for a bad one, and nothing is
// set); then they are set in order under one lock and the file is written
// once, so another process sees either none of them or all. When the write
// fails (ERROR_CANTWRITE) the file keeps its old content and later calls
// see that content again.
LSTATUS SetValues(HKEY key, std::span<const ValueToSet> values);

// The registry calls of this thread, while the group is open, as one
// change: the group holds the process's registry lock and the file lock
// for its life (other threads and processes wait), the calls see their own
// changes, and the file is written once when the group closes (ERROR_CANTWRITE
// from Close when that write fails; the file then keeps its old content).
// For registration scripts of many keys. Groups do not nest.
class ChangeGroup {
 public:
  ChangeGroup();
  ~ChangeGroup();
  ChangeGroup(const ChangeGroup&) = delete;
  ChangeGroup& operator=(const ChangeGroup&) = delete;
  LSTATUS Close();

 private:
  bool open_ = false;
  int fd_ = -1;
  LSTATUS result_ = ERROR_SUCCESS;
};

// The registry file in use: "registry.xml" at the top of the instrument
// home, unless a test set another file.
std::filesystem::path RegistryFile();
// Uses this file instead (empty: back to the home's). For tests.
void SetRegistryFile(const std::filesystem::path& file);

}  // namespace compat_registry
