"""The unit kept on for a long time: one host run walked by the random walk of
tests/support/unitwalk.py (keys, touches, cameras, motors, the stick, day and night, the
language) seed after seed, with web clients asking the web service for every variable
(all.cgi) and the page data beside it, for a bounded time. Printed for reading, never passed
or failed.

Every program of the run (the programs, the stand-ins and nginx: the processes whose
environment names the run's root, by name, the processes of one name together) is read at the
start, at the end of the first third (the warm-up), in the middle and at the end: resident
memory and open descriptors. A factory reset that the walk asks for starts the programs again
(as the device's supervisor does); the walk then goes on with the new blocks. Every program is
also read once a minute: one started again after the first third is measured up to its last
reading before that, and counts when the reading came at the middle or later. The last line is
the largest growth of resident memory from the end of the first third to the end (or that last
reading), as a ratio (1.000: no program grew after warm-up).

usage: soak_bench.py [--seconds N | --hour] [--first-seed N] [--clients N] -- PROGRAM...
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
import unitwalk  # noqa: E402

SEED_STEPS = 200
# What a web client asks for, in turn; the pause between two requests of one client.
REQUESTS = ("/api/v1/all.cgi", "/api/v1/all.cgi", "/zrmapp/v1/device/info", "/zrmapp/v1/lenstables/list",
            "/api/v1/screen.cgi")
CLIENT_PAUSE = 0.2
PERIOD = 60
CLIENT = """
import sys, time, urllib.request
port, pause, paths = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
while True:
    for path in paths:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%s%s" % (port, path), timeout=30) as answer:
                answer.read()
        except OSError:
            pass
        time.sleep(pause)
"""


def processes(root):
    """pid -> name of every process whose environment holds HU_ROOT=root."""
    mark = ("HU_ROOT=" + root).encode()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if mark not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if not argv or parent(int(entry)) == os.getpid() or os.path.basename(argv[0]) == "sleep":
            continue  # the walk's own tools and the run's naps come and go
        name = os.path.basename(argv[0])
        if name.startswith("python"):
            words = [a for a in argv[1:] if a not in ("-B", "-u")]
            if words[:1] == ["-m"]:
                words = words[1:]
            name = os.path.basename(words[0]) if words else name
        found[int(entry)] = name
    return found


def parent(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(") ", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def sample(pid):
    """(resident KiB, of them anonymous KiB, open descriptors) of a process, or None once it is
    gone. Anonymous memory (the heap, the stacks) is what a leak grows; the rest are pages of
    files (the program's own code and tables, paged in at their first use) and shared memory."""
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if line.startswith(("VmRSS:", "RssAnon:")))
        return int(fields["VmRSS"].split()[0]), int(fields["RssAnon"].split()[0]), len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, KeyError, ValueError):
        return None


def sample_all(root):
    """name -> (resident KiB, descriptors, pids) of the run's processes, those of one name summed."""
    out = {}
    for pid, name in processes(root).items():
        taken = sample(pid)
        if taken:
            rss, anon, fds, pids = out.get(name, (0, 0, 0, frozenset()))
            out[name] = (rss + taken[0], anon + taken[1], fds + taken[2], pids | {pid})
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--hour", action="store_true", help="walk for an hour")
    parser.add_argument("--first-seed", type=int, default=5000)
    parser.add_argument("--clients", type=int, default=2)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    seconds = 3600 if args.hour else args.seconds
    # Stopped by a signal, the walk still stops the run (a background job starts with SIGINT ignored).
    def stop(*_):
        raise KeyboardInterrupt
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)

    # The device runs without the frame check; its copies of frames are no part of the unit.
    unit = unitwalk.Unit(args.programs, env={"HU_FRAME_CHECK": "0"})
    clients = []
    try:
        resets = []
        for _ in range(args.clients):
            clients.append(subprocess.Popen([sys.executable, "-c", CLIENT, str(unit.run.http_port),
                                             str(CLIENT_PAUSE), *REQUESTS],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        marks = {"start": 0.0, "third": seconds / 3, "middle": seconds / 2, "end": seconds}
        taken = {}
        began = time.monotonic()
        seed, steps, failures = args.first_seed, 0, []

        # Read every minute too: a program started again by a factory reset is measured up to
        # its last reading.
        periodic = []

        def take_due():
            elapsed = time.monotonic() - began
            due = [mark for mark, at in marks.items() if mark not in taken and elapsed >= at]
            if not due and periodic and elapsed - periodic[-1][0] < PERIOD:
                return
            readings = sample_all(unit.root)
            periodic.append((elapsed, readings))
            for mark in due:
                taken[mark] = readings
                print("%s (%.0f s, %d steps): %s" % (
                    mark, elapsed, steps, ", ".join(
                        "%s %.1f MiB %d fds" % (name, s[0] / 1024, s[2]) for name, s in sorted(readings.items()))),
                      flush=True)

        take_due()
        navigation = unitwalk.pagenav.navigation()
        reached = set()
        while time.monotonic() - began < seconds:
            planner = unitwalk.Planner(seed, navigation, reached)
            planner.take_world(unit)
            done = 0

            def draw(view, n):
                # The time is up within a seed too; the walk follows a factory reset by itself.
                return planner.next(view) if n < SEED_STEPS and time.monotonic() - began < seconds else None

            def progress(n, step, page):
                nonlocal done, steps
                done = n
                steps += 1
                while len(resets) < unit.resets:
                    resets.append(time.monotonic() - began)
                    print("factory reset at %.0f s: the programs started again" % resets[-1], flush=True)
                take_due()

            try:
                unit.drive(draw, seed, progress)
            except unitwalk.WalkFailure as failure:
                failures.append((seed, done - 1, failure.reason))
                print("seed %d failed at step %d (%s): %s" % (seed, done, json.dumps(failure.steps[-1:]), failure.reason),
                      flush=True)
                if unit.run.process.poll() is not None:
                    break
                try:
                    unit.home()
                except unitwalk.WalkFailure:
                    pass
            reached |= set(unit.log.pages)
            seed += 1
        take_due()
        elapsed = time.monotonic() - began
    finally:
        for client in clients:
            client.kill()
            client.wait()
        unit.close()

    print("walk: %d steps over %d seeds in %.0f s, %d failures, %d factory resets" % (
        steps, seed - args.first_seed + 1, elapsed, len(failures), len(resets)))
    for seed, step, reason in failures:
        print("  seed %d, step %d: %s" % (seed, step + 1, reason))
    worst, worst_name, worst_anon, worst_anon_name = 0.0, "-", 0.0, "-"
    print("%-20s %9s %9s %9s %9s %11s %9s   %s" % ("program", "start KiB", "third KiB", "middle KiB", "end KiB",
                                                 "anon third", "anon last", "fds"))
    for name in sorted(set().union(*(taken.get(m, {}) for m in marks))):
        row = [taken.get(mark, {}).get(name) for mark in ("start", "third", "middle", "end")]
        again = row[1] and row[3] and row[1][3] != row[3][3]
        # The last reading of the process the first third read: the end's, or the one before a
        # factory reset started it again; counted when it came at the middle or later.
        last, last_at = None, 0.0
        for at, readings in periodic:
            reading = readings.get(name)
            if row[1] and reading and reading[3] == row[1][3]:
                last, last_at = reading, at
        if again and last:
            note = "   (started again after the first third: measured to %.0f s, %d KiB)" % (last_at, last[0])
        else:
            note = "   (started again after the first third)" if again else ""
        print("%-20s %9s %9s %9s %9s %11s %9s   %s%s" % (
            name, *("%d" % s[0] if s else "-" for s in row), *("%d" % s[1] if s else "-" for s in (row[1], last)),
            " ".join("%d" % s[2] if s else "-" for s in row), note))
        if row[1] and last and last_at >= marks["middle"]:
            if last[0] / row[1][0] > worst:
                worst, worst_name = last[0] / row[1][0], name
            if row[1][1] and last[1] / row[1][1] > worst_anon:
                worst_anon, worst_anon_name = last[1] / row[1][1], name
    print("largest growth of anonymous memory after the first third: %s %.3f" % (worst_anon_name, worst_anon))
    print("largest growth after the first third: %s" % worst_name)
    print("ratio: %.3f" % worst)


if __name__ == "__main__":
    main()
