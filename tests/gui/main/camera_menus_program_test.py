"""The camera and user-button menus in the running system: scripts/run with the real broker,
settings manager, CAN manager and its CAN hub, hardware controller and gui; a camera on the CAN
bus (tests/peers/cameradevice.py), keys and touches through gui-inject, shared memory through
introspect and the pages the gui enters in the run's log.

From the main page the page key opens the camera page and the lower-left key the camera's user
buttons: the force pad (the ADC's files) moves the highlight no further than the camera's last
button, and the camera's buttons are pressed and released on the bus as the keys and touches
press and lift them (a button held while the camera drops off is released on the bus when it comes
back); the SDI page's toggle goes to the camera and is taken back by the CAN manager.
The camera page's white balance row opens the white balance menu, which shows the camera's
temperature and opens the custom white balance: its key pads cancelled come back to the menu,
typed and set they go back to the camera page with the values the camera link takes for the camera.
A camera that reports a diopter of its own (a rear filter of the diopter type) while the shim
editor of the unit's own rear diopter is open closes the editor and takes the unit to the main page.
Without a camera the page key opens the menu, and a user button gets a function of the category
the hardware controller offers, saved by the settings manager; the main page's timer cell opens the timer, whose time page
moves to the seconds with the joystick, resetting the hardware controller's countdown, and
sets the time it starts from.

usage: camera_menus_program_test.py SCRIPTS_RUN GUI_INJECT PROGRAM...
"""

import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
import cameradevice  # noqa: E402
import guikeys  # noqa: E402
import scriptsrun  # noqa: E402

# The screen's readers (for a test that compares the screen) are tools of the test, not of the run.
SCREEN_TOOLS = ("fb2png", "gui-render")
RUN, GUI_INJECT = sys.argv[1], sys.argv[2]
PROGRAMS = [p for p in sys.argv[3:] if os.path.basename(p) not in SCREEN_TOOLS]
TOOLS = {os.path.basename(p): p for p in sys.argv[3:] if os.path.basename(p) in SCREEN_TOOLS}
INTROSPECT = next(p for p in PROGRAMS if os.path.basename(p) == "introspect")
BOUND = 60  # seconds: a failure bound, not a timing claim

PAGE_KEY, LOWER_LEFT, LOWER_RIGHT, UPPER_RIGHT, USER1 = 139, 0x103, 0x105, 0x102, 0x106
# Row centres: the camera's user buttons are 52 pixels high, menu rows 61, both below a 34-pixel title.
CAMERA_ROW = [34 + 52 * n + 26 for n in range(6)]
MENU_ROW = [34 + 61 * n + 30 for n in range(5)]
# The board's ADC (scripts/run's stand-in) and the force pad's channels: at rest, pushed fully
# down, and pushed gently (one step, the next one seconds away).
FORCE_PAD_X, FORCE_PAD_Y, FORCE_PAD_REST = 3, 2, 2048
FULL_DOWN, GENTLY_DOWN, GENTLY_UP, GENTLY_RIGHT = 3448, 2458, 1638, 1638
# Key centres of the overlay's pads: lines of 39-pixel keys below the entry, three keys sharing the width.
KEY_HEIGHT, KEY_WIDTH, PAD_X, PAD_Y = 39, 78, 3, 34 + 160 + 1
# The main page's multi-segment cell: the centre column's place in the main area, the cell's in it.
CELL_CENTRE = (44 + 64, 34 + 220 + 21)


class HostRun(unittest.TestCase):
    """scripts/run in a folder of the test's own, a camera's bus socket, and the hands below."""

    def setUp(self):
        self.run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        process = self.run.process
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        self.run.wait_until(self, lambda text: "Ctrl-C stops them" in text, limit=BOUND)
        root = self.run.line_value("run: root")
        self.env = dict(os.environ, HU_ROOT=root, HU_IPC_PREFIX=self.run.line_value("run: ipc prefix"),
                        HU_LOG=os.path.join(self.run.folder, "introspect.log"))
        self.log_path = os.path.join(root, "hu.log")
        self.adc = os.path.join(root, "sys/bus/iio/devices/iio:device0")
        self.bus = cameradevice.CameraBus(root)
        self.addCleanup(self.bus.close)
        self._camera = None
        self.serve_camera()
        self.until(lambda: re.search(r"\bgui\b.*Ready\.", self.log()), "the gui ready")

    # The camera on the bus talks on its own period whatever the test is doing: the CAN manager
    # takes a camera that misses its statuses for gone, and a slow introspect, gui-render or
    # gui-inject call must not make it one.
    @property
    def camera(self):
        return self._camera

    @camera.setter
    def camera(self, camera):
        with self._serving:
            self._camera = camera

    def serve_camera(self):
        self._serving = threading.Lock()
        done = threading.Event()

        def serve():
            while not done.wait(0.005):
                with self._serving:
                    try:
                        if self._camera:
                            self._camera.serve()
                    except OSError:
                        return  # the CAN hub went with the run

        thread = threading.Thread(target=serve)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(done.set)

    def stop_without_errors(self):
        """Stops the run (which removes its root) once its log holds no error."""
        log = self.log()
        self.run.process.send_signal(signal.SIGINT)
        self.run.process.wait(BOUND)
        self.assertEqual(self.run.process.returncode, 0, self.run.output())
        self.assertNotIn("  Error ", log)

    # ---- the run's hands

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def introspect(self, *args):
        done = subprocess.run([INTROSPECT, *args], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def get(self, variable):
        return self.introspect("-g", variable)

    def set(self, variable, value):
        self.introspect("-s", "%s=%s" % (variable, value))

    def render(self, page, name, values):
        """The page as gui-render draws it with the values, in the run's style: its pixel rows."""
        from pngfile import read_png
        out = os.path.join(self.run.folder, "%s-%s.png" % (page, name))
        night = self.get("Persistent.GuiDesignIsNightStyle") == "true"
        done = subprocess.run([TOOLS["gui-render"], "--page", page, "--out", out] + values
                              + (["--night"] if night else []),
                              capture_output=True, text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
        self.assertEqual(done.returncode, 0, done.stderr)
        return read_png(out)[2]

    def screen_matches(self, want, box, tolerance=8):
        """Whether the screen (fb2png) is want's within the box (x0, y0, x1, y1), within the
        tolerance per channel."""
        from pngfile import read_png
        shot = os.path.join(self.run.folder, "screen.png")
        done = subprocess.run([TOOLS["fb2png"], shot], env=self.env, capture_output=True, timeout=30)
        if done.returncode != 0:
            return False
        x0, y0, x1, y1 = box
        rows = read_png(shot)[2]
        return all(abs(p - q) <= tolerance for a, b in zip(rows[y0:y1], want[y0:y1])
                   for p, q in zip(a[3 * x0:3 * x1], b[3 * x0:3 * x1]))

    def inject(self, *args):
        done = guikeys.inject(GUI_INJECT, self.env, self.log, *args)
        self.assertEqual(done.returncode, 0, done.stderr)

    def until(self, condition, what):
        self.run.serve_until(self, condition, what, None, self.log, BOUND)

    def entered(self, page, count=1):
        self.until(lambda: self.log().count("USER Page: %s\n" % page) >= count, "page %s" % page)

    def pad(self, channel, raw):
        """The force pad's ADC count, changed in one step as the device's does."""
        path = os.path.join(self.adc, "in_voltage%d/raw" % channel)
        with open(path + ".new", "w") as f:
            f.write("%d\n" % raw)
        os.replace(path + ".new", path)

    def joystick(self, raw, condition, channel=FORCE_PAD_Y):
        """The force pad held at the ADC count until the condition holds, then let go."""
        # A push that comes before the page hands the joystick to the gui stays ignored until
        # the pad is back at rest.
        self.until(lambda: self.get("Dynamic.JoystickControlsGui") == "true", "the joystick driving the gui")
        self.pad(channel, raw)
        self.until(condition, "the joystick's effect")
        self.pad(channel, FORCE_PAD_REST)
        axis = "Dynamic.JoystickY" if channel == FORCE_PAD_Y else "Dynamic.JoystickX"
        self.until(lambda: abs(float(self.get(axis))) < 0.1, "the joystick at rest")

    def step(self, raw, direction, channel=FORCE_PAD_Y):
        """One push of the force pad that moves the menus one step."""
        pressed = "USER: Pressed Event_Joystick" + direction
        guikeys.wait_until_keys_reach_page(self.log)
        before = self.log().count(pressed)
        self.joystick(raw, lambda: self.log().count(pressed) > before, channel)

    def pressed_and_released(self, button, press, release):
        """press() holds the camera's button until release(): pressed on the bus in between, and
        released after."""
        before = len(self.camera.button_commands())
        press()
        self.until(lambda: (button, True) in self.camera.button_commands()[before:], "button %d pressed" % button)
        release()
        self.until(lambda: self.camera.button_commands()[before:][-1:] == [(button, False)],
                   "button %d released" % button)

    def typed(self, keys, variable, value):
        """Each key of the overlay's pad tapped and awaited: two taps in one frame would be one touch."""
        for n, key in enumerate(keys):
            index = "123456789.0".index(key)
            self.inject("tap", PAD_X + index % 3 * KEY_WIDTH + KEY_WIDTH // 2,
                        PAD_Y + index // 3 * KEY_HEIGHT + KEY_HEIGHT // 2)
            entry = float(keys[:n + 1])
            self.until(lambda: abs(float(self.get(variable)) - entry) < 1e-3, "%s typed" % keys[:n + 1])
        self.assertAlmostEqual(float(self.get(variable)), value)

    def tapped_until_entered(self, x, y, page):
        """Taps until the page is entered, each tap given a while to take it there."""
        self.tapped_until(x, y, lambda: "USER Page: %s\n" % page in self.log(), "entered %s" % page)

    def tapped_until(self, x, y, condition, what):
        """Taps until the condition holds, each tap given a while to bring it about."""
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            self.inject("tap", x, y)
            settle = time.monotonic() + 0.5
            while time.monotonic() < settle:
                if self.camera:
                    self.camera.serve()
                if condition():
                    return
                time.sleep(0.02)
        self.fail("never %s\n%s" % (what, self.log()[-6000:]))



class CameraMenusRun(HostRun):

    def open_camera_buttons(self):
        """A camera with four buttons on the bus, its buttons' page opened from the main page."""
        self.camera = cameradevice.Camera(self.bus, user_buttons=4)
        self.until(lambda: self.get("Camera.CamDataAvailable") == "Available"
                   and self.get("Camera.CamUserButtonsNumber") == "4", "the camera's data")
        self.inject("key", PAGE_KEY, "click")
        self.entered("Home_Camera")
        self.inject("key", LOWER_LEFT, "click")
        self.entered("Menu_Cam_User_Buttons")

    def test_the_cameras_buttons_follow_keys_and_touches_and_the_sdi_toggle_reaches_the_camera(self):
        self.open_camera_buttons()

        # The joystick stops at the last of the camera's four buttons, however far it is pushed.
        self.joystick(FULL_DOWN, lambda: self.get("GuiLocal.CameraUserButtonIndex_Local") == "3")
        self.joystick(FULL_DOWN, lambda: self.log().count("USER: Pressed Event_JoystickDown") == 2)
        self.assertEqual(self.get("GuiLocal.CameraUserButtonIndex_Local"), "3")
        for _ in range(2):
            self.step(GENTLY_UP, "Up")
        self.assertEqual(self.get("GuiLocal.CameraUserButtonIndex_Local"), "1")

        # The action key holds the highlighted second button; a touch on a row holds that row's.
        self.pressed_and_released(2, lambda: self.inject("key", LOWER_RIGHT, "press"),
                                  lambda: self.inject("key", LOWER_RIGHT, "release"))
        self.pressed_and_released(4, lambda: self.inject("tap", 120, CAMERA_ROW[3], "press"),
                                  lambda: self.inject("tap", 120, CAMERA_ROW[3], "release"))
        self.assertEqual(self.get("Camera.CamUserButton4Set"), "false")
        self.assertIn("Camera UB4 released", self.log())

        # Back on the camera page, the SDI page's first row asks the camera to toggle peaking.
        self.inject("key", LOWER_LEFT, "click")
        self.entered("Home_Camera", 2)
        self.inject("key", UPPER_RIGHT, "click")
        self.entered("Menu_SDI")
        heard = len(self.camera.heard)
        self.inject("tap", 120, MENU_ROW[0])
        self.until(lambda: any(function in (1, 2, 3) and args[:1] == (1,)
                               for function, args in self.camera.heard[heard:]), "the SDI command")
        self.assertEqual(self.get("Camera.CamSDIPeakingToggle"), "false")

        # The camera gone, the page key's menu is the main page's again.
        self.camera = None
        self.entered("Home_QXW", 2)
        self.stop_without_errors()

    def test_a_button_held_while_the_camera_drops_off_is_released_when_it_comes_back(self):
        self.open_camera_buttons()
        self.inject("key", LOWER_RIGHT, "press")
        self.until(lambda: (1, True) in self.camera.button_commands(), "button 1 held on the bus")

        # The camera drops off with the button held: the page goes, and lets go of it.
        self.camera = None
        self.entered("Home_QXW")
        self.until(lambda: self.get("Camera.CamUserButton1Set") == "false", "the button let go")
        self.inject("key", LOWER_RIGHT, "release")

        # The camera back, the release reaches it (after what the bus still held of the press),
        # and nothing presses the button again.
        self.camera = cameradevice.Camera(self.bus, user_buttons=4)
        self.until(lambda: self.camera.button_commands()[-1:] == [(1, False)], "button 1 released on the bus")
        self.until(lambda: "Camera back: the user buttons go out again as they stand" in self.log(), "the log")
        self.assertEqual(self.camera.button_commands()[-1:], [(1, False)])
        self.stop_without_errors()

    def test_the_white_balance_menu_opens_the_custom_white_balance_which_goes_back_past_it_to_the_camera(self):
        self.camera = cameradevice.Camera(self.bus, white_balance=(5600, 3))
        self.until(lambda: self.get("Camera.CamDataAvailable") == "Available"
                   and self.get("Camera.CamWhiteBalanceAct") == "5600", "the camera's white balance")
        # The peer sends no lists: their size stands in for the white balance list the camera would send.
        self.set("Camera.CamWhiteBalanceListSize", 3)
        self.inject("key", PAGE_KEY, "click")
        self.entered("Home_Camera")
        # The white balance row is the camera page's last: down to it past the others, then right.
        for _ in range(5):
            self.step(GENTLY_DOWN, "Down")
        self.step(GENTLY_RIGHT, "Right", FORCE_PAD_X)
        self.entered("Menu_White_Balance")
        self.assertEqual(float(self.get("Camera.CamWhiteBalanceTintAct")), 3.0)

        # The custom row opens the temperature pad; cancelled, it comes back to the menu.
        self.inject("tap", 120, MENU_ROW[2])
        self.entered("Menu_Custom_White_Balance")
        self.assertEqual(self.get("GuiLocal.PreviousPage"), "WhiteBalance")
        self.until(lambda: self.get("GuiLocal.EditOverlayIntegerIsVisible_Local") == "true", "the temperature pad")
        self.inject("key", LOWER_LEFT, "click")
        self.entered("Menu_White_Balance", 2)

        # Typed and set, the temperature and then the tint go back past the menu to the camera page.
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Menu_Custom_White_Balance", 2)
        self.until(lambda: self.get("GuiLocal.EditOverlayIntegerIsVisible_Local") == "true", "the temperature pad")
        self.typed("4300", "GuiLocal.WhiteBalanceTemp_Local", 4300)
        self.inject("key", LOWER_RIGHT, "click")
        self.until(lambda: self.get("GuiLocal.EditOverlayFloatIsVisible_Local") == "true", "the tint pad")
        self.typed("7", "GuiLocal.EditValueFloat_Local", 7)
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Home_Camera", 2)
        self.until(lambda: self.get("Persistent.CamWhiteBalanceCustomSet") == "4300", "the custom temperature")
        self.assertEqual(float(self.get("Persistent.CamWhiteBalanceCustomTintSet")), 7.0)
        self.until(lambda: "Camera custom white balance set to: 4300 - 7.0 CC" in self.log(),
                   "the custom white balance taken by the camera link")
        # The camera link keeps it as the white balance list's first entry, the one it sends.
        entry = json.loads(self.get("Camera.CamWhiteBalanceList"))
        self.assertEqual(entry["CamWhiteBalance"]["value"], "4300")
        self.assertEqual(float(entry["CamWhiteBalanceTint"]["value"]), 7.0)
        self.stop_without_errors()

    def test_a_camera_diopter_that_comes_while_the_shim_editor_is_open_takes_the_unit_home(self):
        self.camera = cameradevice.Camera(self.bus)
        self.until(lambda: self.get("Camera.CamDataAvailable") == "Available", "the camera's data")
        # A rear diopter of the unit's own: the lens page's diopter row, its shim row and the custom shim.
        self.set("Persistent.DiopterType", "Rear")
        self.set("Persistent.UserButton1", "PageLens")
        self.set("GuiLocal.UserButtonsActive", "true")
        self.inject("key", USER1, "click")
        self.entered("Home_Lens")
        self.tapped_until_entered(120, MENU_ROW[2], "home_lens_Diopters")
        self.tapped_until_entered(120, MENU_ROW[2], "home_lens_Diopter_Shim")
        self.tapped_until(120, MENU_ROW[4], lambda: self.get("GuiLocal.EditOverlayFloatIsVisible_Local") == "true",
                          "opened the shim editor")

        # The camera reports a diopter of its own: the editor closes and the unit is home.
        home = self.log().count("USER Page: Home_QXW\n")
        self.camera.rear_filter = (cameradevice.DIOPTER, "Diopter +1")
        self.until(lambda: self.get("Camera.CamDiopterPresent") == "true", "the camera's diopter")
        self.entered("Home_QXW", home + 1)
        self.assertEqual(self.get("GuiLocal.EditOverlayFloatIsVisible_Local"), "false")
        self.stop_without_errors()

    def test_a_user_button_takes_a_focusbug_function_the_controller_offers_and_the_choice_is_saved(self):
        self.entered("Home_QXW")
        self.assertEqual(self.get("Persistent.UserButton3"), "None")
        self.inject("key", PAGE_KEY, "click")
        self.entered("Menu_Root")
        # Without Cinefade and Focusbug the menu's fourth row is the user buttons'.
        self.inject("tap", 120, MENU_ROW[3])
        self.entered("Menu_User_Buttons")
        self.inject("tap", 120, MENU_ROW[2])
        self.entered("Menu_User_Button_Category")
        # Down to the ninth row, Focusbug: the hardware controller offers its functions.
        for _ in range(8):
            self.step(GENTLY_DOWN, "Down")
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Menu_User_Button_Filtered_Selection")
        self.assertEqual(self.get("GuiLocal.UserButtonCategory"), "Focusbug")
        # The selection starts at the first offered function and steps over the others.
        self.assertEqual(self.get("GuiLocal.UserButtonsTemp"), "PageFocusbug")
        for function in ("FocusTracking", "FocusTrackingToggle"):
            self.step(GENTLY_DOWN, "Down")
            self.assertEqual(self.get("GuiLocal.UserButtonsTemp"), function)
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Menu_User_Buttons", 2)
        self.until(lambda: "UserButton3 changed to FocusTrackingToggle" in self.log(), "the choice saved")
        self.assertEqual(self.get("Persistent.UserButton3"), "FocusTrackingToggle")
        self.stop_without_errors()

    def test_the_timer_cell_opens_the_timer_whose_time_page_resets_the_countdown_to_the_set_time(self):
        self.entered("Home_QXW")
        for variable, value in (("TimerFunction", "Timer"), ("TimerMinSet", 2), ("TimerSecSet", 30),
                                ("MultiSegmentAssignment", "Timer")):
            self.set("Persistent." + variable, value)
        # A long press on the cell opens the timer, whatever the countdown shows.
        self.inject("tap", *CELL_CENTRE, "press")
        self.entered("Menu_Timer")
        self.inject("tap", *CELL_CENTRE, "release")
        # The rows take touches once the page's touch lock has passed; the keys at once.
        self.tapped_until_entered(120, MENU_ROW[1], "Menu_Timer_Time_Set")
        # Right moves to the seconds, resetting the countdown; down adds a second; set keeps both.
        self.set("Dynamic.TimerCurrentValue", 7)
        self.step(GENTLY_RIGHT, "Right", FORCE_PAD_X)
        self.until(lambda: self.get("Dynamic.TimerCurrentValue") == "150", "the countdown reset")
        self.step(GENTLY_DOWN, "Down")
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Menu_Timer", 2)
        self.until(lambda: self.get("Dynamic.TimerCurrentValue") == "151", "the countdown at the set time")
        self.assertEqual((self.get("Persistent.TimerMinSet"), self.get("Persistent.TimerSecSet")), ("2", "31"))
        self.assertEqual(self.get("Dynamic.TimerReset"), "false")
        self.stop_without_errors()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
