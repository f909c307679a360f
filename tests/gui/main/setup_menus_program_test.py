"""The setup menus in the real gui, walked from the main page with keys and taps through
gui-inject, the joystick as the hardware controller writes it: a user setup saved under the name
config-keeper proposes (the file written under the root), saved again in the same minute (the
program's message, then the overwrite by its key); the limits of the distance device set in two steps in the value
editor with the focus-bug value service (tests/peers/focusbugvalues.py) stepping the values and
taking them over; the distance display opened by the two upper-left keys.

usage: setup_menus_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import glob
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]
VALUE_SERVICE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "peers", "focusbugvalues.py")

PAGE_KEY, SOFT_UL, SOFT_UR, SOFT_LL, SOFT_LR = 139, 0x100, 0x102, 0x103, 0x105
# Menu_Root's rows while neither accessory is there, and with a distance device.
ROOT_USER_SETUPS, ROOT_FOCUS_BUG = 4, 0
# Menu_Focus_Bug's limits row lies below the fold: four pushes down from the first row, the joystick
# skipping the two source rows offered only in dual mode.
TO_LIMITS = 4
JOYSTICK_DOWN, JOYSTICK_UP = (0.0, -0.2), (0.0, 0.2)
VLINK = 1


def row_y(n):
    return 34 + 61 * n + 30


class SetupMenus(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    first_page = "Home_QXW"

    def entered(self, page, count=1):
        self.system.wait_for_gui("PAGE(enter) '%s'" % page, count)

    def joystick(self, x, y):
        """One push of the joystick, as far as it gives one step, then back to the middle."""
        self.set_field("MemDynamic", "f", x, "JoystickX")
        self.set_field("MemDynamic", "f", y, "JoystickY")
        time.sleep(0.3)
        self.set_field("MemDynamic", "f", 0.0, "JoystickX")
        self.set_field("MemDynamic", "f", 0.0, "JoystickY")
        time.sleep(0.3)

    def text(self, block, size, *path):
        return self.field(block, "%ds" % size, *path).split(b"\0", 1)[0].decode()

    def test_a_setup_is_saved_under_the_proposed_name_and_a_second_save_asks_before_overwriting(self):
        self.inject("key", PAGE_KEY, "click")
        self.entered("Menu_Root")
        self.inject("tap", 120, row_y(ROOT_USER_SETUPS))
        self.entered("Menu_User_Setups")
        folder = os.path.join(self.system.root, "home/root/SETUPS")
        # Both saves within one minute, so that config-keeper proposes the same name twice.
        if time.localtime().tm_sec > 45:
            time.sleep(61 - time.localtime().tm_sec)
        for attempt in (1, 2):
            # "Save" is the first row: config-keeper proposes the name, the editor opens with it,
            # its "set" takes it.
            self.inject("key", SOFT_LR, "click")
            self.wait_until(lambda: self.text("MemUserSetups", 18, "UserSetupSave") != "", "a proposed name")
            name = self.text("MemUserSetups", 18, "UserSetupSave")
            time.sleep(0.5)
            self.inject("key", SOFT_LR, "click")
            if attempt == 1:
                self.wait_until(lambda: os.path.exists(os.path.join(folder, name + ".stp")), "the setup file")
                first = os.stat(os.path.join(folder, name + ".stp")).st_mtime_ns
                self.wait_until(lambda: self.text("MemUserSetups", 18, "UserSetupSave") == "", "the name taken")
                time.sleep(4)  # the pop-up goes by itself
            else:
                self.wait_until(lambda: self.field("MemDeviceState", "B", "FileAlreadyExists") == 1, "the answer")
                self.system.wait_for_gui('Showing message "FileAlreadyExists"')
                self.assertEqual(os.stat(os.path.join(folder, name + ".stp")).st_mtime_ns, first, "not yet written")
                time.sleep(0.5)
                self.inject("key", SOFT_LR, "click")  # "overwrite"
                self.wait_until(lambda: os.stat(os.path.join(folder, name + ".stp")).st_mtime_ns != first,
                                "the setup written again")
                self.wait_until(lambda: self.field("MemUserSetups", "B", "UserSetupOverwriteFile") == 0, "answered")
        self.assertEqual(len(glob.glob(os.path.join(folder, "*.stp"))), 1)
        self.assertIsNone(self.system.gui.poll())

    def test_the_limits_are_set_near_then_far_in_the_value_editor_and_committed(self):
        service = subprocess.Popen([sys.executable, VALUE_SERVICE, "serve"], env=dict(self.system.env),
                                   stdout=subprocess.PIPE, text=True, preexec_fn=guirun.hubpeer.die_with_parent)
        self.addCleanup(service.wait)
        self.addCleanup(service.terminate)
        self.assertEqual(service.stdout.readline().strip(), "ready")
        self.system.set("MemDistanceMeasure.ZvjSource", "VLink")
        self.wait_until(lambda: self.field("MemDistanceMeasure", "I", "ZvjSource") == VLINK, "the distance device")
        self.set_field("MemDistanceMeasure", "f", 2.0, "FocusBugLowerLimit")
        self.set_field("MemDistanceMeasure", "f", 5.0, "FocusBugUpperLimit")
        self.wait_until(lambda: self.text("MemDistanceMeasure", 128, "FocusBugUIUpperLimit") == "5.0 m", "the texts")

        self.inject("key", PAGE_KEY, "click")
        self.entered("Menu_Root")
        time.sleep(0.5)
        self.inject("tap", 120, row_y(ROOT_FOCUS_BUG))
        self.entered("Menu_Focus_Bug")
        time.sleep(0.5)
        for _ in range(TO_LIMITS):
            self.joystick(*JOYSTICK_DOWN)
        self.inject("key", SOFT_LR, "click")
        self.entered("Menu_Focus_Bug_Limits")
        time.sleep(0.5)
        # The pair: near 2.0 stepped up twice, far 5.0 stepped down once, each taken by "set".
        self.inject("key", SOFT_LR, "click")
        self.entered("Menu_Focusbug_Values_List")
        self.wait_until(lambda: abs(self.field("MemDistanceMeasure", "f", "FocusBugUIEditMeter") - 2.0) < 1e-4, "near shown")
        for _ in range(2):
            self.joystick(*JOYSTICK_UP)
        self.wait_until(lambda: abs(self.field("MemGuiLocal", "f", "FocusBugLower_Temp") - 2.2) < 1e-4, "near stepped")
        self.inject("key", SOFT_LR, "click")
        self.entered("Menu_Focusbug_Values_List", 2)
        self.wait_until(lambda: abs(self.field("MemDistanceMeasure", "f", "FocusBugUIEditMeter") - 5.0) < 1e-4, "far shown")
        self.joystick(*JOYSTICK_DOWN)
        self.wait_until(lambda: abs(self.field("MemGuiLocal", "f", "FocusBugUpper_Temp") - 4.9) < 1e-4, "far stepped")
        self.inject("key", SOFT_LR, "click")
        self.wait_until(lambda: self.field("MemDistanceMeasure", "B", "FocusBugCommitLimits") == 1, "the pair committed")
        self.assertAlmostEqual(self.field("MemDistanceMeasure", "f", "FocusBugLowerLimitSet"), 2.2, places=4)
        self.assertAlmostEqual(self.field("MemDistanceMeasure", "f", "FocusBugUpperLimitSet"), 4.9, places=4)
        self.entered("Menu_Focus_Bug_Limits", 3)
        self.assertEqual(self.field("MemGuiLocal", "I", "EditVariable_Local"), 0)
        self.assertIsNone(service.poll())
        self.assertIsNone(self.system.gui.poll())

    def test_the_distance_display_opens_while_the_upper_left_key_is_held(self):
        self.inject("key", PAGE_KEY, "click")
        self.entered("Menu_Root")
        self.inject("key", SOFT_UL, "press")
        self.inject("key", SOFT_UR, "click")
        self.inject("key", SOFT_UL, "release")
        self.entered("Menu_VXJ")
        self.inject("key", SOFT_LL, "click")
        self.entered("Menu_Root", 2)
        self.assertIsNone(self.system.gui.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
