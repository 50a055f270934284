#pragma once
// Writes calibration files in the analog configuration format ("xml_db",
// one element per key, one "d" per value) into an instrument home: single
// files for the correction tests and the eight files of both channels
// below "syscal/sys" for the controller; and the simulated boards' own
// firmware and factory calibration, which a board needs to start and
// preset.
//
// Thread: the test's.
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "anapci/sim/a3_firmware.h"
#include "anapci/sim/anapci_sim.h"
#include "anapci/sim/sim_home.h"
#include "hw/analog/meas/CalTables.h"

namespace torva::test {

using CalKeys = std::vector<std::pair<std::string, std::vector<double>>>;

inline void WriteXmlDb(const std::filesystem::path& path, const CalKeys& keys) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path);
  out.precision(17);
  out << "<xml_db>";
  for (const auto& [key, values] : keys) {
    out << "<" << key << ">";
    for (double v : values) out << "<d>" << v << "</d>";
    out << "</" << key << ">";
  }
  out << "</xml_db>";
}

// Points, Freq and every named table; factor(i, f) gives table i's factor
// at the axis frequency f; keep(i) false leaves table i out of the file.
inline CalKeys CalTablesKeys(const std::vector<double>& freq, std::span<const std::string> names,
                             const std::function<double(std::size_t, double)>& factor,
                             const std::function<bool(std::size_t)>& keep = nullptr) {
  CalKeys keys = {{"Points", {static_cast<double>(freq.size())}}, {"Freq", freq}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (keep && !keep(i)) continue;
    std::vector<double> values;
    for (double f : freq) values.push_back(factor(i, f));
    keys.emplace_back(names[i], values);
  }
  return keys;
}

// The eight files of both channels with every factor 1.0.
inline void WriteUnityCalFiles(const std::filesystem::path& home) {
  const std::vector<double> freq = {1e3, 1e9, 3e10};
  const auto one = [](std::size_t, double) { return 1.0; };
  const std::filesystem::path sys = home / "syscal" / "sys";
  for (const char* ch : {"1", "2"}) {
    WriteXmlDb(sys / (std::string("ifcal_ch") + ch + ".xml"), CalTablesKeys(freq, AnaHw::IfCorrTableNames(), one));
    WriteXmlDb(sys / (std::string("rfcal_ch") + ch + ".xml"), CalTablesKeys(freq, AnaHw::RfCorrTableNames(), one));
    WriteXmlDb(sys / (std::string("pllcal_ch") + ch + ".xml"), CalTablesKeys(freq, AnaHw::PllCorrTableNames(), one));
    WriteXmlDb(sys / (std::string("fllcal_ch") + ch + ".xml"),
               {{"Points", {3}}, {"Freq", freq}, {"Kfll_BW1k", {1.0, 1.0, 1.0}}});
  }
}

// The simulated boards' A3 firmware (with a3Firmware) and their factory
// calibration below "syscal" (A1, A2, A4, A6; not the measurement's own
// "sys" files nor the self test's limits, which the tests write), from the
// set installed beside the test program, as the program gives the
// simulated boards. Empty when all was written; else what was not.
inline std::string WriteBoardFactoryData(const std::filesystem::path& home, bool a3Firmware) {
  std::string problems;
  if (a3Firmware && !AnapciSim::WriteA3Firmware(home / "a3", AnapciSim::A3KindOf(AnapciSim::kDefaultLayout[0])))
    problems = "the A3 firmware\n";
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  const std::filesystem::path factory = AnapciSim::FactorySetFolder(program) / "syscal";
  for (const char* board : {"a1", "a2", "a4", "a6"})
    AnapciSim::FillMissingFiles(factory / board, home / "syscal" / board, problems);
  return problems;
}

}  // namespace torva::test
