#!/usr/bin/env python3
"""Renders pages with gui-render and compares them with the PNGs under golden/, allowing a small
difference per colour channel. HU_UPDATE_GOLDEN=1 writes the references instead (look at every
changed file before committing it); HU_RENDER_OUT=<folder> keeps every render there.

    golden_renders_test.py <gui-render>
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

RENDER = sys.argv[1]
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
TOLERANCE = 8

DEBUG_ROWS = ["DebugIntList[0][0]=Temperature", "DebugIntList[1][0]=-42", "DebugIntList[0][1]=Frames",
              "DebugIntList[1][1]=1234", "DebugIntList[0][2]=abcdefghijklmnopqrstuvwxyz", "DebugIntList[1][2]=7"]

# (golden name, gui-render arguments)
CASES = [
    ("overlay-message-error", ["--page", "global_OverlayMessage", "--message", "9"]),
    ("overlay-message-warning", ["--page", "global_OverlayMessage", "--message", "6", "--night"]),
    ("overlay-message-info", ["--page", "global_OverlayMessage", "--message", "10"]),
    ("debug", ["--page", "Debug", "CamState=1", "HostUpdateFileListSize=2"] + DEBUG_ROWS),
    ("debug-night", ["--page", "Debug", "--night", "CamState=5"] + DEBUG_ROWS),
    ("debug-rotated", ["--page", "Debug", "--rotate", "180", "CamState=6"] + DEBUG_ROWS),
    # The overlay editors as the shell opens them, over the home page, with the camera-state lines.
    ("overlay-picker-language", ["--page", "Home_QXW", "--overlays", "--night", "CamState=1", "EditVariable_Local=53",
                                 "EditEnumIsVisible_Local=1", "--event", "Event_EditEnumShow_Internal"]),
    ("overlay-picker-unit-day", ["--page", "Home_QXW", "--overlays", "CamState=0", "EditVariable_Local=28",
                                 "EditEnumIsVisible_Local=1", "--event", "Event_EditEnumShow_Internal"]),
    ("overlay-wheel-channel", ["--page", "Home_QXW", "--overlays", "--night", "CamState=6", "RadioChannelMax=15",
                               "RadioChannel=3", "EditVariable_Local=1", "EditIntegerListIsVisible_Local=1",
                               "--event", "Event_EditIntegerListShow_Internal"]),
    ("overlay-wheel-channel-day", ["--page", "Home_QXW", "--overlays", "CamState=4", "RadioChannelMax=15",
                                   "RadioChannel=3", "EditVariable_Local=1", "EditIntegerListIsVisible_Local=1",
                                   "--event", "Event_EditIntegerListShow_Internal"]),
    # The symbol pop-up as the shell shows it (SymbolPopup_Local holds the entry's position).
    ("overlay-symbol-locked", ["--page", "Home_QXW", "--overlays", "--night", "SymbolPopup_Local=1", "ButtonsLocked=1",
                               "PopupSymbolIsVisible_Local=1", "--event", "Event_PopupSymbolShow_Internal"]),
    ("overlay-symbol-unlocked", ["--page", "Home_QXW", "--overlays", "--night", "SymbolPopup_Local=1", "ButtonsLocked=0",
                                 "PopupSymbolIsVisible_Local=1", "--event", "Event_PopupSymbolShow_Internal"]),
    ("overlay-symbol-wide", ["--page", "Home_QXW", "--overlays", "--night", "SymbolPopup_Local=16",
                             "PopupSymbolIsVisible_Local=1", "--event", "Event_PopupSymbolShow_Internal"]),
    ("overlay-symbol-logexport", ["--page", "Home_QXW", "--overlays", "--night", "SymbolPopup_Local=4", "ExportLogFiles=1",
                                  "ExportLogFilesProgress=42", "PopupSymbolIsVisible_Local=1",
                                  "--event", "Event_PopupSymbolShow_Internal"]),
    ("overlay-error-warning", ["--page", "Home_QXW", "--overlays", "--night", "FileNotFound=1",
                               "EditErrorIsVisible_Local=1", "--event", "Event_EditErrorShow_Internal"]),
    ("overlay-error-new-motor", ["--page", "Home_QXW", "--overlays", "--night", "NewMotorConnected=1",
                                 "FocusMotorState=4", "EditErrorIsVisible_Local=1", "--event", "Event_EditErrorShow_Internal"]),
    ("overlay-error-update", ["--page", "Home_QXW", "--overlays", "--night", "VLinkUpdateStart=1", "VLinkUpdateState=13",
                              "VLinkUpdateProgress=42", "VLinkUpdateFileName=client.xjq", "EditErrorIsVisible_Local=1",
                              "--event", "Event_EditErrorShow_Internal"]),
    ("overlay-power-off", ["--page", "Home_QXW", "--overlays", "--night", "PowerHoldIsVisible_Local=1",
                           "PowerHoldTimer_Local=2"]),
    ("overlay-nudge", ["--page", "Home_QXW", "--overlays", "--night", "PowerHoldIsVisible_Local=1",
                       "PowerHoldTimer_Local=1", "PopupNudgeIsVisible_Local=1"]),
]


def read_png(path):
    """Width, height and rows of RGB triples of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", chunk[:10])
            assert depth == 8 and colour in (2, 6), "8-bit RGB or RGBA only"
        elif kind == b"IDAT":
            idat += chunk
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp + 1
    rows, prev = [], bytearray(width * bpp)
    for y in range(height):
        kind = raw[y * stride]
        line = bytearray(raw[y * stride + 1:(y + 1) * stride])
        for i in range(len(line)):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line[j] for j in range(len(line)) if bpp == 3 or j % 4 != 3))
        prev = line
    return width, height, rows


class GoldenRenders(unittest.TestCase):
    def test_pages_look_as_their_references(self):
        update = os.environ.get("HU_UPDATE_GOLDEN") == "1"
        keep = os.environ.get("HU_RENDER_OUT")
        with tempfile.TemporaryDirectory() as tmp:
            for name, args in CASES:
                with self.subTest(name=name):
                    out = os.path.join(tmp, name + ".png")
                    result = subprocess.run([RENDER, "--out", out] + args, capture_output=True, text=True)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    if keep:
                        shutil.copy(out, os.path.join(keep, name + ".png"))
                    golden = os.path.join(GOLDEN, name + ".png")
                    if update:
                        shutil.copy(out, golden)
                        continue
                    w, h, got = read_png(out)
                    gw, gh, want = read_png(golden)
                    self.assertEqual((w, h), (gw, gh))
                    worst, where = 0, None
                    for y in range(h):
                        for i, (p, q) in enumerate(zip(got[y], want[y])):
                            if abs(p - q) > worst:
                                worst, where = abs(p - q), (i // 3, y)
                    self.assertLessEqual(worst, TOLERANCE, f"{name}: a channel differs by {worst} at {where}")

    def test_unknown_pages_and_values_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "x.png")
            for args, words in [(["--page", "Menu_Nowhere"], "no page Menu_Nowhere"),
                                (["--page", "Debug", "NoSuchVariable=1"], "no GUI variable NoSuchVariable"),
                                (["--page", "Debug", "CamState=Sideways"], "no entry"),
                                (["--page", "Debug", "--event", "Event_Nowhere"], "no GUI event Event_Nowhere")]:
                result = subprocess.run([RENDER, "--out", out] + args, capture_output=True, text=True)
                self.assertEqual(result.returncode, 1, args)
                self.assertIn(words, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
