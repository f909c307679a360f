"""The gui's figures, printed for reading, never passed or failed:
  - instructions (callgrind) per dispatched scalar record and per 3000-cell clip-list record,
    and for the registration pass that loads the whole model;
  - instructions (callgrind) per frame of the idle debug page and of one whose every shown value
    changed, against a memcpy of one 240 x 400 x 32-bit frame;
  - CPU time of the same, natively;
  - start-up time of the real program, from exec to its first frame (its "Ready." line), after
    the real broker and settings manager.

usage: gui_bench.py BACKEND_BENCH PAGE_BENCH EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR [RUNS]
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "gui", "main"))
sys.path.insert(0, os.path.dirname(HERE))
import guirun  # noqa: E402
from callgrind_parts import instructions  # noqa: E402

BENCH, PAGE_BENCH, PROGRAMS = sys.argv[1], sys.argv[2], sys.argv[3:9]
RUNS = int(sys.argv[9]) if len(sys.argv) > 9 else 5
SCALARS, ARRAYS = 2000, 20
FRAMES = 200


def start_up_times():
    times = []
    for _ in range(RUNS):
        system = guirun.GuiSystem(*PROGRAMS)
        try:
            system.start_system()
            start = time.monotonic()
            system.start_gui()
            times.append(time.monotonic() - start)
        finally:
            system.close()
    return times


def main():
    counts = instructions([BENCH, str(SCALARS), str(ARRAYS)])
    if counts:
        print("instructions (callgrind)")
        print("  registration pass (whole model)  %12d" % counts.get("load", 0))
        print("  scalar record                    %12.0f each" % (counts.get("scalar", 0) / SCALARS))
        print("  3000-cell array record           %12.0f each" % (counts.get("array", 0) / ARRAYS))
    pages = instructions([PAGE_BENCH, str(FRAMES)])
    if pages:
        changed_frames = FRAMES // 10 + 1
        print("instructions (callgrind) per frame")
        print("  memcpy of one frame (floor)      %12.0f" % (pages.get("memcpy", 0) / FRAMES))
        print("  idle debug page                  %12.0f" % (pages.get("idle", 0) / FRAMES))
        print("  every shown value changed        %12.0f" % (pages.get("changed", 0) / changed_frames))
    print("CPU time")
    pages_native = subprocess.run([PAGE_BENCH], check=True, capture_output=True, text=True).stdout
    print("".join("  " + line + "\n" for line in pages_native.splitlines()), end="")
    native = subprocess.run([BENCH], check=True, capture_output=True, text=True).stdout
    print("".join("  " + line + "\n" for line in native.splitlines()), end="")
    times = start_up_times()
    print("start-up, exec to the first frame: median %.1f ms, min %.1f ms over %d runs"
          % (statistics.median(times) * 1000, min(times) * 1000, len(times)))


if __name__ == "__main__":
    main()
