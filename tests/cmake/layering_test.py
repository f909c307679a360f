#!/usr/bin/env python3
"""Configures a small project with the layering module, one world of folders and targets per
case, and checks that a link or include folder that breaks the table fails the configure,
naming both sides and their layers, while the links the table allows pass.

    layering_test.py <cmake> <HuLayers.cmake>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE, MODULE = sys.argv[1], sys.argv[2]

# Folders of the checkout with the targets the cases link. Each folder is one CMakeLists.txt.
FOLDERS = {
    "tools/gen": "add_library(gen_model STATIC x.c)",
    "apps/common/host": "add_library(host STATIC x.c)",
    "apps/common/event": "add_library(event STATIC x.c)\ntarget_link_libraries(event PRIVATE gen_model)",
    "apps/libs/delayedopen": "add_library(delayedopen STATIC x.c)\ntarget_link_libraries(delayedopen PUBLIC host)",
    "apps/common/interfaces/can": "add_library(can STATIC x.c)",
    "apps/common/introspection": "add_library(introspection STATIC x.c)",
    "apps/libs/calculations": "add_library(calculations STATIC x.c)\nadd_library(hu::calculations ALIAS calculations)",
    "apps/common/sharedmemprotocolaccess": "add_library(sharedmemprotocolaccess STATIC x.c)",
    "apps/libs/varbridge": "add_library(varbridge SHARED x.c)",
    "engine": "add_library(engine STATIC x.c)\nadd_library(engine_headers INTERFACE)",
    "apps/motor-hub": "add_library(motorhub STATIC x.c)\nadd_executable(motor-hub x.c)",
    "tools/can-hub": "add_executable(can-hub x.c)",
    "tests/libs/calculations": "add_executable(calculations_test x.c)",
    "misc": "",
}

# Links the table allows: the foundation's delayed opening and the protocol access in the
# folders the system gives them, a library over the device interfaces, a program over
# everything below it, a test over a tool, and links that are no project target at all.
ALLOWED = """
target_link_libraries(can PUBLIC delayedopen event)
target_link_libraries(sharedmemprotocolaccess PUBLIC hu::calculations PRIVATE can introspection)
target_link_libraries(varbridge PRIVATE engine)
target_include_directories(varbridge PRIVATE ${PROJECT_SOURCE_DIR}/engine)
target_link_libraries(motorhub PUBLIC sharedmemprotocolaccess varbridge Threads::Threads m
                      $<$<CONFIG:Debug>:calculations> ${CMAKE_CURRENT_BINARY_DIR}/libother.a)
target_link_libraries(motor-hub PRIVATE motorhub)
target_include_directories(motorhub PUBLIC ${CMAKE_BINARY_DIR}/gen)
target_link_libraries(can-hub PRIVATE can host)
target_link_libraries(calculations_test PRIVATE calculations motorhub)
"""

# (case, what the case adds to ALLOWED, lines the error must hold)
BROKEN = [
    ("foundation links a shared library",
     "target_link_libraries(host PUBLIC calculations)",
     [r"host \(foundation, apps/common/host\) links calculations \(libraries, apps/libs/calculations\)"
      r": foundation may use model"]),
    ("a private link of a static library",
     "target_link_libraries(delayedopen PRIVATE can)",
     [r"delayedopen \(foundation, apps/libs/delayedopen\) links can \(devices, apps/common/interfaces/can\)"]),
    ("a link through an alias",
     "target_link_libraries(event PUBLIC hu::calculations)",
     [r"event \(foundation, apps/common/event\) links calculations \(libraries, apps/libs/calculations\)"]),
    ("an interface library's link",
     "target_link_libraries(engine_headers INTERFACE motorhub)",
     [r"engine_headers \(gui, engine\) links motorhub \(programs, apps/motor-hub\)"]),
    ("a link inside a generator expression",
     "target_link_libraries(engine PRIVATE $<$<CONFIG:Debug>:introspection>)",
     [r"engine \(gui, engine\) links introspection \(schema, apps/common/introspection\)"]),
    ("the model links the foundation",
     "target_link_libraries(gen_model PUBLIC host)",
     [r"gen_model \(model, tools/gen\) links host \(foundation, apps/common/host\)"
      r": model may use no other layer"]),
    ("a program links a tool's target and a test's",
     "target_link_libraries(motorhub PRIVATE can-hub calculations_test)",
     [r"motorhub \(programs, apps/motor-hub\) links can-hub \(tools, tools/can-hub\)",
      r"motorhub \(programs, apps/motor-hub\) links calculations_test \(tests, tests/libs/calculations\)"]),
    ("headers of a higher layer by include folder",
     "target_include_directories(calculations PUBLIC ${PROJECT_SOURCE_DIR}/engine)",
     [r"calculations \(libraries, apps/libs/calculations\) includes engine \(gui\)"
      r": libraries may use devices, schema, foundation, model"]),
    ("a target in a folder of no layer",
     "add_library(stray STATIC x.c)\ntarget_link_libraries(motorhub PRIVATE stray)",
     [r"stray \(misc\) is in a folder of no layer", r"motorhub .* links stray \(none, misc\)"]),
]


class Layering(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="layering-test-")
        cls.source = os.path.join(cls.top, "source")
        # One build folder for every case: the compiler is looked at once.
        cls.build = os.path.join(cls.top, "build")
        for folder, text in FOLDERS.items():
            os.makedirs(os.path.join(cls.source, folder))
            with open(os.path.join(cls.source, folder, "x.c"), "w") as f:
                f.write("int x;\n")
            with open(os.path.join(cls.source, folder, "CMakeLists.txt"), "w") as f:
                f.write(text + "\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top)

    def configure(self, links):
        subdirs = "".join(f"add_subdirectory({folder})\n" for folder in FOLDERS)
        with open(os.path.join(self.source, "CMakeLists.txt"), "w") as f:
            f.write(f"cmake_minimum_required(VERSION 3.25)\nproject(layering LANGUAGES C)\n"
                    f"find_package(Threads REQUIRED)\ninclude({MODULE})\n{subdirs}")
        # The links are made from the top folder, as a folder's links to a later folder are.
        with open(os.path.join(self.source, "misc", "CMakeLists.txt"), "w") as f:
            f.write(links + "\n")
        with open(os.path.join(self.source, "CMakeLists.txt"), "a") as f:
            f.write("hu_check_layers()\n")
        return subprocess.run([CMAKE, "-S", self.source, "-B", self.build],
                              capture_output=True, text=True)

    def test_allowed_links_configure(self):
        run = self.configure(ALLOWED)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("Layering", run.stderr)

    def test_a_broken_link_fails_the_configure_naming_both_sides(self):
        for case, links, expected in BROKEN:
            with self.subTest(case):
                run = self.configure(ALLOWED + links)
                self.assertNotEqual(run.returncode, 0, run.stdout)
                self.assertIn("Layering broken", run.stderr)
                # One indented line per fault, and only the broken links: none the table allows.
                faults = [line.strip() for line in run.stderr.splitlines() if line.startswith("    ")]
                self.assertEqual(len(faults), len(expected), run.stderr)
                for line in expected:
                    self.assertTrue(any(re.search(line, fault) for fault in faults),
                                    f"{line!r} not among {faults}")

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
