"""The camera page in the real gui: the real broker and settings manager in a temporary root, the
page key pressed through gui-inject on the main page while the camera's data are available, and
the data then lost as introspect writes them; the page trace shows the camera page and the main
page again.

usage: camera_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]

PAGE_KEY = 139


class CameraPage(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    first_page = "Home_QXW"

    def test_the_page_key_opens_the_camera_page_with_camera_data_and_losing_them_returns(self):
        self.system.set("MemCamera.CamDataAvailable", "Available")
        self.posted_until_answer()
        self.inject("key", PAGE_KEY, "click")
        self.system.wait_for_gui("PAGE(enter) 'Home_Camera'")
        self.system.set("MemCamera.CamDataAvailable", "NotAvailable")
        self.system.wait_for_gui("PAGE(enter) 'Home_QXW'", count=2)
        log = self.system.gui_log()
        self.assertEqual(log.count("PAGE(enter) 'Home_Camera'"), 1, log)
        self.assertIsNone(re.search(r"  Error {3,}", log), log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
