#!/usr/bin/env python3
"""The header check on a small checkout with its own compile commands: a
header that leans on what its includer included before it is named, one
that a source compiles first is left to the build, and a mended header
passes."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKER = os.path.join(SCRIPTS, "check-headers")
COMPILER = shutil.which("g++") or shutil.which("c++")

FILES = {
    # Compiled first by user.cpp: the build itself checks it.
    "lib/first.h": "#pragma once\n#include <string>\ninline std::string Name() { return \"x\"; }\n",
    # Uses std::vector, which only user.cpp's earlier include brings.
    "lib/leaning.h": "#pragma once\ninline int Count(const std::vector<int>& v) { return int(v.size()); }\n",
    # Included only by another header: checked with its includer's flags.
    "lib/inner/deep.h": "#pragma once\ninline int Deep() { return 1; }\n",
    "lib/outer.h": "#pragma once\n#include \"inner/deep.h\"\n",
    "src/user.cpp": "#include \"first.h\"\n#include <vector>\n#include \"leaning.h\"\n#include \"outer.h\"\n"
                    "int main() { return Count({}) + Deep(); }\n",
}


class CheckHeaders(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="torva-check-headers-")
        for name, text in FILES.items():
            path = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", self.root], check=True)
        subprocess.run(["git", "-C", self.root, "add", "."], check=True)
        self.build = os.path.join(self.root, "build")
        os.makedirs(self.build)
        command = "%s -std=c++20 -Werror -I%s -o user.o -c %s" % (
            COMPILER, os.path.join(self.root, "lib"), os.path.join(self.root, "src/user.cpp"))
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump([{"directory": self.build, "command": command, "file": os.path.join(self.root, "src/user.cpp")}],
                      f)

    def tearDown(self):
        shutil.rmtree(self.root)

    def run_check(self):
        return subprocess.run([sys.executable, CHECKER, self.build, "--root", self.root, "-j", "2"],
                              capture_output=True, text=True)

    def test_a_header_that_needs_its_includers_includes_is_named(self):
        run = self.run_check()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("lib/leaning.h does not compile on its own", run.stdout)
        for passing in ("lib/first.h", "lib/outer.h", "lib/inner/deep.h"):
            self.assertNotIn(passing + " does not compile", run.stdout)
        self.assertIn("4 headers, 1 first included by a source, 3 compiled alone here", run.stdout)

    def test_the_mended_header_passes(self):
        with open(os.path.join(self.root, "lib/leaning.h"), "w") as f:
            f.write("#pragma once\n#include <vector>\n" + FILES["lib/leaning.h"].split("\n", 1)[1])
        run = self.run_check()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("0 failed", run.stdout)

    def test_a_precompiled_header_forced_in_first_covers_nothing(self):
        # The source names leaning.h first and compiles, because the forced
        # header brings <vector>: the check compiles leaning.h without it.
        pch = os.path.join(self.build, "cmake_pch.hxx")
        with open(pch, "w") as f:
            f.write("#include <vector>\n")
        source = os.path.join(self.root, "src/user.cpp")
        with open(source, "w") as f:
            f.write('#include "leaning.h"\n#include "first.h"\n#include "outer.h"\n'
                    "int main() { return Count({}) + Deep(); }\n")
        subprocess.run(["git", "-C", self.root, "add", "."], check=True)
        command = "%s -std=c++20 -Werror -Winvalid-pch -include %s -I%s -o user.o -c %s" % (
            COMPILER, pch, os.path.join(self.root, "lib"), source)
        self.assertEqual(subprocess.run(command.split(), cwd=self.build).returncode, 0)
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump([{"directory": self.build, "command": command, "file": source}], f)
        run = self.run_check()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("lib/leaning.h does not compile on its own", run.stdout)

    def test_a_unity_build_is_refused(self):
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump([{"directory": self.build, "command": "%s -c Unity/unity_0_cxx.cxx" % COMPILER,
                        "file": os.path.join(self.build, "CMakeFiles/x.dir/Unity/unity_0_cxx.cxx")}], f)
        run = self.run_check()
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        self.assertIn("unity build", run.stdout)


if __name__ == "__main__":
    unittest.main()
