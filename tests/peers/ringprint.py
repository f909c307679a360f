#!/usr/bin/env python3
"""An exported ring scale (SVG) as a reader sees it on paper: every value label is rendered
alone, and the mark lines alone, around the label's place with rsvg-convert; a label meets a line
where both leave ink on the same spot, and the cut takes part of it where its ink lies outside the
band of its ring template (between the inner and the outer arc, "left" and "right", and the lines
from infinity's and the close end's start points, "infinity" and "close"). Prints as JSON the
labels that meet a line ("met") and those the cut reaches ("cut"), each with its texts, its place
and how many spots: both empty for a print that reads clean.

A label is what the export draws at one point of a SectionNText group: one text, or a number and
its fraction or inches beside it (text elements under a translate at the same point).

  ringprint.py EXPORT TEMPLATE [PIXELS_PER_UNIT]
"""

import json
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "gui", "main"))
from pngfile import read_png  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ringscale import arc, by_id, start  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
ET.register_namespace("", SVG[1:-1])
# Around a label's point, in user units: room for a few digits of the value font either way.
HALF_WIDTH, HALF_HEIGHT = 60, 30
INK = 160   # a channel below this on white is ink


def groups(root, kind):
    return [g for g in root.iter(SVG + "g") if re.fullmatch(r"Section\d+" + kind, g.get("id") or "")]


def labels(root):
    """The labels: their point and the translate groups drawn there."""
    found = {}
    for group in groups(root, "Text"):
        for child in group:
            at = re.fullmatch(r"translate\(([-0-9.]+),([-0-9.]+)\)", child.get("transform") or "")
            if at:
                point = (round(float(at.group(1)), 3), round(float(at.group(2)), 3))
                found.setdefault(point, []).append(child)
    return found


def render(tree, box, scale, folder, name):
    """The rows of the tree drawn over box (user units) at scale pixels per unit, on white."""
    _, _, w, h = box
    root = tree.getroot()
    root.set("viewBox", "%f %f %f %f" % box)
    root.set("width", str(int(w * scale)))
    root.set("height", str(int(h * scale)))
    svg = os.path.join(folder, name + ".svg")
    png = os.path.join(folder, name + ".png")
    tree.write(svg)
    subprocess.run(["rsvg-convert", "-b", "white", "-o", png, svg], check=True)
    return read_png(png)[2]


def inked(rows):
    return {(x, y) for y, row in enumerate(rows) for x in range(len(row) // 3)
            if min(row[3 * x:3 * x + 3]) < INK}


def band(template):
    """Whether a point (user units) lies on the band the cut leaves."""
    left, right = arc(by_id(template, "left")), arc(by_id(template, "right"))
    ends = [start(by_id(template, name)) for name in ("infinity", "close")]
    angles = sorted(math.atan2(y - left[1], x - left[0]) for x, y in ends)

    def inside(x, y):
        return (math.hypot(x - left[0], y - left[1]) >= left[2] and math.hypot(x - right[0], y - right[1]) <= right[2]
                and angles[0] <= math.atan2(y - left[1], x - left[0]) <= angles[1])
    return inside


def only(path, wanted):
    """The export holding only what wanted picks of it (and the groups around that)."""
    tree = ET.parse(path)
    root = tree.getroot()
    keep = set(wanted(root))

    def prune(node):
        for child in list(node):
            if child in keep:
                continue
            if any(k in keep for k in child.iter()):
                prune(child)
            else:
                node.remove(child)
    prune(root)
    return tree


def main():
    path = sys.argv[1]
    inside = band(ET.parse(sys.argv[2]))
    scale = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    found = labels(ET.parse(path).getroot())
    report = {"met": [], "cut": []}
    with tempfile.TemporaryDirectory() as folder:
        for point in sorted(found):
            box = (point[0] - HALF_WIDTH, point[1] - HALF_HEIGHT, 2 * HALF_WIDTH, 2 * HALF_HEIGHT)
            lines = only(path, lambda r: groups(r, "Line"))
            label = only(path, lambda r, p=point: labels(r)[p])
            ink = inked(render(label, box, scale, folder, "label"))
            texts = ["".join(t.itertext()) for g in found[point] for t in g.iter(SVG + "text")]
            shared = ink & inked(render(lines, box, scale, folder, "lines"))
            if shared:
                report["met"].append({"texts": texts, "at": list(point), "spots": len(shared)})
            outside = [p for p in ink if not inside(box[0] + (p[0] + 0.5) / scale, box[1] + (p[1] + 0.5) / scale)]
            if outside:
                report["cut"].append({"texts": texts, "at": list(point), "spots": len(outside)})
    json.dump(report, sys.stdout)


if __name__ == "__main__":
    main()
