#!/usr/bin/env python3
"""The gui program's frames on the main lens-data page of a full unit (a lens of 256 marks in each
of its tables, every list full), printed for reading, never passed or failed: for each part (full
repaint, focus knob turning, nothing changed, knob under an open picker, swipe between pages,
opening of an editor, the knob turning on the lens programming wizard's focus scale page, the clip
list of 500 clips scrolling; the lists: rows of the file browser, the favourites and the clip list
appearing on the main page, the clip list entered, the camera going into playback as its clips
arrive, its 500 clips coming in one go on the main page that shows none of them, the dearest frame
of clips arriving one batch a frame, the playback speed and progress stepping on the main page, the
file browser opened (also on a folder of long names cut at both ends) and scrolling, the shown clip
names rewritten, the language and the style switched) the instructions per frame under callgrind and the CPU time per frame natively, each against the copy of one whole
frame in the same run, with the repainted area. Each is counted for lens tables as lenses have them:
a number on every k-th mark (k of 1 to 10), the values ascending and descending along the motor's
travel. The last line is the worst ratio against its target over all of them.

usage: gui_frame_bench.py GUI_FRAME_BENCH [FRAMES]
"""

import concurrent.futures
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
           "camstate": 8.0, "clipsatonce": 8.0, "cliparrival": 8.0, "clipspeed": 1.0, "clipprogress": 1.0, "browseropen": 8.0, "browserlong": 8.0, "browserscroll": 4.0,
           "cliprename": 8.0, "language": 12.0, "daynight": 12.0}
PARTS = ("copy", "full", "knob", "idle", "picker", "swipe", "editor", "focuspage", "cliplist", "browserrows",
         "favourites", "cliprows", "clipentry", "camstate", "clipsatonce", "cliparrival", "clipspeed", "clipprogress",
         "browseropen", "browserlong", "browserscroll", "cliprename",
         "language", "daynight")
IDLE_SHARE = 0.01
DEAREST = ("cliparrival",)


# The lens tables measured: a number on every k-th mark, values rising and falling along the motor's
# travel (gui-frame-bench's third and fourth arguments); the first is the one timed natively too.
SHAPES = [(k, order) for order in ("ascending", "descending") for k in range(1, 11)]


def ratios(frames, shape):
    """{part: instructions per frame against the copy of a frame} for one lens table shape."""
    every, order = shape
    # A part of one dump a frame counts its dearest frame.
    counts = {part: total / (1 if part in DEAREST else frames.get(part, FRAMES))
              for part, total in instructions([BENCH, str(FRAMES), "1", str(every), order]).items()}
    if not counts:
        return {}
    # The knob's values are set by name, which the program never does: taken off.
    for part in ("knob", "picker", "focuspage"):
        counts[part] -= counts["values"]
    result = {part: counts[part] / counts["copy"] for part in PARTS}
    result["idle"] = counts["idle"] / counts["full"]
    return result


def main():
    native = subprocess.run([BENCH, str(FRAMES)], check=True, capture_output=True, text=True)
    print("CPU time per frame (median of 5 runs), repainted pixels per frame, numbers on every mark")
    frames = {}
    for line in native.stdout.splitlines():
        print("  " + line)
        words = line.split()
        frames[words[0]] = int(words[-2])
    # callgrind counts instructions, whatever runs beside it: the shapes run side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        table = dict(zip(SHAPES, pool.map(lambda shape: ratios(frames, shape), SHAPES)))
    if not any(table.values()):
        return
    print("instructions per frame against the copy of one frame (callgrind; idle: share of a full repaint),")
    print("for lens tables with a number on every k-th mark, values ascending (a) and descending (d)")
    print("  %-13s %-10s" % ("part", "target") + "".join("%6s" % ("%s%d" % (order[0], every)) for every, order in SHAPES))
    worst = ("", None, 0.0)
    for part in PARTS:
        target = IDLE_SHARE if part == "idle" else TARGETS.get(part)
        note = "< %.0f%%" % (target * 100) if part == "idle" else "<= %gx" % target if target else ""
        cells = ""
        for shape in SHAPES:
            ratio = table[shape][part]
            cells += "%6.3f" % ratio if part == "idle" else "%6.2f" % ratio
            if target and ratio / target > worst[2]:
                worst = (part, shape, ratio / target)
        print("  %-13s %-10s%s" % (part, note, cells))
    part, (every, order), share = worst
    print("worst against its target: %s (every %d, %s) at %.2f of it (<= 1.00 meets it)" % (part, every, order, share))


if __name__ == "__main__":
    main()
