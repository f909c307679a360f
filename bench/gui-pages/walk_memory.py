#!/usr/bin/env python3
"""The gui program's memory as a walk leaves it, printed for reading, never passed or failed: a host
run of the build's programs walked by the seeded random walk (tests/support/unitwalk.py) for the
given steps (without the frame check, as on the unit; --frame-check walks with it), then the gui's
resident size from /proc/<pid>/smaps, by what holds it: its heap and other anonymous memory, the
shared blocks and the framebuffer (mapped by other programs too), its binary (code, read-only data
with the fonts, and apart the data written or relocated) and the libraries. The anchor is the gui
program's library after every page was drawn in a process of its own (gui-pages-walk,
pages_bench.py's figure), read from its smaps by the same rule in the same run. Both are printed
whole and as their own memory (all but what they share with other programs), and as the unit feels
them: their PSS and what they keep (private dirty and anonymous pages, which the kernel cannot
take back; clean pages of a file it drops and reads again); the last line is the walked gui
against the anchor, each way.

usage: walk_memory.py BUILD_DIR [--seed N] [--steps N] [--frame-check]
"""

import argparse
import collections
import os
import re
import subprocess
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


def kind(path, perms, root, exe):
    if not path or path.startswith("[heap]") or path.startswith("[anon"):
        return "heap and anonymous"
    if path.startswith("["):
        return "stack and kernel"
    if path.startswith("/dev/shm/"):
        return "shared blocks"
    if root and path.startswith(root) and path.endswith("/dev/fb0"):
        return "framebuffer"
    if os.path.realpath(path) == exe:
        return "binary: code" if "x" in perms else "binary: read-only data"
    return "libraries"


def resident(pid, root):
    """KiB resident by kind of mapping; of the binary's, what was written (its data, and the tables
    the loader relocated before it made them read-only) apart from what is read from its file.
    Beside it the whole process's PSS and the KiB it keeps: private dirty and anonymous pages."""
    exe = os.path.realpath("/proc/%d/exe" % pid)
    sizes = collections.Counter()
    # What the unit feels: the process's share of what it maps, and what the kernel cannot take
    # back without losing it (clean pages of a file it can drop and read again).
    felt = collections.Counter()
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = re.match(r"^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$", line)
            if head:
                name = kind(head.group(2).strip(), head.group(1), root, exe)
                dirty = anonymous = 0
            elif line.startswith("Rss:"):
                sizes[name] += int(line.split()[1])
            elif line.startswith("Pss:"):
                felt["proportional (PSS)"] += int(line.split()[1])
            elif line.startswith("Private_Dirty:"):
                dirty = int(line.split()[1])
                if name.startswith("binary: "):
                    sizes[name] -= dirty
                    sizes["binary: data"] += dirty
            elif line.startswith("Anonymous:"):
                anonymous = int(line.split()[1])
                # A written page of a private file mapping is both: counted once.
                felt["kept (private dirty, anonymous)"] += max(dirty, anonymous)
    return sizes, felt


def anchor_resident(build):
    """The pages drawn and the KiB resident by kind of gui-pages-walk once it drew every page."""
    walker = os.path.join(build, "bench", "gui-pages", "gui-pages-walk")
    pages = pages_bench.page_names(build)
    process = subprocess.Popen([walker, "--hold"] + pages, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, env=dict(os.environ, HU_LOG="-"))
    try:
        # It holds once it printed its last figure.
        for line in process.stdout:
            if line.startswith("VmHWM:"):
                break
        else:
            raise RuntimeError("gui-pages-walk ended before it drew every page")
        sizes, felt = resident(process.pid, None)
    finally:
        process.stdin.close()
        process.stdout.close()
        process.wait()
    return len(pages), sizes, felt


def own(sizes):
    return sum(sizes.values()) - sum(sizes[k] for k in SHARED)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=1500)
    parser.add_argument("--frame-check", action="store_true",
                        help="walk with the frame check on, as the walk's tests do (off on the unit)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    # A program just built is dirty in the page cache until it is written back, and its mapped
    # pages would count as kept.
    os.sync()
    drawn, anchor, anchor_felt = anchor_resident(build)
    # The frame check's repaint of every frame keeps screens of its own; the unit runs without it.
    unit = unitwalk.Unit(scriptsrun.build_programs(build), env={"HU_FRAME_CHECK": "1" if args.frame_check else "0"})
    try:
        unit.explore(unitwalk.Planner(args.seed, pagenav.navigation()), args.steps, args.seed, None)
        pages = len(set(unit.log.pages))
        walked, walked_felt = resident(gui_pid(unit.prefix), os.path.realpath(unit.root))
    finally:
        unit.close()
    mib = lambda kib: kib / 1024
    print("resident MiB, by what holds it   walked gui  anchor")
    print("  (the walked gui: %d steps, seed %d, %d pages, frame check %s; the anchor: gui-pages-walk, %d pages drawn)"
          % (args.steps, args.seed, pages, "on" if args.frame_check else "off", drawn))
    for name in sorted(set(walked) | set(anchor), key=lambda n: -max(walked[n], anchor[n])):
        print("  %-30s %10.1f %7.1f%s" % (name, mib(walked[name]), mib(anchor[name]),
                                         "  (mapped by other programs too)" if name in SHARED else ""))
    whole = (sum(walked.values()), sum(anchor.values()))
    mine = (own(walked), own(anchor))
    print("  %-30s %10.1f %7.1f  (target <= %d MiB)" % ("whole", mib(whole[0]), mib(whole[1]), RESIDENT_TARGET_MIB))
    print("  %-30s %10.1f %7.1f" % ("own (all but the shared)", mib(mine[0]), mib(mine[1])))
    for name in sorted(walked_felt):
        print("  %-30s %10.1f %7.1f" % (name, mib(walked_felt[name]), mib(anchor_felt[name])))
    kept = "kept (private dirty, anonymous)"
    print("walked gui / anchor, measured alike: whole %.2f, own %.2f, PSS %.2f, kept %.2f"
          % (whole[0] / whole[1], mine[0] / mine[1], walked_felt["proportional (PSS)"] / anchor_felt["proportional (PSS)"],
             walked_felt[kept] / anchor_felt[kept]))


if __name__ == "__main__":
    sys.exit(main())
