"""The lens programming wizard on a host run with the real programs (lenswizardrun.py): from the
main page a user opens the lens page and "Lens Mapping" with keys and taps, lets the calibration
step go by with "Skip", chooses brand "Zeiss" (its key pressed twice by a hurried finger: the type
step is not skipped), types the lens type, picks 50 mm, takes the random
serial number and the unit, sets 60 gear teeth for the focus motor in its teeth menu, programs
the focus axis on its page (infinity at one motor position, a nearer mark at another, a pinch on
the scale) and saves the lens file under a typed name: the file appears in the internal lens
folder and the lens manager reads it back as the active lens. A second run saved under the same
name asks before it overwrites: a second "set" pressed 50, 80 or 150 ms after the first, before the
question came to the screen or before anyone can have read it, does not answer it and the old
file stays whole; one 300 ms after it (once the question can have been read) is "Overwrite" and
replaces the file.

usage: lens_wizard_program_test.py SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lenswizardrun import GUI_INJECT, LOWER_LEFT, LOWER_RIGHT, LensWizardRun, guikeys  # noqa: E402


class LensWizardProgram(LensWizardRun):
    def test_a_lens_file_made_on_the_screen_is_saved_read_back_and_overwritten_only_when_asked(self):
        self.until(lambda: self.shown("Home_QXW"), "the main page")
        self.walk_to_the_axis_step(twice=0.05)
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
        self.walk_to_the_axis_step(twice=0.15)
        self.program_focus()
        # "set" pressed twice by a hurried finger, each press stamped when made.
        kept_line = "Event_ButtonSoftLRPressed kept from the screen"
        for gap in (0.05, 0.08, 0.15):
            with self.subTest(gap=gap):
                self.save_as("ZEISS", confirm=False)
                kept = self.log().count(kept_line)
                first = guikeys.made_now(GUI_INJECT, self.env, self.log, "key", LOWER_RIGHT, "click")
                guikeys.made_at(GUI_INJECT, self.env, first + gap, "key", LOWER_RIGHT, "click")
                self.until(lambda: self.log().count(kept_line) > kept, "the second set kept from the question")
                self.until(lambda: self.read("FileAlreadyExists") and self.read("MessageIsVisible"), "the overwrite question")
                self.assertFalse(self.read("LensFileOverwriteFile"), "no overwrite asked")
                self.assertEqual(os.stat(self.lens_file("ZEISS")).st_mtime_ns, written)
                with open(self.lens_file("ZEISS"), "rb") as f:
                    self.assertEqual(f.read(), old, "the old file is whole")
                self.key(LOWER_LEFT)   # "cancel"
                self.until(lambda: not self.read("MessageIsVisible") and self.read("EditVariable_Local") == "None",
                           "the question closed")
        # 300 ms apart, the question read (later where it came late): the second "set" overwrites.
        self.save_as("ZEISS", confirm=False)
        first = guikeys.made_now(GUI_INJECT, self.env, self.log, "key", LOWER_RIGHT, "click")
        self.until(lambda: guikeys.screen_shows(self.log(), "global_OverlayMessage("), "the question on the screen")
        guikeys.made_at(GUI_INJECT, self.env, max(first + 0.3, guikeys.screen_takes_at(self.log(), "key")),
                        "key", LOWER_RIGHT, "click")
        self.until(lambda: os.stat(self.lens_file("ZEISS")).st_mtime_ns != written, "the file replaced")
        self.until(lambda: self.read("LensProgrammingRepeat") and self.read("EditErrorIsVisible_Local"),
                   "the question after the overwrite")
        self.leads_to("Home_QXW", LOWER_LEFT)
        self.assertIsNone(re.search(r"  Error {3,}", self.log()), self.log()[-6000:])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
