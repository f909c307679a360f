"""The update menus on a host run (scripts/run) with the real programs behind them and the update
files' stand-in (tests/peers/updatefiles.py): from the main page through the main menu and the
system menu to the update menu and its file list, without a stick and with two images on it; and
the radio module's update, asked for by the overlay's message, through peripheral-hub and
firmware-loader against the radio module's peer; and the frequency analyzer, from a user button
through the radio page, on the radio keeper's stand-in.
The walk and the screen checks are the system menus' (systemmenus_program_test.py).

usage: updatemenus_program_test.py SCRIPTS_RUN GEN_DIR GUI_INJECT FB2PNG GUI_RENDER INTROSPECT PROGRAM...
"""

import os
import re
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "peers"))
import systemmenus_program_test as system  # noqa: E402
import guikeys  # noqa: E402
import updatefiles  # noqa: E402

SOFT_LR = system.SOFT_LR
UPDATE_ROW = 7
ANALYZER_ROW = 3
SOFT_LM, USER_BUTTON_1 = 0x104, 0x106
IMAGES = ["system-2.15.0.swu", "system-2.16.1.swu"]


class UpdateMenus(system.SystemMenus):
    def to_update_list(self):
        self.to_system_menu()
        self.down_to(UPDATE_ROW)
        self.enter("Menu_Update")
        # Its first row, the unit's firmware.
        self.enter("Menu_Update_List")

    def files_listed(self):
        return self.field("MemMedia", "i", "HostUpdateFileListSize")

    def test_the_update_list_offers_the_images_of_the_stick_and_the_chosen_one_is_checked(self):
        self.to_update_list()
        # No stick: the banner, and select opens nothing.
        self.assertEqual(self.files_listed(), 0)
        self.screen_shows("Menu_Update_List", ["HostUpdateFileListSize=0"])
        mark = len(self.log())
        self.key(SOFT_LR)
        time.sleep(0.5)
        self.assertNotIn("Menu_Update_FirmwareInfo", self.log()[mark:])
        self.assertEqual(self.text("MemMedia", "HostUpdateFileName", 128), "")

        # Two images on the stick, and a file of another kind that is not offered.
        stick = updatefiles.folder("updateFolder", self.root)
        os.makedirs(stick, exist_ok=True)
        for name in IMAGES + ["notes.txt"]:
            with open(os.path.join(stick, name), "wb") as f:
                f.write(b"image")
        self.introspect("-sMemMedia.UsbState=Connected")
        self.wait_for("both images listed", lambda: self.files_listed() == 2)
        listed = ["HostUpdateFileList.count=2", "HostUpdateFileListSize=2"] + [
            "HostUpdateFileList[0][%d]=%s" % (i, name) for i, name in enumerate(IMAGES)]
        self.screen_shows("Menu_Update_List", listed)

        # The second one chosen: its full name written, checked, and shown without its extension.
        self.down_to(1)
        self.enter("Menu_Update_FirmwareInfo")
        self.assertEqual(self.text("MemMedia", "HostUpdateFileName", 128), IMAGES[1])
        self.wait_for("the image checked", lambda: self.field("MemMedia", "I", "HostUpdateFileState") == 2)
        self.assertEqual(self.text("MemMedia", "HostUpdateFileFirmwareVersion", 10), "2.16.1")
        info = ["HostUpdateFileName=" + IMAGES[1], "HostUpdateFileState=2", "HostUpdateFileFirmwareVersion=2.16.1",
                "ProductName=" + self.text("MemPersistent", "ProductName", 20),
                "ProductVersion=" + self.text("MemPersistent", "ProductVersion", 20)]
        self.screen_shows("Menu_Update_FirmwareInfo", info)
        self.assertTrue(re.search(r"PAGE\(enter\) 'Menu_Update_FirmwareInfo'", self.log()))

    def test_the_radio_module_update_shows_the_loaders_progress_and_ends_in_success(self):
        # The radio keeper finds the module's firmware too old and asks; "Update" starts it.
        mark = len(self.log())
        self.introspect("-sMemGuiLocal.MessageShow=WrongModemVersion")
        self.wait_log(r'Showing message "WrongModemVersion"', mark)
        # "Update" is pressed once the message is on the screen: a key before acts on none of it.
        self.wait_for("the message shown", lambda: guikeys.screen_shows(self.log(), "global_OverlayMessage"))
        self.enter("Menu_Update_Modem")
        self.wait_for("the update's end", lambda: self.field("MemDeviceState", "I", "FirmwareLoaderState") == 10, limit=60)
        self.assertEqual(self.field("MemDeviceState", "i", "FirmwareLoaderProgress"), 100)
        self.assertEqual(self.field("MemDeviceState", "I", "FirmwareLoaderStart"), 0)
        self.screen_shows("Menu_Update_Modem", ["FirmwareLoaderState=10", "FirmwareLoaderProgress=100"])
        # Unlocked again: back leaves it.
        self.enter("Home_QXW", system.PAGE_KEY)

    def test_the_analyzer_shows_the_scan_while_shown_and_sort_swaps_the_order(self):
        # Empty, full and half bars, as the radio keeper's stand-in reads them.
        levels = [0.0, 1.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.25]
        with open(os.path.join(self.root, "radio-scan.in"), "w") as f:
            f.write(" ".join(str(v) for v in levels))
        # A powered module of the kind that scans, as the radio keeper reports it.
        self.introspect("-sMemStatic.ModemType=Telx")
        self.introspect("-sMemPersistent.RadioPower=true")
        self.introspect("-sMemPersistent.UserButton1=PageRadio")
        self.enter("Home_Radio", USER_BUTTON_1)
        self.down_to(ANALYZER_ROW)
        self.enter("Menu_Frequency_Analyzer")
        self.wait_for("the scan asked for", lambda: self.field("MemDynamic", "B", "PerformRadioRssiScan") == 1)
        self.wait_for("the scan's results", lambda: self.field("MemDynamic", "f", "RadioRssiScanResultsCh8") == 1.0)
        results = ["RadioRssiScanResultsCh%d=%s" % (channel, level) for channel, level in enumerate(levels)]
        self.screen_shows("Menu_Frequency_Analyzer", results)
        self.key(SOFT_LM)
        self.screen_shows("Menu_Frequency_Analyzer", results + ["--event", "Event_ButtonSoftLMPressed"])
        # Leaving ends the scan.
        self.enter("Home_Radio", system.SOFT_LL)
        self.wait_for("the scan ended", lambda: self.field("MemDynamic", "B", "PerformRadioRssiScan") == 0)


def load_tests(loader, standard, pattern):
    """Only this file's tests, not the system menus' it builds on."""
    names = sorted(n for n in UpdateMenus.__dict__ if n.startswith("test_"))
    return unittest.TestSuite(UpdateMenus(n) for n in names)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
