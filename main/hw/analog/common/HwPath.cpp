#include "hw/analog/common/HwPath.h"

#include <algorithm>

#include "fs/beneath.h"
#include "fs/home.h"
#include "fs/regular_file.h"

namespace fsys = std::filesystem;

namespace {

// A host path is taken only when it resolves (links followed) into the home.
bool HostPathInsideHome(const fsys::path& p) {
  std::error_code ec;
  fsys::path home = fsys::weakly_canonical(torva_fs::InstrumentHome(), ec);
  if (ec) return false;
  fsys::path real = fsys::weakly_canonical(p, ec);
  if (ec) return false;
  auto [h, r] = std::mismatch(home.begin(), home.end(), real.begin(), real.end());
  return h == home.end();
}

}  // namespace

bool AnaHw::ResolveHwFile(std::string_view name, fsys::path& out) {
  torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(name);
  if (mapped) {
    out = mapped.path;
    return true;
  }
  if (mapped.error != torva_fs::PathError::HostAbsolute || !name.starts_with("/")) return false;
  // A folder given as a host path may be joined to a file name with a
  // backslash, as instrument names are: on this host both separate.
  std::string joined(name);
  std::replace(joined.begin(), joined.end(), '\\', '/');
  fsys::path host = fsys::path(joined).lexically_normal();
  if (!HostPathInsideHome(host)) return false;
  out = host;
  return true;
}

bool AnaHw::OpenHwFile(std::string_view name, torva_fs::RegularFileReader& reader) {
  const fsys::path home = torva_fs::InstrumentHome();
  std::string relative;
  if (const torva_fs::HomeName mapped = torva_fs::InstrumentRelative(name)) {
    relative = mapped.relative;
  } else {
    fsys::path host;
    if (!ResolveHwFile(name, host)) return false;
    // A host path inside the home: its parts below the home, as written.
    const fsys::path below = host.lexically_normal().lexically_relative(home.lexically_normal());
    if (below.empty() || *below.begin() == "..") return false;
    relative = below.generic_string();
  }
  torva_fs::Root root;
  std::error_code error;
  return root.Open(home, error) && reader.Open(root, relative, error);
}
