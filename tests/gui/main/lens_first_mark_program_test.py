"""The first mark of a scale on a host run with the real programs (lenswizardrun.py): a fresh
unit leaves its focus motor outside the range it calibrated, and "Add" as soon as the focus page
opens is refused with its reason: no table begins and the motor side is not turned over (such a
mark would wrap past the upper bound and give a table out of order). With the motor at the
knob's position inside the range the mark is infinity between the scale's bounds.

usage: lens_first_mark_program_test.py SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lenswizardrun import LOWER_RIGHT, WIZARD, LensWizardRun, knob_travel  # noqa: E402


class LensFirstMark(LensWizardRun):
    def focus_motor(self, name):
        return self.field("MemMotors", "i", "FocusMotor", "Motor", name)

    def test_a_first_mark_outside_the_calibrated_range_is_refused_and_begins_no_table(self):
        self.until(lambda: self.shown("Home_QXW"), "the main page")
        self.walk_to_the_axis_step(teeth_rows=0)
        side = self.read("FocusSideSet")
        self.leads_to(WIZARD + "7_Program_Focus", LOWER_RIGHT)   # "Select" on the focus row
        self.until(lambda: self.read("LensProgrammingActiveAxis") == "Focus" and self.read("LensProgrammingValueVisible"),
                   "the focus programming started")
        lower, upper = self.focus_motor("BndLower"), self.focus_motor("BndUpper")
        self.assertFalse(lower <= self.focus_motor("ActPosition") <= upper,
                         "the motor inside %d..%d: %d" % (lower, upper, self.focus_motor("ActPosition")))

        self.key(LOWER_RIGHT)   # "Add"
        self.failure_shown("The focus motor stands outside the scale's calibrated range: no mark is added.")
        self.assertEqual(self.points("LensTableFocusMeter"), 0)
        self.assertEqual(self.read("FocusSideSet"), side)
        self.assertEqual(self.read("LensProgrammingAxisStage"), 1)

        low, high = knob_travel()
        self.add_focus_mark(low + (high - low) // 4, 0)
        table = self.table("LensTableFocusMeter")
        encoders = [encoder for _, encoder, _ in table["entries"]]
        self.assertEqual([text for _, _, text in table["entries"]], ["", "\u221e", ""])
        self.assertEqual(encoders, sorted(encoders))
        self.assertEqual((table["lower"], table["upper"]), (encoders[0], encoders[-1] - 1))
        self.finish("Focus")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
