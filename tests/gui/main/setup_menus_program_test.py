"""The setup menus in the real gui, walked from the main page with keys and taps through
gui-inject, the joystick as the hardware controller writes it: a user setup saved under the name
config-keeper proposes (the file written under the root), saved again in the same minute (the
program's message, then the overwrite by its key) and loaded from the favourite folder, which
brings back a setting changed since; the limits of the distance device set in two steps in the value
editor with the focus-bug value service (tests/peers/focusbugvalues.py) stepping the values and
taking them over; the distance display opened by the two upper-left keys over a lens table made current by
optics-keeper, its ruler zoomed by a pinch; a lens file with three
engraving classes chosen in the file browser with optics-keeper behind it, whose class list writes
the class of each row it moves to and stands on the row of the class proposed when coming back.

usage: setup_menus_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
                                   OPTICS_KEEPER
"""

import glob
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import guirun  # noqa: E402  (puts tests/support on the path)
import guikeys  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, OPTICS_KEEPER = sys.argv[7:9]
PEERS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "peers")
VALUE_SERVICE = os.path.join(PEERS, "focusbugvalues.py")
sys.path.insert(0, PEERS)
import tabfile  # noqa: E402

PAGE_KEY, SOFT_UL, SOFT_UR, SOFT_LL, SOFT_LM, SOFT_LR, USER1 = 139, 0x100, 0x102, 0x103, 0x104, 0x105, 0x106
PAGE_LENS, LENS_FILES, FAVOURITE_CURRENT = 11, 1, 3  # UserButton, FileBrowserType, FileBrowserGuiFunction
# Menu_Root's rows while neither accessory is there, and with a distance device.
ROOT_USER_SETUPS, ROOT_FOCUS_BUG = 4, 0
# Menu_Focus_Bug's limits row lies below the fold: four pushes down from the first row, the joystick
# skipping the two source rows offered only in dual mode.
TO_LIMITS = 4
JOYSTICK_DOWN, JOYSTICK_UP = (0.0, -0.2), (0.0, 0.2)
VLINK = 1
METER, FEET = 1, 2  # DisplayUnit


def row_y(n):
    return 34 + 61 * n + 30


def browser_row(n):
    return 100, 34 + 20 * n + 10


class SetupMenus(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    first_page = "Home_QXW"

    def entered(self, page, count=1):
        """The page entered and on the screen: a key or tap acts on what the screen shows."""
        self.system.wait_for_gui("PAGE(enter) '%s'" % page, count)
        self.wait_until(lambda: self.screen_shows(page), "%s on the screen" % page)

    def joystick(self, x, y):
        """One push of the joystick, as far as it gives one step, held until the gui has taken it
        (it reads the stick once a frame), then back to the middle, where it rests for some frames
        before the next push."""
        guikeys.wait_until_keys_reach_page(self.system.gui_log)
        self.wait_until(lambda: self.field("MemDynamic", "B", "JoystickControlsGui") == 1, "the joystick with the menus")
        pressed = self.system.gui_log().count("USER: Pressed ")
        self.set_field("MemDynamic", "f", x, "JoystickX")
        self.set_field("MemDynamic", "f", y, "JoystickY")
        self.wait_until(lambda: self.system.gui_log().count("USER: Pressed ") > pressed, "the push taken")
        self.set_field("MemDynamic", "f", 0.0, "JoystickX")
        self.set_field("MemDynamic", "f", 0.0, "JoystickY")
        time.sleep(0.3)

    def handled(self, kind, *args):
        """Injects once the gui has handled what came before, and waits for its log of it: keys
        and touches come through different devices, so one could otherwise overtake the other."""
        line = "USER Touch: release/" if kind == "tap" else "Released"
        self.posted_until_answer()
        seen = self.system.gui_log().count(line)
        self.inject(kind, *args)
        self.system.wait_for_gui(line, seen + 1)

    def answer_activation(self, name, table):
        """Names the lens to activate, as the lens pages do; true once its focus table is active."""
        self.system.set("MemLens.ActivateLensFileName", "")
        self.system.set("MemLens.ActivateLensFileName", name)
        time.sleep(0.3)
        return self.system.load("MemLens", table, "B") != 0

    def text(self, block, size, *path):
        return self.field(block, "%ds" % size, *path).split(b"\0", 1)[0].decode()

    def test_a_setup_is_saved_under_the_proposed_name_and_a_second_save_asks_before_overwriting(self):
        self.set_field("MemPersistent", "i", FEET, "DisplayUnit")  # saved with the setup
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
            # Keys act on what the screen shows: "set" once the editor is on it.
            self.wait_until(lambda: self.screen_shows("EditOverlay"), "the name editor")
            mark = len(self.system.gui_log())
            self.inject("key", SOFT_LR, "click")
            if attempt == 1:
                self.wait_until(lambda: os.path.exists(os.path.join(folder, name + ".stp")), "the setup file")
                first = os.stat(os.path.join(folder, name + ".stp")).st_mtime_ns
                self.wait_until(lambda: self.text("MemUserSetups", 18, "UserSetupSave") == "", "the name taken")
                # The pop-up that says so goes by itself; the next save is asked once it has.
                self.wait_until(lambda: guikeys.screen_showed(self.system.gui_log()[mark:], "PopupSymbolOverlay")
                                and not self.screen_shows("PopupSymbolOverlay"), "the pop-up come and gone")
            else:
                self.wait_until(lambda: self.field("MemDeviceState", "B", "FileAlreadyExists") == 1, "the answer")
                self.system.wait_for_gui('Showing message "FileAlreadyExists"')
                self.assertEqual(os.stat(os.path.join(folder, name + ".stp")).st_mtime_ns, first, "not yet written")
                self.wait_until(lambda: self.screen_shows("global_OverlayMessage"), "the question on the screen")
                self.inject("key", SOFT_LR, "click")  # "overwrite"
                self.wait_until(lambda: os.stat(os.path.join(folder, name + ".stp")).st_mtime_ns != first,
                                "the setup written again")
                self.wait_until(lambda: self.field("MemUserSetups", "B", "UserSetupOverwriteFile") == 0, "answered")
        self.assertEqual(len(glob.glob(os.path.join(folder, "*.stp"))), 1)

        # Loading from the favourite folder brings back the setting changed since.
        self.set_field("MemPersistent", "i", METER, "DisplayUnit")
        # As the browser's "favourite" key sets it: the folder as the device names it.
        self.system.set("MemSemiPersistent.UserSetupFavouriteFolder", "/home/root/SETUPS")
        self.joystick(*JOYSTICK_DOWN)
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "TempListVal_Local") == 1, "the load row")
        self.inject("key", SOFT_LR, "click")
        self.entered("Menu_User_Setups_Favorite")
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserFavouriteListSize") == 1, "the setup listed")
        time.sleep(0.5)
        self.inject("key", SOFT_LR, "click")
        self.wait_until(lambda: self.field("MemPersistent", "i", "DisplayUnit") == FEET, "the setting loaded")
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
        self.inject("tap", 120, row_y(ROOT_FOCUS_BUG))
        self.entered("Menu_Focus_Bug")
        for _ in range(TO_LIMITS):
            self.joystick(*JOYSTICK_DOWN)
        self.inject("key", SOFT_LR, "click")
        self.entered("Menu_Focus_Bug_Limits")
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

    def test_the_distance_display_opens_while_the_upper_left_key_is_held_and_a_pinch_zooms_its_ruler(self):
        # A lens with a metric focus table made the current one through optics-keeper, and three
        # objects reported (valid rows 0, 1 and 3). Its table spans 18000 encoder steps, for which
        # optics-keeper sets the magnification to 12.
        folder = self.system.path("home/root/MVR")
        os.makedirs(folder, exist_ok=True)
        lens = tabfile.sample_lens()
        lens["chunks"][0]["records"][1]["scale"].update(limits=[4000, 22000], entries=[
            tabfile.bound(4000), {"text": "0.45", "tag": 0xF7, "abs": 5000}, {"text": "1", "tag": 0xF6, "abs": 10000},
            {"text": "3", "tag": 0xF2, "abs": 16000}, {"tag": 0xF8, "abs": 20000}, tabfile.bound(22000)])
        with open(os.path.join(folder, "Prime 50.tab"), "wb") as f:
            f.write(tabfile.build_file(lens))
        keeper = subprocess.Popen([OPTICS_KEEPER], env=dict(self.system.env, HU_LOG=self.system.path("optics.log")),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  preexec_fn=guirun.hubpeer.die_with_parent)
        self.addCleanup(keeper.wait)
        self.addCleanup(keeper.terminate)
        self.set_field("MemPersistent", "i", METER, "DisplayUnit")
        table = self.layout.offset("MemLens", "LensTableFocusMeter", "LensTable", "TableActive")
        self.wait_until(lambda: self.answer_activation("Prime 50.tab", table), "the lens table")
        first = self.layout.offset("MemDistanceMeasure", "VxjCoordinatesList")
        for row, valid in enumerate((1, 1, 0, 2)):
            self.system.store("MemDistanceMeasure", first + 20 * row, "iffff", valid, 0.0, 0.0, 0.5, 0.45 + 0.03 * row)
        self.peer.send(self.layout.event("VxjCoordinatesList"))

        self.inject("key", PAGE_KEY, "click")
        self.entered("Menu_Root")
        self.inject("key", SOFT_UL, "press")
        self.inject("key", SOFT_UR, "click")
        self.inject("key", SOFT_UL, "release")
        self.entered("Menu_VXJ")
        span = lambda: self.field("MemDistanceMeasure", "f", "VxjDisplayMax") - self.field(  # noqa: E731
            "MemDistanceMeasure", "f", "VxjDisplayMin")
        self.wait_until(lambda: span() > 0, "the range on screen")
        before, zoom = span(), self.field("MemGuiLocal", "f", "FocusScaleMagnificationValue")
        self.assertAlmostEqual(zoom, 12.0, places=3)
        # Two fingers spread apart zoom in, no further than 16.
        self.inject("pinch", 120, 170, 120, 230, 120, 110, 120, 290, 6)
        self.wait_until(lambda: self.field("MemGuiLocal", "f", "FocusScaleMagnificationValue") == 16.0, "zoomed in to 16")
        self.wait_until(lambda: span() < before, "a narrower range on screen")
        self.assertIsNone(keeper.poll())
        self.inject("key", SOFT_LL, "click")
        self.entered("Menu_Root", 2)
        self.assertIsNone(self.system.gui.poll())

    def test_a_lens_files_class_follows_its_list_and_the_list_follows_the_class_proposed(self):
        folder = self.system.path("home/root/MVR")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Prime 50.tab"), "wb") as f:
            f.write(tabfile.build_file(tabfile.seeds()["classes"]))  # classes A, B and CC
        keeper = subprocess.Popen([OPTICS_KEEPER], env=dict(self.system.env, HU_LOG=self.system.path("optics.log")),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  preexec_fn=guirun.hubpeer.die_with_parent)
        self.addCleanup(keeper.wait)
        self.addCleanup(keeper.terminate)
        # optics-keeper is listening once it answers a request of the browser.
        self.set_field("MemGuiLocal", "i", LENS_FILES, "FileBrowserType")

        def answered():
            self.set_field("MemGuiLocal", "i", FAVOURITE_CURRENT, "FileBrowserGuiFunction")
            time.sleep(0.2)
            return self.field("MemGuiLocal", "i", "FileBrowserGuiFunction") == 0

        self.wait_until(answered, "optics-keeper answers")

        # The lens page by user button 1, its browser key, Internal opened, the file used.
        self.set_field("MemPersistent", "i", PAGE_LENS, "UserButton1")
        self.set_field("MemGuiLocal", "B", 1, "UserButtonsActive")
        self.posted_until_answer()
        self.handled("key", USER1, "click")
        self.entered("Home_Lens")
        self.handled("key", SOFT_LM, "click")
        self.entered("home_lens_File_Browser_Select")
        # The page's refresh answered and its rows in the gui before a row is tapped.
        self.posted_until_answer()
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserFunction") == 0, "the refresh answered")
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserEntryListSize") >= 3, "the roots")
        self.gui_has("FileBrowserEntryListSize")
        self.handled("tap", *browser_row(2))
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "FileBrowserExpandActive") == 1, "Internal can open")
        self.handled("key", SOFT_LM, "click")
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserEntryListSize") >= 4, "Internal opened")
        self.gui_has("FileBrowserEntryListSize")
        self.handled("tap", *browser_row(3))
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "FileBrowserIsFile") == 1, "the file highlighted")
        self.handled("key", SOFT_LR, "click")
        self.entered("Menu_Lens_File_List")
        # optics-keeper has read the file's classes (again) once it has answered the choice.
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserGuiFunction") == 0, "the choice answered")
        self.posted_until_answer()
        self.wait_until(lambda: self.field("MemLens", "i", "ScaleClassListSize") == 3, "three classes")

        # optics-keeper proposes the middle class; the joystick moves on to row 2 and back.
        name = lambda: self.system.get("MemLens.ScaleClassName")  # noqa: E731
        self.wait_until(lambda: name() == "B", "the middle class (%r)" % name())
        self.joystick(*JOYSTICK_DOWN)
        self.wait_until(lambda: name() == "CC", "row 2's class")
        self.assertEqual(self.field("MemLens", "B", "ScaleClassIsLast"), 1)
        # Back in the browser and the file chosen again: optics-keeper proposes the middle class anew,
        # and the list, coming back, stands on its row.
        self.handled("key", SOFT_LL, "click")
        self.entered("home_lens_File_Browser_Select", 2)
        self.handled("key", SOFT_LR, "click")
        self.entered("Menu_Lens_File_List", 2)
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FileBrowserGuiFunction") == 0, "the choice answered")
        self.posted_until_answer()
        self.wait_until(lambda: name() == "B", "the middle class again")
        self.joystick(*JOYSTICK_UP)
        self.wait_until(lambda: name() == "A", "row 0 from row 1")
        self.assertEqual(self.field("MemLens", "B", "ScaleClassIsFirst"), 1)
        self.assertIsNone(keeper.poll())
        self.assertIsNone(self.system.gui.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
