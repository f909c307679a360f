"""Runs every fuzz target under libFuzzer for a given time and prints, per target, the
executions, the coverage reached and the crashes found.

    build/native/bench/fuzz/fuzz-bench [--seconds N] [--jobs N] [--build DIR] [TARGET...]

The targets are built with clang (clang-14 and libclang-rt-14-dev, from scripts/install-deps)
with AddressSanitizer and UndefinedBehaviorSanitizer into a build folder of their own
(build/fuzz), and each runs from its seeds; what it finds goes to the build folder, never into
the seeds. A crash leaves its input as crash-* in <build>/tests/fuzz/artifacts. The stages
build the same targets without libFuzzer and replay their seeds as ordinary tests.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def configure(build, seconds):
    compiler = shutil.which("clang++-14") or shutil.which("clang++")
    if not compiler:
        sys.exit("clang is missing: scripts/install-deps installs clang-14 and libclang-rt-14-dev")
    c_compiler = compiler.replace("clang++", "clang")
    subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja",
                    "-DCMAKE_C_COMPILER=" + c_compiler, "-DCMAKE_CXX_COMPILER=" + compiler,
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g",
                    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g", "-DHU_SANITIZE=ON", "-DHU_BENCH=OFF",
                    "-DHU_WERROR=OFF", "-DHU_FUZZ_SECONDS=%d" % seconds],
                   check=True, stdout=subprocess.DEVNULL)


def fuzz_tests(build):
    """{target: (command, environment)} of the tests labelled fuzz."""
    shown = subprocess.run(["ctest", "--test-dir", build, "-L", "fuzz", "--show-only=json-v1"],
                           check=True, capture_output=True, text=True).stdout
    tests = {}
    for test in json.loads(shown)["tests"]:
        environment = {}
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                environment = dict(item.split("=", 1) for item in prop["value"])
        # ctest names no command for a test whose program is not built yet
        tests[test["name"]] = (test.get("command", []), environment)
    return tests


def run(name, command, environment, seconds, artifacts):
    if "-max_total_time=%d" % seconds not in command:
        return name, None, None, None, "not built with libFuzzer"
    env = dict(os.environ, **environment)
    result = subprocess.run(command + ["-print_final_stats=1", "-artifact_prefix=" + artifacts + "/" + name + "-"],
                            env=env, capture_output=True, text=True, errors="replace")
    output = result.stdout + result.stderr
    executions = re.findall(r"stat::number_of_executed_units:\s*(\d+)", output)
    coverage = re.findall(r"\bcov: (\d+) ft: (\d+)", output)
    crashed = result.returncode != 0
    note = ""
    if crashed:
        lines = [line for line in output.splitlines() if "ERROR" in line or "SUMMARY" in line or "deadly" in line]
        note = (lines[0] if lines else "exit %d" % result.returncode)[:100]
    return (name, int(executions[-1]) if executions else 0,
            "%s/%s" % coverage[-1] if coverage else "-", 1 if crashed else 0, note)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=300, help="time per target (300)")
    parser.add_argument("--jobs", type=int, default=4, help="targets run at once (4)")
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "fuzz"), help="the fuzz build folder")
    parser.add_argument("targets", nargs="*", help="only these targets")
    args = parser.parse_args()

    configure(args.build, args.seconds)
    tests = fuzz_tests(args.build)
    names = args.targets or sorted(tests)
    subprocess.run(["cmake", "--build", args.build, "-j", str(args.jobs), "--target"] + names, check=True)
    tests = fuzz_tests(args.build)
    artifacts = os.path.join(args.build, "tests", "fuzz", "artifacts")
    os.makedirs(artifacts, exist_ok=True)
    print("%d targets, %d s each, %d at once" % (len(names), args.seconds, args.jobs))
    print("%-24s %12s %14s %8s" % ("target", "executions", "cov/features", "crashes"))
    crashes = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(run, name, *tests[name], args.seconds, artifacts) for name in names]
        for job in jobs:
            name, executions, coverage, crashed, note = job.result()
            if executions is None:
                print("%-24s %s" % (name, note))
                continue
            crashes += crashed
            print("%-24s %12d %14s %8d %s" % (name, executions, coverage, crashed, note), flush=True)
    print("crashes: %d" % crashes)
    return 1 if crashes else 0


if __name__ == "__main__":
    sys.exit(main())
