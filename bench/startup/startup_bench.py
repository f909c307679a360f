"""The host run's start-up, printed for reading, never passed or failed: scripts/run on the
programs and tools of one build, from exec of event-hub to the last program's ready signal
(the time the run reports), beside the time to exec /bin/true as many times, one after the
other, as the run started programs. The ratio is the last line.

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
    startup = statistics.median(ms for ms, _ in runs)
    anchor = statistics.median(exec_true(programs) for _ in range(RUNS))
    print("host run: %d programs, %d runs" % (programs, RUNS))
    print("start-up, exec of event-hub to the last program ready: median %.1f ms, min %.1f ms"
          % (startup, min(ms for ms, _ in runs)))
    print("exec of /bin/true %d times, one after the other:       median %.1f ms" % (programs, anchor))
    print("ratio: %.1f" % (startup / anchor))


if __name__ == "__main__":
    main()
