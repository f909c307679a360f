"""The camera value list and the decimal key pad in the running gui: the real broker, settings
manager and gui in a temporary root, a peer that fills the frame-rate list in the camera's block
(rows and row count, with their change events, as the camera link does) and records what the gui
posts, and keys and taps through tools/gui-inject. The frame-rate list opens as the main page
opens it for its user-button function; the virtual focal length opens from its row of the lens
page and is typed on the pad's keys.

usage: overlay_lists_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]

USER_BUTTON_1, SOFT_LR = 0x106, 0x105
PAGE_CAM_FPS, PAGE_LENS = 19, 11
FRAME_RATES = [23.976, 24.0, 25.0, 29.97, 30.0]
# The lens page's fifth row, "Virtual F-Length".
FOCAL_LENGTH_ROW = (120, 34 + 4 * 61 + 30)
# Key centres of the decimal pad: lines of 39-pixel keys from y 195, three keys sharing the width.
KEY_HEIGHT, KEY_WIDTH, PAD_X, PAD_Y = 39, 78, 3, 34 + 160 + 1
# The wheel keeps the selected row in the middle of the list: the row below it.
ROW_BELOW_SELECTED = (120, 192 + 61)


def key_centre(character):
    index = "123456789.0".index(character)
    column, line = index % 3, index // 3
    return PAD_X + column * KEY_WIDTH + KEY_WIDTH // 2, PAD_Y + line * KEY_HEIGHT + KEY_HEIGHT // 2


class OverlayListsProgram(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    first_page = "Home_QXW"

    def fill_frame_rates(self):
        """The camera link's part: the rows first, then the count, each announced by its event."""
        offset = self.layout.offset("MemCamera", "CamSpeedList")
        for i, rate in enumerate(FRAME_RATES):
            self.system.store("MemCamera", offset + 4 * i, "f", rate)
        self.peer.send(self.layout.event("CamSpeedList"))
        self.set_field("MemCamera", "i", len(FRAME_RATES), "CamSpeedListSize")
        self.set_field("MemCamera", "i", 1, "CamDataAvailable")
        self.posted_until_answer()

    def press_user_button(self, function):
        self.set_field("MemPersistent", "i", function, "UserButton1")
        self.set_field("MemGuiLocal", "B", 1, "UserButtonsActive")
        self.posted_until_answer()
        self.inject("key", USER_BUTTON_1, "click")

    def test_a_row_of_the_frame_rate_list_set_writes_the_cameras_setting_once(self):
        self.fill_frame_rates()
        self.set_field("MemCamera", "i", 1, "CamSpeedSet")
        self.posted_until_answer()
        self.press_user_button(PAGE_CAM_FPS)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditListListIsVisible_Local") == 1, "the list open")
        self.assertEqual(self.field("MemGuiLocal", "i", "EditVariable_Local"), 29, "the frame-rate code")
        self.posted_until_answer()
        # A tap on the row below the selected one selects it; set writes it.
        self.inject("tap", *ROW_BELOW_SELECTED)
        self.posted_until_answer()
        self.inject("key", SOFT_LR, "click")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditListListIsVisible_Local") == 0, "the list set")
        posted = self.posted_until_answer()
        self.assertEqual(self.field("MemCamera", "i", "CamSpeedSet"), 2)
        self.assertEqual(posted.count(self.layout.event("CamSpeedSet")), 1, "one change event")

    def test_the_virtual_focal_length_typed_on_the_pad_reaches_shared_memory(self):
        self.press_user_button(PAGE_LENS)
        self.system.wait_for_gui("PAGE(enter) 'Home_Lens'")
        self.inject("tap", *FOCAL_LENGTH_ROW)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditOverlayFloatIsVisible_Local") == 1, "the pad open")
        self.assertEqual(self.field("MemGuiLocal", "i", "EditVariable_Local"), 50)
        # Each tap is awaited: two taps read in one frame would be one touch to the GUI.
        for key, typed in (("3", 3.0), ("5", 35.0)):
            self.inject("tap", *key_centre(key))
            self.wait_until(lambda: abs(self.field("MemGuiLocal", "f", "EditValueFloat_Local") - typed) < 1e-6,
                            "the entry %g previewed" % typed)
        self.assertEqual(self.field("MemGuiLocal", "f", "ManualFocalLength"), 0.0, "written only on set")
        self.inject("key", SOFT_LR, "click")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditOverlayFloatIsVisible_Local") == 0, "the pad set")
        self.wait_until(lambda: self.field("MemGuiLocal", "f", "ManualFocalLength") == 35.0, "35.0 stored")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
