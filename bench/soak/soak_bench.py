"""The unit kept on for a long time: one host run walked by the random walk of
tests/support/unitwalk.py (keys, touches, cameras, motors, the stick, day and night, the
language) seed after seed, with web clients asking the web service for every variable
(all.cgi) and the page data beside it, for a bounded time. Printed for reading, never passed
or failed.

Every process of the run (the programs, the stand-ins and nginx: those whose environment
names the run's root) is read at the start, at the end of the first third (the warm-up), in
the middle and at the end: resident memory and open descriptors. The last line is the largest
growth of resident memory from the end of the first third to the end, as a ratio (1.000: no
program grew after warm-up).

usage: soak_bench.py [--seconds N | --hour] [--first-seed N] [--clients N] -- PROGRAM...
"""

import argparse
import os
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
        if not argv or parent(int(entry)) == os.getpid():
            continue  # the walk's own tools come and go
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
    """(resident KiB, open descriptors) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        return rss, len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, StopIteration):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--hour", action="store_true", help="walk for an hour")
    parser.add_argument("--first-seed", type=int, default=5000)
    parser.add_argument("--clients", type=int, default=2)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    seconds = 3600 if args.hour else args.seconds

    # The device runs without the frame check; its copies of frames are no part of the unit.
    unit = unitwalk.Unit(args.programs, env={"HU_FRAME_CHECK": "0"})
    clients = []
    try:
        watched = processes(unit.root)
        for _ in range(args.clients):
            clients.append(subprocess.Popen([sys.executable, "-c", CLIENT, str(unit.run.http_port),
                                             str(CLIENT_PAUSE), *REQUESTS],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        marks = {"start": 0.0, "third": seconds / 3, "middle": seconds / 2, "end": seconds}
        taken = {}
        began = time.monotonic()
        seed, steps, failures = args.first_seed, 0, []

        def take_due():
            elapsed = time.monotonic() - began
            for mark, at in marks.items():
                if mark not in taken and elapsed >= at:
                    taken[mark] = {pid: sample(pid) for pid in watched}
                    print("%s (%.0f s, %d steps): %s" % (
                        mark, elapsed, steps, ", ".join(
                            "%s %s" % (watched[pid], "%.1f MiB %d fds" % (s[0] / 1024, s[1]) if s else "gone")
                            for pid, s in sorted(taken[mark].items(), key=lambda p: watched[p[0]]))), flush=True)

        take_due()
        while time.monotonic() - began < seconds:
            plan = unitwalk.plan(seed, SEED_STEPS)
            done = 0
            try:
                for step in plan:
                    if time.monotonic() - began >= seconds:
                        break
                    unit.walk([step], seed)
                    done += 1
                    steps += 1
                    take_due()
            except unitwalk.WalkFailure as failure:
                failures.append((seed, done, failure.reason))
                print("seed %d failed at step %d: %s" % (seed, done + 1, failure.reason), flush=True)
                if unit.run.process.poll() is not None:
                    break
                try:
                    unit.home()
                except unitwalk.WalkFailure:
                    pass
            seed += 1
        take_due()
        elapsed = time.monotonic() - began
    finally:
        for client in clients:
            client.kill()
            client.wait()
        unit.close()

    print("walk: %d steps over %d seeds in %.0f s, %d failures" % (steps, seed - args.first_seed + 1, elapsed,
                                                                  len(failures)))
    for seed, step, reason in failures:
        print("  seed %d, step %d: %s" % (seed, step + 1, reason))
    worst, worst_name = 0.0, "-"
    print("%-22s %10s %10s %10s %10s   %s" % ("process", "start KiB", "third KiB", "middle KiB", "end KiB", "fds"))
    for pid in sorted(watched, key=lambda p: watched[p]):
        row = [taken.get(mark, {}).get(pid) for mark in ("start", "third", "middle", "end")]
        print("%-22s %10s %10s %10s %10s   %s" % (
            watched[pid], *("%d" % s[0] if s else "gone" for s in row),
            " ".join("%d" % s[1] if s else "-" for s in row)))
        if row[1] and row[3]:
            growth = row[3][0] / row[1][0]
            if growth > worst:
                worst, worst_name = growth, watched[pid]
    print("largest growth after the first third: %s" % worst_name)
    print("ratio: %.3f" % worst)


if __name__ == "__main__":
    main()
