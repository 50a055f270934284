#!/usr/bin/env python3
"""The dropped-status check on a small checkout with its own compile
commands: each way of throwing a status away (an HRESULT or an AnaHw::Status,
the hardware layer's 32-bit word in a checked type; as a statement, cast to
void, through parentheses or a branch of a conditional, assigned to
std::ignore, kept in a variable that nothing reads: [[maybe_unused]],
only assigned, or read only by a cast to void) is named, in the
hardware layer and in every other folder of main (drops planted in
main/instr, main/base and main/vba), a status that is checked, returned,
kept or handed to IgnoreResult is not, test sources count only when asked,
folders outside main and bench not at all, and a source that does not
parse fails the check, and so does a check that checks no source (a folder
without sources) and a check of a build not configured from the checkout
it was asked about (whose generated sources it would check instead, passing
the drops planted in the checkout). Over the real headers:
drops the build compiles (a
board object's HRESULT in main/base, the macro host's in main/vba, a
controller's status cast to void in main/instr) are named. And the build
itself: a source that drops an AnaHw::Status of the real
hw/analog/common/ana_status.h does not compile with the build's -Werror,
nor does one that drops a status of the real controllers or global
parameters where main/instr calls them."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKER = os.path.join(SCRIPTS, "check-hresults")
CHECKOUT = os.path.dirname(SCRIPTS)

STATUS = """#pragma once
#include <cstdint>
using HRESULT = std::int32_t;
namespace AnaHw {
struct [[nodiscard]] Status {
  HRESULT code = 0;
  constexpr Status(HRESULT value = 0) : code(value) {}
  constexpr operator HRESULT() const { return code; }
};
enum class Unchecked { kStep };
constexpr void IgnoreResult(Status, Unchecked) {}
}  // namespace AnaHw
struct Board {
  HRESULT Write(int v);
  HRESULT Read(int* v);
  AnaHw::Status Fetch(int* n);
};
HRESULT Reset();
AnaHw::Status Dispatch(std::uint32_t id);
"""

# Every line marked DROP is one the check must name; no other line.
CODE = """#include "status.h"
#include <string>
#include <tuple>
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
  const HRESULT voided = Reset(); (void)voided;  // DROP
  int v = 0;
  AnaHw::IgnoreResult(b.Read(&v), AnaHw::Unchecked::kStep);
  std::ignore = Reset();  // DROP
  std::ignore = (b.Fetch(&v));  // DROP
  [[maybe_unused]] const HRESULT unread = b.Write(10);  // DROP
  [[maybe_unused]] auto unreadWord = Dispatch(0x1400005);  // DROP
  [[maybe_unused]] AnaHw::Status overwritten = Dispatch(0x1400006); overwritten = Dispatch(0x1400007);  // DROP
  [[maybe_unused]] HRESULT checked = Reset();
  if (checked != 0) return checked;
  [[maybe_unused]] AnaHw::Status handed = Dispatch(0x1400008);
  AnaHw::Status taker;
  taker = handed;
  if (taker != 0) return taker;
  Dispatch(0x1400000);  // DROP
  if (on) b.Fetch(&v);  // DROP
  (void)b.Fetch(&v);  // DROP
  static_cast<void>(Reset());  // DROP
  (void)(b.Write(4));  // DROP
  static_cast<void>((b.Write(9)));  // DROP
  (b.Write(5));  // DROP
  on ? b.Write(6)  // DROP
     : Reset();  // DROP
  (void)(on ? Reset() : HRESULT(0));  // DROP
  const HRESULT either = on ? Reset() : b.Write(7);
  if ((Reset()) != 0 || (on ? Reset() : either) != 0) return (b.Write(8));
  if (b.Fetch(&v) < 0) return b.Fetch(&v);
  AnaHw::Status word = Dispatch(0x1400001);
  if (word == 0) word = Dispatch(0x1400004);
  const std::int32_t wire = Dispatch(0x1400002);
  AnaHw::IgnoreResult(Dispatch(0x1400003), AnaHw::Unchecked::kStep);
  return word == 0 && wire == 0 ? b.Write(v) : HRESULT(Dispatch(0));
}
"""

TEST = '#include "status.h"\nvoid Drive(Board& b) { b.Write(0); }\n'

# A drop planted where the instruments call the controllers.
INSTR = """#include "../hw/status.h"
AnaHw::Status BeforeSweep(Board& b) {
  int n = 0;
  b.Fetch(&n);  // DROP
  return b.Fetch(&n);
}
"""

# Drops planted where the application's core drives a board object and
# where the macro host calls the automation objects.
BASE = """#include "../hw/status.h"
void Pulse(Board& b) {
  (void)b.Write(1);  // DROP
  if (b.Write(0) != 0) return;
}
"""
VBA = """#include "../hw/status.h"
void Stop(Board& b) {
  int v = 0;
  static_cast<void>(b.Read(&v));  // DROP
  Reset();  // DROP
}
"""

# Every folder of main (and bench) is checked, whatever it holds.
PLANTED = {"main/instr/sweep.cpp": INSTR, "main/base/beeper.cpp": BASE, "main/vba/host.cpp": VBA}


def configure(build, checkout):
    """Marks build as configured from checkout, as CMake's cache does."""
    with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
        f.write("CMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % checkout)


def drop_lines(text):
    return [i + 1 for i, line in enumerate(text.splitlines()) if line.endswith("// DROP")]


def named(run, name):
    """The lines of the source the check's output names."""
    return sorted(int(line.split(":")[1]) for line in run.stdout.splitlines() if line.startswith(name + ":"))


@unittest.skipUnless(shutil.which("clang-query"), "clang-query is not installed")
class CheckHresults(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="torva-check-hresults-")
        self.files = {"main/hw/status.h": STATUS, "main/hw/board.cpp": CODE, "main/hw/tests/board_test.cpp": TEST,
                      **PLANTED,
                      "main/ui/other.cpp": '#include "../hw/status.h"\n#include "../../compat/com/variant.h"\n'
                                           'void Other() { Reset(); VariantClear(); }\n',
                      "compat/com/variant.h": "#pragma once\n#include <cstdint>\nusing HRESULT = std::int32_t;\n"
                                              "HRESULT VariantClear();\n",
                      "tools/outside.cpp": '#include "../main/hw/status.h"\nvoid Outside() { Reset(); }\n'}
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
        configure(self.build, self.root)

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

    def test_each_dropped_status_of_main_is_named_and_nothing_else(self):
        run = self.run_check()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(named(run, "main/hw/board.cpp"), drop_lines(CODE), run.stdout)
        for name, text in PLANTED.items():
            self.assertEqual(named(run, name), drop_lines(text), run.stdout)
        # Reset() is named, the stand-in's VariantClear() on the same line is not.
        self.assertEqual(named(run, "main/ui/other.cpp"), [3], run.stdout)
        self.assertEqual(named(run, "main/hw/tests/board_test.cpp"), [], run.stdout)
        self.assertEqual(named(run, "tools/outside.cpp"), [], run.stdout)
        drops = sum(len(drop_lines(text)) for text in [CODE, *PLANTED.values()]) + 1
        self.assertIn("5 sources, %d dropped statuses, 0 parse errors" % drops, run.stdout)

    def test_a_folder_can_be_checked_alone(self):
        run = self.run_check("--under", "main/instr")
        self.assertEqual(named(run, "main/instr/sweep.cpp"), drop_lines(INSTR), run.stdout)
        self.assertEqual(named(run, "main/hw/board.cpp"), [], run.stdout)
        self.assertIn("1 sources, 1 dropped statuses", run.stdout)

    def test_test_sources_count_when_asked(self):
        run = self.run_check("--tests")
        self.assertEqual(named(run, "main/hw/tests/board_test.cpp"), [2], run.stdout)

    def test_a_tree_without_drops_passes(self):
        for name, text in (("main/hw/board.cpp", CODE), *PLANTED.items()):
            self.write(name, "\n".join(line for line in text.splitlines() if not line.endswith("// DROP")) + "\n")
        self.write("main/ui/other.cpp", '#include "../hw/status.h"\nvoid Other() { (void)HRESULT{}; }\n')
        run = self.run_check()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("0 dropped statuses", run.stdout)

    def test_a_source_that_does_not_parse_fails(self):
        self.write("main/hw/board.cpp", CODE + "int broken(\n")
        run = self.run_check()
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)

    def test_a_check_of_no_source_fails(self):
        run = self.run_check("--under", "main/vba/none")
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        self.assertIn("0 sources", run.stdout)
        self.assertIn("nothing was checked", run.stdout)

    def test_a_build_of_another_checkout_fails_and_checks_nothing(self):
        # Another checkout's build: its compile commands name its own
        # sources and the sources it generated (clean ones, in its build
        # folder), none of this checkout's, whose drops stay planted.
        other = tempfile.mkdtemp(prefix="torva-check-hresults-other-")
        try:
            build = os.path.join(other, "build")
            entries = []
            for n in range(3):
                source = os.path.join(build, "main/hw/analog/gen/ops%d.cpp" % n)
                os.makedirs(os.path.dirname(source), exist_ok=True)
                with open(source, "w") as f:
                    f.write("int Op%d() { return %d; }\n" % (n, n))
                entries.append({"directory": build, "file": source,
                                "command": "c++ -std=c++20 -o x.o -c %s" % source})
            with open(os.path.join(build, "compile_commands.json"), "w") as f:
                json.dump(entries, f)
            planted = sum(len(drop_lines(text)) for text in [CODE, *PLANTED.values()]) + 1
            self.assertGreater(planted, 0)
            for name, cache in (("configured from the other checkout", other), ("no cache", None)):
                with self.subTest(name):
                    if cache:
                        configure(build, cache)
                    elif os.path.exists(os.path.join(build, "CMakeCache.txt")):
                        os.remove(os.path.join(build, "CMakeCache.txt"))
                    run = subprocess.run([sys.executable, CHECKER, build, "--root", self.root, "-j", "2"],
                                         capture_output=True, text=True)
                    self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                    self.assertIn("not of %s" % self.root, run.stdout)
                    self.assertIn("nothing was checked", run.stdout)
                    self.assertNotIn("dropped statuses", run.stdout)
            # The same build checks its own checkout's generated sources.
            configure(build, other)
            run = subprocess.run([sys.executable, CHECKER, build, "--root", other, "-j", "2"],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertIn("3 sources, 0 dropped statuses", run.stdout)
        finally:
            shutil.rmtree(other)


# Sources over the real status header: each drop must stop the build, each
# kept, checked or explained status must not.
REFUSED = {
    "a dropped call": "AnaHw::Status Fetch();\nvoid F() { Fetch(); }\n",
    "a dropped virtual": "struct I { virtual AnaHw::Status Run(int) = 0; };\nvoid F(I& i) { i.Run(1); }\n",
    "a dropped pointer call": "AnaHw::Status Fetch();\nvoid F() { auto* f = &Fetch; f(); }\n",
    "a drop in a branch": "AnaHw::Status Fetch();\nvoid F(bool on) { if (on) Fetch(); }\n",
}
ACCEPTED = {
    "checked": "AnaHw::Status Fetch();\nint F() { if (FAILED(Fetch())) return 1; return Fetch() == ANA_S_OK ? 0 : 2; }\n",
    "passed on": "AnaHw::Status Fetch();\nAnaHw::Status F(bool on) { return on ? Fetch() : ANA_E_FAIL; }\n",
    "kept as a word": "AnaHw::Status Fetch();\nstd::int32_t F() { const std::int32_t word = Fetch(); return word; }\n",
    "explained": "AnaHw::Status Fetch();\n"
                 "void F() { AnaHw::IgnoreResult(Fetch(), AnaHw::Unchecked::kStep); }\n",
}


# Drops planted where main/instr calls the real controllers and global
# parameters (their headers and the build's generated operation lists).
PLANTED_IN_INSTR = {
    "a controller's operation": "void F(IMeasCtrl& c) { c.StartMeasurement(); }\n",
    "a controller's read": "void F(IMeasCtrl& c, double* v) { c.ReadSpTrace(v); }\n",
    "a getter": "void F() { IMeasCtrl* c = nullptr; GetMeasCtrl(&c); }\n",
    "a global setting": "void F(CInstrGlobalParam& p) { p.SetAttenuation(10); }\n",
    "a mode's set-up": "void F(CInstrBase& i) { i.BeforeSweep(); }\n",
}
INSTR_HEADERS = ('#include "hw/analog/HwGetters.h"\n#include "hw/analog/IMeasCtrl.h"\n'
                 '#include "instr/InstrBase.h"\n#include "instr/InstrGlobalParam.h"\n')


@unittest.skipUnless(shutil.which("c++"), "no C++ compiler")
class BuildRefusesDroppedStatus(unittest.TestCase):
    def compile(self, body):
        source = '#include <cstdint>\n#include "hw/analog/common/IgnoreResult.h"\n' + body
        command = ["c++", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-I",
                   os.path.join(CHECKOUT, "main"), "-I", os.path.join(CHECKOUT, "compat"), "-x", "c++", "-"]
        return subprocess.run(command, input=source, capture_output=True, text=True)

    def test_a_dropped_status_does_not_compile(self):
        for name, body in REFUSED.items():
            with self.subTest(name):
                done = self.compile(body)
                self.assertNotEqual(done.returncode, 0, body)
                self.assertIn("AnaHw::Status", done.stderr)
                self.assertIn("unused-result", done.stderr)

    @unittest.skipUnless(os.environ.get("TORVA_BUILD_DIR"), "the build folder is not given")
    def test_a_status_dropped_in_main_instr_does_not_compile(self):
        build = os.environ["TORVA_BUILD_DIR"]
        includes = [os.path.join(CHECKOUT, d) for d in ("main", "base", "platform/inc", "compat")]
        includes.append(os.path.join(build, "main/hw/analog/gen"))
        for name, body in PLANTED_IN_INSTR.items():
            with self.subTest(name):
                command = ["c++", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-x", "c++", "-"]
                for folder in includes:
                    command[1:1] = ["-I", folder]
                done = subprocess.run(command, input=INSTR_HEADERS + body, capture_output=True, text=True)
                self.assertNotEqual(done.returncode, 0, body)
                self.assertIn("unused-result", done.stderr)
        kept = "AnaHw::Status F(IMeasCtrl& c) { return c.StartMeasurement(); }\n"
        command = ["c++", "-std=c++20", "-Werror", "-fsyntax-only", "-x", "c++", "-"]
        for folder in includes:
            command[1:1] = ["-I", folder]
        done = subprocess.run(command, input=INSTR_HEADERS + kept, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_status_that_is_used_compiles(self):
        for name, body in ACCEPTED.items():
            with self.subTest(name):
                done = self.compile(body)
                self.assertEqual(done.returncode, 0, done.stderr)


# Drops planted over the real headers: where main/base drives the trigger
# output's line, where main/vba calls the macro host, and a controller's
# status cast to void in main/instr. The build compiles each (an HRESULT is
# no [[nodiscard]] type, and a cast to void compiles whatever the type), so
# the check is what finds them.
REAL_PLANTED = {
    "main/base/planted.cpp": '#include "anapci/anapci.h"\n'
                             "void F(IAnapciDsp& dsp) {\n"
                             "  dsp.SetTrigOutLevel(1);  // DROP\n"
                             "  (void)dsp.SetTrigOutLevel(0);  // DROP\n"
                             "  if (FAILED(dsp.SetTrigOutLevel(0))) return;\n"
                             "}\n",
    "main/vba/planted.cpp": '#include "base/RegistryParts.h"\n'
                            "void F(BrellParts::IBrellVba& vba, bool& yes) {\n"
                            '  static_cast<void>(vba.RunMacro("Module1", "Main"));  // DROP\n'
                            "  (void)(vba.QueryClose(yes));  // DROP\n"
                            "}\n",
    "main/instr/planted.cpp": "#include <tuple>\n" + INSTR_HEADERS + "void F(IMeasCtrl& c) {\n"
                                                                  "  (void)c.StartMeasurement();  // DROP\n"
                                                                  "  std::ignore = c.StopMeasurement();  // DROP\n"
                                                                  "  [[maybe_unused]] const AnaHw::Status unread =  // DROP\n"
                                                                  "      c.StartMeasurement();\n"
                                                                  "}\n",
}


@unittest.skipUnless(shutil.which("clang-query") and os.environ.get("TORVA_BUILD_DIR"),
                     "clang-query or the build folder is missing")
class DropsOverTheRealHeaders(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="torva-check-hresults-real-")
        self.build = os.path.join(self.root, "build")
        os.makedirs(self.build)
        generated = os.path.join(os.environ["TORVA_BUILD_DIR"], "main/hw/analog/gen")
        self.includes = [os.path.join(CHECKOUT, d) for d in ("main", "base", "platform/inc", "compat")] + [generated]
        entries = []
        for name, text in REAL_PLANTED.items():
            source = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(source), exist_ok=True)
            with open(source, "w") as f:
                f.write(text)
            flags = " ".join("-I" + folder for folder in self.includes)
            entries.append({"directory": self.build, "file": source,
                            "command": "c++ -std=c++20 %s -o x.o -c %s" % (flags, source)})
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump(entries, f)
        configure(self.build, self.root)

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_the_build_compiles_them_and_the_check_names_each(self):
        for name, text in REAL_PLANTED.items():
            with self.subTest(name):
                command = ["c++", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-x", "c++", "-"]
                for folder in self.includes:
                    command[1:1] = ["-I", folder]
                done = subprocess.run(command, input=text, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
        run = subprocess.run([sys.executable, CHECKER, self.build, "--root", self.root, "-j", "2"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        for name, text in REAL_PLANTED.items():
            self.assertEqual(named(run, name), drop_lines(text), run.stdout)


if __name__ == "__main__":
    unittest.main()
