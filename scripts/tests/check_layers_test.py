#!/usr/bin/env python3
"""The layer check run as scripts/test runs it: on small trees written for
each case, where it must name exactly the upward includes, links, cycles
and forward declarations, and on the project's own tree, which must
pass."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKER = os.path.join(SCRIPTS, "check-layers")
PROJECT = os.path.dirname(SCRIPTS)

# Files most cases share: a public header in each layer, libraries that
# link downwards only, and a header kept in a main test kit's own folder
# (main/app is a folder of main outside its ranks: it ranks at main's top).
COMMON = {
    "base/stx/assert.h": "#pragma once\n",
    "base/stx/CMakeLists.txt": "torva_library(torva_stx SOURCES assert.cpp INCLUDE base)\n",
    "compat/fs/home.h": '#pragma once\n#include "stx/assert.h"\n',
    "compat/fs/CMakeLists.txt": "torva_library(torva_compat_fs\n  SOURCES home.cpp\n  DEPS torva_stx)\n",
    "platform/inc/ScpiMgr/ScpiMgr.h": '#pragma once\n#include "fs/home.h"\n',
    "platform/src/ScpiMgr/CMakeLists.txt": "torva_library(torva_scpimgr SOURCES s.cpp DEPS torva_compat_fs)\n",
    "parser/inc/kpx/parser.h": '#pragma once\n#include "ScpiMgr/ScpiMgr.h"\n',
    "parser/CMakeLists.txt": "torva_library(torva_kpx SOURCES p.cpp DEPS torva_scpimgr Threads::Threads)\n",
    "main/app/Host.h": '#pragma once\n#include "kpx/parser.h"\n',
    "main/app/tests/app_support.h": "#pragma once\n",
    "main/app/CMakeLists.txt": "torva_library(torva_app_core SOURCES h.cpp DEPS torva_kpx)\n",
    "testing/include/testing/temp_home.h": '#pragma once\n#include "fs/home.h"\n',
    "testing/CMakeLists.txt": "add_library(torva_test_main STATIC m.cpp)\n"
                              "target_link_libraries(torva_test_main PUBLIC GTest::gtest torva_compat_fs)\n",
}

CASES = [
    {
        "name": "an upward include from a library source",
        "files": {"parser/portmgr/Port.cpp": '#include "portmgr/Port.h"\n\n#include "app/Host.h"\n'},
        "expected": {"parser/portmgr/Port.cpp:3": "main/app/Host.h"},
    },
    {
        "name": "an upward link, named on the line of the library it links",
        "files": {"compat/win/CMakeLists.txt": "torva_library(torva_compat_win\n  SOURCES w.cpp\n"
                                               "  DEPS Threads::Threads\n       torva_scpimgr)\n"},
        "expected": {"compat/win/CMakeLists.txt:4": "torva_scpimgr"},
    },
    {
        "name": "a layer's tests and test kits obey the same rule",
        "files": {
            "parser/tests/port_test.cpp": '#include <gtest/gtest.h>\n#include "app/Host.h"\n',
            "parser/tests/CMakeLists.txt": "add_library(torva_port_testkit STATIC k.cpp)\n"
                                           "target_link_libraries(torva_port_testkit PUBLIC torva_kpx\n"
                                           "  torva_app_core)\n"
                                           "torva_test(test_port SOURCES port_test.cpp DEPS torva_app_core)\n",
        },
        "expected": {"parser/tests/port_test.cpp:2": "main/app/Host.h",
                     "parser/tests/CMakeLists.txt:3": "torva_app_core",
                     "parser/tests/CMakeLists.txt:4": "torva_app_core"},
    },
    {
        "name": "test support uses base and compat only",
        "files": {
            "testing/include/testing/tree.h": '#include "testing/temp_home.h"\n#include "ScpiMgr/ScpiMgr.h"\n',
            "testing/CMakeLists.txt": "add_library(torva_test_main STATIC m.cpp)\n"
                                      "target_link_libraries(torva_test_main PUBLIC torva_stx torva_scpimgr)\n",
        },
        "expected": {"testing/include/testing/tree.h:2": "platform/inc/ScpiMgr/ScpiMgr.h",
                     "testing/CMakeLists.txt:2": "torva_scpimgr"},
    },
    {
        "name": "a private header of a higher layer is found by its name",
        "files": {"parser/telsock/tests/lan.cpp": '#include "app_support.h"\n'},
        "expected": {"parser/telsock/tests/lan.cpp:1": "main/app/tests/app_support.h"},
    },
    {
        "name": "no layer uses the benchmarks",
        "files": {"bench/bench_util.h": "#pragma once\n", "main/app/Timing.cpp": '#include "bench_util.h"\n'},
        "expected": {"main/app/Timing.cpp:1": "bench/bench_util.h"},
    },
    {
        "name": "a lower folder of main uses a higher one, also from its tests",
        "files": {
            "main/ui/Screen.h": '#pragma once\n#include "instr/Sweep.h"\n',
            "main/ui/CMakeLists.txt": "torva_library(torva_ui SOURCES s.cpp DEPS torva_instr)\n",
            "main/instr/Sweep.h": '#pragma once\n#include "hw/Board.h"\n#include "ui/Screen.h"\n',
            "main/instr/CMakeLists.txt": "torva_library(torva_instr SOURCES s.cpp DEPS torva_hw\n  torva_ui)\n",
            "main/hw/Board.h": '#pragma once\n#include "base/Modes.h"\n',
            "main/hw/CMakeLists.txt": "torva_library(torva_hw SOURCES b.cpp DEPS torva_base)\n",
            "main/base/Modes.h": '#pragma once\n#include "kpx/parser.h"\n',
            "main/base/CMakeLists.txt": "torva_library(torva_base SOURCES m.cpp DEPS torva_kpx)\n",
            "main/program/Registry.h": '#pragma once\n#include "ui/Screen.h"\n',
            "main/program/CMakeLists.txt": "torva_library(torva_program SOURCES r.cpp DEPS torva_ui)\n",
            "main/hw/tests/board_test.cpp": '#include "program/Registry.h"\n',
            "main/hw/tests/CMakeLists.txt": "torva_test(test_hw SOURCES board_test.cpp DEPS torva_program)\n",
        },
        "expected": {"main/instr/Sweep.h:3": "main/ui/Screen.h",
                     "main/instr/CMakeLists.txt:2": "torva_ui",
                     "main/hw/tests/board_test.cpp:1": "main/program/Registry.h",
                     "main/hw/tests/CMakeLists.txt:1": "torva_program"},
    },
    {
        "name": "areas of one rank of main that include each other in a cycle",
        "files": {
            "main/ui/scpi/CMakeLists.txt": "torva_library(torva_scpi SOURCES r.cpp)\n",
            "main/ui/scpi/Roots.cpp": '#include "ui/scpi/calc/Calc.h"\n',
            "main/ui/scpi/Leaves.h": "#pragma once\n",
            "main/ui/scpi/calc/CMakeLists.txt": "torva_library(torva_calc SOURCES c.cpp)\n",
            "main/ui/scpi/calc/Calc.h": '#pragma once\n#include "ui/scpi/Leaves.h"\n',
            # A subfolder without a CMakeLists.txt is part of its library.
            "main/instr/chain/Chain.h": '#pragma once\n#include "instr/Instr.h"\n',
            "main/instr/Instr.h": '#pragma once\n#include "instr/chain/Chain.h"\n',
            "main/instr/CMakeLists.txt": "torva_library(torva_instr SOURCES i.cpp)\n",
        },
        "expected": {"main/ui/scpi/Roots.cpp:1": "main/ui/scpi/calc -> main/ui/scpi"},
    },
    {
        "name": "sub-folders of one area that include each other in a cycle",
        "files": {
            "main/ui/CMakeLists.txt": "torva_library(torva_ui SOURCES s.cpp)\n",
            "main/ui/keys/Keys.h": '#pragma once\n#include "ui/Screen.h"\n#include "ui/pages/Page.h"\n',
            "main/ui/Screen.h": "#pragma once\n",
            "main/ui/pages/Page.h": "#pragma once\n",
            # A folder below a sub-folder is that sub-folder's.
            "main/ui/pages/service/Service.cpp": '#include "ui/keys/Keys.h"\n',
            # Tests are not the product: their uses make no cycle.
            "main/ui/pages/tests/page_test.cpp": '#include "ui/keys/Keys.h"\n',
        },
        "expected": {"main/ui/keys/Keys.h:3": "main/ui/keys -> main/ui/pages"},
    },
    {
        "name": "a one-way use between sub-folders of one area passes",
        "files": {
            "main/ui/CMakeLists.txt": "torva_library(torva_ui SOURCES s.cpp)\n",
            "main/ui/keys/Keys.h": '#pragma once\n#include "ui/pages/Page.h"\n',
            "main/ui/pages/Page.h": '#pragma once\n#include "ui/Screen.h"\n',
            "main/ui/pages/service/Service.cpp": '#include "ui/pages/Page.h"\n',
            "main/ui/Screen.h": "#pragma once\n",
        },
        "expected": {},
    },
    {
        "name": "the analog hardware's ranks and its host execution's users",
        "files": {
            "main/hw/analog/CMakeLists.txt": "torva_library(torva_hw_analog SOURCES g.cpp DEPS torva_hw_a1)\n",
            "main/hw/analog/HwGetters.cpp": '#include "hw/analog/a1/CA1Ctrl.h"\n',
            "main/hw/analog/common/CMakeLists.txt": "torva_library(torva_hw_common SOURCES c.cpp\n"
                                                    "  DEPS torva_hw_a1)\n",
            "main/hw/analog/common/DspCmdIf.cpp": '#include "hw/analog/common/ana_status.h"\n'
                                                  '#include "hw/analog/a21dsp/DspGetters.h"\n',
            "main/hw/analog/common/ana_status.h": "#pragma once\n",
            "main/hw/analog/dspif/IA1DspCtrl.h": '#pragma once\n#include "hw/analog/common/ana_status.h"\n',
            "main/hw/analog/a1/CMakeLists.txt": "torva_library(torva_hw_a1 SOURCES a.cpp DEPS torva_hw_common)\n",
            "main/hw/analog/a1/CA1Ctrl.h": '#pragma once\n#include "hw/analog/dspif/IA1DspCtrl.h"\n',
            "main/hw/analog/a1/CA1Ctrl.cpp": '#include "hw/analog/a1/CA1Ctrl.h"\n#include "hw/analog/HwGetters.h"\n',
            "main/hw/analog/HwGetters.h": "#pragma once\n",
            "main/hw/analog/a21dsp/CMakeLists.txt": "torva_library(torva_hw_dsp_host SOURCES d.cpp\n"
                                                    "  DEPS torva_hw_common torva_hw_a1)\n",
            "main/hw/analog/a21dsp/DspGetters.h": '#pragma once\n#include "hw/analog/dspif/IA1DspCtrl.h"\n',
            "main/hw/analog/a21dsp/CA1DspCtrl.cpp": '#include "hw/analog/a21dsp/DspGetters.h"\n'
                                                    '#include "hw/analog/a1/CA1Ctrl.h"\n',
            "main/hw/analog/tests/CMakeLists.txt": "torva_test(test_hw SOURCES t.cpp DEPS torva_hw_dsp_host)\n",
            "main/hw/analog/tests/dsp_test.cpp": '#include "hw/analog/a21dsp/DspGetters.h"\n',
            "main/instr/CMakeLists.txt": "torva_library(torva_instr SOURCES i.cpp DEPS torva_hw_analog\n"
                                        "  torva_hw_dsp_host)\n",
            "main/instr/Sweep.cpp": '#include "hw/analog/HwGetters.h"\n#include "hw/analog/a21dsp/DspGetters.h"\n',
            "main/program/CMakeLists.txt": "torva_library(torva_program SOURCES p.cpp DEPS torva_hw_dsp_host)\n",
            "main/program/Registry.cpp": '#include "hw/analog/a21dsp/DspGetters.h"\n',
        },
        "expected": {"main/hw/analog/common/DspCmdIf.cpp:2": "main/hw/analog/a21dsp/DspGetters.h",
                     "main/hw/analog/common/CMakeLists.txt:2": "torva_hw_a1",
                     "main/hw/analog/a1/CA1Ctrl.cpp:2": "main/hw/analog/HwGetters.h",
                     "main/hw/analog/a21dsp/CA1DspCtrl.cpp:2": "main/hw/analog/a1/CA1Ctrl.h",
                     "main/hw/analog/a21dsp/CMakeLists.txt:2": "torva_hw_a1",
                     "main/instr/Sweep.cpp:2": "main/hw/analog/a21dsp/DspGetters.h",
                     "main/instr/CMakeLists.txt:2": "torva_hw_dsp_host",
                     # The upward uses close cycles between the areas too.
                     "main/hw/analog/HwGetters.cpp:1": "main/hw/analog/a1 -> main/hw/analog "},
    },
    {
        "name": "a forward declaration of a type that only a higher rank defines",
        "files": {
            "main/hw/Board.h": "#pragma once\nnamespace Hw {\nclass Board {\n public:\n  int slot;\n};\n}  // namespace Hw\n",
            "main/program/Registry.h": "#pragma once\nclass Registry final\n    : public Base {\n};\n",
            "main/ui/Holder.h": "#pragma once\ntemplate <class T>\nstruct Holder {\n  T value;\n};\n",
            "main/base/Context.h": "#pragma once\n"
                                   "namespace Hw {\nclass Board;\n}\n"
                                   "class Registry;\n"
                                   "template <class T>\nstruct Holder;\n"
                                   "namespace Outer::Inner { class Board; }\n",
            # Through the layers too: compat names a platform type.
            "platform/inc/ScpiMgr/ScpiItem.h": "#pragma once\nclass ScpiItem {};\n",
            "compat/win/win.h": "#pragma once\nclass ScpiItem;\n",
            # And through the analog hardware's ranks.
            "main/hw/analog/a1/CA1Ctrl.h": "#pragma once\nnamespace AnaHw {\nclass CA1Ctrl : public IA1Ctrl {};\n}\n",
            "main/hw/analog/common/Access.h": "#pragma once\nnamespace AnaHw {\nclass CA1Ctrl;\n}\n",
            "main/hw/analog/a2/CA2Ctrl.h": "#pragma once\nnamespace AnaHw {\nclass CA1Ctrl;\n}\n",
        },
        "expected": {"main/base/Context.h:3": "Hw::Board",
                     "main/base/Context.h:5": "Registry",
                     "main/base/Context.h:7": "Holder",
                     "compat/win/win.h:2": "ScpiItem",
                     "main/hw/analog/common/Access.h:3": "AnaHw::CA1Ctrl"},
    },
    {
        "name": "forward declarations the rank may make pass",
        "files": {
            "main/hw/Board.h": "#pragma once\nnamespace Hw {\nclass Board {};\nstruct Slot : Board {};\n}\n",
            "main/ui/Screen.h": "#pragma once\nclass Screen {};\nclass Impl {};\nclass Shared {};\n",
            "main/base/Shared.cpp": "class Shared {\n};\n",
            "main/base/Context.h": "#pragma once\n"
                                   # Another namespace's type of the same name.
                                   "namespace Base {\nclass Board;\n}\n"
                                   # A type defined nowhere in the tree (system, generated).
                                   "class Kpx_Generated;\n"
                                   # Also defined in the rank itself.
                                   "class Shared;\n"
                                   # A nested class, a friend, a comment, an enum.
                                   "class Outer {\n  class Impl;\n  friend class Screen;\n};\n"
                                   "// class Screen;\n/* struct Screen; */\n"
                                   "enum class Screen;\n",
            "main/base/Board.cpp": "namespace Base {\nclass Board {};\n}\n",
            # A higher rank names a lower one's type.
            "main/ui/Keys.h": "#pragma once\nnamespace Hw {\nstruct Slot;\n}\nclass Shared;\n",
        },
        "expected": {},
    },
    {
        "name": "downward and sideways uses, and what is not the project's, pass",
        "files": {
            # A private header next to the file wins over one of the same name higher up.
            "parser/src/lexer.h": "#pragma once\n",
            "main/autogen/lexer.h": "#pragma once\n",
            "parser/src/lexer.cpp": '#include "lexer.h"\n#include <vector>\n#include "gen/generated_table.h"\n',
            # Every layer's tests may use the test support.
            "base/stx/tests/t.cpp": '#include "testing/temp_home.h"\n',
            "base/stx/tests/CMakeLists.txt": "torva_test(test_stx SOURCES t.cpp DEPS torva_stx torva_test_main)\n",
            # Benchmarks use anything.
            "bench/app_bench.cpp": '#include "app/Host.h"\n',
            "bench/CMakeLists.txt": "torva_bench(bench_app app_bench.cpp torva_app_core)\n",
            # A commented-out link and a function's own body are no links.
            "compat/gdi/CMakeLists.txt": "# DEPS torva_app_core once linked it\n"
                                         "function(helper name)\n"
                                         "  target_link_libraries(${name} PUBLIC torva_app_core)\n"
                                         "endfunction()\n"
                                         "torva_library(torva_compat_gdi SOURCES g.cpp DEPS torva_compat_fs)\n",
        },
        "expected": {},
    },
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))


def run_checker(root):
    return subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True, timeout=60)


class LayerCheck(unittest.TestCase):
    def test_each_upward_include_and_link_is_named_and_nothing_else(self):
        for case in CASES:
            with self.subTest(case["name"]), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**COMMON, **case["files"]})
                result = run_checker(root)
                reported = {}
                for line in result.stdout.splitlines():
                    place, _, reason = line.partition(": ")
                    reported[place] = reason
                self.assertEqual(set(reported), set(case["expected"]), result.stdout + result.stderr)
                for place, named in case["expected"].items():
                    self.assertIn(named, reported[place])
                self.assertEqual(result.returncode, 1 if case["expected"] else 0, result.stderr)
                if case["expected"]:
                    self.assertIn("base < compat < platform < parser < main", result.stderr)

    def test_the_project_keeps_its_layers(self):
        result = run_checker(PROJECT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
