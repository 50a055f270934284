#include "anapci/sim/a3_firmware.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace AnapciSim {
namespace {

// A file of the set: created only when absent unless replace is asked for.
bool WriteOne(const std::filesystem::path& path, const std::string& text, FirmwareWrite mode) {
  const char* how = mode == FirmwareWrite::kReplace ? "w" : "wx";
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), how), &std::fclose);
  if (!out) {
    std::error_code error;
    return mode == FirmwareWrite::kKeepExisting && std::filesystem::exists(path, error);
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
  return std::fclose(out.release()) == 0 && written;
}

// The older boards name two of the FPGA files with their own keys.
std::string IniText(const A3FirmwareKind& kind) {
  const bool old = kind.a31 ? kind.revision == 0 : kind.revision <= 2;
  const std::string cfg1 = kind.a31 && old ? "CfgData1_LP" : "CfgData1";
  const std::string cfg0 = !old ? "CfgData0" : kind.a31 ? "CfgData0_LP" : "CfgData0_LP2";
  return "DspProg0 = .\\boot.txt\nDspProg1 = .\\main.txt\n" + cfg1 +
         " = .\\fpga1.rbt\nCfgData2 = .\\fpga2.rbt\nCfgData3 = .\\fpga3.rbt\n" + cfg0 + " = .\\host.rbt\n";
}

std::string FpgaText(const std::string& date) {
  return "Xilinx ASCII Bitstream\nDate: " + date + "\n" + std::string(32, '1') + "\n" + std::string(32, '0') + "\n";
}

}  // namespace

A3FirmwareKind A3KindOf(uint16_t reg0, uint16_t reg1) {
  const bool a31 = (reg0 & 0xF) != 3;
  return {a31, static_cast<uint16_t>(a31 ? (reg0 & 0xFF) >> 4 : reg1 & 0xF)};
}

std::string A3IniName(const A3FirmwareKind& kind) { return kind.a31 ? "a31cfg.ini" : "test.ini"; }

// The ini file comes last, so that a set cut short by a failed write is
// completed by the next call instead of being taken for the user's.
bool WriteA3Firmware(const std::filesystem::path& folder, const A3FirmwareKind& kind, const std::string& date,
                     FirmwareWrite mode) {
  std::error_code error;
  const std::filesystem::path ini = folder / A3IniName(kind);
  if (mode == FirmwareWrite::kKeepExisting && std::filesystem::exists(ini, error)) return true;
  std::filesystem::create_directories(folder, error);
  std::vector<std::pair<std::string, std::string>> files = {
      {"boot.txt", "# Date: " + date + " boot\n1234\nabcd\n"},
      {"main.txt", "# Date: " + date + " main\n34\n12\n78\n56\n"},
  };
  for (const char* name : {"fpga1.rbt", "fpga2.rbt", "fpga3.rbt", "host.rbt"}) files.emplace_back(name, FpgaText(date));
  files.emplace_back(A3IniName(kind), IniText(kind));
  for (const auto& [name, text] : files)
    if (!WriteOne(folder / name, text, mode)) return false;
  return true;
}

}  // namespace AnapciSim
