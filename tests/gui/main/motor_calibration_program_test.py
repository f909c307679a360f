"""The motors' automatic calibration run whole on a host run: a lens motor on the bus that, asked,
runs to its stops over a time of its own, reporting its special state meanwhile, and then its
range (tests/peers/motordevice.py). The lens wizard's calibration step shows "Calibrating
motors…" while it runs and goes on by itself at its end; "FIZ Motors" of the calibration page
shows the main page's calibration row for that time and takes it away again. Each state is
looked at on the screen (fb2png).

usage: motor_calibration_program_test.py SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lenswizardrun  # noqa: E402
from lenswizardrun import BOUND, LOWER_RIGHT, WIZARD  # noqa: E402
from pngfile import read_png  # noqa: E402

FB2PNG = next(p for p in lenswizardrun.PROGRAMS if os.path.basename(p) == "fb2png")
USER_BUTTON_1 = 0x106
PAGE_CAL = "PageCal"   # the user-button function that opens the calibration page
RUN_SECONDS = 1.5     # the motor's run from stop to stop
# The wizard step's "Calibrating motors…" frame (its body starts 34 rows down), and a point of
# the body beside it.
CAL_FRAME = (47, 34 + 250, 146, 28)
BODY_BESIDE = (20, 34 + 264)
# The main page's calibration row ("Calibrating: F I Z A"), in its colour.
CAL_ROW_COLOUR = (0x00, 0x60, 0xAC)


class MotorCalibration(lenswizardrun.LensWizardRun):
    def setUp(self):
        super().setUp()
        self.motor.calibration_seconds = RUN_SECONDS
        self.shots = 0

    def screen(self):
        """The rows of RGB triples the screen shows now; the PNG stays in the root's tmp."""
        self.shots += 1
        shot = os.path.join(self.root, "tmp", "calibration-%02d.png" % self.shots)
        done = subprocess.run([FB2PNG, shot], env=self.env, capture_output=True, timeout=BOUND)
        self.assertEqual(done.returncode, 0, done.stderr)
        return read_png(shot)[2]

    @staticmethod
    def pixel(rows, x, y):
        return tuple(rows[y][3 * x:3 * x + 3])

    def cal_frame_shown(self):
        rows = self.screen()
        x, y, w, h = CAL_FRAME
        ground = self.pixel(rows, *BODY_BESIDE)
        edge = {self.pixel(rows, x, y + i) for i in range(h)} | {self.pixel(rows, x + i, y) for i in range(w)}
        return len(edge) == 1 and edge != {ground}

    def cal_row_pixels(self):
        return sum(1 for line in self.screen() for i in range(0, len(line), 3) if tuple(line[i:i + 3]) == CAL_ROW_COLOUR)

    def run_ended(self, runs):
        """The motor's calibration runs: one more than before, ended, with positions and its range again."""
        user = self.motor.users[0]
        self.assertEqual(len(user.calibrations), runs + 1)
        started, ended = user.calibrations[-1]
        self.assertIsNotNone(ended)
        self.assertGreaterEqual(ended - started, RUN_SECONDS)
        self.assertIsNone(user.special)

    def calibrate_in_the_wizard(self):
        # The step before "cal": no frame, the motor at rest.
        self.assertFalse(self.cal_frame_shown())
        self.assertFalse(self.motor.calibrating())
        teeth = self.shown(WIZARD + "6_5_Motor_Teeth")
        self.key(LOWER_RIGHT)   # "cal"
        self.until(self.motor.calibrating, "the motor's calibration run")
        self.until(lambda: self.read("AnyMotorCalActive"), "the calibration active")
        self.until(self.cal_frame_shown, "Calibrating motors… on the screen")
        self.assertTrue(self.motor.calibrating())
        self.assertEqual(self.shown(WIZARD + "6_5_Motor_Teeth"), teeth)
        # At the end of the run the step goes on by itself.
        self.until(lambda: self.shown(WIZARD + "6_5_Motor_Teeth") > teeth, "the teeth step after the calibration")
        self.run_ended(0)
        self.assertFalse(self.read("AnyMotorCalActive"))
        self.assertFalse(self.cal_frame_shown())

    def test_the_wizards_calibration_step_shows_the_run_and_goes_on_at_its_end(self):
        self.walk_to_the_axis_step(teeth_rows=0, calibrate=self.calibrate_in_the_wizard)
        self.assertNotRegex(self.log(), r"\] +\S+  Error ")

    def test_fiz_motors_of_the_calibration_page_shows_the_run_on_the_main_page_until_its_end(self):
        self.set("UserButton1", PAGE_CAL)
        resting = self.cal_row_pixels()
        self.leads_to("Home_Calibrate", USER_BUTTON_1)
        # "FIZ Motors", the first row while no axis can be skipped: the main page again.
        self.leads_to("Home_QXW", 100, 64)
        self.until(self.motor.calibrating, "the motor's calibration run")
        self.until(lambda: self.cal_row_pixels() > resting + 2000, "the calibration row on the main page")
        self.assertTrue(self.motor.calibrating())
        self.until(lambda: not self.read("AnyMotorCalActive"), "the calibration's end")
        self.run_ended(0)
        self.until(lambda: self.cal_row_pixels() <= resting, "the calibration row gone")
        self.assertNotRegex(self.log(), r"\] +\S+  Error ")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
