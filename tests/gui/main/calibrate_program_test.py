"""The calibration list page in the real gui: the real broker and settings manager in a temporary
root, the page opened by a user button set to it, a tap on "FIZ Motors" through gui-inject, and a
peer that reads the start requests the page writes in shared memory and sees each one's event
once; the page trace shows the main page again.

usage: calibrate_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]

USER_BUTTON_1 = 0x106
PAGE_CAL = 9   # the user-button function that opens the calibration page
AXES = ("Iris", "Focus", "Zoom", "AUX")


class CalibratePage(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT

    def setUp(self):
        self.start_on_main_page()

    def test_a_tap_on_fiz_motors_writes_the_four_start_requests_once_and_returns_to_the_main_page(self):
        self.set_field("MemPersistent", "i", PAGE_CAL, "UserButton1")
        self.posted_until_answer()
        self.inject("key", USER_BUTTON_1, "click")
        self.system.wait_for_gui("PAGE(enter) 'Home_Calibrate'")
        # No axis can be skipped: "FIZ Motors" is the first row, 34 .. 95.
        self.inject("tap", 100, 64)
        self.system.wait_for_gui("PAGE(enter) 'Home_QXW'", count=2)
        for axis in AXES:
            self.wait_until(lambda: self.field("MemMotors", "B", axis + "StartCalibSet") == 1, axis + " start")
        posted = self.posted_until_answer()
        for axis in AXES:
            self.assertEqual(posted.count(self.layout.event(axis + "StartCalibSet")), 1, (axis, posted))
        log = self.system.gui_log()
        self.assertIsNone(re.search(r"  Error {3,}", log), log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
