#pragma once
// The simulated boards' factory data in an instrument home. A real
// instrument's data root holds its boards' calibration ("syscal") and the
// self-test limits ("limit\selftest.xml") from the factory; the simulated
// boards have a set of their own, installed read-only beside the program
// ("share/board_sim", laid out as a data root): neutral calibration and
// limits the simulated boards pass. A home that runs on the simulated
// boards gets the files it lacks from there, so that it starts and presets
// like a calibrated instrument; a file of the user's (also one that is
// broken, a link or anything else of that name) is never replaced.
//
// Thread: the caller's; the home's data root is the caller's while it
// fills it.
#include <filesystem>
#include <string>
#include <vector>

namespace AnapciSim {

// The set beside the program in programFolder.
std::filesystem::path FactorySetFolder(const std::filesystem::path& programFolder);

// Copies each regular file below set to the same place below dataRoot
// where nothing of that name is; the copies are their owner's to change.
// Returns the files written; a file that could not be copied adds a line
// to problems.
std::vector<std::filesystem::path> FillMissingFiles(const std::filesystem::path& set,
                                                    const std::filesystem::path& dataRoot, std::string& problems);

}  // namespace AnapciSim
