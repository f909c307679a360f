"""The motor and control menus in the real gui, with the real broker, settings manager and
motor-hub (on a CAN hub and the sensors' stand-ins) in a temporary root: from the main page the
page key, taps and soft keys through gui-inject open the zoom motor's menu; its torque goes
through the overlay's integer list to motor-hub, whose stored torque shows in the row (the screen
read by fb2png against gui-render) and reaches the settings file; a torque out of its limits
written by another program changes nothing on the screen and is not written back. Then the
knob's menu: AUX chosen in the overlay's chooser and set moves the knob and the multi-segment
cell, and once the slider drives the distance fade the knob's assignment cannot be chosen.

usage: motor_menus_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
                                   FB2PNG GUI_RENDER MOTOR_HUB CAN_HUB
"""

import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402
from pngfile import read_png  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, FB2PNG, GUI_RENDER, MOTOR_HUB, CAN_HUB = sys.argv[7:12]
SENSORS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "peers", "sensorsim.py")

SOFT_LL, SOFT_LR, PAGE_KEY = 0x103, 0x105, 139
TOLERANCE = 8
# The centre of the n-th row shown in a menu list, the overlay's wheel and its "set" label.
ROW_X = 120
WHEEL_X, WHEEL_Y, SET_X, SET_Y = 120, 190, 200, 375
CONNECTED_TO_MODEM = 1
ZOOM_TORQUE_CODE, KNOB_CODE = 12, 3
AXIS_AUX, AXIS_ZVJ, MULTI_SEGMENT_AUX = 4, 5, 2


def row_y(n):
    return 34 + 61 * n + 30


class MotorControlMenus(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT
    first_page = "Home_QXW"

    def setUp(self):
        super().setUp()
        self.start_motor_hub()

    # ---- motor-hub and what it opens at start

    def start_motor_hub(self):
        root = self.system.root
        adc = os.path.join(root, "sys/bus/iio/devices/iio:device0")
        os.makedirs(adc, exist_ok=True)
        with open(os.path.join(adc, "name"), "w") as f:
            f.write("2198000.adc\n")
        with open(os.path.join(adc, "sampling_frequency"), "w") as f:
            f.write("1000\n")
        for i in range(10):
            os.makedirs(os.path.join(adc, "in_voltage%d" % i), exist_ok=True)
            for name, value in (("raw", 2048), ("scale", 0.805664062), ("sampling_frequency", 1000)):
                with open(os.path.join(adc, "in_voltage%d" % i, name), "w") as f:
                    f.write("%s\n" % value)
        for name, size in (("dev/mem", 0x020CD000), ("dev/mmcblk1", 0x110000)):
            if not os.path.exists(self.system.path(name)):
                with open(self.system.path(name), "wb") as f:
                    f.truncate(size)
        env = dict(self.system.env, HU_LOG=self.system.path("motor.log"))
        self.hub = self.child([CAN_HUB, "-l", self.system.path("can0.log")], env)
        self.system._wait(lambda: os.path.exists(self.system.path("var/volatile/can/can0")), "the CAN hub", self.hub)
        self.sensors = subprocess.Popen([sys.executable, SENSORS, root], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self.stop, self.sensors)
        self.assertTrue(self.sensors.stdout.readline().startswith("ready"), "the sensors' stand-in")
        self.motors = self.child([MOTOR_HUB], env)
        self.system._wait(lambda: "Connected" in self.motor_log(), "motor-hub connected", self.motors)

    def child(self, command, env):
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, process)
        return process

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def motor_log(self):
        try:
            return self.system.read("motor.log")
        except OSError:
            return ""

    # ---- the screen

    def wait_for_page(self, name, count=1):
        self.system.wait_for_gui("PAGE(enter) '%s'" % name, count)

    def wait_for_screen(self, page, assignments, what):
        want = os.path.join(self.system.root, "want.png")
        night = self.field("MemPersistent", "B", "GuiDesignIsNightStyle")
        state = self.field("MemCamera", "I", "CamState")
        done = subprocess.run([GUI_RENDER, "--page", page, "--out", want, "CamState=%d" % state] + assignments
                              + (["--night"] if night else []),
                              capture_output=True, text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
        self.assertEqual(done.returncode, 0, done.stderr)
        wanted = read_png(want)[2]
        shot = os.path.join(self.system.root, "screen.png")

        def matches():
            if subprocess.run([FB2PNG, shot], env=dict(self.system.env), capture_output=True, timeout=30).returncode:
                return False
            return all(abs(p - q) <= TOLERANCE for a, b in zip(read_png(shot)[2], wanted) for p, q in zip(a, b))

        self.wait_until(matches, what)

    def zoom_menu_as_shown(self, torque):
        motor = ("MemMotors", "ZoomMotor", "Motor")
        return ["ZoomTorque=%d" % torque,
                "ZoomMotorSide=%d" % self.field(motor[0], "i", motor[1], motor[2], "Side"),
                "ZoomMotorGearTeethAuto=%d" % self.field(motor[0], "B", motor[1], motor[2], "GearTeethAuto"),
                "ZoomMotorGearTeethAct=%d" % self.field(motor[0], "i", motor[1], motor[2], "GearTeethAct"),
                "ZoomGearTeethSet=%d" % self.field("MemMotors", "i", "ZoomGearTeethSet")]

    # ---- the overlay

    def drag_wheel(self, block, fmt, name, until):
        """Drags the overlay's wheel up a row at a time (each step written at once) until the
        edited value satisfies until; the value."""
        for _ in range(8):
            value = self.field(block, fmt, name)
            if until(value):
                return value
            self.inject("drag", WHEEL_X, WHEEL_Y + 61, WHEEL_X, WHEEL_Y, 6)
            self.wait_until(lambda: self.field(block, fmt, name) != value, "a step of %s written" % name)
        value = self.field(block, fmt, name)
        self.assertTrue(until(value), "%s reached %d" % (name, value))
        return value

    def settings_file(self):
        try:
            with open(self.system.path("home/root/.current.stp")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def test_the_zoom_torque_reaches_motor_hub_and_the_knob_takes_aux_until_the_slider_holds_it(self):
        # The zoom motor on the radio: its row of the motor setup can be chosen.
        self.set_field("MemMotors", "i", CONNECTED_TO_MODEM, "ZoomMotor", "Motor", "ConnectState")
        self.posted_until_answer()

        self.inject("key", PAGE_KEY, "click")
        self.wait_for_page("Menu_Root")
        self.inject("tap", ROW_X, row_y(2))   # the third row shown: Motor Setup
        self.wait_for_page("Menu_Motor_Setup")
        self.inject("key", SOFT_LR, "click")   # entering selected the one motor that can be chosen
        self.wait_for_page("Menu_Zoom")
        self.inject("key", SOFT_LR, "click")   # the torque row, selected on entering
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditIntegerListIsVisible_Local") == 1,
                        "the overlay's integer list open")
        self.assertEqual(self.field("MemGuiLocal", "i", "EditVariable_Local"), ZOOM_TORQUE_CODE)

        before = self.field("MemPersistent", "i", "ZoomTorque")
        chosen = self.drag_wheel("MemMotors", "i", "ZoomTorqueSet", lambda v: v != before)
        self.inject("tap", SET_X, SET_Y)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditIntegerListIsVisible_Local") == 0,
                        "the integer list set")
        chosen = self.field("MemMotors", "i", "ZoomTorqueSet")
        self.assertNotEqual(chosen, before)
        # motor-hub takes the request and stores the motor's torque, which the row shows.
        self.wait_until(lambda: self.field("MemPersistent", "i", "ZoomTorque") == chosen, "motor-hub's torque")
        self.wait_for_screen("Menu_Zoom", self.zoom_menu_as_shown(chosen), "the zoom menu with the new torque")
        self.wait_until(lambda: self.settings_file().get("ZoomTorque") == chosen, "the torque in the settings file")

        # Another program's torque beyond the limits: the row keeps its value, nothing is written back.
        self.set_field("MemPersistent", "i", 9, "ZoomTorque")
        self.posted_until_answer()
        self.wait_for_screen("Menu_Zoom", self.zoom_menu_as_shown(chosen), "the zoom menu unchanged")
        self.posted_until_answer()
        self.assertEqual(self.field("MemPersistent", "i", "ZoomTorque"), 9)
        self.assertEqual(self.field("MemMotors", "i", "ZoomTorqueSet"), chosen)

        # The knob: main menu, control setup, knob, its assignment in the overlay's chooser.
        self.inject("key", PAGE_KEY, "click")
        self.wait_for_page("Home_QXW", 2)
        self.inject("key", PAGE_KEY, "click")
        self.wait_for_page("Menu_Root", 2)
        self.inject("tap", ROW_X, row_y(1))   # Control Setup
        self.wait_for_page("Menu_Control_Setup")
        self.inject("key", SOFT_LR, "click")
        self.wait_for_page("Menu_Knob")
        self.inject("key", SOFT_LR, "click")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditEnumIsVisible_Local") == 1, "the chooser open")
        self.assertEqual(self.field("MemGuiLocal", "i", "EditVariable_Local"), KNOB_CODE)
        self.drag_wheel("MemGuiLocal", "i", "KnobAssignmentTemp", lambda v: v == AXIS_AUX)
        self.inject("tap", SET_X, SET_Y)
        self.wait_until(lambda: self.field("MemPersistent", "i", "KnobAssignment") == AXIS_AUX, "the knob on AUX")
        self.wait_until(lambda: self.field("MemPersistent", "i", "MultiSegmentAssignment") == MULTI_SEGMENT_AUX,
                        "the multi-segment cell on AUX")
        self.assertEqual(self.field("MemGuiLocal", "B", "EditEnumIsVisible_Local"), 0)

        # The slider takes the distance fade (which the features that offer it allow): a tap on
        # the knob's assignment does nothing.
        self.set_field("MemPersistent", "B", 1, "EnableNextZxqFeatures")
        self.set_field("MemPersistent", "i", AXIS_ZVJ, "SliderAssignment")
        self.posted_until_answer()
        self.inject("tap", ROW_X, row_y(0))
        self.inject("key", SOFT_LR, "click")
        self.posted_until_answer()
        self.assertEqual(self.field("MemGuiLocal", "B", "EditEnumIsVisible_Local"), 0)
        self.assertEqual(self.field("MemPersistent", "i", "SliderAssignment"), AXIS_ZVJ)
        self.assertEqual(self.field("MemPersistent", "i", "KnobAssignment"), AXIS_AUX)
        self.assertEqual(self.system.gui_log().count("PAGE(enter) 'Menu_Knob'"), 1)

        self.assertIsNone(self.system.gui.poll())
        self.assertIsNone(self.motors.poll(), self.motor_log())
        self.assertIsNone(re.search(r"  Error {3,}", self.system.gui_log()), self.system.gui_log())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
