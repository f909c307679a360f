#!/usr/bin/env python3
"""Where an SVG page's ink reaches beyond the page: the page is rendered with rsvg-convert on
white, widened to twice its width with the same scale, and the rightmost ink of each band of
rows is printed in millimetres from the page's left edge, as JSON {"BAND": mm or null}. What a
printer would cut off lies beyond the page's own width.

  pageink.py SVG TOP_MM-BOTTOM_MM ...
"""

import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "gui", "main"))
from pngfile import read_png  # noqa: E402

INK = 160   # a channel below this on white is ink


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    width = float(re.search(r'<svg[^>]*\swidth="([\d.]+)mm"', text).group(1))
    box = re.search(r'viewBox="([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)"', text)
    text = re.sub(r'(<svg[^>]*\swidth=")[\d.]+mm"', lambda m: f'{m.group(1)}{2 * width}mm"', text, count=1)
    text = text.replace(box.group(0), f'viewBox="{box.group(1)} {box.group(2)} {2 * float(box.group(3))} {box.group(4)}"', 1)
    with tempfile.TemporaryDirectory() as folder:
        wide = os.path.join(folder, "wide.svg")
        png = os.path.join(folder, "wide.png")
        with open(wide, "w", encoding="utf-8") as out:
            out.write(text)
        subprocess.run(["rsvg-convert", "-b", "white", "-o", png, wide], check=True)
        w, h, rows = read_png(png)
    per_mm = w / (2 * width)
    result = {}
    for band in sys.argv[2:]:
        top, bottom = (float(v) for v in band.split("-"))
        right = None
        for y in range(int(top * per_mm), min(int(bottom * per_mm), h)):
            row = rows[y]
            for x in range(w - 1, -1, -1):
                if min(row[3 * x:3 * x + 3]) < INK:
                    right = x if right is None else max(right, x)
                    break
        result[band] = None if right is None else round((right + 1) / per_mm, 2)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
