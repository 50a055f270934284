// scpi_automation --write|--check DATA_DIR: grows the program's SCPI tree
// headless and writes (or compares with) DATA_DIR/automation.tsv, the
// automation object model read from it, and DATA_DIR/ScpiCom.uid, the IID
// of every interface (a new one is made once for a new interface; known
// ones are kept). --check exits 1 when either file is stale.
#include <cstdio>
#include <iostream>
#include <string>

#include "fs/home.h"
#include "program/AutomationData.h"

namespace {

int Usage() {
  std::cerr << "usage: scpi_automation --write|--check DATA_DIR\n";
  return 2;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::error_code error;
  if (torva_fs::WriteFileAtomic(path, text, error)) return true;
  std::cerr << "scpi_automation: cannot write " << path << ": " << error.message() << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string mode = argv[1], dir = argv[2];
  if (mode != "--write" && mode != "--check") return Usage();
  BrellAutomation::RootNotes notes;
  ScpiItem* root = BrellAutomation::GrowProgramTree(notes);
  if (!root) {
    std::cerr << "scpi_automation: the program registered no tree root\n";
    return 1;
  }
  const auto model = BrellAutomation::BuildAutomationModel(*root, notes);
  const std::string tsvPath = dir + "/automation.tsv", uidPath = dir + "/ScpiCom.uid";
  std::string oldTsv, oldUid;
  torva_fs::ReadWholeFile(tsvPath, oldTsv);
  torva_fs::ReadWholeFile(uidPath, oldUid);
  std::vector<std::string> missing;
  const bool write = mode == "--write";
  const std::string uid = BrellAutomation::GuidText(model, BrellAutomation::ReadGuidText(oldUid), write, missing);
  const std::string tsv = BrellAutomation::AutomationText(model);
  if (write) return WriteFile(tsvPath, tsv) && WriteFile(uidPath, uid) ? 0 : 1;
  const bool fresh = tsv == oldTsv && missing.empty();
  if (!fresh) std::cerr << "automation data is stale; refresh: scpi_automation --write " << dir << "\n";
  return fresh ? 0 : 1;
}
