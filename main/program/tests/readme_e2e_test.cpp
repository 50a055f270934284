// README.md's first measurement and the macro guide's examples
// (docs/MACROS.md) against the real program, so that neither can drift
// from it: the instrument started as scripts/run starts it (its settings
// and command line; scripts/test has built it), then every "$ " line of
// the console blocks run through bash as a user pastes it, its output
// held against the lines the text shows under it ("..." stands for any
// text), and Ctrl-C at the end. In a
// network namespace of the test's own the instrument serves the default
// ports and the port mapper's 111, so the lines run as written; without
// one it takes free ports, put in place of 5025 and 5024, and the VXI-11
// clients go through the host's port mapper.
//
// Besides: the README's telnet prompt, and the helpers scripts/run and
// scripts/test share (their build progress, the coverage summary).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port_mapper.h"
#include "testing/lan_client.h"
#include "testing/program_fixtures.h"
#include "testing/torva_process.h"
#include "testing/torva_program.h"

namespace {

using torva::test::kEndLimit;
using torva::test::kStartLimit;
using torva::test::ReadText;
using torva::test::TempFolder;
using torva::test::TorvaProcess;

const std::filesystem::path kSource = TORVA_SOURCE_DIR;

// The home the README shows, as a path and from the user's home.
constexpr std::string_view kReadmeHomes[] = {"/home/you/.local/share/torva", "~/.local/share/torva"};

// One "$ " line of a console block (with the lines of its here-document)
// and the output shown under it.
struct Step {
  int line = 0;  // of README.md, for the failure messages
  std::string command;
  std::string expected;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The steps of the console blocks of the section headed `title` (empty:
// of every section).
std::vector<Step> ConsoleSteps(const std::string& readme, const std::string& title) {
  const std::vector<std::string> lines = Lines(readme);
  std::vector<Step> steps;
  bool inSection = title.empty(), inBlock = false;
  std::string hereEnd;  // the terminator of the here-document being read
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!inBlock && line.starts_with("## ")) inSection = title.empty() || line == "## " + title;
    if (!inSection) continue;
    if (!inBlock) {
      inBlock = line == "```console";
      continue;
    }
    if (!hereEnd.empty()) {
      steps.back().command += "\n" + line;
      if (line == hereEnd) hereEnd.clear();
    } else if (line == "```") {
      inBlock = false;
    } else if (line.starts_with("$ ")) {
      steps.push_back({static_cast<int>(i + 1), line.substr(2), ""});
      static const std::regex hereDocument("<<'(\\w+)'");
      if (std::smatch m; std::regex_search(line, m, hereDocument)) hereEnd = m[1];
    } else if (!steps.empty()) {
      steps.back().expected += line + "\n";
    }
  }
  return steps;
}

// Whether a line is the pattern line, in which each "..." stands for any
// text of the line.
bool LineMatches(std::string_view line, std::string_view pattern) {
  std::vector<std::string_view> pieces;
  for (size_t at = 0;;) {
    const size_t dots = pattern.find("...", at);
    pieces.push_back(pattern.substr(at, dots == std::string_view::npos ? std::string_view::npos : dots - at));
    if (dots == std::string_view::npos) break;
    at = dots + 3;
  }
  if (pieces.size() == 1) return line == pattern;
  if (line.size() < pieces.front().size() + pieces.back().size() || !line.starts_with(pieces.front()) ||
      !line.ends_with(pieces.back()))
    return false;
  size_t at = pieces.front().size();
  const std::string_view middle = line.substr(0, line.size() - pieces.back().size());
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    const size_t found = middle.find(pieces[i], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  return true;
}

// Whether the text's lines are the pattern's: a pattern line "..." stands
// for any lines, none included; "..." in a longer line for any text of it.
bool Matches(const std::string& text, const std::string& pattern) {
  const std::vector<std::string> lines = Lines(text), wanted = Lines(pattern);
  // fits[i][j]: wanted from i on matches lines from j on.
  std::vector<std::vector<char>> fits(wanted.size() + 1, std::vector<char>(lines.size() + 1, 0));
  fits[wanted.size()][lines.size()] = 1;
  for (size_t i = wanted.size(); i-- > 0;)
    for (size_t j = lines.size() + 1; j-- > 0;)
      fits[i][j] = wanted[i] == "..." ? fits[i + 1][j] || (j < lines.size() && fits[i][j + 1])
                                      : j < lines.size() && LineMatches(lines[j], wanted[i]) && fits[i + 1][j + 1];
  return fits[0][0] && text.ends_with('\n') == pattern.ends_with('\n');
}

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Runs one command line through bash, as a terminal would.
struct BashRun {
  std::optional<int> status;
  std::string out, err;
};
BashRun Bash(const std::string& command, const std::filesystem::path& folder) {
  TorvaProcess bash({"-c", command}, folder, "/bin/bash");
  const std::optional<int> status = bash.WaitExit(kStartLimit);
  return {status, bash.Output(), bash.Errors()};
}

class FirstMeasurement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ownNetwork_ = std::string_view(std::getenv("TORVA_TEST_NETNS") ? std::getenv("TORVA_TEST_NETNS") : "") == "1";
    // The build scripts/run would make is scripts/test's; the system's
    // Python (with pyvisa) comes first, as on a machine without one of a
    // user's own.
    const std::filesystem::path bin = torva::test::TorvaProgram().parent_path();
    ::setenv("TORVA_BUILD", bin.parent_path().c_str(), 1);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ("/usr/bin:/bin:" + std::string(path ? path : "")).c_str(), 1);
    home_ = new TempFolder;
    steps_ = ConsoleSteps(ReadText(kSource / "README.md"), "First measurement");
  }
  static void TearDownTestSuite() {
    delete instrument_;
    instrument_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  // What the README says, for this home and these ports.
  static std::string Local(std::string text) {
    return LocalTo(std::move(text), home_->Path(), socketPort_, telnetPort_);
  }
  static std::string LocalTo(std::string text, const std::filesystem::path& home, int socketPort, int telnetPort) {
    for (std::string_view readmeHome : kReadmeHomes) ReplaceAll(text, readmeHome, home.string());
    if (!ownNetwork_) {
      ReplaceAll(text, "5025", std::to_string(socketPort));
      ReplaceAll(text, "5024", std::to_string(telnetPort));
    }
    return text;
  }

  // The arguments a "scripts/run ARGS" line gets here: the home given, and
  // free ports outside a namespace of the test's own.
  static std::string RunArguments(const Step& step, const std::filesystem::path& home) {
    std::string args = step.command.substr(std::string("scripts/run").size());
    args += " --home '" + home.string() + "'";
    if (!ownNetwork_) args += " --socket-port 0 --telnet-port 0";
    return args;
  }

  // Waits for the start of the instrument a script runs: its home taken,
  // the last line a start writes on the standard output.
  static void AwaitStart(TorvaProcess& process, const std::filesystem::path& home) {
    ASSERT_TRUE(torva::test::StartedUp(home)) << process.Output() << process.Errors();
    ASSERT_TRUE(process.WaitForOutput("USB device port on", kStartLimit)) << process.Output();
  }

  // "scripts/run ARGS": what it does once the program is built, through
  // the helper it ends with, in the test's home.
  static void StartAsScriptsRun(const Step& step) {
    const std::string script = "source '" + (kSource / "scripts/lib/common.sh").string() + "' && torva_start" +
                               RunArguments(step, home_->Path());
    instrument_ = new TorvaProcess({"-c", script}, kSource, "/bin/bash");
    AwaitStart(*instrument_, home_->Path());
    if (::testing::Test::HasFatalFailure()) return;
    socketPort_ = torva::test::ListeningPortOf(*instrument_, "socket");
    telnetPort_ = torva::test::ListeningPortOf(*instrument_, "telnet");
  }

  // Runs each step in a shell in the home and holds its output against
  // what the page shows, then ends the instrument with Ctrl-C.
  static void ExpectEachStepRunsThenCtrlC(const std::string& page, std::span<const Step> steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(page + ":" + std::to_string(step.line) + ": " + step.command);
      const BashRun run = Bash(Local(step.command), home_->Path());
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(Matches(run.out, Local(step.expected))) << run.out;
    }
    instrument_->Signal(SIGINT);
    EXPECT_EQ(instrument_->WaitExit(kEndLimit), 0) << instrument_->Errors();
  }

  static inline bool ownNetwork_ = false;
  static inline TempFolder* home_ = nullptr;
  static inline TorvaProcess* instrument_ = nullptr;
  static inline int socketPort_ = 0, telnetPort_ = 0;
  static inline std::vector<Step> steps_;
};

// scripts/run itself, as the README's first line runs it, starts the
// instrument the way the helper the next test starts it with does: the
// servers on and every line the README shows. Only its build is stood in
// for (a cmake that does nothing: scripts/test has built the program); its
// package check and its start are its own. Ctrl-C ends it.
TEST_F(FirstMeasurement, ScriptsRunStartsTheInstrumentThroughTheSharedHelper) {
  ASSERT_FALSE(steps_.empty());
  const Step& first = steps_.front();
  ASSERT_TRUE(first.command.starts_with("scripts/run")) << first.command;
  if (!ownNetwork_) {
    ASSERT_EQ(vxi11_test::PortMapperProblem(), "");
  }
  const TempFolder tools, home;
  {
    std::ofstream cmake(tools / "cmake");
    cmake << "#!/bin/sh\nexit 0\n";
  }
  std::filesystem::permissions(tools / "cmake", std::filesystem::perms::owner_all);
  const std::string script =
      "PATH='" + tools.Path().string() + "':\"$PATH\" exec scripts/run" + RunArguments(first, home.Path());
  TorvaProcess run({"-c", script}, kSource, "/bin/bash");
  AwaitStart(run, home.Path());
  if (HasFatalFailure()) return;
  const std::string started = run.Output();
  const std::string expected = LocalTo(first.expected, home.Path(), torva::test::ListeningPortOf(run, "socket"),
                                       torva::test::ListeningPortOf(run, "telnet"));
  EXPECT_TRUE(Matches(started, expected)) << "README.md:" << first.line << "\n" << started;
  run.Signal(SIGINT);
  EXPECT_EQ(run.WaitExit(kEndLimit), 0) << run.Errors();
}

TEST_F(FirstMeasurement, EveryLineRunsAsTheReadmeShowsThenCtrlCEndsTheInstrument) {
  if (!ownNetwork_) {
    ASSERT_EQ(vxi11_test::PortMapperProblem(), "");
  }
  ASSERT_GE(steps_.size(), 8u) << "the section's console blocks";
  ASSERT_TRUE(steps_.front().command.starts_with("scripts/run")) << steps_.front().command;
  StartAsScriptsRun(steps_.front());
  if (HasFatalFailure()) return;
  const std::string started = instrument_->Output();
  EXPECT_TRUE(Matches(started, Local(steps_.front().expected))) << "README.md:" << steps_.front().line << "\n"
                                                                  << started;
  ExpectEachStepRunsThenCtrlC("README.md", std::span<const Step>(steps_).subspan(1));
}

// The macro guide's examples (docs/MACROS.md), every console block of it
// in turn against the instrument started as the README starts it, each
// output held against what the guide shows.
class MacroGuide : public FirstMeasurement {
 protected:
  static void SetUpTestSuite() {
    FirstMeasurement::SetUpTestSuite();
    steps_ = ConsoleSteps(ReadText(kSource / "docs" / "MACROS.md"), "");
  }
};

TEST_F(MacroGuide, EveryExampleRunsAsTheGuideShows) {
  ASSERT_GE(steps_.size(), 10u) << "the guide's console blocks";
  StartAsScriptsRun(Step{0, "scripts/run", ""});
  if (HasFatalFailure()) return;
  ExpectEachStepRunsThenCtrlC("docs/MACROS.md", steps_);
}

// The telnet server's prompt, as the README tells it: none on connecting,
// then one after each line run, with or after its answer, and none after
// a line the instrument refused.
class TelnetPrompt : public torva::test::ProgramTest {};

TEST_F(TelnetPrompt, FollowsEachLineRunAndNotTheConnection) {
  ASSERT_TRUE(torva::test::WriteSettings(home_.Path(), {"telnet_stat=1"}));
  Start(torva::test::kFreeLanPorts);
  const int port = torva::test::ListeningPortOf(*torva_, "telnet");
  ASSERT_GT(port, 0) << torva_->Output();
  torva::test::LanClient telnet(port);
  // The server announces its echo and suppressed go-ahead (IAC WILL 1, IAC WILL 3).
  ASSERT_EQ(telnet.ReadExactly(6), std::string("\xff\xfb\x01\xff\xfb\x03"));
  telnet.Send("\r\n");
  EXPECT_EQ(telnet.ReadUntil("SCPI> "), "\r\nSCPI> ");
  telnet.Send("*IDN?\r\n");
  EXPECT_EQ(telnet.ReadUntil("SCPI> "), "*IDN?\r\nMaxtrel Technologies,Torvax,----------,A.03.04\r\nSCPI> ");
  telnet.Send("bogus\r\n:SYST:ERR?\r\n");
  EXPECT_EQ(telnet.ReadUntil("SCPI> "), "bogus\r\n:SYST:ERR?\r\n-113,\"Undefined header\"\r\nSCPI> ");
}

// The summary scripts/test ends with: the two coverage figures of the
// real scpi_coverage, as the tree/table test counts them.
TEST(ScriptsLib, TheCoverageSummaryIsBothFiguresOfTheCommandNumbers) {
  const std::filesystem::path build = torva::test::TorvaProgram().parent_path().parent_path();
  const BashRun run =
      Bash("TORVA_BUILD='" + build.string() + "' && source scripts/lib/common.sh && torva_coverage_summary", kSource);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("[0-9]+ of 1557 command numbers reach a live leaf"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("[0-9]+ of 1557 command numbers reach an automation member")))
      << lines[1];
}

// The build of scripts/run and scripts/test shows ninja's progress line on
// a terminal and is quiet in a log: here on a project of one step, run on
// a pseudo-terminal (script) and into a pipe.
TEST(ScriptsLib, TheBuildShowsItsProgressOnATerminalOnly) {
  TempFolder project;
  std::ofstream(project / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.16)\nproject(step NONE)\n"
                                               "add_custom_target(step ALL COMMAND ${CMAKE_COMMAND} -E true)\n";
  const BashRun configure = Bash("cmake -S . -B build -G Ninja >/dev/null", project.Path());
  ASSERT_EQ(configure.status, 0) << configure.err;
  const std::string build = "TORVA_BUILD=build && source '" + (kSource / "scripts/lib/common.sh").string() +
                            "' && torva_ninja";
  // script runs its command with $SHELL, which a CI job may leave unset.
  const BashRun terminal = Bash("SHELL=/bin/bash script -qec \"" + build + "\" /dev/null", project.Path());
  EXPECT_EQ(terminal.status, 0) << terminal.err;
  EXPECT_NE(terminal.out.find("[1/1] "), std::string::npos) << terminal.out;
  const BashRun log = Bash(build + " | cat", project.Path());
  EXPECT_EQ(log.status, 0) << log.err;
  EXPECT_EQ(log.out, "");
}

}  // namespace
