"""The main lens-data page in the real gui: the real broker and settings manager in a temporary
root, the page reached from the start page (the engine's page trace in the gui's log), values
written with introspect, the Function key pressed through gui-inject, the level read back from
shared memory, and the screen read by fb2png compared with gui-render's image of the same values.

usage: home_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT FB2PNG GUI_RENDER
"""

import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import guirun  # noqa: E402  (puts tests/support on the path)
import guikeys  # noqa: E402
from pngfile import read_png  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, FB2PNG, GUI_RENDER = sys.argv[7:10]

KEY_FUNCTION = 0x161
# The trace word and bit of page entries (engine/include/widget-engine/Trace.h: PageEnter).
TRACE_PAGE_ENTER_OFFSET, TRACE_PAGE_ENTER_BIT = 12, 0x1
TOLERANCE = 8



class HomePage(unittest.TestCase):
    def setUp(self):
        self.system = guirun.GuiSystem(*PROGRAMS)
        self.addCleanup(self.system.close)
        self.system.start_system()
        layout = self.system.layout
        self.system.store("MemGuiLocal", layout.offset("MemGuiLocal", "TRACE_INFO_VARIABLE") + TRACE_PAGE_ENTER_OFFSET,
                          "I", TRACE_PAGE_ENTER_BIT)
        self.system.start_gui()
        self.system.wait_for_gui("PAGE(enter) 'Home_QXW'")

    def level(self):
        return self.system.load("MemPersistent", self.system.layout.offset("MemPersistent", "FuncQXW"), "I")

    def test_the_function_key_steps_the_level_and_the_screen_shows_the_distance_as_gui_render_draws_it(self):
        system = self.system
        self.assertEqual(self.level(), 0)
        system.set("MemGuiLocal.DisplayMain", "Focus")
        system.set("MemCamera.CamFocusDistanceMeter", "4.75")
        system.set("MemPersistent.PreMarkedRingAutoDet", "true")
        done = guikeys.inject(GUI_INJECT, dict(system.env), system.gui_log, "key", KEY_FUNCTION)
        self.assertEqual(done.returncode, 0, done.stderr)
        system._wait(lambda: self.level() == 1, "FuncQXW = Level2")

        # The frame after the change: the screen as gui-render draws the same values, with the
        # layout the gui derived from the assignments and the camera state the program holds;
        # entering the page there starts from level 1, so the Function key steps it on.
        held = ["%s=%d" % (name, system.load("MemGuiLocal", system.layout.offset("MemGuiLocal", name), "i"))
                for name in ("DisplayMainCutOut", "DisplayAboveMain", "DisplayBelowMain", "DisplayBottomLeft",
                             "DisplayBottomRight", "FocusPositionX", "IrisPositionX", "ZoomPositionX",
                             "SingleAxisAssignment")]
        held.append("CamState=%d" % system.load("MemCamera", system.layout.offset("MemCamera", "CamState"), "I"))
        expected = os.path.join(system.root, "expected.png")
        done = subprocess.run([GUI_RENDER, "--page", "Home_QXW", "--out", expected, "--night", "DisplayMain=1",
                               "CamFocusDistanceMeter=4.75", "PreMarkedRingAutoDet=1", "FuncQXW=0",
                               # The default of the setting the multi-segment cell shows.
                               "MultiSegmentInfo=1", "--event", "Event_ButtonSoftFunctionReleased"] + held
                              # No lens marker or focus bug and the hand controls on focus, iris and zoom, as the
                              # settings start (gui-render starts every variable at 0).
                              + ["LensMarker%sValue%d=-1" % (a, n) for a in ("Focus", "Iris", "Zoom") for n in range(8)]
                              + ["FocusBugMarkerValue%d=-1" % n for n in range(8)]
                              + ["KnobAssignment=1", "SliderAssignment=2", "ForcePadAssignment=3"],
                              capture_output=True, text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
        self.assertEqual(done.returncode, 0, done.stderr)
        _, _, want = read_png(expected)
        shot = os.path.join(system.root, "screen.png")

        def screen_matches():
            done = subprocess.run([FB2PNG, shot], env=dict(system.env), capture_output=True, timeout=30)
            if done.returncode != 0:
                return False
            _, _, got = read_png(shot)
            return all(abs(p - q) <= TOLERANCE for a, b in zip(got, want) for p, q in zip(a, b))

        system._wait(screen_matches, "the screen as gui-render draws it")
        self.assertIsNone(system.gui.poll())
        log = system.gui_log()
        self.assertIsNone(re.search(r"  Error {3,}", log), log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
