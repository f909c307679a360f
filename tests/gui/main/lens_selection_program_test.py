"""The lens selection and diopter pages in the real gui, with the real programs behind them: the
broker, the settings manager, the diopter service and the lens manager in a temporary root. From
the home screen a user button opens the lens page, and taps and the soft keys (gui-inject) walk on:
the sensor distance typed in metric and in imperial display becomes the diopter service's
distance in metres; rear diopter files chosen in the file browser and among the favourites are
loaded by the service (which then refuses the compensation for want of lens data); a lens file is
copied to the USB stick through the target page (and fails where the stick's folder is a file) and
erased after the question; a new folder named ".." is refused; and a folder made the favourite one
lists its three lens files, the second of which the lens manager loads for the camera, while the
third, erased before its use, loads nothing and is reported as not found.

usage: lens_selection_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
                                      DIOPTER OPTICS_KEEPER
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, DIOPTER, OPTICS_KEEPER = sys.argv[7:10]

# The soft keys (BTN_0 to BTN_5: upper left, middle, right, lower left, middle, right) and user
# button 1 (BTN_6).
UL, UM, UR, LL, LM, LR, USER1 = 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106
PAGE_LENS = 11  # UserButton: the lens page
FRONT, REAR = 1, 2
METER, FEET = 1, 2
LENS_FILES, DIOPTER_FILES = 1, 4
SUCCESS, FAILURE = 2, 3

# The centre of list row n (61 px rows below the 34 px title) and of file browser row n (20 px).
def row(n):
    return 120, 34 + 61 * n + 30


def entry(n):
    return 100, 34 + 20 * n + 10


# The distance key pad's keys: three columns from x 40, four rows from y 213.
KEYS = {str(d): (40 + 78 * ((d - 1) % 3), 213 + 39 * ((d - 1) // 3)) for d in range(1, 10)}
KEYS.update({"0": (118, 330), ".": (40, 330)})
FEET_FIELD, INCH_FIELD = (60, 100), (180, 100)
# The keyboard's "." among the symbols and its set key.
DOT, SET = (70, 185), (200, 375)


class LensSelection(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    first_page = "Home_QXW"

    def setUp(self):
        super().setUp()
        self.children = []
        self.set_field("MemPersistent", "i", METER, "DisplayUnit")
        self.start("diopter", DIOPTER, DIOPTER_FILES)
        self.start("optics-keeper", OPTICS_KEEPER, LENS_FILES)
        self.entered = {}

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                child.terminate()
                child.wait(timeout=30)

    def start(self, name, binary, file_type):
        """Starts a program and returns once it answers a favourite request of its file type."""
        child = subprocess.Popen([binary], env=dict(self.system.env, HU_LOG=self.system.path(name + ".log")),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(child)
        self.set_field("MemGuiLocal", "i", file_type, "FileBrowserType")
        self.set_field("MemGuiLocal", "i", -1, "FileBrowserFavouriteHighlightIndex")

        def answered():
            self.assertIsNone(child.poll(), name + " ended")
            self.set_field("MemGuiLocal", "i", 3, "FileBrowserGuiFunction")
            return self.field("MemGuiLocal", "i", "FileBrowserGuiFunction") == 0 or self.wait_briefly(
                lambda: self.field("MemGuiLocal", "i", "FileBrowserGuiFunction") == 0)

        self.wait_until(answered, name + " answers")

    def wait_briefly(self, condition):
        try:
            self.system._wait(condition, "", None, limit=0.2)
            return True
        except RuntimeError:
            return False

    def page(self, name):
        """Waits for the gui's next entry of the page; on a browser page also for the program's
        answer to the page's refresh."""
        self.entered[name] = self.entered.get(name, 0) + 1
        self.system.wait_for_gui("PAGE(enter) '%s'" % name, self.entered[name])
        # The entry is logged before the page's entry actions have run (a browser page's refresh
        # request among them).
        self.posted_until_answer()
        if name.startswith("home_lens_File_Browser"):
            self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserFunction") == 0, "the refresh answered")
            self.gui_has("FileBrowserEntryListSize")

    def listed(self, rows, what, size="FileBrowserEntryListSize"):
        """Waits until the browser's list (or another list by its size) holds rows rows and the
        gui shows them."""
        self.wait_until(lambda: self.field("MemGuiLocal", "i", size) == rows, what)
        self.gui_has(size)

    def choose(self, block, value, name):
        """Sets an enumeration as its owner does and waits until the gui has handled it and shown
        the rows it shows or hides."""
        self.set_field(block, "i", value, name)
        self.posted_and_drawn()

    def tap(self, point):
        self.handled("tap", point, "USER Touch: release/")

    def key(self, code):
        self.handled("key", (code, "click"), "Released")

    def handled(self, kind, args, line):
        """Injects once the gui has handled what the programs posted, and waits for its log of it:
        touches and keys come through different devices, so a key after taps could otherwise be read
        before them."""
        self.posted_and_drawn()
        seen = self.system.gui_log().count(line)
        self.inject(kind, *args)
        self.system.wait_for_gui(line, seen + 1)

    def text(self, variable):
        return self.system.get(variable)

    def open_lens_page(self):
        self.set_field("MemPersistent", "i", PAGE_LENS, "UserButton1")
        self.set_field("MemGuiLocal", "B", 1, "UserButtonsActive")
        self.posted_until_answer()
        self.key(USER1)
        self.page("Home_Lens")

    def type_distance(self, keys):
        for k in keys:
            self.tap({"f": FEET_FIELD, "i": INCH_FIELD}.get(k) or KEYS[k])
        self.key(LR)
        self.page("home_lens_Diopters")

    def assert_gui_ran_clean(self):
        self.assertIsNone(self.system.gui.poll())
        self.assertIsNone(re.search(r"  Error {3,}", self.system.gui_log()), self.system.gui_log())

    def mark(self, n):
        """Marks browser row n alone (marks shown) by a tap and the select key."""
        self.tap(entry(n))
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserHighlightIndex") == n, "row %d highlighted" % n)
        self.key(LR)
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserSelectionCount") == 1, "row %d marked" % n)
        self.gui_has("FileBrowserSelectionCount")

    def use_diopter_file(self, n, name):
        """Uses the diopter file on browser row n; the diopter service loads it."""
        was_file = self.field("MemGuiLocal", "B", "FileBrowserIsFile")
        self.tap(entry(n))
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "FileBrowserIsFile") == 1, "the file highlighted")
        if not was_file:
            self.gui_has("FileBrowserIsFile")  # the use key shows for a file only
        self.key(LR)
        self.page("home_lens_Diopters")
        self.wait_until(lambda: self.text("MemDiopter.DiopterName") == name, name + " loaded")
        self.close_refusal()

    def close_refusal(self):
        """A loaded diopter switches the compensation on; with no lens data to match, the service
        switches it off again and the message box says why; its close key takes it away."""
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "MessageIsVisible") == 1
                        and self.screen_shows("global_OverlayMessage"), "the refusal")
        self.assertEqual(self.field("MemPersistent", "B", "DiopterActive"), 0)
        self.key(LL)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "MessageIsVisible") == 0, "the refusal closed")

    def open_internal(self, rows):
        """Opens the browser's Internal root (row 2) by the expand key; then it lists rows rows."""
        self.tap(entry(2))
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserHighlightIndex") == 2, "Internal highlighted")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "FileBrowserExpandActive") == 1, "Internal can open")
        self.key(LM)
        self.listed(rows, "Internal opened")

    def test_a_diopter_distance_and_a_rear_diopter_file(self):
        self.open_lens_page()
        self.choose("MemPersistent", FRONT, "DiopterType")
        self.tap(row(2))
        self.page("home_lens_Diopters")
        self.assertEqual(self.field("MemGuiLocal", "i", "FileBrowserType"), DIOPTER_FILES)

        # Metric: 1, 2, ".", 5 and set: 12.5 cm, which the service makes 0.125 m.
        self.tap(row(1))
        self.page("home_lens_Diopter_Distance_Keypad")
        self.type_distance("12.5")
        self.wait_until(lambda: abs(self.field("MemPersistent", "f", "DiopterDistance") - 0.125) < 1e-6,
                        "the distance in metres")
        # The service takes the commit back after it has stored the distance.
        self.wait_until(lambda: self.field("MemDiopter", "B", "DiopterDistanceEditCommit") == 0, "the commit taken")

        # Imperial: 3 ft 6 in, 1.0668 m.
        self.choose("MemPersistent", FEET, "DisplayUnit")
        self.tap(row(1))
        self.page("home_lens_Diopter_Distance_Keypad")
        self.type_distance("f3i6")
        self.wait_until(lambda: abs(self.field("MemPersistent", "f", "DiopterDistance") - 1.0668) < 1e-5,
                        "the imperial distance in metres")
        self.wait_until(lambda: "3' 6.0" in self.text("MemDiopter.DiopterDistanceString"), "the distance text")
        # The feet field is the one that takes a digit typed at once: 3 and set is 3 ft, 0.9144 m.
        self.tap(row(1))
        self.page("home_lens_Diopter_Distance_Keypad")
        self.type_distance("3")
        self.wait_until(lambda: abs(self.field("MemPersistent", "f", "DiopterDistance") - 0.9144) < 1e-5,
                        "three feet in metres")

        # Rear: the selection row opens the favourites, their browser key the browser; the Internal
        # root (row 2) is opened by the expand key, its file tapped and used.
        folder = self.system.path("home/root/DIOPTERS")
        os.makedirs(folder, exist_ok=True)
        for name in ("Rear 1", "Rear 2"):
            with open(os.path.join(folder, name + ".dpt"), "w") as f:
                f.write('{"multiplier": 1.5, "model": "R-15", "shim": 1.2, "data-start": 2, "data": [0.5, 1, 2.25]}')
        self.trace_inputs()
        self.choose("MemPersistent", REAR, "DiopterType")
        self.tap(row(1))
        self.page("home_lens_Diopter_Favourite")
        self.key(LM)  # the favourites' browser key
        self.page("home_lens_File_Browser_Select")
        self.listed(3, "three roots")
        self.open_internal(5)
        self.use_diopter_file(3, "Rear 1")
        self.assertEqual(self.field("MemGuiLocal", "i", "LastCommandResult"), SUCCESS)

        # Rear 2 by the page's browser key; then Rear 1 again, the second of the recent files that
        # stand for the favourites.
        self.key(LM)
        self.page("home_lens_File_Browser_Select")
        self.listed(5, "Internal still open")
        self.use_diopter_file(4, "Rear 2")
        self.tap(row(1))
        self.page("home_lens_Diopter_Favourite")
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserFavouriteListSize") == 2, "two recent files")
        self.assertIn("Rear 1", self.text("MemGuiLocal.FileBrowserFavouriteList[1][0]"))
        self.tap(row(1))
        self.key(LR)
        self.page("home_lens_Diopters")
        self.wait_until(lambda: self.text("MemDiopter.DiopterName") == "Rear 1", "the favourite loaded")
        self.close_refusal()

        self.assert_gui_ran_clean()

    def test_a_lens_file_copied_to_the_stick_and_one_erased(self):
        internal = self.system.path("home/root/MVR")
        # The stick's folder is named after the unit's product, which the settings manager owns:
        # it writes it again with each save of the settings, so a name the test set would not stay.
        product = self.text("MemPersistent.ProductName")
        self.assertTrue(product)
        stick = self.system.path("media/usb/KOVA/%s/MVR" % product)
        os.makedirs(internal, exist_ok=True)
        os.makedirs(stick, exist_ok=True)
        for name in ("Prime 35.tab", "Prime 50.tab"):
            with open(os.path.join(internal, name), "wb") as f:
                f.write(name.encode() * 64)
        self.choose("MemMedia", 1, "UsbState")

        self.open_lens_page()
        self.key(LM)  # the lens page's browser key
        self.page("home_lens_File_Browser_Select")
        self.listed(4, "four roots")
        # Internal (row 2) opened: Prime 35 and Prime 50 below it, External after them.
        self.open_internal(6)

        # Mode, then Prime 35 marked, then cut/copy: the target lists folders only.
        self.key(UR)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "FileBrowserSelectionVisible") == 1, "marks shown")
        self.mark(3)
        self.key(UM)
        self.page("home_lens_File_Browser_Target")
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserFilter") == 1, "folders only")
        self.listed(2, "Internal and External")
        # A tap below the last row starts nothing; a tap on External copies into it.
        self.tap(entry(8))
        self.tap(entry(1))
        self.page("home_lens_File_Browser_Select")
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "LastCommandResult") == SUCCESS, "the copy succeeded")
        with open(os.path.join(stick, "Prime 35.tab"), "rb") as f:
            self.assertEqual(f.read(), b"Prime 35.tab" * 64)
        self.assertFalse(os.path.exists(os.path.join(stick, "Prime 50.tab")))

        # Erase Prime 50 (marks still shown): the question first; "No" keeps it, "Yes" deletes it.
        self.key(UR)
        self.key(UR)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "FileBrowserSelectionVisible") == 1, "marks shown")
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserEntryListSize") >= 5, "the rows again")
        self.gui_has("FileBrowserEntryListSize")
        rows = [self.text("MemGuiLocal.FileBrowserEntryList[%d][0]" % i) for i in range(6)]
        at = next(i for i, r in enumerate(rows) if "Prime 50" in r)
        self.mark(at)
        for answer, kept in ((LL, True), (LR, False)):
            self.key(UL)
            self.wait_until(lambda: self.field("MemGuiLocal", "B", "MessageIsVisible") == 1
                        and self.screen_shows("global_OverlayMessage"), "the question")
            self.key(answer)
            self.wait_until(lambda: self.field("MemGuiLocal", "B", "MessageIsVisible") == 0, "answered")
            self.wait_until(lambda: os.path.exists(os.path.join(internal, "Prime 50.tab")) == kept,
                            "Prime 50 kept" if kept else "Prime 50 erased")
        self.assertTrue(os.path.exists(os.path.join(internal, "Prime 35.tab")))

        # A file where the stick's folder was: the copy fails, the failure panel over the target page
        # names the folder and "close" takes it away; the file stays where it was.
        shutil.rmtree(stick)
        with open(stick, "w") as f:
            f.write("in the way")
        self.listed(5, "Prime 50 gone")
        self.mark(3)
        self.key(UM)
        self.page("home_lens_File_Browser_Target")
        self.tap(entry(1))
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "LastCommandResult") == FAILURE
                        and self.screen_shows("failurePanel"), "the copy failed")
        self.assertIn("KOVA/%s/MVR" % product, self.text("MemGuiLocal.LastCommandResultText"))
        self.key(LL)
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "LastCommandResult") == 0, "the failure closed")
        self.assertTrue(os.path.isfile(stick))
        self.assertTrue(os.path.exists(os.path.join(internal, "Prime 35.tab")))

        self.assert_gui_ran_clean()

    def test_a_new_folder_named_dot_dot_is_refused(self):
        """ ".." typed on the keyboard (its symbols) as the new folder's name in Internal: the
        failure panel names it, and no folder is made inside or outside the lens folder."""
        root = self.system.path("home/root")

        def folders():
            # Folders only: the settings manager's saves come and go beside them.
            return sorted(n for n in os.listdir(root) if os.path.isdir(os.path.join(root, n)))

        before = folders()
        self.open_lens_page()
        self.key(LM)
        self.page("home_lens_File_Browser_Select")
        self.tap(entry(2))
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserHighlightIndex") == 2, "Internal highlighted")
        self.key(UM)  # new folder: the keyboard
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditOverlayIsVisible_Local") == 1, "the keyboard")
        self.key(LM)
        self.key(LM)  # the symbols
        self.tap(DOT)
        self.tap(DOT)
        self.tap(SET)
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "LastCommandResult") == FAILURE
                        and self.screen_shows("failurePanel"), "the refusal")
        self.assertTrue(self.text("MemGuiLocal.LastCommandResultText").startswith(".."))
        self.key(LL)
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "LastCommandResult") == 0, "the failure closed")
        self.assertEqual(folders(), before)
        self.assertEqual(os.listdir(os.path.join(root, "MVR")), [])

        self.assert_gui_ran_clean()

    def test_the_second_of_three_favourite_lens_files_loaded(self):
        folder = self.system.path("home/root/MVR/Primes")
        os.makedirs(folder, exist_ok=True)
        for name in ("Prime 25.tab", "Prime 35.tab", "Prime 50.tab"):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"\x0e" + name.encode() * 8)
        self.set_field("MemCamera", "B", 1, "CamLensFileTransferSupport")

        # The folder made the favourite one in the browser: Internal (row 2) opened, Primes (row 3).
        self.open_lens_page()
        self.key(LM)
        self.page("home_lens_File_Browser_Select")
        self.open_internal(4)
        self.tap(entry(3))
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "FileBrowserFavouriteActive") == 1, "Primes can be the favourite")
        self.key(LR)
        self.wait_until(lambda: "Primes" in self.text("MemGuiLocal.LensFileFavouriteFolderDisplay"), "the favourite folder")
        self.gui_has("LensFileFavouriteFolderDisplay")
        self.key(LL)
        self.page("Home_Lens")

        # The lens file row opens the three favourites; the second is used and loaded for the camera.
        self.tap(row(0))
        self.page("home_lens_Favourite")
        self.listed(3, "three favourites", "FileBrowserFavouriteListSize")
        rows = [self.text("MemGuiLocal.FileBrowserFavouriteList[%d][0]" % i) for i in range(3)]
        self.assertTrue(all("Prime" in r for r in rows), rows)
        self.tap(row(1))
        self.key(LR)
        self.page("Menu_Lens_File_List")
        self.assertEqual(self.field("MemGuiLocal", "i", "FileBrowserFavouriteHighlightIndex"), 1)
        chosen = re.search(r"Prime \d+\.tab", rows[1]).group(0)
        self.wait_until(lambda: self.text("MemGuiLocal.FileBrowserSelectionName").endswith(chosen), "the file chosen")
        self.key(LR)
        size = os.path.getsize(os.path.join(folder, chosen))
        self.wait_until(lambda: self.field("MemLens", "i", "LoadLensFileSize") == size, "the file loaded")
        self.assertTrue(self.text("MemLens.LoadLensFileName").endswith(chosen))

        # The third chosen, then erased on disk before its use: it loads nothing and is reported as
        # not found (the message box); back on the favourites it is no longer listed.
        self.key(LL)
        self.page("home_lens_Favourite")
        gone = re.search(r"Prime \d+\.tab", rows[2]).group(0)
        self.tap(row(2))
        self.key(LR)
        self.page("Menu_Lens_File_List")
        self.wait_until(lambda: self.text("MemGuiLocal.FileBrowserSelectionName").endswith(gone), "the third chosen")
        os.remove(os.path.join(folder, gone))
        self.key(LR)
        # The lens manager's report raises the message once; the gui clears the flag then.
        self.system.wait_for_gui('Showing message "FileNotFound"')
        # The report comes first; the second file's image goes after it.
        self.wait_until(lambda: self.field("MemLens", "i", "LoadLensFileSize") == 0
                        and self.text("MemLens.LoadLensFileName") == "", "nothing loaded")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "MessageIsVisible") == 1
                        and self.screen_shows("global_OverlayMessage"), "the message")
        self.key(LL)  # its close key
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "MessageIsVisible") == 0, "the message closed")
        self.key(LL)
        self.page("home_lens_Favourite")
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserFavouriteListSize") == 2, "two favourites left")

        self.assert_gui_ran_clean()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
