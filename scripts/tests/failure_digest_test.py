#!/usr/bin/env python3
"""The failure digest scripts/test prints after a failed run, on the log of a
real CTest run of a small project: a test that passes, one whose case fails
(named as the build names a GoogleTest case, <program>:<Suite>.<Case>), one
that aborts with a sanitizer's summary, one that outlives its time-out and
two failed tests whose names differ only after a space (each is named
whole), run two at a time as scripts/test runs them."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIGEST = os.path.join(SCRIPTS, "failure-digest")

PROJECT = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.20)
    project(digest NONE)
    enable_testing()
    add_test(NAME passes COMMAND sh -c "echo 'Expected nothing, passed'")
    add_test(NAME test_rows:Rows.Second COMMAND sh -c "echo '[ RUN      ] Rows.Second'; echo 'r.cpp:7: Failure'; \\
    echo 'Expected equality of these values:'; echo '    Which is: 2'; echo 'noise'; \\
    echo '[  FAILED  ] Rows.Second (1 ms)'; exit 1")
    add_test(NAME aborts COMMAND sh -c "echo 'SUMMARY: AddressSanitizer: heap-use-after-free v.cpp:9'; kill -ABRT $$")
    add_test(NAME hangs COMMAND sleep 30)
    set_tests_properties(hangs PROPERTIES TIMEOUT 1)
    add_test(NAME "spaced row one" COMMAND sh -c "echo 'one.cpp:1: Failure'; exit 1")
    add_test(NAME "spaced row two" COMMAND sh -c "echo 'two.cpp:2: Failure'; exit 1")
    """)


class FailureDigest(unittest.TestCase):
    def test_names_each_failed_test_with_its_telling_lines(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
                f.write(PROJECT)
            build = os.path.join(root, "build")
            subprocess.run(["cmake", "-S", root, "-B", build], check=True, capture_output=True)
            run = subprocess.run(["ctest", "--test-dir", build, "--output-on-failure", "-j", "2"],
                                 capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            log = os.path.join(root, "test.log")
            with open(log, "w") as f:
                f.write(run.stdout + run.stderr)
            out = subprocess.run([sys.executable, DIGEST, log], check=True, capture_output=True,
                                 text=True).stdout.splitlines()
        heads = sorted(line for line in out if line.startswith("--- "))
        self.assertEqual(len(heads), 5, out)
        self.assertTrue(heads[0].startswith("--- aborts: "), heads)
        self.assertTrue(heads[1].startswith("--- hangs: Timeout"), heads)
        self.assertEqual(heads[2:], ["--- spaced row one: Failed", "--- spaced row two: Failed",
                                     "--- test_rows:Rows.Second: Failed"])
        self.assertEqual(out[out.index("--- spaced row two: Failed") + 1], "    two.cpp:2: Failure")
        fails = out[out.index("--- test_rows:Rows.Second: Failed") + 1:]
        fails = fails[:next((k for k, line in enumerate(fails) if line.startswith("--- ")), len(fails))]
        self.assertEqual([line.strip() for line in fails],
                         ["r.cpp:7: Failure", "Expected equality of these values:", "Which is: 2",
                          "[  FAILED  ] Rows.Second (1 ms)"])
        self.assertIn("    SUMMARY: AddressSanitizer: heap-use-after-free v.cpp:9", out)
        self.assertFalse(any("passes" in line or "noise" in line for line in out), out)


if __name__ == "__main__":
    unittest.main()
