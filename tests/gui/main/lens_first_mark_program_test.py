"""The first mark of a scale on a host run with the real programs (lenswizardrun.py): a fresh
unit leaves its focus motor at the end of the range it calibrated, and "Add" as soon as the focus
page opens takes the motor's own position there: the mark lies between the scale's bounds and
the table is in encoder order (the mirrored position once stood past the upper bound, and the
mark wrapped to a table out of order; the lens manager refuses such a mark and such a table).

usage: lens_first_mark_program_test.py SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lenswizardrun import LOWER_RIGHT, WIZARD, LensWizardRun  # noqa: E402


class LensFirstMark(LensWizardRun):
    def focus_motor(self, name):
        return self.field("MemMotors", "i", "FocusMotor", "Motor", name)

    def test_a_first_mark_at_the_calibrated_end_lies_within_the_bounds_and_in_order(self):
        self.until(lambda: self.shown("Home_QXW"), "the main page")
        self.walk_to_the_axis_step(teeth_rows=0)
        self.leads_to(WIZARD + "7_Program_Focus", LOWER_RIGHT)   # "Select" on the focus row
        self.until(lambda: self.read("LensProgrammingActiveAxis") == "Focus" and self.read("LensProgrammingValueVisible"),
                   "the focus programming started")
        lower, upper = self.focus_motor("BndLower"), self.focus_motor("BndUpper")
        # The motor's own position, within the range it calibrated, also at its end.
        self.assertTrue(lower <= self.focus_motor("ActPosition") <= upper,
                        "the motor outside %d..%d: %d" % (lower, upper, self.focus_motor("ActPosition")))
        self.key(LOWER_RIGHT)   # "Add"
        self.until(lambda: self.points("LensTableFocusMeter") > 0, "the first mark")
        table = self.table("LensTableFocusMeter")
        encoders = [encoder for _, encoder, _ in table["entries"]]
        self.assertEqual([text for _, _, text in table["entries"]], ["", "\u221e", ""])
        self.assertEqual(encoders, sorted(encoders))
        self.assertTrue(all(lower <= e <= upper + 1 for e in encoders), (encoders, lower, upper))
        self.finish("Focus")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
