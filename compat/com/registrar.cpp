#include "com/registrar.h"

#include <algorithm>
#include <deque>
#include <filesystem>

#include "stx/string.h"

namespace compat_com {
namespace {

std::string Expand(const char* text, std::span<const Replacement> replacements) {
  std::string out = text ? text : "";
  for (const Replacement& r : replacements) {
    const std::string token = "%" + r.name + "%";
    for (size_t pos = out.find(token); pos != std::string::npos; pos = out.find(token, pos + r.value.size()))
      out.replace(pos, token.size(), r.value);
  }
  return out;
}

struct ExpandedRow {
  std::string key;
  unsigned flags;
  const char* valueName;
  std::string value;
  bool hasValue;
};

LSTATUS SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

HRESULT Register(HKEY root, const std::vector<ExpandedRow>& rows) {
  std::vector<std::string> replaced;
  for (const ExpandedRow& row : rows) {
    const bool seen = std::any_of(replaced.begin(), replaced.end(),
                                  [&](const std::string& k) { return stx::EqualsNoCase(k, row.key); });
    if ((row.flags & kForceRemove) && !seen) {
      RegDeleteTree(root, row.key.c_str());
      replaced.push_back(row.key);
    }
    HKEY k = nullptr;
    LSTATUS st = RegCreateKeyEx(root, row.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (st == ERROR_SUCCESS && row.hasValue) st = SetText(k, row.valueName, row.value);
    if (k) RegCloseKey(k);
    if (st != ERROR_SUCCESS) return HRESULT_FROM_WIN32(st);
  }
  return S_OK;
}

// Removes the named values of one key and the key itself when it is empty.
void RemoveOwnValues(HKEY root, const std::string& key, const std::vector<ExpandedRow>& rows) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
  for (const ExpandedRow& row : rows)
    if (row.hasValue && stx::EqualsNoCase(row.key, key)) RegDeleteValue(k, row.valueName);
  DWORD subKeys = 0, values = 0;
  RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                  nullptr);
  RegCloseKey(k);
  if (subKeys == 0 && values == 0) RegDeleteKey(root, key.c_str());
}

HRESULT Unregister(HKEY root, const std::vector<ExpandedRow>& rows) {
  // Each key once, with the flags of all its rows, in reverse order of
  // first appearance: children before their parents.
  std::vector<std::pair<std::string, unsigned>> keys;
  for (const ExpandedRow& row : rows) {
    auto it =
        std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return stx::EqualsNoCase(k.first, row.key); });
    if (it == keys.end())
      keys.emplace_back(row.key, row.flags);
    else
      it->second |= row.flags;
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    if (it->second & kNoRemove) continue;
    if (it->second & kForceRemove)
      RegDeleteTree(root, it->first.c_str());
    else
      RemoveOwnValues(root, it->first, rows);
  }
  return S_OK;
}

}  // namespace

HRESULT RunRegistrationScript(HKEY root, std::span<const RegRow> rows, bool doRegister,
                              std::span<const Replacement> replacements) {
  std::vector<ExpandedRow> expanded;
  for (const RegRow& row : rows)
    expanded.push_back(ExpandedRow{Expand(row.key, replacements), row.flags, row.valueName,
                                   Expand(row.value, replacements), row.value != nullptr});
  // One change of the registry file, however many rows.
  compat_registry::ChangeGroup group;
  const HRESULT hr = doRegister ? Register(root, expanded) : Unregister(root, expanded);
  const LSTATUS written = group.Close();
  return FAILED(hr) || written == ERROR_SUCCESS ? hr : HRESULT_FROM_WIN32(written);
}

namespace {

// The rows of a type library; the texts live in the arena (a deque keeps
// them in place as it grows).
std::vector<RegRow> TypeLibRows(const TypeLibDesc& lib, const std::string& modulePath, std::deque<std::string>& arena,
                                bool forRemoval) {
  auto keep = [&](std::string s) { return arena.emplace_back(std::move(s)).c_str(); };
  const std::string libid = GuidToString(lib.libid);
  const std::string version = std::to_string(lib.major) + "." + std::to_string(lib.minor);
  std::vector<RegRow> rows;
  if (forRemoval) {
    rows.push_back({keep("TypeLib\\" + libid), kForceRemove, nullptr, nullptr});
  } else {
    const std::string base = "TypeLib\\" + libid + "\\" + version;
    const std::string folder = std::filesystem::path(modulePath).parent_path().string();
    rows.push_back({keep(base), kForceRemove, nullptr, keep(lib.name)});
    rows.push_back({keep(base + "\\FLAGS"), 0, nullptr, "0"});
    rows.push_back({keep(base + "\\0\\win32"), 0, nullptr, keep(modulePath)});
    rows.push_back({keep(base + "\\HELPDIR"), 0, nullptr, keep(folder)});
  }
  for (const TypeLibInterface& i : lib.interfaces) {
    const std::string key = "Interface\\" + GuidToString(i.iid);
    rows.push_back({keep(key), kForceRemove, nullptr, i.name});
    if (forRemoval) continue;
    rows.push_back({keep(key + "\\ProxyStubClsid32"), 0, nullptr, "{00020424-0000-0000-C000-000000000046}"});
    rows.push_back({keep(key + "\\TypeLib"), 0, nullptr, keep(libid)});
    rows.push_back({keep(key + "\\TypeLib"), 0, "Version", keep(version)});
  }
  return rows;
}

}  // namespace

HRESULT RegisterTypeLib(const TypeLibDesc& lib, const std::string& modulePath) {
  std::deque<std::string> arena;
  const auto rows = TypeLibRows(lib, modulePath, arena, false);
  return RunRegistrationScript(HKEY_CLASSES_ROOT, rows, true, {});
}

HRESULT UnRegisterTypeLib(const TypeLibDesc& lib) {
  std::deque<std::string> arena;
  const auto rows = TypeLibRows(lib, {}, arena, true);
  return RunRegistrationScript(HKEY_CLASSES_ROOT, rows, false, {});
}

}  // namespace compat_com
