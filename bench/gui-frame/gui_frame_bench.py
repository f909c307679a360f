#!/usr/bin/env python3
"""The gui program's frames on the main lens-data page of a full unit (a lens of 256 marks in each
of its tables, every list full), printed for reading, never passed or failed: for each part (full
repaint, focus knob turning, nothing changed, knob under an open picker, swipe between pages,
opening of an editor, the knob turning on the lens programming wizard's focus scale page, the clip
list of 500 clips scrolling; the lists: rows of the file browser, the favourites and the clip list
appearing on the main page, the clip list entered, the camera going into playback as its clips
arrive, the playback speed and progress stepping on the main page, the file browser opened and
scrolling, the shown clip names rewritten, the language and the style switched) the instructions
per frame under callgrind and the CPU time per frame natively, each against the copy of one whole
frame in the same run, with the repainted area. The last line is the worst ratio against its
target over all of them.

usage: gui_frame_bench.py GUI_FRAME_BENCH [FRAMES]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from callgrind_parts import instructions  # noqa: E402

BENCH = sys.argv[1]
FRAMES = int(sys.argv[2]) if len(sys.argv) > 2 else 300
# Targets against the copy of one frame; idle against the full repaint.
TARGETS = {"full": 12.0, "knob": 8.0, "picker": 10.0, "swipe": 1.5, "editor": 8.0, "focuspage": 8.0,
           "cliplist": 8.0, "browserrows": 8.0, "favourites": 8.0, "cliprows": 8.0, "clipentry": 8.0,
           "camstate": 8.0, "clipspeed": 1.0, "clipprogress": 1.0, "browseropen": 8.0, "browserscroll": 4.0,
           "cliprename": 8.0, "language": 12.0, "daynight": 12.0}
PARTS = ("copy", "full", "knob", "idle", "picker", "swipe", "editor", "focuspage", "cliplist", "browserrows",
         "favourites", "cliprows", "clipentry", "camstate", "clipspeed", "clipprogress", "browseropen",
         "browserscroll", "cliprename",
         "language", "daynight")
IDLE_SHARE = 0.01


def main():
    native = subprocess.run([BENCH, str(FRAMES)], check=True, capture_output=True, text=True)
    print("CPU time per frame (median of 5 runs), repainted pixels per frame")
    frames = {}
    for line in native.stdout.splitlines():
        print("  " + line)
        words = line.split()
        frames[words[0]] = int(words[-2])
    counts = {part: total / frames.get(part, FRAMES) for part, total in instructions([BENCH, str(FRAMES), "1"]).items()}
    if not counts:
        return
    copy = counts["copy"]
    # The knob's values are set by name, which the program never does: taken off.
    for part in ("knob", "picker", "focuspage"):
        counts[part] -= counts["values"]
    print("instructions per frame (callgrind)")
    worst = ("", 0.0)
    for part in PARTS:
        ratio = counts[part] / copy
        target = TARGETS.get(part)
        note = "target <= %gx" % target if target else ""
        if part == "idle":
            share = counts["idle"] / counts["full"]
            note = "%.3f%% of a full repaint, target < %.0f%%" % (share * 100, IDLE_SHARE * 100)
        print("  %-13s %12.0f  %7.2fx copy  %s" % (part, counts[part], ratio, note))
        if target and ratio / target > worst[1]:
            worst = (part, ratio / target)
    print("worst against its target: %s at %.2f of it (<= 1.00 meets it)" % worst)


if __name__ == "__main__":
    main()
