"""The main page's multi-segment cell in the real gui, in timer mode: the real broker and settings
manager in a temporary root, taps through gui-inject, and a peer that plays the hardware
controller's timer (tests/peers/timerpeer.py): a tap writes TimerStart in shared memory, the
peer starts counting, a later tap stops it, and the screen shows the time the count reached as
gui-render draws it.

usage: cell_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT FB2PNG GUI_RENDER
"""

import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "peers"))
import guirun  # noqa: E402
import guikeys  # noqa: E402
import timerpeer  # noqa: E402
from pngfile import read_png  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, FB2PNG, GUI_RENDER = sys.argv[7:10]

# The trace word and bit of page entries (engine/include/widget-engine/Trace.h: PageEnter).
TRACE_PAGE_ENTER_OFFSET, TRACE_PAGE_ENTER_BIT = 12, 0x1
# The cell on the screen: the centre column's place in the main area, the cell's in the column.
CELL_X, CELL_Y, CELL_W, CELL_H = 44, 34 + 220, 128, 43
TOLERANCE = 8

FIELDS = {
    "TimerStart": ("MemDynamic", "B"), "TimerStop": ("MemDynamic", "B"), "TimerReset": ("MemDynamic", "B"),
    "TimerCurrentValue": ("MemDynamic", "i"), "TimerActive": ("MemDynamic", "B"),
    "TimerAlertActive": ("MemDynamic", "B"), "PlaySound": ("MemHwControl", "B"),
    "TimerFunction": ("MemPersistent", "I"), "TimerMinSet": ("MemPersistent", "i"),
    "TimerSecSet": ("MemPersistent", "i"),
}


class TimerCell(unittest.TestCase):
    def setUp(self):
        self.system = guirun.GuiSystem(*PROGRAMS)
        self.addCleanup(self.system.close)
        system = self.system
        system.start_system()
        system.store("MemGuiLocal", system.layout.offset("MemGuiLocal", "TRACE_INFO_VARIABLE") + TRACE_PAGE_ENTER_OFFSET,
                     "I", TRACE_PAGE_ENTER_BIT)
        system.set("MemPersistent.MultiSegmentAssignment", "Timer")
        system.set("MemPersistent.TimerFunction", "Stopwatch")
        system.start_gui()
        system.wait_for_gui("PAGE(enter) 'Home_QXW'")
        self.peer = system.peer(self)
        self.timer = timerpeer.TimerController(self.peer, self.load, self.store, system.layout.event)

    def load(self, name):
        block, fmt = FIELDS[name]
        return self.system.load(block, self.system.layout.offset(block, name), fmt)

    def store(self, name, value):
        block, fmt = FIELDS[name]
        self.system.store(block, self.system.layout.offset(block, name), fmt, value)

    def wait(self, condition, what):
        def served():
            self.timer.serve()
            return condition()
        self.system._wait(served, what, self.system.gui, limit=60)

    def tap_cell(self):
        done = guikeys.inject(GUI_INJECT, dict(self.system.env), self.system.gui_log, "tap", CELL_X + CELL_W // 2,
                                     CELL_Y + CELL_H // 2)
        self.assertEqual(done.returncode, 0, done.stderr)

    def cell_pixels(self, png):
        _, _, rows = read_png(png)
        return [row[CELL_X * 3:(CELL_X + CELL_W) * 3] for row in rows[CELL_Y:CELL_Y + CELL_H]]

    def test_a_tap_starts_the_count_a_later_tap_stops_it_and_the_cell_shows_the_time(self):
        self.tap_cell()
        self.wait(lambda: "TimerStart" in self.timer.done, "the start request in shared memory")
        self.assertEqual(self.load("TimerStart"), 0, "cleared by the controller")
        started = time.monotonic()
        self.wait(lambda: self.load("TimerCurrentValue") >= 2 and time.monotonic() - started > 1.5,
                  "two seconds counted")

        # Past the double-tap window, a tap stops the count where it is.
        self.tap_cell()
        self.wait(lambda: "TimerStop" in self.timer.done, "the stop request")
        self.assertNotIn("TimerReset", self.timer.done)
        value = self.load("TimerCurrentValue")
        self.assertGreaterEqual(value, 2)

        expected = os.path.join(self.system.root, "expected.png")
        done = subprocess.run([GUI_RENDER, "--page", "Home_QXW", "--out", expected, "--night",
                               "MultiSegmentAssignment=6", "TimerFunction=1", "TimerCurrentValue=%d" % value],
                              capture_output=True, text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
        self.assertEqual(done.returncode, 0, done.stderr)
        want = self.cell_pixels(expected)
        shot = os.path.join(self.system.root, "screen.png")

        def cell_matches():
            done = subprocess.run([FB2PNG, shot], env=dict(self.system.env), capture_output=True, timeout=30)
            if done.returncode != 0:
                return False
            got = self.cell_pixels(shot)
            return all(abs(p - q) <= TOLERANCE for a, b in zip(got, want) for p, q in zip(a, b))

        self.wait(cell_matches, "the cell showing %02d:%02d" % (value // 60, value % 60))
        log = self.system.gui_log()
        self.assertIsNone(re.search(r"  Error {3,}", log), log)
        self.assertIsNone(self.system.gui.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
