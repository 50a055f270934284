#pragma once
// A macro run as the interpreter's tests make it: one module compiled
// against a probe application (probe.h, with two children), a host that
// counts polls and serves, answers message boxes, runs a test's DoEvents
// and takes the fast paths or the plain ones, and the log of what the
// macro reported.
//
// Thread: the test's thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "vba/host/errors.h"
#include "vba/interp/interp.h"
#include "vba/interp/paths.h"
#include "vba/tests/probe.h"

namespace vbatest {

// The runtime around a run: a Break after a number of polls, a message
// box's answer, and what DoEvents does.
class TestHost final : public compat_vba::IRunHost {
 public:
  explicit TestHost(IDispatch* app) : app_(app) {}
  bool BreakRequested() override { return (breakAfter >= 0 && ++polls > breakAfter) || (breakIf && breakIf()); }
  void ServeSentMessages() override { ++serves; }
  bool ShowMessageBox(std::string_view text, std::string_view, int32_t) override {
    shown.emplace_back(text);
    return confirm;
  }
  void DebugPrint(std::string_view line) override { printed.emplace_back(line); }
  void DoEvents() override {
    if (onDoEvents) onDoEvents();
  }
  compat_vba::Paths PathsTaken() override { return paths; }
  IDispatch* Application() override { return app_; }
  uint64_t FileWriteBudget() override { return fileBudget; }
  uint64_t FileReserve() override { return fileReserve; }

  long breakAfter = -1;
  uint64_t fileBudget = uint64_t{1} << 20;
  uint64_t fileReserve = 0;
  long polls = 0;
  long serves = 0;
  bool confirm = true;
  std::vector<std::string> shown;
  std::vector<std::string> printed;  // Debug.Print's lines
  std::function<void()> onDoEvents;
  // Asked at every poll as well: true ends the run there.
  std::function<bool()> breakIf;
  compat_vba::Paths paths = compat_vba::Paths::kFast;  // the fast paths or the plain ones

 private:
  IDispatch* app_;
};

// The application's Child(1) is first, whose Child(1) is second: a chain
// of objects (Child(1).Child(1).Count).
struct Fixture {
  Fixture() {
    probe.children[0] = &first;
    probe.children[1] = &second;
    first.children[0] = &second;
  }
  // Compiles the source as Module1 and runs proc.
  compat_vba::RunEnd Run(const std::string& source, compat_vba::RunFailure* failure = nullptr,
                         const std::string& proc = "Main") {
    program = compat_vba::Compile({{"Module1", source}}, &probe);
    return Again(proc, failure);
  }
  // Runs proc of the module compiled last (its module variables as the
  // last run left them).
  compat_vba::RunEnd Again(const std::string& proc, compat_vba::RunFailure* failure = nullptr) {
    return compat_vba::RunProcedure(*program, "Module1", proc, host, failure);
  }
  std::string Log() const {
    std::string out;
    for (const std::string& s : probe.log) out += (out.empty() ? "" : "|") + s;
    return out;
  }
  Probe probe, first, second;
  TestHost host{&probe};
  std::shared_ptr<compat_vba::Program> program;
};

// A macro that runs to its end and what it reported, "|" between reports.
struct MacroRow {
  const char* name;
  const char* source;
  const char* reported;
};

// Runs the row's Main on the paths given; a module that does not compile
// fails with its text.
inline void ExpectReportsOnPaths(const MacroRow& row, compat_vba::Paths paths) {
  Fixture f;
  f.host.paths = paths;
  compat_vba::RunFailure failure;
  try {
    ASSERT_EQ(f.Run(row.source, &failure), compat_vba::RunEnd::Completed)
        << failure.description << " line " << failure.line;
  } catch (const compat_vba::RuntimeError& e) {
    FAIL() << "not compiled: " << std::string(e.description.data(), e.description.size());
  }
  EXPECT_EQ(f.Log(), row.reported);
}

// The same on the fast paths.
inline void ExpectReports(const MacroRow& row) { ExpectReportsOnPaths(row, compat_vba::Paths::kFast); }

// A row run on the fast paths or on the plain ones (paths.h): both must
// give what the language gives.
using OnBothPaths = std::tuple<MacroRow, compat_vba::Paths>;

inline ::testing::internal::ParamGenerator<OnBothPaths> BothPaths(std::span<const MacroRow> rows) {
  return ::testing::Combine(::testing::ValuesIn(rows.begin(), rows.end()),
                            ::testing::Values(compat_vba::Paths::kFast, compat_vba::Paths::kPlain));
}

inline std::string BothPathsName(const ::testing::TestParamInfo<OnBothPaths>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == compat_vba::Paths::kFast ? "OnTheFastPaths" : "OnThePlainPaths");
}

// Runs the row's Main on the paths, as ExpectReports does.
inline void ExpectReportsOn(const OnBothPaths& param) { ExpectReportsOnPaths(std::get<0>(param), std::get<1>(param)); }

// Compiles the source as Module1 and expects it refused: the refusal's
// text starts with error and names the line ("line <line>)"); nothing of
// it runs.
inline void ExpectRefusedAtLoad(const std::string& source, const std::string& error, int line) {
  Fixture f;
  try {
    compat_vba::Compile({{"Module1", source}}, &f.probe);
    ADD_FAILURE() << "compiled";
  } catch (const compat_vba::RuntimeError& e) {
    const std::string text(e.description.data(), e.description.size());
    EXPECT_TRUE(text.starts_with(error)) << text;
    EXPECT_NE(text.find("line " + std::to_string(line) + ")"), std::string::npos) << text;
  }
  EXPECT_TRUE(f.probe.log.empty());
}

// A row's name for the parameterized tests.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

}  // namespace vbatest
