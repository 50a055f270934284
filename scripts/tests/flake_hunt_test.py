#!/usr/bin/env python3
"""scripts/flake-hunt on a small CTest project: a test that fails in some
orders of the runs' seeds, a GoogleTest-like program whose second case
fails only after the first in one process (met only when the program runs
whole, shuffled), tests that always pass, which the table leaves out, two
failed tests whose names differ only after a space, a CTest run that fails
without a failed test (a test that kills CTest); the order a seed gives
its runs, replayed by the same seed; and the arguments the hunt refuses."""
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HUNT = os.path.join(SCRIPTS, "flake-hunt")

# A program with the two GoogleTest options the hunt uses: --gtest_filter
# runs one case, --gtest_shuffle with --gtest_random_seed runs both in an
# order the seed decides (odd: First then Second).
PROGRAM = textwrap.dedent("""\
    import sys
    args = dict(a.split('=', 1) if '=' in a else (a, '') for a in sys.argv[1:])
    cases = ['Rows.First', 'Rows.Second']
    if '--gtest_filter' in args:
        cases = [args['--gtest_filter']]
    elif int(args.get('--gtest_random_seed', '0')) % 2 == 0:
        cases.reverse()
    left = False
    for case in cases:
        print('[ RUN      ] ' + case)
        if case == 'Rows.Second' and left:
            print('rows.cpp:12: Failure')
            print('Expected equality of these values:')
            print('[  FAILED  ] ' + case + ' (0 ms)')
            sys.exit(1)
        left = case == 'Rows.First'
        print('[       OK ] ' + case + ' (0 ms)')
    """)

PROJECT = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.20)
    project(hunt NONE)
    enable_testing()
    add_test(NAME passes COMMAND sh -c "echo fine")
    add_test(NAME Rows.First COMMAND {python} {program} --gtest_filter=Rows.First)
    add_test(NAME Rows.Second COMMAND {python} {program} --gtest_filter=Rows.Second)
    add_test(NAME seeded COMMAND sh -c "echo 'seeded.cpp:3: Failure'; test $((GTEST_RANDOM_SEED % 2)) -eq 0")
    add_test(NAME lingers COMMAND sh -c "echo $$ > {root}/lingers.pid; exec sleep 600")
    add_test(NAME always_fails COMMAND sh -c "echo 'fails.cpp:7: Failure'; exit 1")
    add_test(NAME kills_ctest COMMAND sh -c "kill -KILL $PPID")
    set_tests_properties(kills_ctest PROPERTIES DEPENDS always_fails)
    add_test(NAME "spaced row one" COMMAND sh -c "echo 'one.cpp:1: Failure'; exit 1")
    add_test(NAME "spaced row two" COMMAND sh -c "echo 'two.cpp:2: Failure'; exit 1")
    foreach(n RANGE 1 8)
      add_test(NAME steady_${{n}} COMMAND sh -c "test \\"$PWD $TORVA_MARK\\" = \\"{root} mark ${{n}}\\"")
      set_tests_properties(steady_${{n}} PROPERTIES ENVIRONMENT "TORVA_MARK=mark ${{n}}" WORKING_DIRECTORY {root})
    endforeach()
    """)
# The tests the first cases leave out: each has a case of its own.
OTHER_CASES = "lingers|always_fails|kills_ctest|spaced"


class FlakeHunt(unittest.TestCase):
    def command(self, root, *args):
        program = os.path.join(root, "program.py")
        with open(program, "w") as f:
            f.write(PROGRAM)
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT.format(python=sys.executable, program=program, root=root))
        build = os.path.join(root, "build")
        subprocess.run(["cmake", "-S", root, "-B", build], check=True, capture_output=True)
        cpu = str(sorted(os.sched_getaffinity(0))[0])
        return [sys.executable, HUNT, "--build", build, "--cpus", cpu, *args]

    def hunt(self, root, *args, exclude=OTHER_CASES):
        return subprocess.run(self.command(root, "--no-load", "-E", exclude, *args), capture_output=True, text=True)

    def table(self, root):
        with open(os.path.join(root, "build", "flake-hunt", "table.md")) as f:
            return f.read()

    def test_tables_what_failed_in_which_runs(self):
        with tempfile.TemporaryDirectory() as root:
            run = self.hunt(root, "--runs", "2", "--seed", "10")
            table = self.table(root)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        rows = [line for line in table.splitlines() if line.startswith("| ") and "runs failed" not in line]
        self.assertEqual(len(rows), 2, table)
        self.assertIn("| seeded | 1 of 2 | Failed | seeded.cpp:3: Failure |", rows)
        whole = next(row for row in rows if "Rows.Second (whole, shuffled)" in row)
        self.assertIn("| 1 of 2 |", whole)
        self.assertIn("rows.cpp:12: Failure", whole)
        self.assertIn("run 1 of 2: seed 10,", run.stdout)
        self.assertIn("run 2 of 2: seed 11,", run.stdout)

    def test_a_clean_hunt_exits_zero(self):
        with tempfile.TemporaryDirectory() as root:
            run = self.hunt(root, "--runs", "1", "--seed", "2", "-R", "passes|Rows")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("1 run(s), 0 test(s) failed", run.stdout)

    # CTest killed from outside (here by its own test; a crash of CTest ends
    # the same way) leaves no failed test in its log: the run itself fails,
    # beside the tests that failed before.
    def test_a_ctest_run_that_fails_is_a_failure_of_the_table(self):
        ctest_row = "| (CTest run) | 1 of 1 | CTest exited -9 (signal 9) |"
        rows = [("CTest killed, no test failed", "kills_ctest", [ctest_row]),
                ("CTest killed after a failed test", "always_fails|kills_ctest",
                 ["| always_fails | 1 of 1 | Failed | fails.cpp:7: Failure |", ctest_row])]
        for name, select, expected in rows:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                run = self.hunt(root, "--runs", "1", "--seed", "3", "-R", select, exclude="lingers")
                table = self.table(root)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(f"1 run(s), {len(expected)} test(s) failed", table)
                for row in expected:
                    self.assertIn(row, table)
                self.assertIn("Start", next(line for line in table.splitlines() if "(CTest run)" in line))

    def test_a_selection_that_names_no_test_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            run = self.hunt(root, "--runs", "1", "-R", "no_such_test")
            self.assertFalse(os.path.exists(os.path.join(root, "build", "flake-hunt", "table.md")))
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        self.assertIn("no test of", run.stderr)
        self.assertIn("-R no_such_test", run.stderr)
        self.assertNotIn("0 test(s) failed", run.stdout)

    def test_names_are_taken_whole(self):
        with tempfile.TemporaryDirectory() as root:
            run = self.hunt(root, "--runs", "1", "--seed", "4", "-R", "spaced", exclude="lingers")
            table = self.table(root)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("1 run(s), 2 test(s) failed", table)
        self.assertIn("| spaced row one | 1 of 1 | Failed | one.cpp:1: Failure |", table)
        self.assertIn("| spaced row two | 1 of 1 | Failed | two.cpp:2: Failure |", table)

    # The runs' orders: each run's CTest starts its tests in the order its
    # order.txt gives, with their working folders and environments (each
    # steady_N fails elsewhere or without its own); a
    # second hunt with the same seed runs the same orders, and the two
    # seeds of a hunt differ.
    def test_a_seed_replays_the_order_of_its_runs(self):
        hunts = []
        for _ in range(2):
            with tempfile.TemporaryDirectory() as root:
                run = self.hunt(root, "--runs", "2", "--seed", "42", "-R", "steady")
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                orders = []
                for n in (1, 2):
                    folder = os.path.join(root, "build", "flake-hunt", f"run-{n}")
                    with open(os.path.join(folder, "order.txt")) as f:
                        order = f.read().splitlines()
                    with open(os.path.join(folder, "ctest.log")) as f:
                        log = f.read()
                    started = [line.split(": ", 1)[1] for line in log.splitlines() if line.strip().startswith("Start")]
                    self.assertEqual(started, order)
                    self.assertEqual(sorted(order), [f"steady_{k}" for k in range(1, 9)])
                    orders.append(order)
                hunts.append(orders)
        self.assertEqual(hunts[0], hunts[1])
        self.assertNotEqual(hunts[0][0], hunts[0][1])

    # Each refusal is one line and exit 2, before anything is written.
    def test_what_cannot_make_a_hunt_is_refused_in_one_line(self):
        rows = [
            ("seed 0, which GoogleTest replaces by the clock", ["--seed", "0"],
             "--seed 0 with 1 run(s) leaves GoogleTest's seeds 1 to 99999"),
            ("seeds past GoogleTest's", ["--seed", "99999", "--runs", "2"],
             "--seed 99999 with 2 run(s) leaves GoogleTest's seeds 1 to 99999"),
            ("no run", ["--runs", "0"], "--runs 0 hunts nothing; give 1 or more"),
            ("a pattern CTest cannot read", ["-R", "("], "CTest cannot read the pattern of -R ( -E lingers: "
                                                       "Unmatched parentheses."),
        ]
        for name, args, said in rows:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                run = self.hunt(root, "--runs", "1", *args, exclude="lingers")
                self.assertEqual((run.returncode, run.stdout, run.stderr), (2, "", f"flake-hunt: {said}\n"))
                self.assertFalse(os.path.exists(os.path.join(root, "build", "flake-hunt")))

    def test_a_folder_that_is_no_build_is_refused_and_left_as_it_was(self):
        with tempfile.TemporaryDirectory() as root:
            command = self.command(root, "--no-load", "--runs", "1")
            mistyped = os.path.join(root, "biuld")
            os.makedirs(mistyped)
            command[command.index("--build") + 1] = mistyped
            run = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual((run.returncode, run.stdout), (2, ""))
            self.assertEqual(run.stderr,
                             f"flake-hunt: {mistyped} is no build (no CTestTestfile.cmake); scripts/test builds one\n")
            self.assertEqual(os.listdir(mistyped), [])

    def test_a_hunt_stopped_with_sigterm_leaves_nothing_running(self):
        with tempfile.TemporaryDirectory() as root:
            hunt = subprocess.Popen(self.command(root, "--runs", "1", "-R", "lingers"),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            marker = os.path.join(root, "lingers.pid")
            for _ in range(6000):
                if os.path.exists(marker) and os.path.getsize(marker) > 0:
                    break
                time.sleep(0.01)
            with open(marker) as f:
                left = [int(f.read())]
            # The busy process beside the test.
            for task in os.listdir(f"/proc/{hunt.pid}/task"):
                with open(f"/proc/{hunt.pid}/task/{task}/children") as f:
                    left += [int(pid) for pid in f.read().split()]
            hunt.send_signal(signal.SIGTERM)
            self.assertEqual(hunt.wait(timeout=60), 128 + signal.SIGTERM)
            self.assertGreaterEqual(len(left), 3, "the test, CTest and the busy process")
            for pid in left:
                self.assertFalse(running(pid), f"process {pid} still runs")


def running(pid):
    """Whether the process lives (a zombie no longer runs)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    unittest.main()
