// The derived files of the program on a small tree: the file set of every
// step of the Generator Menu, the opener of the command lists, the
// installer script and the report of files not written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "testing/row_names.h"
#include "testing/temp_home.h"
#include "ui/filegen/FileGen.h"

namespace {

using BrellFileGen::GenStep;

class Node : public ScpiNode {
 public:
  void Init() override {}
};
class Level : public ScpiVar_REAL {
 public:
  void Init() override {}
};

void RunPass(ScpiItem& item, bool post) {
  post ? item.PostInit() : item.Init();
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) RunPass(*it->CurrentItem(), post);
}

std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// SCPI with SENSe:LEVel and DIAGnostic:SERVice:LEVel (hidden).
class FileGen : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Node>();
    root_->SetSourceInfo("app\\root", "SCPI");
    ScpiMgr::SetRoot(root_.get());
    root_->Add<Node>("SENSe").Add<Level>("LEVel");
    auto& diag = root_->Add<Node>("DIAGnostic").Add<Node>("SERVice").Add<Level>("LEVel");
    diag.SetHidden();
    RunPass(*root_, false);
    ScpiMgr::SetInitialized(true);
    RunPass(*root_, true);
  }
  std::filesystem::path Folder() const { return home.Path() / "autogen"; }
  BrellFileGen::FileOpener Recorder() {
    return [this](const std::filesystem::path& file) {
      opened.push_back(file);
      return true;
    };
  }

  torva::test::TempHome home;
  std::unique_ptr<Node> root_;
  std::vector<std::filesystem::path> opened;
};

struct StepCase {
  const char* name;
  GenStep step;
  std::set<std::string> files;
  const char* opened;  // the list handed to the opener, or ""
};

class FileGenSteps : public FileGen, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FileGenSteps, WriteTheirFilesAndOpenOnlyTheCommandLists) {
  const StepCase& c = GetParam();
  EXPECT_TRUE(BrellFileGen::RunGeneratorStep(c.step, Folder(), nullptr, Recorder()).empty());
  EXPECT_EQ(FilesIn(Folder()), c.files);
  if (*c.opened)
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{Folder() / c.opened});
  else
    EXPECT_TRUE(opened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileGenSteps,
    ::testing::Values(
        StepCase{"AllFiles",
                 GenStep::kAllFiles,
                 {"ScpiCmd.csv", "ScpiCmdAux.csv", "ScpiCmdExp.csv", "DiagCmd.csv", "DiagCmdAux.csv", "DiagCmdExp.csv",
                  "ScpiErr.jeb", "ScpiErr.h", "ScpiErr.csv", "ScpiCmd.jeb", "ScpiCom.cpp", "ScpiCom.idl", "ScpiCom.uid",
                  "ScpiCom.txt", "ScpiQuorvel.txt", "MenuDoc.csv", "MenuTree.txt", "inst_rename.bat", "StatRep.txt",
                  "ScpiMeasAbortErs.csv", "ScpiMeasAbortErsExp.csv", "ScpiSaveRecallDataErs.csv",
                  "ScpiSaveRecallDataErsExp.csv"},
                 ""},
        StepCase{"ScpiErs", GenStep::kScpiErs, {"ScpiCmd.csv", "ScpiCmdAux.csv", "ScpiCmdExp.csv"}, "ScpiCmd.csv"},
        StepCase{"DiagErs", GenStep::kDiagErs, {"DiagCmd.csv", "DiagCmdAux.csv", "DiagCmdExp.csv"}, "DiagCmd.csv"},
        StepCase{"SoftkeyTree", GenStep::kSoftkeyTree, {"MenuDoc.csv", "MenuTree.txt"}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FileGen, TheDiagnosticListStartsAtItsNodeWithHiddenItemsAndTheWholeListLeavesThemOut) {
  ASSERT_TRUE(BrellFileGen::GenerateAllFiles(Folder(), nullptr).empty());
  const std::string diag = ReadText(Folder() / "DiagCmd.csv");
  const std::string all = ReadText(Folder() / "ScpiCmd.csv");
  EXPECT_NE(diag.find("\n\"root\",\":DIAGnostic:SERVice:LEVel\""), std::string::npos) << diag;
  EXPECT_NE(diag.find("\":DIAGnostic:SERVice:LEVel\""), std::string::npos);
  EXPECT_EQ(diag.find(":SENSe:LEVel"), std::string::npos);
  EXPECT_NE(all.find("\":SENSe:LEVel\""), std::string::npos);
  EXPECT_EQ(all.find("DIAGnostic:SERVice:LEVel"), std::string::npos);
}

TEST_F(FileGen, AFailedFileIsReportedTheOthersAreWrittenAndNothingIsOpened) {
  std::filesystem::create_directories(Folder() / "ScpiCmd.csv");
  const auto failures = BrellFileGen::RunGeneratorStep(GenStep::kScpiErs, Folder(), nullptr, Recorder());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("ScpiCmd.csv"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Folder() / "ScpiCmdExp.csv"));
  EXPECT_TRUE(opened.empty());
}

TEST_F(FileGen, RunningEverythingTwiceWritesTheSameBytes) {
  ASSERT_TRUE(BrellFileGen::GenerateAllFiles(Folder(), nullptr).empty());
  std::map<std::string, std::string> first;
  for (const std::string& name : FilesIn(Folder())) first[name] = ReadText(Folder() / name);
  ASSERT_TRUE(BrellFileGen::GenerateAllFiles(Folder(), nullptr).empty());
  for (const auto& [name, text] : first) EXPECT_EQ(ReadText(Folder() / name), text) << name;
}

struct VersionCase {
  const char* version;
  const char* name;
};

class InstallerNames : public ::testing::TestWithParam<VersionCase> {};

TEST_P(InstallerNames, AreTheVersionsDigitsTimesOneMillion) {
  EXPECT_EQ(BrellFileGen::InstallerName(GetParam().version), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Rows, InstallerNames,
                         ::testing::Values(VersionCase{"03.04", "03040000.msi"}, VersionCase{"02.01", "02010000.msi"},
                                           VersionCase{"02.29", "02290000.msi"}, VersionCase{"10.5", "10500000.msi"},
                                           VersionCase{"1.234567", "01234567.msi"}, VersionCase{"07", "07000000.msi"}),
                         torva::test::RowName());

TEST(InstallerScript, IsFourLinesThatCopyTheInstallerUnderItsVersionedName) {
  EXPECT_EQ(BrellFileGen::InstallerRenameScript("03.04"),
            "if exist timestamp.txt del /Q /F timestamp.txt\n"
            "copy /Y installer.msi 03040000.msi\n"
            "if errorlevel 1 exit 1\n"
            "echo done > timestamp.txt\n");
}

}  // namespace
