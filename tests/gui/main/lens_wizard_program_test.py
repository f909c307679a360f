"""The lens programming wizard on a host run with the real programs (lenswizardrun.py): from the
main page a user opens the lens page and "Lens Mapping" with keys and taps, lets the calibration
step go by with "Skip", chooses brand "Zeiss", types the lens type, picks 50 mm, takes the random
serial number and the unit, sets 60 gear teeth for the focus motor in its teeth menu, programs
the focus axis on its page (infinity at one motor position, a nearer mark at another, a pinch on
the scale) and saves the lens file under a typed name: the file appears in the internal lens
folder and the lens manager reads it back as the active lens. A second run saved under the same
name asks before it overwrites: a second "set" pressed 50 ms after the first, before the question
came to the screen, does not answer it and the old file stays whole; "Overwrite" pressed once the
question is shown replaces the file.

usage: lens_wizard_program_test.py SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lenswizardrun import LOWER_LEFT, LOWER_RIGHT, LensWizardRun  # noqa: E402


class LensWizardProgram(LensWizardRun):
    def test_a_lens_file_made_on_the_screen_is_saved_read_back_and_overwritten_only_when_asked(self):
        self.until(lambda: self.shown("Home_QXW"), "the main page")
        self.walk_to_the_axis_step()
        self.program_focus()
        serial = self.read("LensProgrammingSerialNumber")
        self.save_as("ZEISS")
        self.until(lambda: os.path.exists(self.lens_file("ZEISS")), "the lens file written")
        self.until(lambda: self.read("LensProgrammingRepeat") and self.read("EditErrorIsVisible_Local"),
                   "the question whether to map another lens")
        self.leads_to("Home_QXW", LOWER_LEFT)   # "No"
        # The lens manager's own end of the run clears the lens to activate before the save name.
        self.until(lambda: not self.read("LensProgrammingActive") and not self.read("LensFileSave"), "the run ended")
        written = os.stat(self.lens_file("ZEISS")).st_mtime_ns

        # The lens manager reads the file back as the active lens, as the lens file's "Use" asks:
        # the run's own tables stay until it has processed the file's (description first).
        processed = self.log().count("Processing table")
        self.set("ActivateLensFileName", "ZEISS.tab")
        self.until(lambda: self.log().count("Processing table") > processed and self.focus_points() >= 2,
                   "the focus scale loaded")
        described = self.read("LensTableDescription")
        self.assertEqual(described["LensBrandName"], "Zeiss")
        self.assertEqual(described["SerialNumber"], serial)
        self.assertIn("CP", described["LensText"])

        # Again under the same name (a lens with a scale: one without is never saved): the
        # question first, and only "Overwrite" writes.
        with open(self.lens_file("ZEISS"), "rb") as f:
            old = f.read()
        self.walk_to_the_axis_step()
        self.program_focus()
        self.save_as("ZEISS", confirm=False)
        first = time.monotonic()
        self.key(LOWER_RIGHT)   # "set"
        # The shell's message about the existing file asks. A hurried second "set", 50 ms after
        # the first, was made before the question was on the screen (at the latest when the
        # question was not asked yet): it is no "Overwrite".
        unseen = first
        while True:
            now = time.monotonic()
            if self.read("FileAlreadyExists") and self.read("MessageIsVisible"):
                break
            unseen = now
            self.until(lambda: time.monotonic() > now, "the overwrite question")
        kept = self.log().count("Pressed kept from the screen")
        self.inject("--at", "%.6f" % min(first + 0.05, unseen), "key", LOWER_RIGHT, "click")
        self.until(lambda: self.log().count("Pressed kept from the screen") > kept,
                   "the second set kept from the question")
        self.pause(0.5)
        self.assertTrue(self.read("MessageIsVisible"), "the question still asks")
        self.assertEqual(os.stat(self.lens_file("ZEISS")).st_mtime_ns, written)
        with open(self.lens_file("ZEISS"), "rb") as f:
            self.assertEqual(f.read(), old, "the old file is whole")
        self.key(LOWER_RIGHT)   # "Overwrite"
        self.until(lambda: os.stat(self.lens_file("ZEISS")).st_mtime_ns != written, "the file replaced")
        self.until(lambda: self.read("LensProgrammingRepeat") and self.read("EditErrorIsVisible_Local"),
                   "the question after the overwrite")
        self.leads_to("Home_QXW", LOWER_LEFT)
        self.assertIsNone(re.search(r"  Error {3,}", self.log()), self.log()[-6000:])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
