// `torva -update --home H`: the derived files of the live program written
// into H/autogen, the program ending without its power-on test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/torva_process.h"
#include "testing/torva_program.h"

namespace {

using torva::test::kStartLimit;
using torva::test::ReadText;
using torva::test::TempFolder;
using torva::test::TorvaProcess;

// Starts the real program as a child process with an update request and judges it from outside, by
// exit status, both output streams, log and files. One run is shared by the UpdateRun tests: its
// results are taken once into static members, and the tests then check them without running the
// program again. The repeat test starts a second run in the same home, while the failure test uses
// a home of its own. The set of names below is the yardstick for both the folder's content and the
// reported paths, so a derived file added or dropped must be changed here too.
const std::set<std::string> kDerivedFiles = {
    "ScpiCmd.csv",          "ScpiCmdAux.csv",          "ScpiCmdExp.csv",       "DiagCmd.csv",
    "DiagCmdAux.csv",       "DiagCmdExp.csv",          "ScpiErr.jeb",          "ScpiErr.h",
    "ScpiErr.csv",          "ScpiCmd.jeb",             "ScpiCom.cpp",          "ScpiCom.idl",
    "ScpiCom.uid",          "ScpiCom.txt",             "ScpiQuorvel.txt",      "MenuDoc.csv",
    "MenuTree.txt",         "inst_rename.bat",         "StatRep.txt",          "ScpiMeasAbortErs.csv",
    "ScpiMeasAbortErsExp.csv", "ScpiSaveRecallDataErs.csv", "ScpiSaveRecallDataErsExp.csv"};

// Reads every entry of the folder as text, keyed by bare file name. The map sorts the names, so
// the order of the directory walk does not matter. The iterator throws if the folder does not
// exist.
std::map<std::string, std::string> Files(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadText(entry.path());
  return files;
}

std::set<std::string> Names(const std::map<std::string, std::string>& files) {
  std::set<std::string> names;
  for (const auto& [name, text] : files) names.insert(name);
  return names;
}

// The line of a list that starts with the given cells.
std::string LineStarting(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  // Returns the first match, or an empty string when no line matches, so a caller's starts_with
  // check then fails and shows an empty text.
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(start)) return line;
  return {};
}

// The files the standard output says were written: the paths of its
// "Wrote " lines, in order.
std::vector<std::filesystem::path> WrittenFiles(const std::string& output) {
  std::vector<std::filesystem::path> written;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Wrote ")) written.push_back(line.substr(6));
  return written;
}

// The names of those files, each once; empty when a path is outside the
// folder or a file is named twice.
std::set<std::string> NamesIn(const std::vector<std::filesystem::path>& written, const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const std::filesystem::path& path : written)
    if (path.parent_path() != folder || !names.insert(path.filename().string()).second) return {};
  return names;
}

// Runs the program to its end in the given home and hands back its exit status, or -1 with a
// recorded failure if it has not ended within the limit. The streams are fetched after the wait,
// so they cover the whole run; a null pointer means the caller does not want that stream.
int RunUpdate(const TempFolder& home, std::string* errors = nullptr, std::string* output = nullptr) {
  TorvaProcess torva({"-update", "--home", home.Path().string()});
  const std::optional<int> status = torva.WaitExit(kStartLimit);
  if (errors) *errors = torva.Errors();
  if (output) *output = torva.Output();
  EXPECT_TRUE(status.has_value());
  return status.value_or(-1);
}

// Holds the outcome of one update run for all tests of the suite. The members are static because
// the test framework makes a new fixture object for each test, and the run should not be repeated
// for each.
class UpdateRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempFolder;
    status_ = RunUpdate(*home_, &errors_, &output_);
    // Read only after the process was waited for, and kept in memory, so the first run's bytes
    // remain available when a later run overwrites the folder.
    files_ = Files(home_->Path() / "autogen");
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  // Looking up an unknown name adds an empty entry to the shared map, which the tests comparing
  // its names would then see. Ask only for names in kDerivedFiles.
  static const std::string& File(const std::string& name) { return files_[name]; }

  static TempFolder* home_;
  static int status_;
  static std::string errors_;
  static std::string output_;
  static std::map<std::string, std::string> files_;
};

TempFolder* UpdateRun::home_ = nullptr;
int UpdateRun::status_ = -1;
std::string UpdateRun::errors_;
std::string UpdateRun::output_;
std::map<std::string, std::string> UpdateRun::files_;

// The run also names each file it wrote on the standard output, with its
// full path, once, after the line that says where they go.
TEST_F(UpdateRun, EndsWithStatusZeroAfterWritingAndNamingExactlyTheDerivedFilesWithoutThePowerOnTest) {
  EXPECT_EQ(status_, 0) << errors_;
  EXPECT_EQ(Names(files_), kDerivedFiles);
  const std::filesystem::path folder = home_->Path() / "autogen";
  EXPECT_NE(output_.find("Writing the derived files into " + folder.string() + "\n"), std::string::npos) << output_;
  EXPECT_EQ(NamesIn(WrittenFiles(output_), folder), kDerivedFiles) << output_;
  // The set of names cannot show a count by itself, so the number of lines is compared too.
  EXPECT_EQ(WrittenFiles(output_).size(), kDerivedFiles.size()) << output_;
  const std::string log = ReadText(torva::test::InitLogOf(home_->Path()));
  EXPECT_NE(log.find("Generating derived files..."), std::string::npos) << log;
  EXPECT_EQ(log.find("Executing power on test..."), std::string::npos) << log;
  // Lines must end in a bare newline in each file, the batch file included.
  for (const auto& [name, text] : files_) EXPECT_EQ(text.find('\r'), std::string::npos) << name;
}

// docs/commands.csv, the command list users find without building, is the
// program's own. When the tree changes, this test leaves the new list in
// the build folder and says how to put it in place.
TEST_F(UpdateRun, TheCommandListOfTheDocsIsTheProgramsOwn) {
  // Stops here on an empty list, which would otherwise be written out below as the replacement for
  // the docs.
  ASSERT_FALSE(File("ScpiCmd.csv").empty());
  if (ReadText(std::filesystem::path(TORVA_SOURCE_DIR) / "docs" / "commands.csv") == File("ScpiCmd.csv")) return;
  // Two steps up from the program's path: b/program/torva gives b/commands.csv.
  const std::filesystem::path fresh = torva::test::TorvaProgram().parent_path().parent_path() / "commands.csv";
  // Binary mode keeps the bytes unchanged, and the temporary stream closes at the end of this
  // statement, so the file is complete before the message names it.
  std::ofstream(fresh, std::ios::binary) << File("ScpiCmd.csv");
  ADD_FAILURE() << "docs/commands.csv is not the program's command list: cp " << fresh << " docs/commands.csv";
}

TEST_F(UpdateRun, TheSmallFilesAndTheErrorTablesHaveTheirTexts) {
  EXPECT_EQ(File("inst_rename.bat"),
            "if exist timestamp.txt del /Q /F timestamp.txt\n"
            "copy /Y installer.msi 03040000.msi\n"
            "if errorlevel 1 exit 1\n"
            "echo done > timestamp.txt\n");
  const std::string& header = File("ScpiErr.h");
  const size_t guard = header.find("#ifndef SCPIERR_H\n#define SCPIERR_H\nnamespace ScpiErr\n{\n");
  const size_t constant = header.find("\n\tconst int StdErr222_DataOutOfRange = -222;\n");
  ASSERT_NE(guard, std::string::npos);
  EXPECT_GT(constant, guard);
  EXPECT_TRUE(header.ends_with("};\n#endif\n"));
  EXPECT_TRUE(File("ScpiErr.csv").starts_with("Error No.,Error String,Description,\n"));
  EXPECT_NE(File("StatRep.txt").find("[OPERation user defined Status]"), std::string::npos);
  EXPECT_EQ(File("StatRep.txt").find("[OPERation BIT12 Status]"), std::string::npos);
  // The menu documents hold the seven mode trees of the root soft-key page.
  EXPECT_TRUE(File("MenuDoc.csv").starts_with("Menu Label,SCPI Command,Entry/Title,Entry/Step,Entry/Spin,\n"));
  EXPECT_NE(File("MenuDoc.csv").find("PN Menu -> "), std::string::npos);
  for (const char* root : {"PN Menu", "SP Menu", "FP Menu", "TR Menu", "AM Menu", "BB Menu", "USER Menu"})
    EXPECT_NE(File("MenuTree.txt").find(root), std::string::npos) << root;
}

TEST_F(UpdateRun, TheCommandListsDescribeTheLiveTree) {
  const std::string& list = File("ScpiCmd.csv");
  // The closing quote and comma in the search text end the command cell, so a longer command such
  // as ":FORMat:DATA:X" would not match.
  const std::string format = LineStarting(list, "\"form\",\":FORMat:DATA\",");
  EXPECT_TRUE(format.starts_with("\"form\",\":FORMat:DATA\",\"\",\"\",\"enum\",\"ASCii|REAL32|REAL64\",")) << format;
  EXPECT_TRUE(format.ends_with(",\"SCPI.FORMat.DATA\",")) << format;
  const std::string name = LineStarting(list, "\"prog\",\":PROGram:SELected:NAME\",");
  EXPECT_NE(name.find(",\"254 chars\","), std::string::npos) << name;
  EXPECT_EQ(list.find(":SYSTem:QUIT"), std::string::npos);
  EXPECT_EQ(list.find("HDATa"), std::string::npos);
  // The DIAGnostic tree is hidden: only its own list holds it.
  EXPECT_EQ(list.find("\":DIAGnostic:"), std::string::npos);
  const std::string& diag = File("DiagCmd.csv");
  std::istringstream lines(diag);
  std::string title, first;
  // The first line holds the column titles, so the first command is on the second.
  std::getline(lines, title);
  std::getline(lines, first);
  EXPECT_NE(first.find("\",\":DIAGnostic:"), std::string::npos) << first;
  EXPECT_EQ(diag.find("\":SYSTem:"), std::string::npos);
  EXPECT_EQ(diag.find("\":SENSe:"), std::string::npos);
}

TEST_F(UpdateRun, TheAutomationSourcesEndWithTheRootInterface) {
  const std::string& idl = File("ScpiCom.idl");
  // Searches from the end for the root interface. The checks below then want ABORt with id 1
  // directly after its opening brace.
  const size_t root = idl.rfind("[object, uuid(GUID_ISCPI), dual] interface ISCPI : IDispatch {\n");
  ASSERT_NE(root, std::string::npos);
  EXPECT_TRUE(idl.substr(root).find("IDispatch {\n\t[id(1)] HRESULT ABORt();\n") != std::string::npos);
  EXPECT_TRUE(idl.ends_with("};\n"));
  // The newline put in front lets the entry match even on the first line of the file.
  EXPECT_NE(("\n" + File("ScpiCom.txt")).find("\nSCPI.ABORt \n"), std::string::npos);
  EXPECT_NE(File("ScpiCom.uid").find("#define GUID_ISCPI "), std::string::npos);
  EXPECT_TRUE(File("ScpiQuorvel.txt").starts_with("SCPI\n|\n+----"));
}

TEST_F(UpdateRun, ASecondRunWritesTheSameBytesAndKeepsTheGuids) {
  std::string output;
  ASSERT_EQ(RunUpdate(*home_, nullptr, &output), 0);
  // The folder still holds the first run's files, so their presence proves nothing about this run;
  // its own "Wrote " lines do.
  EXPECT_EQ(NamesIn(WrittenFiles(output), home_->Path() / "autogen"), kDerivedFiles) << "written again: " << output;
  const std::map<std::string, std::string> again = Files(home_->Path() / "autogen");
  EXPECT_EQ(Names(again), kDerivedFiles);
  // Compares whole texts, the GUID definitions in ScpiCom.uid among them, so newly made GUIDs
  // would show as a difference. A plain truth check prints just the file's name, not both long
  // texts.
  for (const auto& [name, text] : files_) EXPECT_TRUE(again.at(name) == text) << name << " differs";
}

TEST(UpdateFailure, AFileThatCannotBeWrittenEndsWithStatusOneAndIsNamed) {
  TempFolder home;
  // A directory of that name cannot be opened for writing as a file, which makes this one output
  // fail while the rest of the folder stays usable.
  std::filesystem::create_directories(home.Path() / "autogen" / "ScpiCom.idl");  // a folder in the file's place
  std::string errors, output;
  EXPECT_EQ(RunUpdate(home, &errors, &output), 1);
  EXPECT_NE(errors.find("ScpiCom.idl"), std::string::npos) << errors;
  // Every other file is named as written, that one is not.
  std::set<std::string> others = kDerivedFiles;
  others.erase("ScpiCom.idl");
  EXPECT_EQ(NamesIn(WrittenFiles(output), home.Path() / "autogen"), others) << output;
  // The failure must be named in the log as well as on the error stream.
  EXPECT_NE(ReadText(torva::test::InitLogOf(home.Path())).find("ScpiCom.idl"), std::string::npos);
  // The steps after it still ran.
  EXPECT_TRUE(std::filesystem::exists(home.Path() / "autogen" / "ScpiSaveRecallDataErsExp.csv"));
  EXPECT_TRUE(std::filesystem::exists(home.Path() / "autogen" / "ScpiCom.txt"));
}

}  // namespace
