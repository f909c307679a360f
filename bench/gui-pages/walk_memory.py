#!/usr/bin/env python3
"""The gui program's memory as a walk leaves it, printed for reading, never passed or failed: a host
run of the build's programs walked by the seeded random walk (tests/support/unitwalk.py) for the
given steps, then the gui's resident size from /proc/<pid>/smaps, by what holds it: its heap and
other anonymous memory, the shared blocks and the framebuffer (mapped by other programs too), its
binary, the libraries and the fonts. The anchor is the gui program's library after every page was
drawn in a process of its own (gui-pages-walk, pages_bench.py's figure): the last line is the gui's
own memory (all but what it shares with other programs) against the target the anchor is held to.

usage: walk_memory.py BUILD_DIR [--seed N] [--steps N]
"""

import argparse
import collections
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
sys.path.insert(0, HERE)
import pagenav  # noqa: E402
import pages_bench  # noqa: E402
import proctable  # noqa: E402
import scriptsrun  # noqa: E402
import unitwalk  # noqa: E402

RESIDENT_TARGET_MIB = 14
# What the gui maps that other programs map too: it counts once on the unit, not for the gui.
SHARED = ("shared blocks", "framebuffer", "libraries")


def gui_pid(prefix):
    """The pid of the run's gui: the process named gui whose environment holds the run's prefix."""
    wanted = ("HU_IPC_PREFIX=" + prefix).encode()
    for pid, _ in proctable.processes():
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() != "gui":
                    continue
            with open("/proc/%d/environ" % pid, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    return pid
        except OSError:
            continue
    raise RuntimeError("no gui runs with the prefix " + prefix)


def kind(path, root, exe):
    if not path or path.startswith("[heap]") or path.startswith("[anon"):
        return "heap and anonymous"
    if path.startswith("["):
        return "stack and kernel"
    if path.startswith("/dev/shm/"):
        return "shared blocks"
    if path.startswith(root) and path.endswith("/dev/fb0"):
        return "framebuffer"
    if os.path.realpath(path) == exe:
        return "gui binary"
    return "libraries"


def resident(pid, root):
    """KiB resident by kind of mapping."""
    exe = os.path.realpath("/proc/%d/exe" % pid)
    sizes = collections.Counter()
    path = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
            if head:
                path = head.group(1).strip()
            elif line.startswith("Rss:"):
                sizes[kind(path, root, exe)] += int(line.split()[1])
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=400)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    _, walked_kib = pages_bench.walked_kib(build)
    walked = walked_kib["VmRSS"]
    unit = unitwalk.Unit(scriptsrun.build_programs(build))
    try:
        unit.explore(unitwalk.Planner(args.seed, pagenav.navigation()), args.steps, args.seed, None)
        pages = len(set(unit.log.pages))
        sizes = resident(gui_pid(unit.prefix), os.path.realpath(unit.root))
    finally:
        unit.close()
    total = sum(sizes.values())
    own = total - sum(sizes[k] for k in SHARED)
    print("gui after a walk of %d steps (seed %d) through %d pages: %.1f MiB resident" % (
        args.steps, args.seed, pages, total / 1024))
    for name, kib in sizes.most_common():
        print("  %-20s %8.1f MiB%s" % (name, kib / 1024, "  (mapped by other programs too)" if name in SHARED else ""))
    print("anchor: the gui's library after drawing every page alone: %.1f MiB resident" % (walked / 1024))
    print("the gui's own memory after the walk: %.1f MiB, %.2f of the %d MiB target (the anchor at %.2f)" % (
        own / 1024, own / 1024 / RESIDENT_TARGET_MIB, RESIDENT_TARGET_MIB, walked / 1024 / RESIDENT_TARGET_MIB))


if __name__ == "__main__":
    sys.exit(main())
