// The grammar target's oracle for the fast paths (fuzz/differential.h):
// every fuzz seed's module shows the same on the runtime's fast paths as
// on its plain ones, and the oracle sees each kind of difference a fast
// path could make (a line printed, a variable, an error, a file, what the
// application was told) while it stops comparing where a run met its
// budget. Built into test_compat_vba_asan with the grammar's writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "vba/fuzz/choices.h"
#include "vba/fuzz/differential.h"
#include "vba/fuzz/fuzz_run.h"
#include "vba/fuzz/module_writer.h"
#include "vba/interp/paths.h"
#include "vba/tests/macro_run.h"

namespace {

using compat_vba::Paths;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The module run on the paths, as the grammar target runs it (nothing
// refused), and what it showed.
vbafuzz::RunTrace Traced(const std::string& text, Paths paths, vbafuzz::RunLimits limits) {
  vbafuzz::RunTrace trace;
  limits.paths = paths;
  limits.observer = &trace;
  vbafuzz::RunModule(text, limits);
  return trace;
}

struct SeedModule {
  std::string name;
  std::string text;
  vbafuzz::RunLimits limits;
};
void PrintTo(const SeedModule& row, std::ostream* out) { *out << row.name; }

// The grammar seeds' modules as their target writes them, and the text
// seeds under the written modules' bounds.
std::vector<SeedModule> Seeds() {
  std::vector<SeedModule> rows;
  const auto add = [&](const char* folder, const char* prefix, bool grammar) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::string name = prefix + file.stem().string();
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      std::string text = ReadFile(file);
      if (grammar) {
        vbafuzz::Choices in({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        vbafuzz::ReadRefusal(in);
        text = vbafuzz::WriteModule(in).text;
      }
      rows.push_back({name, text, vbafuzz::WrittenModuleLimits()});
    }
  };
  add(VBA_GRAMMAR_SEEDS, "input_", true);
  add(VBA_FUZZ_SEEDS, "text_", false);
  return rows;
}

class SeedsOnBothPaths : public ::testing::TestWithParam<SeedModule> {};

TEST_P(SeedsOnBothPaths, ShowTheSame) {
  const SeedModule& row = GetParam();
  const vbafuzz::RunTrace fast = Traced(row.text, Paths::kFast, row.limits);
  const vbafuzz::RunTrace plain = Traced(row.text, Paths::kPlain, row.limits);
  EXPECT_EQ(vbafuzz::FirstDifference(fast, plain), "") << row.text;
  // A seed whose first Sub met a bound (or that ran none) compared
  // nothing: it is counted as skipped, not passed.
  const bool compared = !fast.subs.empty() && !plain.subs.empty() && !fast.subs[0].bounded && !plain.subs[0].bounded;
  if (!compared) GTEST_SKIP() << "no Sub compared";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeedsOnBothPaths, ::testing::ValuesIn(Seeds()), vbatest::RowName<SeedModule>);

// Two modules standing for a fast path and its plain one that part in one
// way: what the oracle says (the start of its text after the Sub's name),
// or nothing where the runs may part (a run that met the budget).
struct PartingRow {
  const char* name;
  const char* fast;
  const char* plain;
  const char* difference;
};
void PrintTo(const PartingRow& row, std::ostream* out) { *out << row.name; }

class Oracle : public ::testing::TestWithParam<PartingRow> {};

TEST_P(Oracle, SeesWhereTheRunsPart) {
  const PartingRow& row = GetParam();
  const vbafuzz::RunLimits limits = vbafuzz::WrittenModuleLimits();
  const std::string difference =
      vbafuzz::FirstDifference(Traced(row.fast, Paths::kFast, limits), Traced(row.plain, Paths::kPlain, limits));
  if (*row.difference == '\0') {
    EXPECT_EQ(difference, "");
  } else {
    EXPECT_NE(difference.find(row.difference), std::string::npos) << difference;
  }
}

const PartingRow kPartings[] = {
    {"TheSameModule", "Sub Go()\n Debug.Print \"a\"; 1\nEnd Sub\n", "Sub Go()\n Debug.Print \"a\"; 1\nEnd Sub\n", ""},
    {"APrintedLine", "Sub Go()\n Debug.Print \"ab\"\nEnd Sub\n", "Sub Go()\n Debug.Print \"aB\"\nEnd Sub\n",
     "Go: printed \"ab\" on the fast paths, \"aB\""},
    {"AVariable", "Dim s As String\nSub Go()\n s = \"ab\"\nEnd Sub\n", "Dim s As String\nSub Go()\n s = \"abc\"\nEnd Sub\n",
     "Go: variable 0 differs"},
    {"AStaticVariable", "Sub Go()\n Static t\n t = 1\nEnd Sub\n", "Sub Go()\n Static t\n t = 1.5\nEnd Sub\n",
     "Go: variable 0 differs"},
    {"ACollectionsKey", "Dim c As New Collection\nSub Go()\n c.Add 1, \"a\"\nEnd Sub\n",
     "Dim c As New Collection\nSub Go()\n c.Add 1, \"b\"\nEnd Sub\n", "Go: variable 0 differs"},
    {"AnError", "Sub Go()\n Err.Raise 5\nEnd Sub\n", "Sub Go()\n Err.Raise 6\nEnd Sub\n", "Go: ended 2 5"},
    {"AFile", "Sub Go()\n Open \"F:\\a.txt\" For Output As #1\n Print #1, \"x\"\n Close #1\nEnd Sub\n",
     "Sub Go()\n Open \"F:\\a.txt\" For Output As #1\n Print #1, \"y\"\n Close #1\nEnd Sub\n", "the drive F holds"},
    {"WhatTheApplicationWasTold", "Sub Go()\n Report \"a\"\nEnd Sub\n", "Sub Go()\n Report \"b\"\nEnd Sub\n",
     "the probes hold"},
    {"AfterTheBudgetRefused",
     "Dim s As String\nSub Go()\n On Error Resume Next\n s = String(1000000, \"a\")\n s = \"x\"\nEnd Sub\n",
     "Dim s As String\nSub Go()\n On Error Resume Next\n s = String(1000000, \"a\")\n s = \"y\"\nEnd Sub\n", ""},
};
INSTANTIATE_TEST_SUITE_P(Partings, Oracle, ::testing::ValuesIn(kPartings), vbatest::RowName<PartingRow>);

}  // namespace
