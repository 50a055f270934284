/*
 * Mirrors a factory tree into an instrument's data root, filling only the gaps. A set that cannot
 * be opened adds a line to problems and copies nothing; one file's failed copy does not stop the
 * others.
 */
#include "anapci/sim/sim_home.h"

#include <system_error>

#include "fs/home.h"

namespace AnapciSim {

namespace fsys = std::filesystem;

fsys::path FactorySetFolder(const fsys::path& programFolder) { return programFolder / "share" / "board_sim"; }

std::vector<fsys::path> FillMissingFiles(const fsys::path& set, const fsys::path& dataRoot, std::string& problems) {
  std::vector<fsys::path> written;
  std::error_code error;
  fsys::recursive_directory_iterator it(set, error), end;
  if (error) {
    problems += set.string() + ": " + error.message() + "\n";
    return written;
  }
  for (; it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    const fsys::path to = dataRoot / fsys::relative(it->path(), set, error);
    // Looks at the name itself, not through a link, so a dangling link also counts as present.
    if (error || fsys::symlink_status(to, error).type() != fsys::file_type::not_found) continue;
    fsys::create_directories(to.parent_path(), error);
    if (!torva_fs::CopyFileAtomic(it->path(), to, false, error)) {
      // Another writer may have put a file there meanwhile: that one stays.
      if (!fsys::exists(to)) problems += to.string() + ": " + error.message() + "\n";
      continue;
    }
    fsys::permissions(to, fsys::perms::owner_write, fsys::perm_options::add, error);
    written.push_back(to);
  }
  // Each increment resets error, so what is left here is a failed walk, not a failed file.
  if (error) problems += set.string() + ": " + error.message() + "\n";
  return written;
}

}  // namespace AnapciSim
