"""The ring wizard in the real gui with the real ring program behind it: the real broker, settings
manager, gui and scale-planner in a temporary root. From the lens-data home screen a user button
opens the rings menu; taps and soft keys (gui-inject) walk the wizard's setting pages, whose steps
the ring program follows in shared memory; on the section page the knob (written with introspect,
as the peripheral hub writes it) places a point, which the ring program adds to the ring table;
the ring is named and stored through the text editor, and the ring file stands in the ring
folder of the root, after which the gui is back on the rings menu. A ring file of that name that
exists already brings the question first, and only "Overwrite" stores over it.

usage: ring_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT SCALE_PLANNER
"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402
import hubpeer  # noqa: E402
import ringimage  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, SCALE_PLANNER = sys.argv[7:9]

# The soft keys below the screen (BTN_3 to BTN_5) and the first user button (BTN_6).
KEY_LOWER_MIDDLE, KEY_LOWER_RIGHT, KEY_USER1 = 0x104, 0x105, 0x106


# The centre of a list row of a menu page (rows 61 high below the 34 of the title bar).
def row(n):
    return 34 + 61 * n + 30


# The wizard's steps as the ring program reads them.
AXIS, UNIT, KNOB_DIRECTION, SECTION_PROGRAMMING = 0, 1, 2, 3


class RingWizard(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    first_page = "Home_QXW"

    def setUp(self):
        super().setUp()
        self.planner = subprocess.Popen([SCALE_PLANNER], env=dict(self.system.env, HU_LOG=self.system.path("planner.log")),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=hubpeer.die_with_parent)
        self.addCleanup(self.stop_planner)

    def stop_planner(self):
        self.planner.terminate()
        self.planner.wait(timeout=30)

    def planner_log(self):
        try:
            return self.system.read("planner.log")
        except OSError:
            return ""

    def page(self, name, count=1):
        self.system.wait_for_gui("PAGE(enter) '%s'" % name, count)

    def step(self):
        return self.field("MemScalePlanner", "i", "RingProgrammingCurrentStep")

    def tap(self, x, y):
        self.inject("tap", x, y)

    def key(self, code):
        self.inject("key", code, "click")

    def walk_to_the_section_page(self):
        """From the home screen through the rings menu and the setting pages: a focus ring in metres."""
        self.system.set("MemPersistent.UserButton1", "PageRings")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "UserButtonsActive") == 1, "the user buttons on the home screen")
        self.key(KEY_USER1)
        self.page("Menu_Rings")
        self.assertEqual(self.field("MemScalePlanner", "B", "RingProgrammingActive"), 0)

        # "Create Custom Ring": the wizard starts, and the ring program with it.
        self.tap(120, row(4))
        self.page("ring_programming_Ring_Programming_Axis")
        self.wait_until(lambda: self.field("MemScalePlanner", "B", "RingProgrammingActive") == 1, "the run started")
        self.assertEqual(self.step(), AXIS)
        # Focus, metres, the standard direction, right-handed: a tap on a row chooses it.
        for page, want in (("ring_programming_Ring_Programming_Unit", UNIT),
                           ("ring_programming_Ring_Programming_Knob_Direction", KNOB_DIRECTION),
                           ("ring_programming_Ring_Programming_Rotation_Mode", KNOB_DIRECTION),
                           ("ring_programming_Ring_Programming_Section_Programming", SECTION_PROGRAMMING)):
            self.tap(120, row(0))
            self.page(page)
            self.wait_until(lambda: self.step() == want, "the step of %s" % page)
        self.assertEqual(self.field("MemScalePlanner", "i", "RingProgrammingAxis"), 1)
        self.assertEqual(self.field("MemScalePlanner", "i", "RingProgrammingUnit"), 0)
        # The ring program's new ring: infinity to half a metre.
        self.wait_until(lambda: self.field("MemScalePlanner", "i", "RingTableValueListSize") == 2,
                        "the new ring's two ends\n" + self.planner_log())

    def set_point_and_save(self):
        """The knob halfway (1 m); the multi-input key grabs the point and sets it; "Save" with the
        proposed name and file name, each confirmed with "set"."""
        self.handled_ids = set()  # only the change the knob makes counts below
        self.system.set("MemDynamic.Knob", "0.5")
        self.wait_until(lambda: abs(self.field("MemScalePlanner", "f", "RingProgrammingValueMajor") - 1.0) < 1e-3,
                        "1 m under the knob")
        # The key grabs what the gui shows: the ring program's value once the gui has handled its
        # change (the value is in shared memory before the program's post leaves its loop turn).
        self.gui_has("RingProgrammingValueMajor")
        self.key(KEY_LOWER_RIGHT)
        self.wait_until(lambda: self.field("MemScalePlanner", "i", "RingProgrammingInputMode") != 0, "the point grabbed")
        self.key(KEY_LOWER_RIGHT)
        self.wait_until(lambda: self.field("MemScalePlanner", "i", "RingTableValueListSize") == 3, "the point set")
        self.key(KEY_LOWER_MIDDLE)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditOverlayIsVisible_Local") == 1, "the name editor")
        self.key(KEY_LOWER_RIGHT)
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "EditVariable_Local") == 94, "the file name editor")
        self.key(KEY_LOWER_RIGHT)

    def decoded(self, ring):
        with open(ring, "rb") as f:
            return ringimage.decode(f.read())

    def test_a_new_ring_from_the_home_screen_to_its_file(self):
        system = self.system
        self.walk_to_the_section_page()
        self.set_point_and_save()
        ring = system.path("home/root/RINGS/0.5.rng")
        self.wait_until(lambda: os.path.isfile(ring), "the ring file\n" + self.planner_log())
        # Read by the independent ring image peer: a focus ring from infinity to 0.5 m with the point at 1 m.
        decoded = self.decoded(ring)
        self.assertTrue(decoded["crcOk"], decoded)
        self.assertTrue(decoded["customCrcOk"], decoded)
        self.assertEqual((decoded["axis"], decoded["name"]), (1, "0.5"))
        self.assertEqual(len(decoded["points"]), 1, decoded)
        self.assertAlmostEqual(decoded["points"][0][1], 1.0, places=3)
        # Stored and done: the wizard ends on the rings menu.
        self.page("Menu_Rings", 2)
        self.wait_until(lambda: self.field("MemScalePlanner", "B", "RingProgrammingActive") == 0, "the run ended")

        self.assertIsNone(self.system.gui.poll())
        self.assertIsNone(self.planner.poll(), self.planner_log())
        log = self.system.gui_log()
        self.assertIsNone(re.search(r"  Error {3,}", log), log)

    def test_a_ring_file_that_exists_is_overwritten_only_after_the_question(self):
        folder = self.system.path("home/root/RINGS")
        os.makedirs(folder)
        ring = os.path.join(folder, "0.5.rng")
        old = ringimage.build({"kind": "custom", "axis": 1, "start": 0.0, "points": [[100, 0.5], [200, 0.7]], "end": 2.0,
                               "flags": 64, "name": "0.5"})
        with open(ring, "wb") as f:
            f.write(old)
        self.walk_to_the_section_page()
        self.set_point_and_save()
        # The question; nothing is stored until "Overwrite".
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "MessageIsVisible") == 1
                        and self.screen_shows("global_OverlayMessage"), "the question")
        self.assertEqual(self.field("MemDeviceState", "B", "FileAlreadyExists"), 1)
        self.assertEqual(len(self.decoded(ring)["points"]), 2)
        self.key(KEY_LOWER_RIGHT)
        self.wait_until(lambda: len(self.decoded(ring)["points"]) == 1, "the ring stored over the old one")
        self.page("Menu_Rings", 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
