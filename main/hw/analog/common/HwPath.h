#pragma once
// File names of the hardware layer. The layer keeps the wide-character
// folder and file names its controllers are given (program, calibration and
// wait-time folders, "\a2\a2_cfg.xml" and the like); these helpers turn them
// into host paths inside the instrument home. Any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace torva_fs {
class RegularFileReader;
}

namespace AnaHw {

// Host path of a hardware file name: an instrument name ("\syscal\x.xml",
// "waittime.xml", "F:\pc.csv"; relative names start at the home) or a host
// path that already lies inside the home. False for anything else (an
// escape with "..", a host path outside the home, an invalid name).
bool ResolveHwFile(std::string_view name, std::filesystem::path& out);

// Opens the regular file of such a name for reading, resolved beneath the
// home by the file gateway (fs/beneath.h): for names that come from
// outside (a file command's), which links planted meanwhile cannot lead
// out. False when it cannot be opened.
bool OpenHwFile(std::string_view name, torva_fs::RegularFileReader& reader);

}  // namespace AnaHw
