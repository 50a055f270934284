#!/usr/bin/env python3
"""Every CTest name of the build says what it runs and keeps saying it: each
name is unique, holds only letters, digits and `_ : . /` (no space, no
printed bytes of a row), a parameterised case is named by its row (a bare
index, GoogleTest's name for a row of a suite without a name generator, is
refused), and every test program lists the same names again. The second
listing runs each program's CTest listing step once more, into a folder of
the test's own, as CTest does when the program is newer than its list
(after a rebuild): a name made of an address, or of anything else a
listing does not repeat, differs. Rows of names show the check refusing
each fault.

The build checked is $TORVA_BUILD_DIR (CTest sets it), else build/ of the
checkout."""
import collections
import concurrent.futures
import glob
import os
import re
import subprocess
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(SCRIPTS)

# A test of `ctest -N`'s list, its name whole (spaces included).
LISTED = re.compile(r"^\s*Test\s+#\d+: (.*)$")
# A name as the build makes them: <program>:<Suite>.<Case>, a suite's
# instance prefix and row after '/', a fuzz target's <target>:smoke, a
# script's own test.
WELL_FORMED = re.compile(r"^[A-Za-z0-9_]+(:[A-Za-z0-9_./]+)?$")
# A row named by its index alone.
BARE_INDEX = re.compile(r":.*/[0-9]+$")
# A name in a CTest list of tests: add_test([=[name]=] ...) or with more '='.
ADDED = re.compile(r"add_test\(\s*\[(=*)\[(.*?)\]\1\]", re.S)
# The listing step of a GoogleTest program whose cases CTest lists one by
# one (gtest_discover_tests), and of one listed by suite (torva_suite_tests).
DISCOVERY = re.compile(r'include\("([^"]*GoogleTestAddTests\.cmake)"\)\s*(gtest_discover_tests_impl\(.*?\n\s*\))',
                       re.S)
SUITE_SCRIPT = re.compile(r"include\(\[=\[([^\]]*TorvaSuiteTests\.cmake)\]=\]\)")
SUITE_SETTING = re.compile(r"^\s*set\((\w+) (\[=\[.*?\]=\])\)$", re.M)


def name_faults(names):
    """Each fault of a list of names, as "name: fault"."""
    faults = [f"{name}: {count} tests of this name" for name, count in collections.Counter(names).items()
              if count > 1]
    for name in dict.fromkeys(names):
        if not WELL_FORMED.match(name):
            faults.append(f"{name}: holds more than letters, digits and _ : . /")
        elif BARE_INDEX.search(name):
            faults.append(f"{name}: a row named by its index (its suite has no name generator)")
    return faults


def ctest_names(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True)
    if listing.returncode != 0:
        raise RuntimeError(f"ctest -N failed: {listing.stderr}")
    return [m.group(1) for m in map(LISTED.match, listing.stdout.splitlines()) if m]


def listing_script(include_text, tests_file):
    """The listing step of a program's CTest include file, writing its list
    of tests to tests_file; None for a file that lists no program."""
    found = DISCOVERY.search(include_text)
    if found:
        call = re.sub(r"CTEST_FILE \[==\[.*?\]==\]", lambda _: f"CTEST_FILE [==[{tests_file}]==]", found.group(2))
        # The module runs a listing of its own when a script includes it
        # (CMAKE_SCRIPT_MODE_FILE set); this script calls it instead.
        return f'set(CMAKE_SCRIPT_MODE_FILE "")\ninclude("{found.group(1)}")\n{call}\n'
    found = SUITE_SCRIPT.search(include_text)
    if found:
        settings = [f"set({key} {value})" for key, value in SUITE_SETTING.findall(include_text) if key != "CTEST_FILE"]
        return "\n".join(settings + [f"set(CTEST_FILE [=[{tests_file}]=])", f"include([=[{found.group(1)}]=])"]) + "\n"
    return None


def relisted(include_file, folder):
    """The names of a program's tests as its listing step gives them now."""
    with open(include_file) as f:
        text = f.read()
    base = os.path.join(folder, str(abs(hash(include_file))))
    script = listing_script(text, base + "_tests.cmake")
    if script is None:
        return []
    with open(base + ".cmake", "w") as f:
        f.write(script)
    run = subprocess.run(["cmake", "-P", base + ".cmake"], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"listing {include_file} failed: {run.stdout}{run.stderr}")
    with open(base + "_tests.cmake") as f:
        return [m.group(2) for m in ADDED.finditer(f.read())]


def include_files(build):
    files = glob.glob(os.path.join(glob.escape(build), "**", "*include*.cmake"), recursive=True)
    return sorted(f for f in files if "CMakeFiles" not in f)


class TestNames(unittest.TestCase):
    def test_the_check_refuses_each_fault_of_a_name(self):
        rows = [
            ("names of rows", ["test_a:Rows/Suite.Case/ReturnBreaksTheLine", "test_a:Rows/Suite.Case/m12_0p5",
                               "test_b:Modes/Suite", "rows_fuzz:smoke", "LayerCheck"], []),
            ("a row's bytes", ["test_a:Rows/Suite.Case/32-byte object <01-00 00-00>"],
             ["test_a:Rows/Suite.Case/32-byte object <01-00 00-00>: holds more than letters, digits and _ : . /"]),
            ("a space", ["test_a:Rows/Suite.Case/a b"],
             ["test_a:Rows/Suite.Case/a b: holds more than letters, digits and _ : . /"]),
            ("two rows of one name", ["test_a:Rows/Suite.Case/x", "test_a:Rows/Suite.Case/x"],
             ["test_a:Rows/Suite.Case/x: 2 tests of this name"]),
            ("a bare index", ["test_a:Rows/Suite.Case/3"],
             ["test_a:Rows/Suite.Case/3: a row named by its index (its suite has no name generator)"]),
            ("an index inside a name", ["test_a:Rows/Suite.Case/Value3", "test_a:Rows/Suite.Case/3_4"], []),
        ]
        for name, names, expected in rows:
            with self.subTest(name):
                self.assertEqual(name_faults(names), expected)

    def test_every_name_of_the_build_is_unique_well_formed_and_listed_again(self):
        build = os.environ.get("TORVA_BUILD_DIR", os.path.join(CHECKOUT, "build"))
        self.assertTrue(os.path.exists(os.path.join(build, "CTestTestfile.cmake")), f"no build in {build}")
        first = ctest_names(build)
        self.assertEqual(name_faults(first), [])
        includes = include_files(build)
        with tempfile.TemporaryDirectory() as folder, concurrent.futures.ThreadPoolExecutor(4) as pool:
            lists = list(pool.map(lambda include: relisted(include, folder), includes))
        again = [name for names in lists for name in names]
        self.assertIn("test_stx", {name.split(":", 1)[0] for name in again}, "the programs were listed again")
        self.assertEqual(name_faults(again), [])
        programs = {name.split(":", 1)[0] for name in again}
        listed_first = [name for name in first if name.split(":", 1)[0] in programs]
        self.assertEqual(sorted(set(again) - set(listed_first)), [], "names that only the second listing gives")
        self.assertEqual(sorted(set(listed_first) - set(again)), [], "names that only the first listing gives")


if __name__ == "__main__":
    unittest.main()
