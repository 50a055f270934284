#pragma once
// Registration scripts: the registry keys and values a server writes when
// it registers and removes when it unregisters, as rows of data. Each row
// names a key by its path below the root and, optionally, one text value
// of it (a null value name is the key's default value). Placeholders of
// the form %NAME% in key paths and values are replaced before use.
//
// Registering runs the rows in order: a key marked kForceRemove is
// deleted whole (with whatever was below it) before it is first created;
// every key is created and its value set. Unregistering runs over the keys
// in reverse order: kNoRemove keys stay; kForceRemove keys are deleted
// whole; any other key loses the values its rows name and is deleted when
// nothing else is left in it (so keys shared with other servers survive).
//
// Thread: any (the registry serialises).
#include <span>
#include <string>
#include <vector>

#include "com/com.h"
#include "registry/registry.h"

namespace compat_com {

inline constexpr unsigned kNoRemove = 0x1;
inline constexpr unsigned kForceRemove = 0x2;

struct RegRow {
  const char* key;
  unsigned flags;
  const char* valueName;  // null: the default value
  const char* value;      // null: the row only makes the key
};

struct Replacement {
  std::string name;  // without the percent signs
  std::string value;
};

// S_OK, or the registry's failure as HRESULT_FROM_WIN32 (registration
// stops at the first failure). Unregistering a key that is not there is
// not a failure.
HRESULT RunRegistrationScript(HKEY root, std::span<const RegRow> rows, bool doRegister,
                              std::span<const Replacement> replacements);

// A type library as the registry describes it: its id, name and version,
// and the interfaces it defines (their automation marshalling is the
// standard one).
struct TypeLibInterface {
  IID iid;
  const char* name;
};
struct TypeLibDesc {
  GUID libid;
  const char* name;
  WORD major;
  WORD minor;
  std::span<const TypeLibInterface> interfaces;
};

// "TypeLib\{libid}\<major>.<minor>" with the module path and its folder,
// and "Interface\{iid}" for each interface, under HKEY_CLASSES_ROOT.
HRESULT RegisterTypeLib(const TypeLibDesc& lib, const std::string& modulePath);
HRESULT UnRegisterTypeLib(const TypeLibDesc& lib);

}  // namespace compat_com
