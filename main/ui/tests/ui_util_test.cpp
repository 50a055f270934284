/*
 * Checks the helpers in UiUtil and the dialog guard: masking of values by security level, file
 * lists for the keys, starting outside programs, and the folder of the executable. Files live in a
 * temporary home, whose F folder plays the data drive, and small shell scripts stand in for the
 * viewer and the web server control. The security level and the environment belong to the whole
 * process, so the Level and Env guards put them back when a test leaves their scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/ProgramContext.h"
#include "testing/temp_home.h"
#include "ui/UiUtil.h"

namespace {

constexpr int kNone = 0, kLow = 1, kHigh = 3;

// The security level of one test, back to NONE afterwards.
class Level {
 public:
  explicit Level(int flags) { UiUtil::SetSecurityLevel(flags); }
  ~Level() { UiUtil::SetSecurityLevel(kNone); }
};

TEST(UiSecurity, UnitsAndLevels) {
  struct Case {
    int level;
    const char* unit;
    bool secured;
  };
  // Level 1 hides "Hz" and "Hz/V" but leaves "dBc/Hz", so finding Hz somewhere in the unit is not
  // the rule. Level 3 also hides "dBm" and "s".
  const Case cases[] = {
      {kNone, "Hz", false}, {kNone, "dBc/Hz", false}, {kLow, "Hz", true},    {kLow, "Hz/V", true},
      {kLow, "dBm", false}, {kLow, "dBc/Hz", false},  {kHigh, "dBm", true},  {kHigh, "Hz", true},
      {kHigh, "s", true},   {kLow, "s", false},
  };
  for (const Case& c : cases) {
    Level level(c.level);
    EXPECT_EQ(UiUtil::IsUnitSecured(c.unit), c.secured) << c.level << " " << c.unit;
  }
  // The unit has to match as a whole and in its exact case: "dBm" and "DB" are not ratios although
  // "dB" is.
  for (const char* unit : {"dB", "%", "ppm"}) EXPECT_TRUE(UiUtil::IsRatioUnit(unit)) << unit;
  for (const char* unit : {"dBm", "Hz", "", "DB"}) EXPECT_FALSE(UiUtil::IsRatioUnit(unit)) << unit;
}

// Masked text gets one asterisk for each character, at most n and at least minWidth. Ten
// characters with n of 4 give four, an empty text with a minimum of 1 gives one, and "ab" with a
// minimum of 3 gives three. An n of -1 sets no upper limit.
TEST(UiSecurity, MaskText) {
  struct Case {
    bool masked;
    const char* text;
    int n, minWidth;
    const char* out;
  };
  const Case cases[] = {
      {false, "1.234", 4, 1, "1.234"}, {true, "1234", 4, 1, "****"},   {true, "5", 4, 1, "*"},
      {true, "1234567890", 4, 1, "****"}, {true, "", 4, 1, "*"},       {true, "abcdef", -1, 1, "******"},
      {true, "ab", 4, 3, "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(UiUtil::MaskText(c.masked, c.text, c.n, c.minWidth), c.out) << c.text;
}

TEST(UiSecurity, MaskDigitsByLevel) {
  struct Case {
    int level;
    const char* text;
    const char* out;
  };
  // Digits and the points between them count as one number, cut to four asterisks: "10.000000"
  // gives four and "10" gives two. A point with no digit before it stays, so "x.5" becomes "x.*".
  // At level 1 a text without "Hz" is left alone.
  const Case cases[] = {
      {kNone, "1: 10.000000 kHz -95.3 dBc/Hz", "1: 10.000000 kHz -95.3 dBc/Hz"},
      // LOW: everything from the last "Hz" on stays; an 8-digit number with its point becomes n asterisks.
      {kLow, "1: 10.000000 kHz -95.3 dBc/Hz", "*: **** kHz -**** dBc/Hz"},
      {kLow, "Attn 10 dB", "Attn 10 dB"},
      {kHigh, "1: 10.000000 kHz -95.3 dBc/Hz", "*: **** kHz -**** dBc/Hz"},
      {kHigh, "Attn 10 dB", "Attn ** dB"},
      {kHigh, "x.5 and 1.2.3", "x.* and ****"},
  };
  for (const Case& c : cases) {
    Level level(c.level);
    EXPECT_EQ(UiUtil::MaskDigits(c.text, 4), c.out) << c.level << " " << c.text;
  }
}

TEST(UiSecurity, SecuredFormattersShowAtMostFourAsterisks) {
  EXPECT_EQ(UiUtil::FormatFreqSecured(false, 1.5e6, 0, 2), "1500000");
  // The plain text "1500000" has seven characters, but the mask stops at four and so does not give
  // away the size of the number.
  EXPECT_EQ(UiUtil::FormatFreqSecured(true, 1.5e6, 0, 2), "****");
  EXPECT_EQ(UiUtil::FormatStimulusSecured(false, 12000, 0, 2), "12000");
  EXPECT_EQ(UiUtil::FormatStimulusSecured(false, 0.5, 0, 2), "500 m");
  EXPECT_EQ(UiUtil::FormatStimulusSecured(true, 0.5, 0, 2), "****");
  // "3 " hidden: as many asterisks as characters, at most four.
  EXPECT_EQ(UiUtil::FormatValueSecured(true, 3, 0, 2, true, true, MathUtil::CDblTraits()), "**");
}

void Touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

// The extension is compared without regard to case, so "A.STA" and "x.Sta" are listed. The folder
// named "sub.sta" has the right extension but is no file and must not appear.
TEST(FileNameList, SortsByUpperCaseAndKeepsTheExtension) {
  torva::test::TempHome home;
  const auto folder = home / "F" / "State";
  std::filesystem::create_directories(folder / "sub.sta");
  for (const char* name : {"b.sta", "A.STA", "c.txt", "longer_than_sixteen_chars.sta", "x.Sta"})
    Touch(folder / name);
  UiUtil::FileNameList list("State", "sta");
  EXPECT_EQ(list.GetFolder(), "F:\\State\\");
  list.Scan();
  EXPECT_EQ(list.GetFileNames(),
            (std::vector<std::string>{"A.STA", "b.sta", "longer_than_sixteen_chars.sta", "x.Sta"}));
  EXPECT_EQ(list.GetKeyLabels(), (std::vector<std::string>{"A", "b", "longer_than_...", "x"}));
}

TEST(FileNameList, KeepsTheFirstFiftyOfAllNames) {
  torva::test::TempHome home;
  const auto folder = home / "F" / "vba";
  std::filesystem::create_directories(folder);
  // Starting at 100 keeps all numbers at three digits, so the order by text is also the order by
  // number.
  for (int i = 0; i < 60; ++i) Touch(folder / ("m" + std::to_string(100 + i) + ".vba"));
  UiUtil::FileNameList list("vba", "vba");
  list.Scan();
  ASSERT_EQ(list.GetFileNames().size(), 50u);
  EXPECT_EQ(list.GetFileNames().front(), "m100.vba");
  // Of m100 to m159 the list ends at m149. A directory gives its names in no fixed order, so the
  // names have to be sorted before the list is cut to fifty.
  EXPECT_EQ(list.GetFileNames().back(), "m149.vba");
  // A missing folder lists nothing.
  UiUtil::FileNameList none("usercal", "csv");
  none.Scan();
  EXPECT_TRUE(none.GetFileNames().empty());
}

TEST(FileNameList, KeyLabels) {
  struct Case {
    const char* name;
    const char* label;
  };
  // A name without its extension may have up to 16 characters. From 17 on it is cut to its first
  // 12 and three points, as in "seventeen_ch...". With nothing before the extension, as in ".sta",
  // the name stays whole.
  const Case cases[] = {
      {"state1.sta", "state1"},
      {"sixteen_chars_xx.sta", "sixteen_chars_xx"},
      {"seventeen_chars_x.sta", "seventeen_ch..."},
      {"abcdefghijklmnopqrstuvwxyz1234.sta", "abcdefghijkl..."},
      {".sta", ".sta"},
      {"ab", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(UiUtil::FileNameList::MakeKeyLabel(c.name), c.label) << c.name;
}

}  // namespace

namespace {

// A shell script at path with the body; executable.
void WriteScript(const std::filesystem::path& path, const std::string& body) {
  // The temporary stream closes at the end of this statement. The script must be closed for
  // writing before it is run, or the system can refuse to execute it.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A file that cannot be opened reads as an empty string, so a missing output fails the comparison
// instead of ending the test.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment of one test, restored afterwards.
class Env {
 public:
  Env(const char* name, const std::string& value) : name_(name) {
    // The old value is copied because the pointer from getenv need not survive the setenv that
    // follows. had_ tells a variable that was unset from one that was empty.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~Env() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the guard,
  // as a string literal does.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(OpenExplorer, OpensTheDataDriveByItsArgumentList) {
  torva::test::TempHome home;
  const auto bin = home / "bin";
  std::filesystem::create_directories(bin);
  // The script prints a bar after each argument, so the number and the limits of the arguments
  // show in the file. It overwrites the file on each run, and the test reads it as soon as the
  // call returns.
  WriteScript(bin / "xdg-open", "printf '%s|' \"$@\" > \"" + (home / "opened").string() + "\"");
  Env path("PATH", bin.string() + ":/usr/bin:/bin");
  Env display("DISPLAY", ":99");
  // Without the F folder: the home.
  EXPECT_TRUE(UiUtil::OpenExplorer());
  EXPECT_EQ(ReadAll(home / "opened"), home.Path().string() + "|");
  std::filesystem::create_directories(home / "F");
  EXPECT_TRUE(UiUtil::OpenExplorer());
  EXPECT_EQ(ReadAll(home / "opened"), (home / "F").string() + "|");
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(UiUtil::OpenExplorer());
}

// The desktop's viewer starts with the file as its one argument (a name
// with spaces and quotes included, no shell between), only while a
// display is named; its failure is the call's.
TEST(OpenWithDesktop, StartsTheViewerWithThePathAsItsOneArgument) {
  torva::test::TempHome home;
  const auto bin = home / "bin";
  std::filesystem::create_directories(bin);
  // A space, a quote and a semicolon would each split or end the argument if the name passed
  // through a shell.
  const std::filesystem::path file = home / "a b'c;.txt";
  std::ofstream(file) << "x\n";
  // The last command sets the exit status: success only if the file exists. The output is written
  // in either case.
  WriteScript(bin / "xdg-open", "printf '%s|' \"$@\" > \"" + (home / "opened").string() + "\"\n[ -f \"$1\" ]");
  Env path("PATH", bin.string() + ":/usr/bin:/bin");
  {
    Env display("DISPLAY", ":99");
    EXPECT_TRUE(UiUtil::OpenWithDesktop(file));
    EXPECT_EQ(ReadAll(home / "opened"), file.string() + "|");
    EXPECT_FALSE(UiUtil::OpenWithDesktop(home / "missing.txt"));  // the viewer failed
  }
  // The failed call above has written this file too, so it must go before its absence can show
  // that no viewer was started.
  std::filesystem::remove(home / "opened");
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(UiUtil::OpenWithDesktop(file));
  EXPECT_FALSE(std::filesystem::exists(home / "opened"));
}

class WebServer : public ::testing::Test {
 protected:
  WebServer() {
    std::filesystem::create_directories(home / "F");
    ctrl.SetScript(home / "webctrl");
    ctrl.SetTimeLimit(std::chrono::seconds(10));
  }
  // A script that answers the status request with answer.
  void Answer(const std::string& answer) {
    WriteScript(home / "webctrl", "pwd > \"" + (home / "cwd").string() + "\"\ncase \"$1\" in -*) exit 0;; esac\n" +
                                      "echo '" + answer + "' > \"$1\"");
  }
  torva::test::TempHome home;
  BrellContext::ProgramContext context;
  // Refers to the control that belongs to context, so context has to be declared before it.
  UiUtil::WebServerCtrl& ctrl = UiUtil::WebServerCtrl::Of(context);
};

TEST_F(WebServer, StatesFromTheScriptsAnswer) {
  struct Case {
    const char* answer;
    bool known, running;
    const char* label;
  };
  // An unknown answer still counts as queried, because the script itself succeeded; only the state
  // remains unknown and the label a dash.
  const Case cases[] = {{"start", true, true, "ON"}, {"stop", true, false, "OFF"}, {"maybe", false, false, "-"}};
  for (const Case& c : cases) {
    Answer(c.answer);
    ctrl.QueryState();
    EXPECT_TRUE(ctrl.IsQueried()) << c.answer;
    EXPECT_EQ(ctrl.IsKnown(), c.known) << c.answer;
    EXPECT_EQ(ctrl.IsRunning(), c.running) << c.answer;
    EXPECT_EQ(ctrl.StateLabel(), c.label) << c.answer;
    EXPECT_FALSE(std::filesystem::exists(home / "webstat")) << "the status file is removed";
  }
  // The script runs on the data drive, with the argument as given.
  EXPECT_EQ(ReadAll(home / "cwd"), (home / "F").string() + "\n");
  EXPECT_TRUE(ctrl.RunScript("-start"));
}

TEST_F(WebServer, AFailedOrHangingScriptMakesTheControlUnavailable) {
  // The non-zero exit status is the failure here; the script writes no answer at all.
  WriteScript(home / "webctrl", "exit 3");
  ctrl.QueryState();
  EXPECT_TRUE(ctrl.IsUnavailable());
  EXPECT_EQ(ctrl.StateLabel(), "-");
  // Unavailable stays: a script that would answer is not asked again.
  Answer("start");
  ctrl.QueryState();
  EXPECT_FALSE(ctrl.IsQueried());
  // A script that does not end is stopped at the time limit.
  ctrl.Reset();
  ctrl.SetTimeLimit(std::chrono::milliseconds(200));
  // exec puts sleep in the place of the shell, so stopping the one process leaves no sleeping
  // child behind.
  WriteScript(home / "webctrl", "exec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ctrl.RunScript("-stop"));
  // The bound lies well above the limit of 200 ms, to allow for a slow machine, and below the 30
  // seconds that the script would take by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // A missing script does not run.
  ctrl.SetScript(home / "nowhere");
  EXPECT_FALSE(ctrl.RunScript("-stop"));
}

TEST(UiFormat, TimesAreGroupedAndMasked) {
  // 0.0005 is shown in thousandths, as 0.500 with the prefix m.
  EXPECT_EQ(UiUtil::FormatTimeSecured(false, 0.0005, -3, 1), " 0.500 m");
  EXPECT_EQ(UiUtil::FormatTimeSecured(true, 0.0005, -3, 1), "****");
}

}  // namespace

namespace {

class DialogHost : public DialogUtil::IDialogHost {
 public:
  void BeginModal() override { calls.push_back("begin"); }
  void EndModal() override { calls.push_back("end"); }
  void SetDialogFlag(bool open) override { calls.push_back(open ? "flag on" : "flag off"); }
  std::vector<std::string> calls;
};

TEST(DialogGuard, NestedDialogsTellTheHostOnceOnTheOuterGuard) {
  DialogHost host;
  BrellContext::ProgramContext context;
  // The guards take no argument, so the context has to be published for them to find the host set
  // on the next line.
  BrellContext::ContextScope published(context);
  DialogUtil::Dialogs(context).host = &host;
  {
    DialogUtil::UseDialogBox_ outer;
    {
      DialogUtil::UseDialogBox_ inner;
      EXPECT_EQ(DialogUtil::UseDialogBox_::Count(), 2);
    }
    // Checked after the inner guard has gone, so neither its start nor its end has reached the
    // host. The calls at the end come in reverse order: the flag is cleared before the modal state
    // ends.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", "flag on"}));
  }
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", "flag on", "flag off", "end"}));
  EXPECT_EQ(DialogUtil::UseDialogBox_::Count(), 0);
  DialogUtil::Dialogs(context).host = nullptr;
  { DialogUtil::UseDialogBox_ withoutHost; }
  // The guard without a host must still work and adds nothing to the four calls already logged.
  EXPECT_EQ(host.calls.size(), 4u);
}

}  // namespace

// The program's folder is where the running executable lies, in both forms.
TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(UiUtil::GetProgramFolder(), exe.parent_path());
  EXPECT_EQ(UiUtil::GetProgramFolderW(), exe.parent_path().wstring());
  // Whoever appends a file name to this folder has to add the separator, since it does not end in
  // one.
  EXPECT_NE(UiUtil::GetProgramFolderW().back(), L'/');
}
