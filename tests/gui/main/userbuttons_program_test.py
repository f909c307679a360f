"""The gui program's global behaviours as the rest of the system sees them: the real broker,
settings manager and gui in a temporary root, the unit's keys pressed through the input FIFOs
(tools/gui-inject), and a peer that records every event the gui posts and reads the shared
fields it writes.

usage: gui_behaviours_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]

# The three user buttons of the key bank (BTN_6, BTN_7, BTN_8).
USER_BUTTON_KEYS = {1: 0x106, 2: 0x107, 3: 0x108}
# Values of the enumerations that the tests write as numbers.
ZOOM_ZAP, PEAKING, PAGE_CAM_FPS = 25, 37, 19
NEW_CONNECTED = 4


class GuiBehaviours(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT

    def setUp(self):
        super().setUp()
        # The home page gives the user buttons their functions when it is entered; it is not
        # built yet, so the peer does it as that page would.
        self.set_field("MemGuiLocal", "B", 1, "UserButtonsActive")

    def key(self, button, action):
        self.inject("key", USER_BUTTON_KEYS[button], action)

    def test_user_buttons_run_the_function_their_setting_names(self):
        layout = self.layout
        self.set_field("MemPersistent", "i", 40, "ForcePadSpeed")
        self.set_field("MemPersistent", "i", ZOOM_ZAP, "UserButton1")
        self.set_field("MemPersistent", "i", PEAKING, "UserButton2")
        self.posted_until_answer()

        # Zoom zap: full force-pad speed while held, the old speed back on release.
        self.key(1, "press")
        self.wait_until(lambda: self.field("MemPersistent", "i", "ForcePadSpeed") == 100, "zoom zap pressed")
        self.assertEqual(self.field("MemGuiLocal", "i", "ForcePadSpeedTemp"), 40)
        self.key(1, "release")
        self.wait_until(lambda: self.field("MemPersistent", "i", "ForcePadSpeed") == 40, "zoom zap released")
        posted = self.posted_until_answer()
        self.assertEqual(posted.count(layout.event("ForcePadSpeed")), 2, posted)
        self.assertIn(layout.event("ForcePadSpeedTemp"), posted)

        # Peaking pressed twice before the camera side resets the toggle is written once.
        self.key(2, "click")
        self.key(2, "click")
        self.wait_until(lambda: self.field("MemCamera", "B", "CamSDIPeakingToggle") == 1, "peaking requested")
        posted = self.posted_until_answer()
        self.assertEqual(posted.count(layout.event("CamSDIPeakingToggle")), 1, posted)
        # The camera side resets it; the next press asks again.
        self.set_field("MemCamera", "B", 0, "CamSDIPeakingToggle")
        self.posted_until_answer()
        self.key(2, "click")
        self.wait_until(lambda: self.field("MemCamera", "B", "CamSDIPeakingToggle") == 1, "peaking again")

    def test_a_function_whose_device_is_missing_does_nothing_and_logs_once(self):
        self.set_field("MemPersistent", "i", PAGE_CAM_FPS, "UserButton3")
        self.posted_until_answer()
        for _ in range(3):
            self.key(3, "click")
        self.system.wait_for_gui("User button function PageCamFPS is not available.")
        posted = self.posted_until_answer()
        self.assertNotIn(self.layout.event("UserButtonsActive"), posted)
        self.assertEqual(self.field("MemGuiLocal", "B", "UserButtonsActive"), 1)
        self.assertEqual(self.system.gui_log().count("User button function PageCamFPS is not available."), 1)
        self.assertIsNone(re.search(r"  Error {3,}", self.system.gui_log()), self.system.gui_log())

    def test_a_new_motor_opens_the_prompt_and_its_departure_closes_it(self):
        layout = self.layout
        self.set_field("MemMotors", "i", NEW_CONNECTED, "FocusMotor", "Motor", "State")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "NewMotorConnected") == 1, "the prompt pending")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditErrorIsVisible_Local") == 1, "the error pop-up")
        posted = self.posted_until_answer()
        self.assertIn(layout.event("NewMotorConnected"), posted)
        self.assertIn(layout.event("EditErrorIsVisible_Local"), posted)

        # The motor bus side takes the motor (another program's answer): the prompt ends.
        self.set_field("MemMotors", "i", 1, "FocusMotor", "Motor", "State")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "NewMotorConnected") == 0, "the prompt ended")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditErrorIsVisible_Local") == 0, "the pop-up closed")
        self.assertEqual(self.field("MemMotors", "B", "FocusConnectNewSet"), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
