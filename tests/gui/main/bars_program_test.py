"""The main page's touch strips in the real gui: the real broker and settings manager in a
temporary root, taps through gui-inject, and a peer that sees the simulated key written and set
back in shared memory and reads the lock it toggles; the page trace shows where the tap led.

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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
