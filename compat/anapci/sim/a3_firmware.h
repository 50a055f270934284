#pragma once
// The simulated A3 board's own firmware set: the ini file of the board's
// kind and the files it names (two small DSP programs, three digital IF
// FPGA files and the host FPGA file), each with a "Date:" line the loader
// compares with the board's flash. The program writes it into the A3 data
// folder of a home that runs on the simulated boards and has none; the
// board tests write it where their controller looks.
//
// Thread: any; the caller owns the folder while it writes.
#include <cstdint>
#include <filesystem>
#include <string>

namespace AnapciSim {

// The board kind as the loader tells it from the identity registers: the
// A31 generation unless register 0's low nibble is 3; the A31 revision is
// bits 4-7 of register 0, the A3 revision register 1's low nibble.
struct A3FirmwareKind {
  bool a31 = true;
  uint16_t revision = 0;
};
A3FirmwareKind A3KindOf(uint16_t reg0, uint16_t reg1 = 0);

// "a31cfg.ini" for the A31 board, "test.ini" for the A3 board.
std::string A3IniName(const A3FirmwareKind& kind);

// The date the simulation's own set carries.
inline constexpr const char* kSimFirmwareDate = "2024-05-01";

enum class FirmwareWrite {
  kKeepExisting,  // nothing when the folder holds the kind's ini file; no
                  // file that exists is replaced
  kReplace,       // every file of the set written anew
};

// Writes the set for kind into folder (made when missing). False when a
// file could not be written; the files written so far stay.
bool WriteA3Firmware(const std::filesystem::path& folder, const A3FirmwareKind& kind,
                     const std::string& date = kSimFirmwareDate, FirmwareWrite mode = FirmwareWrite::kKeepExisting);

}  // namespace AnapciSim
