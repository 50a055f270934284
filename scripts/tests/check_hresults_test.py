#!/usr/bin/env python3
"""The dropped-status check on a small checkout with its own compile
commands: each way of throwing an HRESULT away is named, a status that is
checked, returned, kept or handed to IgnoreResult is not, test sources count
only when asked, and a source that does not parse fails the check."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKER = os.path.join(SCRIPTS, "check-hresults")

STATUS = """#pragma once
#include <cstdint>
using HRESULT = std::int32_t;
namespace AnaHw {
enum class Unchecked { kStep };
constexpr void IgnoreResult(HRESULT, Unchecked) {}
}  // namespace AnaHw
struct Board {
  HRESULT Write(int v);
  HRESULT Read(int* v);
};
HRESULT Reset();
"""

# Every line marked DROP is one the check must name; no other line.
CODE = """#include "status.h"
#include <string>
HRESULT Sequence(Board& b, bool on) {
  Reset();  // DROP
  b.Write(std::string("x").size());  // DROP
  if (on) b.Write(1);  // DROP
  for (int i = 0; i < 2; ++i) b.Write(i);  // DROP
  switch (on ? 1 : 0) {
    case 1: Reset(); break;  // DROP
    default: break;
  }
  HRESULT (Board::*write)(int) = &Board::Write;
  (b.*write)(2);  // DROP
  if (HRESULT hr = b.Write(3); hr != 0) return hr;
  if (Reset() != 0) return 1;
  const HRESULT kept = Reset();
  int v = 0;
  AnaHw::IgnoreResult(b.Read(&v), AnaHw::Unchecked::kStep);
  (void)kept;
  return b.Write(v);
}
"""

TEST = '#include "status.h"\nvoid Drive(Board& b) { b.Write(0); }\n'


def drop_lines(text):
    return [i + 1 for i, line in enumerate(text.splitlines()) if line.endswith("// DROP")]


@unittest.skipUnless(shutil.which("clang-query"), "clang-query is not installed")
class CheckHresults(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="torva-check-hresults-")
        self.files = {"main/hw/status.h": STATUS, "main/hw/board.cpp": CODE, "main/hw/tests/board_test.cpp": TEST,
                      "main/ui/other.cpp": '#include "../hw/status.h"\nvoid Other() { Reset(); }\n'}
        for name, text in self.files.items():
            self.write(name, text)
        self.build = os.path.join(self.root, "build")
        os.makedirs(self.build)
        entries = []
        for name in self.files:
            if name.endswith(".cpp"):
                source = os.path.join(self.root, name)
                command = "c++ -std=c++20 -Werror -I%s -o x.o -c %s" % (os.path.join(self.root, "main/hw"), source)
                entries.append({"directory": self.build, "command": command, "file": source})
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump(entries, f)

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def run_check(self, *extra):
        return subprocess.run([sys.executable, CHECKER, self.build, "--root", self.root, "-j", "2", *extra],
                              capture_output=True, text=True)

    def named(self, run, name):
        return sorted(int(line.split(":")[1]) for line in run.stdout.splitlines() if line.startswith(name + ":"))

    def test_each_dropped_status_of_main_hw_is_named_and_nothing_else(self):
        run = self.run_check()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(self.named(run, "main/hw/board.cpp"), drop_lines(CODE), run.stdout)
        self.assertEqual(self.named(run, "main/hw/tests/board_test.cpp"), [], run.stdout)
        self.assertEqual(self.named(run, "main/ui/other.cpp"), [], run.stdout)
        self.assertIn("1 sources, %d dropped statuses, 0 parse errors" % len(drop_lines(CODE)), run.stdout)

    def test_test_sources_count_when_asked(self):
        run = self.run_check("--tests")
        self.assertEqual(self.named(run, "main/hw/tests/board_test.cpp"), [2], run.stdout)

    def test_a_tree_without_drops_passes(self):
        kept = "\n".join(line for line in CODE.splitlines() if not line.endswith("// DROP")) + "\n"
        self.write("main/hw/board.cpp", kept)
        run = self.run_check()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("0 dropped statuses", run.stdout)

    def test_a_source_that_does_not_parse_fails(self):
        self.write("main/hw/board.cpp", CODE + "int broken(\n")
        run = self.run_check()
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
