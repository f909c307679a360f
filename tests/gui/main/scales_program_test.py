"""The scale columns of the main lens-data page in the real gui: a two-finger pinch through
gui-inject changes the focus magnification that shared memory holds (read by introspect), and a
focus target written by introspect moves the focus scale on the screen read by fb2png, as
gui-render draws the same values.

usage: scales_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT FB2PNG GUI_RENDER
"""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import guirun  # noqa: E402
from pngfile import read_png  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, FB2PNG, GUI_RENDER = sys.argv[7:10]
TOLERANCE = 8
# The focus column on the screen while the layout leaves it in its place: x 172, the centre area
# from y 34, 332 high.
COLUMN = (172, 34, 240, 366)


class ScaleColumns(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT

    def setUp(self):
        self.start_on_main_page()
        # Each step handled before the next: the page has its column where the knob puts it and
        # its pinch limits before the value comes, and the value before a finger lands.
        for name, value in (("MemPersistent.KnobAssignment", "Focus"), ("MemGuiLocal.FocusScaleMagnificationMin", "4"),
                            ("MemGuiLocal.FocusScaleMagnificationMax", "8")):
            self.system.set(name, value)
        self.posted_until_answer()
        self.system.set("MemGuiLocal.FocusScaleMagnificationValue", "5")
        self.posted_until_answer()

    def magnification(self):
        return float(self.system.get("MemGuiLocal.FocusScaleMagnificationValue"))

    def column(self, path):
        _, _, rows = read_png(path)
        x0, y0, x1, y1 = COLUMN
        return [row[3 * x0:3 * x1] for row in rows[y0:y1]]

    def test_a_pinch_on_the_focus_column_changes_the_magnification(self):
        self.wait_until(lambda: self.magnification() == 5.0, "the magnification 5")
        # 60 pixels apart, then 72: 5 x 1.2.
        self.inject("pinch", 200, 150, 200, 210, 200, 144, 200, 216, 6)
        self.wait_until(lambda: abs(self.magnification() - 6.0) < 0.01, "the magnification 6")
        # Spread far: stops at the maximum; the next pinch goes on from there.
        self.inject("pinch", 200, 150, 200, 200, 200, 100, 200, 300)
        self.wait_until(lambda: self.magnification() == 8.0, "the magnification at its maximum")
        self.inject("pinch", 200, 100, 200, 300, 200, 150, 200, 250)
        self.wait_until(lambda: abs(self.magnification() - 4.0) < 0.01, "half the distance: 4")
        self.assertIsNone(self.system.gui.poll())

    def test_a_focus_target_moves_the_scale_on_the_screen(self):
        system = self.system
        values = [("MemGuiLocal.FocusPositionX", "160", "FocusPositionX=160"),
                  ("MemPersistent.LensMarkerFocusValue0", "0.5", "LensMarkerFocusValue0=0.5"),
                  ("MemPersistent.LensMarkerFocusValue1", "0.52", "LensMarkerFocusValue1=0.52"),
                  ("MemGuiLocal.FocusScaleMagnificationValue", "8", "FocusScaleMagnificationValue=8")]
        for name, value, _ in values:
            system.set(name, value)
        shot = os.path.join(system.root, "screen.png")
        expected = os.path.join(system.root, "expected.png")
        previous = None
        for target in ("0.5", "0.51"):
            system.set("MemDynamic.FocusTargetValue", target)
            # Every marker but the two off, as the settings hold them; the rest as the page starts.
            render = [GUI_RENDER, "--page", "Home_QXW", "--out", expected, "--night", "KnobAssignment=1",
                      "FocusTargetValue=" + target] + [v for _, _, v in values]
            render += ["LensMarkerFocusValue%d=-1" % n for n in range(2, 8)] + ["FocusBugMarkerValue%d=-1" % n for n in range(8)]
            render += ["RingSectionLabel%dPosition=-1" % k for k in range(4)]
            # The settings' marker colours and hand controls (gui-render starts every variable at 0).
            render += ["LensMarkerColorInternal=1", "LensMarkerColorExternal=1", "SliderAssignment=2",
                       "ForcePadAssignment=3"]
            done = subprocess.run(render, capture_output=True, text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
            self.assertEqual(done.returncode, 0, done.stderr)
            want = self.column(expected)

            def column_matches():
                done = subprocess.run([FB2PNG, shot], env=dict(system.env), capture_output=True, timeout=30)
                if done.returncode != 0:
                    return False
                got = self.column(shot)
                return all(abs(p - q) <= TOLERANCE for a, b in zip(got, want) for p, q in zip(a, b))

            self.wait_until(column_matches, "the focus column as gui-render draws it at target " + target)
            if previous is not None:
                self.assertNotEqual(want, previous, "the target moved the scale")
            previous = want
        self.assertIsNone(system.gui.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
