"""What the lens programming wizard's process tests share: a host run (scripts/run) with the real
programs (the broker, the settings manager, the CAN manager with a lens motor on its bus
(tests/peers/motordevice.py), the lens manager and the gui), keys and taps through gui-inject,
shared memory read through the generated layout, and the walk from the main page through the
wizard's steps to the axis step and on through the scale pages to a saved lens file.

The force pad that moves the lists is played by writing its joystick deflection into shared
memory as its program publishes it (short pulses, one list step each). The iris and zoom motors
follow the knob, given to their axis as the slider's and the force pad's programs (not in this
run) would drive them.

usage (of the tests): SCRIPT SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import re
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
sys.path.insert(0, HERE)
import blockview  # noqa: E402
import guikeys  # noqa: E402
import hostrun  # noqa: E402
import guirun  # noqa: E402
import motordevice  # noqa: E402
import scriptsrun  # noqa: E402

RUN, GEN_DIR, INTROSPECT, GUI_INJECT = sys.argv[1:5]
PROGRAMS = sys.argv[5:]
BOUND = 60  # seconds: a failure bound, not a timing claim

# Key codes of the key banks (apps/gui/common/InputEventHandling.cpp) and the page key.
UPPER_MIDDLE, LOWER_LEFT, LOWER_MIDDLE, LOWER_RIGHT = 0x101, 0x103, 0x104, 0x105
# The upper-case key pad of the text editor: the centres of its five columns and six lines.
KEY_X = (23, 70, 117, 164, 211)
KEY_Y = (91, 137, 184, 231, 278, 325)
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
BACKSPACE = (164, 325)
WIZARD = "lens_file_programming_Lens_Programming_"


def letter_key(c):
    i = LETTERS.index(c)
    return KEY_X[i % 5], KEY_Y[i // 5]


class LensWizardRun(unittest.TestCase):
    """The run and the user's hand; the tests add what they walk."""

    # The programs of the run, and further options of scripts/run.
    programs = PROGRAMS
    run_args = ()

    def setUp(self):
        self.run_ = scriptsrun.ScriptsRun(self, RUN, self.programs, self.run_args)
        process = self.run_.process
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        self.run_.wait_until(self, lambda text: "Ctrl-C stops them" in text, BOUND)
        self.root = self.run_.line_value("run: root")
        self.prefix = self.run_.line_value("run: ipc prefix")
        self.env = dict(os.environ, HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix, HU_LOG="-")
        self.addCleanup(self.stop)
        self.layout = guirun.Layout(GEN_DIR)
        self.blocks = blockview.Blocks(self.prefix)
        self.addCleanup(self.blocks.close)
        self.bus = motordevice.CanBus(self.root)
        self.addCleanup(self.bus.close)
        self.motor = motordevice.MotorDevice(self.bus)
        self.motors = [self.motor]
        self.until(lambda: "Ready." in self.log(), "the gui ready")
        self.until(lambda: self.field("MemMotors", "I", "FocusMotor", "Motor", "ConnectState") == 2,
                   "the focus motor connected by cable")
        # One list step per joystick pulse.
        self.set("MenuScrollSpeed", 1)

    def stop(self):
        process = self.run_.process
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
            process.wait(BOUND)

    # ---- the run

    def log(self):
        try:
            with open(os.path.join(self.root, "hu.log"), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def until(self, condition, what):
        """Serves the motor while it waits."""
        deadline = time.monotonic() + BOUND
        while not condition():
            for motor in self.motors:
                motor.serve()
            self.assertIsNone(self.run_.process.poll(), self.run_.output())
            if time.monotonic() > deadline:
                state = {n: self.read(n) for n in ("EditErrorIsVisible_Local", "MessageIsVisible", "FileAlreadyExists",
                                                   "LensFileOverwriteFile", "EditVariable_Local", "LensProgrammingRepeat")}
                self.fail("never came: %s (%s)\n%s" % (what, state, self.log()[-6000:]))
            time.sleep(0.005)

    def pause(self, seconds):
        deadline = time.monotonic() + seconds
        self.until(lambda: time.monotonic() > deadline, "the pause's end")

    def read(self, name):
        return self.blocks.read(name)

    def set(self, name, value):
        block = self.blocks.model.variables[name][0]
        done = subprocess.run([INTROSPECT, "-s%s.%s=%s" % (block, name, value)], env=self.env, capture_output=True,
                              timeout=BOUND)
        self.assertEqual(done.returncode, 0, done.stderr)

    def field(self, block, fmt, *path):
        """A record's field by the generated layout."""
        with open("/dev/shm/" + self.prefix + block, "rb") as f:
            data = f.read()
        return struct.unpack_from("<" + fmt, data, 4 + self.layout.offset(block, *path))[0]

    def focus_points(self):
        return self.points("LensTableFocusMeter")

    def inject(self, *args):
        done = guikeys.inject(GUI_INJECT, self.env, self.log, *args)
        self.assertEqual(done.returncode, 0, done.stderr)

    def key(self, code):
        self.inject("key", code, "click")

    def screen_shows(self, *parts):
        """Whether the screen the gui shows has all the parts on it (guikeys.screen_shows)."""
        return guikeys.screen_shows(self.log(), *parts)

    def shown(self, page):
        return self.log().count("USER Page: %s\n" % page)

    def leads_to(self, page, *action):
        """Does the action (a key code, or a tap as x, y) and waits until the gui shows the page
        once more (its log names each page it shows)."""
        before = self.shown(page)
        if len(action) == 1:
            self.key(action[0])
        else:
            self.tap(*action)
        self.until(lambda: self.shown(page) > before, "page %s shown" % page)

    def joystick_down(self, steps, deflection=-0.3, event="Event_JoystickDown"):
        for _ in range(steps):
            guikeys.wait_until_keys_reach_page(self.log)
            pressed = self.log().count("USER: Pressed " + event)
            self.set("JoystickY", deflection)
            self.until(lambda: self.log().count("USER: Pressed " + event) > pressed, "a joystick step")
            self.set("JoystickY", 0)
            self.pause(0.15)

    def joystick_up(self, steps):
        self.joystick_down(steps, 0.3, "Event_JoystickUp")

    def tap(self, x, y):
        """A tap, given the frames to handle it before the next input (keys are read before taps)."""
        self.inject("tap", x, y)
        self.pause(0.1)

    def type_text(self, text):
        for c in text:
            self.tap(*letter_key(c))

    def knob(self, angle):
        control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        control.connect(os.path.join(self.root, "var/volatile/sensorsim.control"))
        control.send(("knob %d" % angle).encode())
        reply = control.recv(256).decode()
        control.close()
        self.assertEqual(reply, "ok")

    def lens_file(self, name):
        return os.path.join(self.root, "home/root/MVR", name + ".tab")

    def failure_shown(self, text):
        """The lens manager's refusal on the failure panel, closed again."""
        self.until(lambda: self.read("LastCommandResult") == "Failure" and self.screen_shows("failurePanel"),
                   "the failure shown")
        self.assertEqual(self.read("LastCommandResultText"), text)
        self.key(LOWER_LEFT)   # "Close"
        self.until(lambda: self.read("LastCommandResult") == "NoResult", "the failure panel closed")

    # ---- the wizard

    def walk_to_the_axis_step(self, focal_rows=22, focal="mm50", unit_rows=0, teeth_rows=5, teeth=60, twice=None,
                              calibrate=None):
        """From the main page through the steps to the axis step, the focal length that many rows
        below "Zoom"; the brand step's key pressed twice, twice seconds apart, where given; the
        calibration step taken by calibrate() where given (walk_from_the_brand_step)."""
        self.leads_to("Home_Lens", UPPER_MIDDLE)
        # "Lens Mapping", the second row.
        self.leads_to(WIZARD + "2_Select_Brand", 100, 34 + 61 + 30)
        self.until(lambda: not self.read("LensProgrammingPrepare") and self.read("LensProgrammingBrand") == "KOVA",
                   "the lens manager's preparation")
        # Twelve steps reach the last row from wherever the list stood.
        self.joystick_down(12)
        self.walk_from_the_brand_step("Zeiss", focal_rows, focal, unit_rows, teeth_rows, teeth, twice, calibrate)

    def walk_from_the_brand_step(self, brand, focal_rows, focal, unit_rows, teeth_rows, teeth, twice=None,
                                 calibrate=None):
        """From the brand step, its row chosen, on to the axis step: the type "CP", the focal
        length that many rows below "Zoom", a random serial number, the unit that many rows below
        the one the step shows, the calibration skipped (or taken by calibrate(), which returns
        on the teeth step) and the focus motor's teeth that many entries down its menu (none:
        left as they are)."""
        if twice:
            # A hurried finger's double press, each stamped when made: the second comes before
            # the type step is on the screen or before anyone can have read it, and skips it not.
            kept_line = "Event_ButtonSoftLRPressed kept from the screen"
            mark, kept = len(self.log()), self.log().count(kept_line)
            first = guikeys.made_now(GUI_INJECT, self.env, self.log, "key", LOWER_RIGHT, "click")
            guikeys.made_at(GUI_INJECT, self.env, first + twice, "key", LOWER_RIGHT, "click")
            self.until(lambda: self.log().count(kept_line) > kept, "the second press kept from the type step")
            self.until(lambda: "USER Page: %s3_Enter_Type\n" % WIZARD in self.log()[mark:], "the type step")
            self.assertNotIn("USER Page: %s4_Focal_Length\n" % WIZARD, self.log()[mark:])
        else:
            self.leads_to(WIZARD + "3_Enter_Type", LOWER_RIGHT)
        # The gui's choice reaches the block once it has left the turn that showed the page.
        self.until(lambda: self.read("LensProgrammingBrand") == brand
                   and self.read("LensProgrammingBrandTemp_Local") == brand, "the brand chosen")

        self.until(lambda: self.read("EditOverlayIsVisible_Local"), "the type editor")
        self.type_text("CP")
        self.leads_to(WIZARD + "4_Focal_Length", LOWER_RIGHT)
        self.until(lambda: self.read("LensProgrammingType") == "CP", "the lens type typed")

        # From "Zoom" (the lens manager's reset) down to the focal length.
        self.joystick_down(focal_rows)
        self.leads_to(WIZARD + "5_Enter_S_N", LOWER_RIGHT)
        self.until(lambda: self.read("LensProgrammingFocalLength") == focal, "the focal length chosen")

        self.until(lambda: self.read("EditOverlayIsVisible_Local"), "the serial-number editor")
        self.leads_to(WIZARD + "6_Select_Unit", LOWER_MIDDLE)   # "Skip": a random serial number
        self.until(lambda: re.fullmatch(r"[1-9][0-9]*R", self.read("LensProgrammingSerialNumber")),
                   "the lens manager's random serial number")

        if unit_rows:
            self.joystick_down(unit_rows)
        self.leads_to(WIZARD + "1_Calibrate", LOWER_RIGHT)
        self.until(lambda: self.read("LensProgrammingActive"), "the programming run begun")
        if calibrate:
            calibrate()
        else:
            # "Skip" waits for the first second; no motor asks for a calibration.
            self.until(lambda: not self.read("LensProgrammingCalSkipTimerActive"), "the skip timer's end")
            self.leads_to(WIZARD + "6_5_Motor_Teeth", LOWER_MIDDLE)
        if teeth_rows:
            # "Edit" on the focus row opens its teeth menu (Auto, 40, 50, 60; the wheel stops at
            # its last entry); "set" comes back as the motor's gear settings.
            self.leads_to("Menu_Focus_Teeth", LOWER_MIDDLE)
            self.joystick_down(teeth_rows)
            self.leads_to(WIZARD + "6_5_Motor_Teeth", LOWER_RIGHT)
            self.until(lambda: self.read("FocusGearTeethSet") == teeth and not self.read("FocusGearTeethAutoSet"),
                       "%d gear teeth asked of the focus motor" % teeth)
        self.leads_to(WIZARD + "7_Program_Axis", LOWER_RIGHT)   # "Next"

    def program_focus(self):
        """The focus row opens the focus page: infinity at one knob position, a nearer mark at
        another, a pinch on the scale, then "Finish"."""
        self.leads_to(WIZARD + "7_Program_Focus", LOWER_RIGHT)   # "Select" on the focus row
        self.until(lambda: self.read("LensProgrammingActiveAxis") == "Focus" and self.read("LensProgrammingValueVisible"),
                   "the focus programming started")
        low, high = hostrun.knob_travel()
        positions = [self.add_focus_mark(low + (high - low) // 4, 0), self.add_focus_mark(low + 3 * (high - low) // 4, 3)]
        self.assertNotEqual(positions[0], positions[1])
        # Past infinity and close focus: further marks. The lens manager moves the stage on
        # after it has stored the point.
        self.until(lambda: self.read("LensProgrammingAxisStage") == 3, "the stage of further marks")

        # Two fingers spread over the scale: the magnification grows, within its limits.
        self.set("FocusScaleMagnificationMin", 4)
        self.set("FocusScaleMagnificationMax", 8)
        self.set("FocusScaleMagnificationValue", 5)
        self.inject("pinch", 205, 150, 205, 210, 205, 144, 205, 216, 6)
        self.until(lambda: self.read("FocusScaleMagnificationValue") > 5, "the scale magnified")
        self.assertLessEqual(self.read("FocusScaleMagnificationValue"), 8)
        self.finish("Focus")

    def add_focus_mark(self, angle, steps):
        """The knob to the angle, the value that many steps up, "Add": the motor's position."""
        self.knob(angle)
        self.pause(0.5)
        self.until(lambda: self.motor.target is not None and self.motor.position == self.motor.target,
                   "the motor at the knob's target")
        for _ in range(steps):
            before = self.read("LensProgrammingValueMeter")
            self.tap(120, 152)   # the up arrow
            self.until(lambda: self.read("LensProgrammingValueMeter") != before, "a step up")
        points = self.focus_points()
        self.key(LOWER_RIGHT)   # "Add"
        self.until(lambda: self.focus_points() > points, "the point added")
        return self.motor.position

    def add_iris_and_zoom_motors(self):
        """An iris and a zoom motor beside the focus motor, each on a bus connection of its own."""
        for address, serial, key in ((21, 0x2A1E, 1), (22, 0x2A1F, 2)):
            bus = motordevice.CanBus(self.root)
            self.addCleanup(bus.close)
            self.motors.append(motordevice.MotorDevice(bus, address=address, serial=serial, function_key=key))
        for axis in ("Iris", "Zoom"):
            self.until(lambda: self.field("MemMotors", "I", axis + "Motor", "Motor", "ConnectState") == 2,
                       "the %s motor connected" % axis)

    def program_axis(self, axis, row, table):
        """The axis's row opens its page: the end stop at one knob position, a mark two steps on
        at another, then "Finish". The knob is given to the axis as the slider's and the force
        pad's programs (not in this run) would move it."""
        self.joystick_up(3)
        self.joystick_down(row)
        self.leads_to(WIZARD + "7_Program_" + axis, LOWER_RIGHT)   # "Select"
        self.until(lambda: self.read("LensProgrammingActiveAxis") == axis and self.read("LensProgrammingValueVisible"),
                   "the %s programming started" % axis)
        if axis == "Zoom":
            # The lens manager takes the zoom on the slider, reversed, for the programming.
            self.until(lambda: self.read("SliderReverse") and self.read("ZoomTableInverted"), "the slider reversed")
        self.set("KnobAssignment", axis)
        motor = self.motors[("Focus", "Iris", "Zoom").index(axis)]
        low, high = hostrun.knob_travel()
        texts = []
        for angle, steps in ((low + (high - low) // 4, 0), (low + 3 * (high - low) // 4, 2)):
            self.knob(angle)
            self.pause(0.5)
            self.until(lambda: motor.target is not None and motor.position == motor.target,
                       "the %s motor at the knob's target" % axis)
            for _ in range(steps):
                before = self.read("LensProgrammingValue" + axis)
                self.tap(120, 152)   # the up arrow
                self.until(lambda: self.read("LensProgrammingValue" + axis) != before, "a step up")
            texts.append("%.1f" % self.read("LensProgrammingValue" + axis))
            points = self.points(table)
            self.key(LOWER_RIGHT)   # "Add"
            self.until(lambda: self.points(table) > points, "the %s mark added" % axis)
        self.finish(axis)
        return texts

    def finish(self, axis):
        """ "Finish" on the axis's page. The gui sets the axis to None itself; the lens manager's
        record of it comes after it has finished the axis (for the zoom, with the lens name
        made again, which the save's editor starts from)."""
        left = self.log().count("Lens Axis set to: None")
        self.leads_to(WIZARD + "7_Program_Axis", LOWER_MIDDLE)
        self.until(lambda: self.log().count("Lens Axis set to: None") > left, "the %s axis finished" % axis)

    def table(self, name):
        """A lens table of MemLens: its bounds and its entries as (flags, encoder, text)."""
        with open("/dev/shm/" + self.prefix + "MemLens", "rb") as f:
            data = f.read()
        at = 4 + self.layout.offset("MemLens", name)
        field = lambda record, key: self.layout.offsets[(record, key)]  # noqa: E731
        count, = struct.unpack_from("<i", data, at + field("LensTable", "LensTableValueListSize"))
        entries = []
        for i in range(count):
            e = at + field("LensTable", "LensTableValueList") + i * self.layout.sizes["ScaleValues"]
            flags, encoder = struct.unpack_from("<ii", data, e)
            text = data[e + field("ScaleValues", "PrimaryEngravedValueAsString"):][:15].split(b"\0")[0].decode()
            entries.append((flags, encoder, text))
        lower, = struct.unpack_from("<i", data, at + field("LensTable", "LensTableLowerBound"))
        upper, = struct.unpack_from("<i", data, at + field("LensTable", "LensTableUpperBound"))
        return {"lower": lower, "upper": upper, "entries": entries}

    def points(self, table):
        return self.field("MemLens", "i", table, "LensTable", "LensTableValueListSize")

    def save_as(self, name, confirm=True):
        """ "Save", the name typed into the file-name editor, then its "set" (unless not to
        confirm)."""
        self.key(LOWER_MIDDLE)   # "Save"
        self.until(lambda: self.read("EditOverlayIsVisible_Local") and self.read("EditVariable_Local") == "LensFileSave",
                   "the file-name editor")
        # The lens manager's name, then the user's own.
        for _ in range(len(self.read("LensFileSave"))):
            self.tap(*BACKSPACE)
        self.type_text(name)
        if confirm:
            self.key(LOWER_RIGHT)   # "set"
