"""The main menu in the real gui: the real broker and settings manager in a temporary root, the
page key pressed through gui-inject on the main page without camera data; the menu is entered
(the engine's page trace), it has handed the joystick to the menus and made itself the landing
page in shared memory, and the screen read by fb2png is what gui-render draws of the menu, by
night and, once introspect has switched the style, by day. Then the ring favourites' "Use" pressed
twice in a row: the second press, made as the ring program's success (played by the test) takes the
page to the rings menu, acts on no page; a press once the menu has been seen acts on it.

usage: menu_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT FB2PNG GUI_RENDER
"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402
from pngfile import read_png, screen_matches  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, FB2PNG, GUI_RENDER = sys.argv[7:10]

PAGE_KEY = 139
USER_BUTTON_1, LOWER_RIGHT = 0x106, 0x105
ROW_SELECTION = 34 + 61 * 3 + 30   # the rings menu's "Selection" row
TOLERANCE = 8
LANDING_ROOT = 2
# The monotonic time at which the gui logs that it entered the rings menu.
ENTERED_RINGS = re.compile(r"^\[\s*([0-9]+\.[0-9]+)\][^\n]* PAGE\(enter\) 'Menu_Rings'$", re.M)


class MainMenu(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    first_page = "Home_QXW"

    def render(self, name, night):
        out = os.path.join(self.system.root, name + ".png")
        state = self.field("MemCamera", "I", "CamState")
        done = subprocess.run([GUI_RENDER, "--page", "Menu_Root", "--out", out, "CamState=%d" % state]
                              + (["--night"] if night else []),
                              capture_output=True, text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
        self.assertEqual(done.returncode, 0, done.stderr)
        return read_png(out)[2]

    def wait_for_screen(self, want, what):
        shot = os.path.join(self.system.root, "screen.png")

        self.wait_until(lambda: screen_matches(FB2PNG, shot, dict(self.system.env), want, TOLERANCE), what)

    def test_the_page_key_opens_the_menu_which_takes_the_joystick_and_draws_by_night_and_day(self):
        self.assertEqual(self.field("MemDynamic", "B", "JoystickControlsGui"), 0)
        self.inject("key", PAGE_KEY, "click")
        self.system.wait_for_gui("PAGE(enter) 'Menu_Root'")
        self.wait_until(lambda: self.field("MemDynamic", "B", "JoystickControlsGui") == 1, "JoystickControlsGui = 1")
        # Written by the same entry, but a block of its own: it may arrive a moment later.
        self.wait_until(lambda: self.field("MemPersistent", "I", "LandingPage") == LANDING_ROOT, "LandingPage = Root")

        night = self.field("MemPersistent", "B", "GuiDesignIsNightStyle")
        self.wait_for_screen(self.render("night", night), "the menu's entries as gui-render draws them")
        self.system.set("MemPersistent.GuiDesignIsNightStyle", "false" if night else "true")
        self.wait_for_screen(self.render("day", not night), "the menu in the other style")

        self.assertIsNone(self.system.gui.poll())
        log = self.system.gui_log()
        self.assertIsNone(re.search(r"  Error {3,}", log), log)

    def test_a_second_use_pressed_as_the_ring_favourites_jump_to_the_rings_menu_acts_on_no_page(self):
        system = self.system
        system.set("MemPersistent.UserButton1", "PageRings")
        system.set("MemPersistent.CustomRingFavouriteActive", "true")
        system.set("MemGuiLocal.FileBrowserFavouriteListSize", "1")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "UserButtonsActive") == 1, "the user buttons")
        self.inject("key", USER_BUTTON_1, "click")
        system.wait_for_gui("PAGE(enter) 'Menu_Rings'")
        # The rings menu remembers the row that opened the favourites.
        self.inject("tap", 120, ROW_SELECTION)
        system.wait_for_gui("PAGE(enter) 'Menu_Custom_Rings'")
        self.inject("key", LOWER_RIGHT, "click")
        self.wait_until(lambda: self.field("MemScalePlanner", "B", "CustomRingActionStart") == 1, "Use asked of the ring program")

        # The ring program's success (the peer plays it) takes the page to the rings menu; "Use"
        # pressed again as the menu comes, before the user can have seen it, is kept from it. The
        # press carries the moment the menu came (the log's time of its entry), however late the
        # test writes it: before the screen showed the menu and within the first moments of a
        # page that came unasked, whichever the gui asks first.
        system.set("MemGuiLocal.LastCommandResult", "Success")
        system.wait_for_gui("PAGE(enter) 'Menu_Rings'", 2)
        came = ENTERED_RINGS.findall(system.gui_log())[1]
        kept = system.gui_log().count("Pressed kept from")
        pressed = subprocess.run([GUI_INJECT, "--at", came, "key", str(LOWER_RIGHT), "click"], env=dict(system.env),
                                 capture_output=True, timeout=30)
        self.assertEqual(pressed.returncode, 0, pressed.stderr)
        self.wait_until(lambda: system.gui_log().count("Pressed kept from") > kept, "the press kept")
        # Once the menu has been seen, and the success box that came with it has gone by itself
        # (a press made before the screen without it was shown would be kept from that screen),
        # the same key acts on its row again.
        self.wait_until(lambda: self.screen_shows("Menu_Rings", "global_LastCommandResult()"), "the success box gone")
        self.inject("key", LOWER_RIGHT, "click")
        system.wait_for_gui("PAGE(enter) 'Menu_Custom_Rings'", 2)
        self.assertEqual(system.gui_log().count("PAGE(enter) 'Menu_Custom_Rings'"), 2, "the kept press opened nothing")
        self.assertIsNone(system.gui.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
