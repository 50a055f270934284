#!/usr/bin/env python3
"""The developers' guide and the build agree both ways: for every test
program that docs/DEVELOPING.md names (`test_…`, `…_fuzz`, `*` standing
for any part of a name), `ctest --test-dir BUILD -N -R <name>` lists tests
of that program, whose CTest names start with "<name>:" (a list of other
programs' tests only, such as test_x_more's for test_x, does not count);
and every test program of the build (the part of a CTest name before its
':') is one the guide names. A small CTest project shows the check naming
what it does not find, each way. And scripts/test's CTest step
(torva_ctest of scripts/lib/common.sh) takes a bare word as `-R WORD`
does, and fails with one clear line when its arguments select no test or
hold a pattern CTest cannot read, where CTest alone exits 0.

The build checked is $TORVA_BUILD_DIR (CTest sets it), else build/ of the
checkout. A build configured without some programs (a sanitizer build, no
clang for the fuzz targets) is checked for the programs it has."""
import os
import re
import subprocess
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(SCRIPTS)
GUIDE = os.path.join(CHECKOUT, "docs", "DEVELOPING.md")
COMMON = os.path.join(SCRIPTS, "lib", "common.sh")

# A span of the guide in backquotes that is one test program's name (the
# build's helpers and libraries are torva_…).
PROGRAM = re.compile(r"`((?:test_[A-Za-z0-9_*]+)|(?:(?!torva_)[a-z0-9_]+_fuzz))`")
# A test of `ctest -N`'s list: "  Test  #12: name", then maybe a
# parameterised case's value ("  # GetParam() = ...").
LISTED = re.compile(r"^\s*Test\s+#\d+: (\S+)")


def documented_programs(text):
    return sorted(set(PROGRAM.findall(text)))


def pattern_of(name):
    """The name as CTest's -R reads it: `*` any part of one program's name."""
    return name.replace("*", "[^:]*")


def listed_tests(build, names):
    """The tests `ctest -N -R` lists for the names, all asked at once: CTest
    lists a test if any one of the names matches it."""
    pattern = "|".join(pattern_of(name) for name in names)
    listing = subprocess.run(["ctest", "--test-dir", build, "-N", "-R", pattern],
                             capture_output=True, text=True)
    if listing.returncode != 0:
        raise RuntimeError(f"ctest -N -R {pattern} failed: {listing.stderr}")
    return [m.group(1) for m in map(LISTED.match, listing.stdout.splitlines()) if m]


def unreachable(build, names):
    """The names that list no test of theirs: a program's own tests are
    named "<name>:..." (a list of other programs' tests only, such as
    test_x_more's for test_x, does not count). One CTest lists for every
    name, since each CTest run reads every program's list of cases."""
    if not names:
        return []
    listed = listed_tests(build, names)
    return [name for name in names
            if not any(re.match(pattern_of(name) + ":", test) for test in listed)]


def build_programs(build):
    """The test programs of the build: each CTest name's part before its ':'
    (the scripts' own tests, without one, are no program)."""
    listing = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True)
    if listing.returncode != 0:
        raise RuntimeError(f"ctest -N failed: {listing.stderr}")
    names = [m.group(1) for m in map(LISTED.match, listing.stdout.splitlines()) if m]
    return sorted({name.split(":", 1)[0] for name in names if ":" in name})


def undocumented(programs, names):
    """The programs that no name of the guide stands for."""
    return [program for program in programs
            if not any(re.fullmatch(pattern_of(name), program) for name in names)]


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except FileNotFoundError:
        pass
    return ""


def left_out_by_configuration(build, name):
    """Whether the build was configured without the program: the fuzz
    targets without clang or with TORVA_KPX_FUZZ off, programs of a plain
    build in a sanitizer build. A program the build makes is never left out."""
    if "*" in name or os.path.exists(os.path.join(build, "bin", name)):
        return False
    if name.endswith("_fuzz"):
        clang = cache_value(build, "TORVA_CLANGXX")
        return not clang or clang.endswith("NOTFOUND") or cache_value(build, "TORVA_KPX_FUZZ") == "OFF"
    return cache_value(build, "TORVA_SANITIZE") != ""


FIXTURE = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.20)
    project(named NONE)
    enable_testing()
    add_test(NAME test_a:Rows.First COMMAND true)
    add_test(NAME test_a_more:Rows.First COMMAND true)
    add_test(NAME test_c_extra:Suite COMMAND true)
    add_test(NAME test_d_one_pages:Suite COMMAND true)
    add_test(NAME other_fuzz:smoke COMMAND true)
    add_test(NAME test_f_fails:Rows.Fails COMMAND false)
    add_test(NAME ScriptCheck COMMAND true)
    """)


def configured_fixture(root):
    with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
        f.write(FIXTURE)
    build = os.path.join(root, "build")
    subprocess.run(["cmake", "-S", root, "-B", build], check=True, capture_output=True)
    return build


class DocumentedTests(unittest.TestCase):
    def test_the_check_names_a_program_without_tests_of_its_own(self):
        rows = [
            ("tests named after it", "`test_a`", []),
            ("tests of a longer name only", "`test_c`", ["test_c"]),
            ("no test at all", "`test_b`", ["test_b"]),
            ("a pattern with tests", "`test_d*_pages`", []),
            ("a pattern without", "`test_e*_pages`", ["test_e*_pages"]),
            ("a fuzz target without", "`rows_fuzz`", ["rows_fuzz"]),
            ("a helper of the build", "`torva_fuzz`", []),
        ]
        with tempfile.TemporaryDirectory() as root:
            build = configured_fixture(root)
            for name, guide, expected in rows:
                with self.subTest(name):
                    self.assertEqual(unreachable(build, documented_programs(guide)), expected)

    def test_the_check_names_a_program_the_guide_does_not(self):
        built = ["other_fuzz", "test_a", "test_a_more", "test_c_extra", "test_d_one_pages", "test_f_fails"]
        rows = [
            ("every program named", "`test_a` `test_a_more` `test_c_extra` `test_d*_pages` `other_fuzz` "
                                    "`test_f_fails`", []),
            ("a name stands for itself only", "`test_a` `test_c_extra` `test_d_one_pages` `other_fuzz` "
                                              "`test_f_fails`", ["test_a_more"]),
            ("a pattern for what it matches", "`test_*` `other_fuzz`", []),
            ("none named", "", built),
        ]
        with tempfile.TemporaryDirectory() as root:
            build = configured_fixture(root)
            self.assertEqual(build_programs(build), built)
            for name, guide, expected in rows:
                with self.subTest(name):
                    self.assertEqual(undocumented(built, documented_programs(guide)), expected)

    def test_every_test_program_of_the_build_is_named_in_the_guide(self):
        build = os.environ.get("TORVA_BUILD_DIR", os.path.join(CHECKOUT, "build"))
        self.assertTrue(os.path.exists(os.path.join(build, "CTestTestfile.cmake")), f"no build in {build}")
        with open(GUIDE) as f:
            names = documented_programs(f.read())
        programs = build_programs(build)
        self.assertIn("test_board_fault_matrix", programs)
        self.assertEqual(undocumented(programs, names), [],
                         "test programs of the build that docs/DEVELOPING.md does not name")

    def test_every_test_program_the_guide_names_is_found_by_its_name(self):
        build = os.environ.get("TORVA_BUILD_DIR", os.path.join(CHECKOUT, "build"))
        self.assertTrue(os.path.exists(os.path.join(build, "CTestTestfile.cmake")), f"no build in {build}")
        with open(GUIDE) as f:
            names = documented_programs(f.read())
        self.assertIn("test_board_fault_matrix", names)
        checked = [name for name in names if not left_out_by_configuration(build, name)]
        self.assertEqual(unreachable(build, checked), [],
                         "programs that `ctest -R <name>` does not find (their CTest names must start with "
                         "'<name>:', as cmake/TorvaHelpers.cmake names them)")

    def test_a_selection_of_no_test_fails_with_one_clear_line(self):
        with tempfile.TemporaryDirectory() as root:
            build = configured_fixture(root)
            none = f"No test of {build} matches the selection: -R no_such_test\n"
            # The fixture's test_f_fails fails: a selection that passes ran
            # only what it names.
            rows = [("no test matches", ["-R", "no_such_test"], 1, none),
                    ("tests match", ["-R", "^test_a:"], 0, ""),
                    ("a bare word selects as -R does", ["^test_a:"], 0, ""),
                    ("a bare word that matches no test", ["no_such_test"], 1, none),
                    ("a bare word before other options", ["^test_a:", "-E", "more"], 0, ""),
                    ("a bare word selects what fails", ["test_f"], 1, None),
                    ("two bare words", ["test_a", "test_c"], 1,
                     "One pattern selects tests: test_a test_c are two (several are one -R 'A|B')\n"),
                    ("a pattern CTest cannot read", ["-R", "("], 1,
                     "CTest cannot read the pattern of the selection: -R ( (Unmatched parentheses.)\n"),
                    ("a bare word CTest cannot read", ["("], 1,
                     "CTest cannot read the pattern of the selection: -R ( (Unmatched parentheses.)\n")]
            for name, selection, status, said in rows:
                with self.subTest(name):
                    run = subprocess.run(["bash", "-c", f'source "{COMMON}"; torva_ctest "$@"', "torva_ctest",
                                          *selection], env=dict(os.environ, TORVA_BUILD=build),
                                         capture_output=True, text=True)
                    self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                    if said is not None:
                        self.assertEqual(run.stderr, said)
                    else:
                        self.assertIn("--- test_f_fails:Rows.Fails: Failed", run.stdout)

if __name__ == "__main__":
    unittest.main()
