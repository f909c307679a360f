"""The lens programming wizard's iris and zoom scale pages on a host run with the real programs
(lenswizardrun.py): a zoom lens, with an iris and a zoom motor added on the bus, is walked from the
main page to the axis step; its iris scale (full stops) and its zoom scale (the lens manager
reverses the slider for it) are programmed on their pages at two motor positions each and saved,
and the lens manager reads both back from the file.

usage: lens_scales_program_test.py SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lenswizardrun import LOWER_LEFT, LensWizardRun  # noqa: E402


class LensScalesProgram(LensWizardRun):
    def test_a_zoom_lens_gets_its_iris_and_zoom_scales_from_the_screen_and_keeps_them_in_its_file(self):
        self.add_iris_and_zoom_motors()
        self.until(lambda: self.shown("Home_QXW"), "the main page")
        self.walk_to_the_axis_step(0, "Zoom")
        stops = self.program_axis("Iris", 1, "LensTableIris")
        focal = self.program_axis("Zoom", 2, "LensTableZoom")
        # Full stops on the iris; two focal lengths on the zoom.
        full = {"1.0", "1.4", "2.0", "2.8", "4.0", "5.6", "8.0", "11.0", "16.0", "22.0", "32.0"}
        self.assertLessEqual(set(stops), full, stops)
        self.assertNotEqual(stops[0], stops[1])
        self.assertNotEqual(focal[0], focal[1])
        self.save_as("ZOOM")
        self.until(lambda: os.path.exists(self.lens_file("ZOOM")), "the lens file written")
        self.until(lambda: self.read("LensProgrammingRepeat") and self.read("EditErrorIsVisible_Local"),
                   "the question whether to map another lens")
        self.leads_to("Home_QXW", LOWER_LEFT)   # "No"
        self.until(lambda: not self.read("LensProgrammingActive") and not self.read("LensFileSave"), "the run ended")

        self.set("ActivateLensFileName", "ZOOM.tab")
        self.until(lambda: self.points("LensTableIris") >= 2 and self.points("LensTableZoom") >= 2,
                   "the iris and zoom scales read back")
        self.assertIsNone(re.search(r"  Error {3,}", self.log()), self.log()[-6000:])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
