// scpi_coverage [DATA_DIR]: grows the program's SCPI tree headless, checks
// it against the parser's command rows and prints, per root and in all,
// how many command numbers reach a live leaf, and every mismatch; then
// binds every live row late to the automation object model (its type
// library registered in a temporary home) and prints how many reach an
// automation member. Exits 1 on a mismatch, a row without member or
// unreadable rows.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "autogen/com_node.h"
#include "fs/home.h"
#include "program/AutomationSweep.h"
#include "program/TreeCoverage.h"
#include "rows.h"

namespace {

// A home of its own for the registration, removed at the end.
class ScratchHome {
 public:
  ScratchHome()
      : path_(std::filesystem::temp_directory_path() / ("scpi_coverage." + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
    torva_fs::SetInstrumentHome(path_);
  }
  ~ScratchHome() {
    torva_fs::SetInstrumentHome({});
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string dataDir = argc > 1 ? argv[1] : TORVA_COMMAND_DATA_DIR;
  tree_table::Report report;
  tablegen::CommandTable table;
  std::string errors;
  ScratchHome home;
  if (!BrellStaticReg::CheckProgramTree(dataDir, report, errors, &table)) {
    std::cerr << errors;
    return 1;
  }
  tree_table::WriteReport(std::cout, report);
  namespace ac = brell_com_entries::autogen_scpicom;
  if (FAILED(compat_com::RegisterTypeLib(
          {brell_com_entries::LIBID_TorvaLib, "TorvaLib", 1, 0, ac::RegisteredInterfaces()}, argv[0]))) {
    std::cerr << "scpi_coverage: cannot register the type library\n";
    return 1;
  }
  const BrellAutomation::SweepReport sweep = BrellAutomation::SweepCommandRows(table, report);
  BrellAutomation::WriteSweep(std::cout, sweep, report);
  return report.Mismatches().empty() && sweep.problems.empty() ? 0 : 1;
}
