"""Recording started and stopped from the unit's keys on a host run: scripts/run --with
camera,motors, whose camera stand-in records when the unit asks and reports its state.

On the main screen each of the nine user buttons given "Camera Start/Stop (REC)" starts the
camera and stops it again, as the record key does: buttons 1 to 3 beside the screen, 4 to 9 the
soft keys under the bars' user-button cells. Each press asks the camera once.

Away from the main screen the user buttons do not run their functions (the pages take button 2
as back and button 3 as select): on the radio page, the other home list pages, the camera screen
and the menus that a user button opens, button 1 given the record function leaves the camera as
it is, and the record key starts and stops it there; the page's camera-state line shows Run and
then Standby, by night and by day.

usage: record_keys_host_run_test.py SCRIPTS_RUN INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import re
import sys
import tempfile
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))
sys.path.insert(0, HERE)
import pngfile  # noqa: E402
import scriptsrun  # noqa: E402

RUN, INTROSPECT, GUI_INJECT = sys.argv[1:4]
PROGRAMS = sys.argv[4:]
BOUND = 60  # seconds: a failure bound, not a timing claim

HOME = "Home_QXW"
# Each user button of the main screen and the key that presses it: 1 to 3 beside the screen, 4 to
# 9 the soft keys under the cells of the bars' user-button level.
USER_BUTTON_KEYS = {1: "UserButton1", 2: "UserButton2", 3: "UserButton3", 4: "SoftUpperLeft", 5: "SoftUpperCenter",
                    6: "SoftUpperRight", 7: "SoftLowerLeft", 8: "SoftLowerCenter", 9: "SoftLowerRight"}
SOFT_BUTTONS_LEVEL = "Level4"
# The pages away from the main screen: how each is opened from it (the function of user button 2,
# or the page key pressed so often), whether it has a camera-state line under its title, and the
# design style it is looked at in.
AWAY = (
    ("Home_Radio", "PageRadio", True, "night"),
    ("Home_Radio", "PageRadio", True, "day"),
    ("Home_Lens", "PageLens", True, "night"),
    ("Home_Calibrate", "PageCal", True, "day"),
    ("Menu_Control_Setup", "PageControlSetup", True, "night"),
    ("Menu_Motor_Setup", "PageMotorSetup", True, "day"),
    ("Home_Camera", 1, False, "night"),
    ("Menu_Root", 2, True, "night"),
)
# The camera-state line under a page's title (y 32, 2 high) in each style.
STATE_LINE = (120, 32)
STATE_COLOURS = {"night": {"Standby": (0x80, 0xFF, 0x80), "Run": (0xFF, 0x80, 0x80)},
                 "day": {"Standby": (0x00, 0x64, 0x00), "Run": (0xB0, 0x00, 0x00)}}
ASKED = "REC Button pressed"
PAGE = re.compile(r" USER Page: (\S+)$", re.M)


class RecordKeysOnAHostRun(unittest.TestCase):
    def setUp(self):
        self.case = "start"
        self.run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS, options=("--with", "camera,motors"))
        self.run.wait_until(self, lambda text: "Ctrl-C stops them" in text, BOUND)
        self.hands = scriptsrun.Hands(self, self.run, INTROSPECT, GUI_INJECT)
        self.until(lambda: self.hands.get("MemCamera.CamDataAvailable") == "Available"
                   and self.hands.get("MemCamera.CamState") == "Standby", "the camera standing by")
        self.until(lambda: self.page() == HOME, "the main screen")

    def until(self, condition, what):
        """Until the condition holds; a failure names the case (a wrong turn leaves the camera in a
        state that the cases after it would each wait out, so the first failure ends the test)."""
        self.run.serve_until(self, condition, "%s (%s)" % (what, self.case), log=self.hands.gui_log, limit=BOUND)

    def page(self):
        pages = PAGE.findall(self.hands.gui_log())
        return pages[-1] if pages else None

    def asked(self):
        """How often the camera link asked the camera to start or stop."""
        return self.hands.gui_log().count(ASKED)

    def press(self, key):
        self.hands.inject("key", key)

    def state_line(self):
        """The colour of the camera-state line under the title on the screen."""
        url = "http://127.0.0.1:%d/api/v1/screen.cgi" % self.run.http_port
        with urllib.request.urlopen(url, timeout=BOUND) as answer, \
                tempfile.NamedTemporaryFile(suffix=".png", dir=self.run.folder) as shot:
            shot.write(answer.read())
            shot.flush()
            _, _, rows = pngfile.read_png(shot.name)
        x, y = STATE_LINE
        return tuple(rows[y][3 * x:3 * x + 3])

    def toggled(self, key, state):
        """Presses the key and waits for the camera in the state, asked once."""
        before = self.asked()
        self.press(key)
        self.until(lambda: self.hands.get("MemCamera.CamState") == state, "the camera in %s after %s" % (state, key))
        self.until(lambda: self.asked() > before, "the camera asked")
        self.assertEqual(self.asked(), before + 1, "%s (%s)" % (key, self.case))

    def go_home(self):
        for _ in range(3):
            if self.page() == HOME:
                return
            shown = self.page()
            self.press("Page")
            self.until(lambda: self.page() != shown, "the page key leaving %s" % shown)
        self.assertEqual(self.page(), HOME)

    def test_recording_starts_and_stops_from_each_key_that_has_the_record_function(self):
        # On the main screen: every user button given the function, and the record key.
        for n, key in USER_BUTTON_KEYS.items():
            self.case = "user button %d on %s" % (n, HOME)
            self.hands.set_all(*("MemPersistent.UserButton%d=%s" % (m, "RecStartStop" if m == n else "None")
                                 for m in USER_BUTTON_KEYS))
            if n >= 4:
                while self.hands.get("MemPersistent.FuncQXW") != SOFT_BUTTONS_LEVEL:
                    self.press("Func")
            self.toggled(key, "Run")
            self.toggled(key, "Standby")
            self.assertEqual(self.page(), HOME, self.case)
        while self.hands.get("MemPersistent.FuncQXW") != "Level1":
            self.press("Func")
        self.case = "the record key on %s" % HOME
        self.toggled("Record", "Run")
        self.toggled("Record", "Standby")

        # Away from it, button 1 given the function leaves the camera as it is; the record key
        # starts and stops it, and the page shows each state.
        for page, way, has_state_line, style in AWAY:
            self.case = "%s by %s" % (page, style)
            self.hands.set_all("MemPersistent.UserButton1=RecStartStop",
                               "MemPersistent.UserButton2=%s" % (way if isinstance(way, str) else "None"),
                               "MemPersistent.GuiDesignIsNightStyle=%s" % ("true" if style == "night" else "false"))
            if isinstance(way, str):
                self.press("UserButton2")
            else:
                for _ in range(way):
                    shown = self.page()
                    self.press("Page")
                    self.until(lambda: self.page() != shown, "the page key leaving %s" % shown)
            self.until(lambda: self.page() == page, page)
            self.toggled("Record", "Run")
            if has_state_line:
                self.until(lambda: self.state_line() == STATE_COLOURS[style]["Run"], "the state line showing Run")
            pressed = self.hands.gui_log().count("USER Key: Event_ButtonSoftUser1Pressed")
            before = self.asked()
            self.press("UserButton1")
            self.assertEqual(self.hands.gui_log().count("USER Key: Event_ButtonSoftUser1Pressed"), pressed + 1, self.case)
            # Were button 1 to ask, the record key's request would start the camera again.
            self.toggled("Record", "Standby")
            self.assertEqual(self.asked(), before + 1, "user button 1 asked the camera (%s)" % self.case)
            self.assertEqual(self.page(), page, self.case)
            if has_state_line:
                self.until(lambda: self.state_line() == STATE_COLOURS[style]["Standby"],
                           "the state line showing Standby")
            self.go_home()
        self.assertNotRegex(self.hands.gui_log(), r"\] +\S+  Error ")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
