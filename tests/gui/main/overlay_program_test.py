"""The overlay page in the running gui as the rest of the system sees it: the real broker,
settings manager and gui in a temporary root, keys and touches through the input FIFOs
(tools/gui-inject), and a peer that reads the edited setting in shared memory and records the
events the gui posts. The multi-segment user button opens the enumeration picker on the
multi-segment assignment, as the home page's cell does. The power key held through the power
key's device counts the shared countdown down; the gui never switches the unit off itself. A new
motor's question answered yes by the lower-right key connects the motor.

usage: overlay_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]

USER_BUTTON_1, SOFT_LL, SOFT_LR, PAGE_KEY, POWER_KEY = 0x106, 0x103, 0x105, 139, 116
MULTI_SEGMENT_CONTROL = 31
OFF = 0
# The picker's wheel and its "set" label on the 240 x 400 screen.
WHEEL_X, WHEEL_Y, SET_X, SET_Y = 120, 190, 200, 375


class OverlayProgram(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT

    def setUp(self):
        super().setUp()
        # The home page hands the user buttons their functions; it is not built yet, so the peer
        # does it as that page would (open_picker).
        self.set_field("MemPersistent", "i", MULTI_SEGMENT_CONTROL, "UserButton1")
        self.set_field("MemPersistent", "i", OFF, "MultiSegmentAssignment")
        self.posted_until_answer()

    def assignment(self):
        return self.field("MemPersistent", "i", "MultiSegmentAssignment")

    def open_picker(self):
        # An opening picker takes the user buttons' functions away; the home page gives them back.
        self.set_field("MemGuiLocal", "B", 1, "UserButtonsActive")
        self.posted_until_answer()
        self.inject("key", USER_BUTTON_1, "click")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditEnumIsVisible_Local") == 1, "the picker open")
        self.posted_until_answer()

    def step(self):
        """The wheel dragged up by one row: each step is written at once for this setting."""
        before = self.assignment()
        self.inject("drag", WHEEL_X, WHEEL_Y + 61, WHEEL_X, WHEEL_Y, 6)
        self.wait_until(lambda: self.assignment() != before, "a step written")

    def test_a_step_and_set_keep_the_new_value_and_cancel_gives_the_old_one_back(self):
        self.open_picker()
        self.assertEqual(self.field("MemGuiLocal", "i", "EditVariable_Local"), 97, "the multi-segment code")
        self.step()
        self.inject("tap", SET_X, SET_Y)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditEnumIsVisible_Local") == 0, "the picker set")
        posted = self.posted_until_answer()
        # The drag may carry the wheel on by momentum: what the wheel showed at set is kept.
        chosen = self.assignment()
        self.assertNotEqual(chosen, OFF)
        self.assertIn(self.layout.event("MultiSegmentAssignment"), posted)
        self.posted_until_answer()
        self.assertEqual(self.assignment(), chosen)

        self.open_picker()
        self.step()
        self.inject("key", SOFT_LL, "click")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditEnumIsVisible_Local") == 0, "the picker cancelled")
        self.wait_until(lambda: self.assignment() == chosen, "the value at opening back")
        self.assertIsNone(re.search(r"  Error {3,}", self.system.gui_log()), self.system.gui_log())

    def test_the_page_key_in_the_open_picker_cancels_it_and_goes_home(self):
        self.open_picker()
        self.step()
        self.inject("key", PAGE_KEY, "click")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditEnumIsVisible_Local") == 0, "the picker cancelled")
        self.wait_until(lambda: self.assignment() == OFF, "the value at opening back")


class FreshPicker(guirun.ProgramCase):
    """The picker opened from the main page's cell on a gui just started, before anything else
    reached it: the rows it may offer are known from the first frame."""
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    # The multi-segment cell of the main page.
    CELL_X, CELL_Y = 44 + 64, 34 + 220 + 21

    def setUp(self):
        self.start_on_main_page()

    def test_the_cell_opens_a_picker_whose_wheel_steps(self):
        self.assertEqual(self.field("MemPersistent", "i", "MultiSegmentAssignment"), OFF)
        self.inject("tap", self.CELL_X, self.CELL_Y)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditEnumIsVisible_Local") == 1, "the picker open")
        self.inject("drag", WHEEL_X, WHEEL_Y + 61, WHEEL_X, WHEEL_Y, 6)
        self.wait_until(lambda: self.field("MemPersistent", "i", "MultiSegmentAssignment") != OFF, "a step written")


class NewMotorQuestion(guirun.ProgramCase):
    """A new motor on the bus asks in the message box; yes through the lower-right key connects it."""
    programs = PROGRAMS
    gui_inject = GUI_INJECT

    def test_yes_on_the_new_motor_question_connects_the_motor(self):
        self.set_field("MemMotors", "i", 4, "FocusMotor", "Motor", "State")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditErrorIsVisible_Local") == 1, "the question shown")
        self.posted_until_answer()
        self.inject("key", SOFT_LR, "click")
        self.wait_until(lambda: self.field("MemMotors", "B", "FocusConnectNewSet") == 1, "the motor connected")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditErrorIsVisible_Local") == 0, "the box closed")
        self.assertIsNone(re.search(r"  Error {3,}", self.system.gui_log()), self.system.gui_log())


class PowerOffCountdown(guirun.ProgramCase):
    """The power key held counts the shared countdown down; the gui itself never powers off."""
    programs = PROGRAMS
    gui_inject = GUI_INJECT

    def countdown(self):
        return self.field("MemGuiLocal", "i", "PowerHoldTimer_Local")

    def test_a_held_key_counts_down_to_minus_one_and_an_early_release_stops_the_count(self):
        powered_off = self.field("MemHwControl", "B", "SystemPowerOff")
        self.inject("key", POWER_KEY, "press")
        self.wait_until(lambda: self.countdown() == -1, "the countdown run out")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "PowerHoldIsVisible_Local") == 0, "the box hidden")
        self.inject("key", POWER_KEY, "release")
        self.posted_until_answer()
        self.assertEqual(self.field("MemHwControl", "B", "SystemPowerOff"), powered_off)

        self.inject("key", POWER_KEY, "press")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "PowerHoldIsVisible_Local") == 1, "the box shown")
        self.inject("key", POWER_KEY, "release")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "PowerHoldIsVisible_Local") == 0, "the box hidden")
        self.posted_until_answer()
        left = self.countdown()
        self.posted_until_answer()
        self.assertEqual(self.countdown(), left, "no count after the release")
        self.assertEqual(self.field("MemHwControl", "B", "SystemPowerOff"), powered_off)
        self.assertIsNone(re.search(r"  Error {3,}", self.system.gui_log()), self.system.gui_log())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
