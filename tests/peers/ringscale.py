#!/usr/bin/env python3
"""Reads an exported ring scale (SVG) against its ring template and prints what it holds as JSON.

Written from the description of the templates and the export alone. From the template: the
inner and outer arc (paths "left" and "right", "M x y A r r ... x y", the centre to the right
of the way from start to end) and the start points of "infinity" and "close", which give the
angles the scale runs between. From the export, for every mark line of the groups
SectionNLine: the fraction along the scale of its first point, how far that point is off the
inner arc, and the fraction of the band its second point lies across; the rulers (the paths
stroked black, by their x) and every text.

  ringscale.py EXPORT TEMPLATE
"""

import json
import math
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
MM = 3.7795274


def tokens(d):
    return re.findall(r"[A-Za-z]|[-+0-9.eE]+", d)


def arc(d):
    t = tokens(d)
    x0, y0, r = float(t[1]), float(t[2]), float(t[4])
    x1, y1 = float(t[9]), float(t[10])
    if t[3] == "a":
        x1, y1 = x0 + x1, y0 + y1
    m, l = (x1 - x0) / 2, (y1 - y0) / 2
    o = math.hypot(m, l)
    h = math.sqrt(r * r - o * o)
    return (x0 + m + l * h / o, y0 + l - m * h / o, r)


def start(d):
    t = tokens(d)
    return float(t[1]), float(t[2])


def by_id(tree, ident):
    for node in tree.iter(SVG + "path"):
        if node.get("id") == ident:
            return node.get("d")
    raise SystemExit("template has no path " + ident)


def main():
    export = ET.parse(sys.argv[1])
    template = ET.parse(sys.argv[2])
    left = arc(by_id(template, "left"))
    right = arc(by_id(template, "right"))
    ix, iy = start(by_id(template, "infinity"))
    cx, cy = start(by_id(template, "close"))
    infinity = math.atan2(iy - left[1], ix - left[0])
    close = math.atan2(cy - left[1], cx - left[0])

    marks = []
    for group in export.getroot().iter(SVG + "g"):
        match = re.fullmatch(r"Section(\d+)Line", group.get("id") or "")
        if not match:
            continue
        for path in group.iter(SVG + "path"):
            numbers = [float(n) for n in re.findall(r"[-+0-9.]+", path.get("d"))]
            px, py, qx, qy = numbers
            theta = math.atan2(py - left[1], px - left[0])
            along = (theta - infinity) / (close - infinity)
            inner_off = abs(math.hypot(px - left[0], py - left[1]) - left[2])
            ox = right[0] + right[2] * math.cos(theta)
            oy = right[1] + right[2] * math.sin(theta)
            band = math.hypot(ox - px, oy - py)
            across = math.hypot(qx - px, qy - py) / band
            # The second point on the line from the inner to the outer arc at the same angle.
            side = abs((ox - px) * (qy - py) - (oy - py) * (qx - px)) / band
            width = re.search(r"stroke-width:([0-9.]+)mm", path.get("style")).group(1)
            marks.append({"group": int(match.group(1)), "along": along, "innerOff": inner_off,
                          "across": across, "sideOff": side, "width": float(width)})

    rulers = {"cm": [], "in": []}
    for path in export.getroot().iter(SVG + "path"):
        if path.get("stroke") != "black":
            continue
        m = re.fullmatch(r"m([-0-9.]+),([-0-9.]+) h([-0-9.]+)", path.get("d"))
        x, y, length = (float(v) / MM for v in m.groups())
        key = "cm" if abs(x - 150) < 0.01 else "in" if abs(x - 170) < 0.01 else None
        if key:
            rulers[key].append({"y": y, "length": length,
                                "width": float(path.get("stroke-width").rstrip("m"))})

    texts = []
    for text in export.getroot().iter(SVG + "text"):
        spans = list(text.iter(SVG + "tspan"))
        content = "".join(text.itertext())
        entry = {"text": content, "rotate": text.get("transform"), "anchor": text.get("text-anchor")}
        if spans:
            entry["size"] = spans[0].get("font-size")
            entry["dy"] = spans[0].get("dy")
        texts.append(entry)
    json.dump({"marks": marks, "rulers": rulers, "texts": texts,
               "removed": not any(g.get("id") == "remove" for g in export.getroot().iter(SVG + "g"))},
              sys.stdout)


if __name__ == "__main__":
    main()
