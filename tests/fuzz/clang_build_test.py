"""The fuzz targets' own build, as bench/fuzz's fuzz-bench makes it (clang with libFuzzer and the
sanitizers, in a folder of its own), for one instrumented target: the stages build the targets
with GCC and without libFuzzer, so only this sees a build that clang refuses. The target then
runs a few inputs from its seeds.

usage: clang_build_test.py SOURCE CLANG++ TARGET TARGET_FOLDER
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, COMPILER, TARGET, FOLDER = sys.argv[1:5]


class ClangFuzzBuild(unittest.TestCase):
    def test_an_instrumented_target_builds_and_runs(self):
        build = tempfile.mkdtemp(prefix="hu-fuzz-build-")
        self.addCleanup(shutil.rmtree, build, ignore_errors=True)
        configure = subprocess.run(
            ["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_CXX_COMPILER=" + COMPILER,
             "-DCMAKE_C_COMPILER=" + COMPILER.replace("clang++", "clang"), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
             "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1", "-DHU_SANITIZE=ON", "-DHU_BENCH=OFF", "-DHU_WERROR=OFF"],
            capture_output=True, text=True)
        self.assertEqual(configure.returncode, 0, configure.stdout[-3000:] + configure.stderr[-3000:])
        made = subprocess.run(["cmake", "--build", build, "--target", TARGET], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout[-6000:] + made.stderr[-3000:])
        # New inputs go to a folder of the build's, never into the seeds.
        found = os.path.join(build, "found")
        os.mkdir(found)
        ran = subprocess.run([os.path.join(build, FOLDER, TARGET), "-runs=200", "-seed=1", found,
                              os.path.join(SOURCE, FOLDER, "corpus")],
                             capture_output=True, text=True, env=dict(os.environ, HU_LOG="/dev/null"))
        self.assertEqual(ran.returncode, 0, ran.stderr[-3000:])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
