"""The host run's start-up, printed for reading, never passed or failed: scripts/run on the
programs and tools of one build, from the first start to the last program's ready signal
(the time the run reports), each run and their median; beside it the run's await floor, the
build's tools/await as many times as the run waits on a program, one after the other, on a
signal already given (a log record, as most rows wait for); and the anchor, the time to exec
/bin/true as many times, one after the other, as the run started programs. The ratio of the
start-up to the anchor is the last line.

usage: startup_bench.py SCRIPTS_RUN BUILD_DIR [RUNS]
"""

import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

RUN, BUILD = sys.argv[1], sys.argv[2]
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
READY = re.compile(r"^run: ready in ([0-9.]+) ms: (\d+) programs$", re.M)


def host_programs(folder):
    """The build's programs and tools (what the target host-run builds), in one folder of links."""
    for top in ("apps", "tools"):
        for parent, folders, files in os.walk(os.path.join(BUILD, top)):
            folders[:] = [f for f in folders if f != "CMakeFiles"]
            for name in files:
                path = os.path.join(parent, name)
                link = os.path.join(folder, name)
                if os.access(path, os.X_OK) and not name.endswith((".so", ".a")) and not os.path.exists(link):
                    os.symlink(path, link)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def one_run(folder):
    """(ms, programs) of one host run, stopped once it is ready."""
    output = os.path.join(folder, "output")
    with open(output, "wb") as out:
        run = subprocess.Popen([RUN, "--no-build", "--bin-dir", os.path.join(folder, "bin"), "--http-port", str(free_port())],
                               stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               env=dict(os.environ, TMPDIR=folder), start_new_session=True)
    deadline = time.monotonic() + 120
    try:
        while True:
            with open(output) as f:
                text = f.read()
            match = READY.search(text)
            if match:
                return float(match.group(1)), int(match.group(2))
            if run.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("startup-bench: the run did not get ready:\n" + text)
            time.sleep(0.05)
    finally:
        run.send_signal(signal.SIGTERM)
        run.wait(60)


def await_floor(count, folder):
    """ms to run tools/await count times, each after the last ended, on a log record given already."""
    log = os.path.join(folder, "floor.log")
    with open(log, "w") as f:
        f.write("[    0.100000]            event-hub  LogLight    main.cpp:  10 Connected after 0 attempts\n" * 50)
    waiter = [os.path.join(BUILD, "tools", "await", "await"), "--pid", str(os.getpid()), "--timeout", "10", log,
              r"^\[ *[0-9]+\.[0-9]+\] +event-hub  .*Connected"]
    start = time.perf_counter()
    for _ in range(count):
        _, status = os.waitpid(os.posix_spawn(waiter[0], waiter, os.environ), 0)
        if status != 0:
            raise SystemExit("startup-bench: await did not see the given signal")
    return (time.perf_counter() - start) * 1000


def exec_true(count):
    """ms to start /bin/true count times, each after the last ended."""
    start = time.perf_counter()
    for _ in range(count):
        os.waitpid(os.posix_spawn("/bin/true", ["true"], os.environ), 0)
    return (time.perf_counter() - start) * 1000


def main():
    with tempfile.TemporaryDirectory(prefix="startup-bench-") as folder:
        os.mkdir(os.path.join(folder, "bin"))
        host_programs(os.path.join(folder, "bin"))
        runs = [one_run(folder) for _ in range(RUNS)]
        programs = runs[-1][1]
        floor = statistics.median(await_floor(programs, folder) for _ in range(RUNS))
    times = [ms for ms, _ in runs]
    startup = statistics.median(times)
    anchor = statistics.median(exec_true(programs) for _ in range(RUNS))
    print("host run: %d programs, %d runs" % (programs, RUNS))
    print("start-up, the first start to the last program ready:   median %.1f ms, max %.1f ms (%s)"
          % (startup, max(times), " ".join("%.1f" % ms for ms in times)))
    print("await floor, tools/await %d times on a given signal:    median %.1f ms" % (programs, floor))
    print("exec of /bin/true %d times, one after the other:        median %.1f ms" % (programs, anchor))
    print("ratio: %.1f" % (startup / anchor))


if __name__ == "__main__":
    main()
