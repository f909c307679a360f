"""The main page's key bars in the real gui: the real broker and settings manager in a temporary
root, taps and keys through gui-inject, and a peer that sees the simulated key written and set
back in shared memory, reads the lock a tap toggles and the calibrations the "Cal skip" key skips;
the page trace shows where a tap led.

usage: bars_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]

LEVEL2 = 1
KEY_LOWER_LEFT = 0x103
SKIP, NO_SKIP = 0, 2   # SkipCalibration: Skip, None


class TouchStrips(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT

    def setUp(self):
        self.start_on_main_page()
        self.posted_until_answer()

    def simulated(self):
        return self.field("MemDebug", "i", "SimulateButtonPress")

    def tap_until_reset(self, x, y):
        """A tap; returns once the gui has written the simulated key and set it back (two events
        of the variable, 0 in shared memory after the second)."""
        event = self.layout.event("SimulateButtonPress")
        self.inject("tap", x, y)
        self.peer.take_until(event)
        self.peer.take_until(event)
        self.wait_until(lambda: self.simulated() == 0, "SimulateButtonPress back to 0")

    def test_a_tap_on_the_upper_left_of_level_1_presses_the_key_under_it(self):
        self.assertEqual(self.field("MemPersistent", "I", "FuncQXW"), 0)
        self.tap_until_reset(40, 20)
        self.system.wait_for_gui("PAGE(enter) 'Home_Calibrate'")
        log = self.system.gui_log()
        self.assertIsNone(re.search(r"  Error {3,}", log), log)

    def test_each_tap_on_the_lower_left_of_level_2_toggles_the_lock_of_the_axis_in_that_column(self):
        # The default assignments put iris (the slider) in the left column.
        self.set_field("MemPersistent", "I", LEVEL2, "FuncQXW")
        self.posted_until_answer()
        self.assertEqual(self.field("MemGuiLocal", "i", "IrisPositionX"), 0)
        self.assertEqual(self.field("MemPersistent", "B", "SliderLock"), 0)
        self.tap_until_reset(20, 380)
        self.wait_until(lambda: self.field("MemPersistent", "B", "SliderLock") == 1, "the first tap locks")
        self.tap_until_reset(20, 380)
        self.wait_until(lambda: self.field("MemPersistent", "B", "SliderLock") == 0, "the second tap unlocks")

    def test_the_lower_left_key_on_the_cal_skip_bar_skips_the_skippable_requested_calibrations_in_order(self):
        motors = (("Focus", 1, 1), ("Iris", 1, 1), ("Zoom", 0, 1), ("AUX", 1, 0))
        for axis, skippable, requested in motors:
            self.system.store("MemMotors", self.layout.offset("MemMotors", axis + "SkipCalibSet"), "I", NO_SKIP)
            for member, value in (("CalSkippable", skippable), ("CalRequest", requested), ("CalFinished", 1)):
                at = self.layout.offset("MemMotors", axis + "Motor", "Motor", member)
                self.system.store("MemMotors", at, "B", value)
            self.peer.send(self.layout.event(axis + "Motor"))
        self.set_field("MemGuiLocal", "B", 1, "AnyMotorCalSkippable")
        self.posted_until_answer()
        self.inject("key", KEY_LOWER_LEFT, "click")
        self.wait_until(lambda: self.field("MemMotors", "I", "IrisSkipCalibSet") == SKIP, "iris skipped")
        posted = self.posted_until_answer()
        skips = [self.layout.event(a + "SkipCalibSet") for a, _, _ in motors]
        self.assertEqual([e for e in posted if e in skips], skips[:2], "focus, then iris; no other")
        for axis, skippable, requested in motors:
            both = skippable and requested
            self.assertEqual(self.field("MemMotors", "I", axis + "SkipCalibSet"), SKIP if both else NO_SKIP, axis)
            finished = self.field("MemMotors", "B", axis + "Motor", "Motor", "CalFinished")
            self.assertEqual(finished, 0 if both else 1, axis)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
