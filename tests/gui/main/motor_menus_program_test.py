"""The motor and control menus in the real gui, with the real broker, settings manager and
motor-hub (on a CAN hub and the sensors' stand-ins) in a temporary root: from the main page the
page key, taps and soft keys through gui-inject open the zoom motor's menu; its torque goes
through the overlay's integer list to motor-hub, whose stored torque shows in the row (the screen
read by fb2png against gui-render) and reaches the settings file; a torque out of its limits
written by another program changes nothing on the screen and is not written back. Then the
knob's menu: AUX chosen in the overlay's chooser and set moves the knob and the multi-segment
cell, and once the slider drives the distance fade the knob's assignment cannot be chosen.
Last the focus motor's teeth: 50 chosen on its teeth page and set become the motor's requests,
which motor-hub sends on the CAN bus to a lens controller there (the hub's frame log). And the
virtual T-stop from the lens page with optics-keeper: the edit starts at its value, an arrow steps
it, set makes it the lens' T-stop, which the lens page shows. And a focus motor on the cable (the
motor device stand-in on the bus): its menu's side row turns it to the other side, which its
report brings back to the row, and a torque set in the overlay reaches the motor's settings; 50
teeth asked of it become its drive's gearing, which its teeth row shows and its teeth page opens
on. Last its manual calibration from the calibration page: both
limits taken end in the success pop-up, the motor unplugged after the first limit gives the
joystick back and the page says the calibration was aborted.

usage: motor_menus_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
                                   FB2PNG GUI_RENDER MOTOR_HUB CAN_HUB OPTICS_KEEPER
"""

import json
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402
from pngfile import read_png  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT, FB2PNG, GUI_RENDER, MOTOR_HUB, CAN_HUB, OPTICS_KEEPER = sys.argv[7:13]
PEERS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "peers")
SENSORS = os.path.join(PEERS, "sensorsim.py")
sys.path.insert(0, PEERS)
import motordevice  # noqa: E402

SOFT_UM, SOFT_LL, SOFT_LR, PAGE_KEY = 0x101, 0x103, 0x105, 139
TOLERANCE = 8
# The centre of the n-th row shown in a menu list, the overlay's wheel and its "set" label.
ROW_X = 120
WHEEL_X, WHEEL_Y, SET_X, SET_Y = 120, 190, 200, 375
DRAG_SLACK = 26   # how far a finger moves on the wheel before it scrolls
UP_ARROW_X, UP_ARROW_Y = 120, 136   # the virtual T-stop's upper arrow
CONNECTED_TO_MODEM, CONNECTED_TO_CABLE = 1, 2
ZOOM_TORQUE_CODE, KNOB_CODE = 12, 3
AXIS_AUX, AXIS_ZVJ, MULTI_SEGMENT_AUX = 4, 5, 2
TEETH_50 = 2   # the teeth page's entry of 50 teeth
AXIS_FOCUS, PAGE_CAL, USER_BUTTON_1 = 1, 9, 0x106   # the user-button function that opens the calibration page
MANUAL_CALIBRATION_FINISHED = 8                     # SymbolPopup_Local's finish pop-up
ABORTED_NIGHT = (0xf7, 0x9f, 0x14)                  # the aborted message's colour by night
# motor-hub's gear teeth frame (zoom, focus, iris; 0 for automatic) in the hub's candump log.
CAN_FRAME = struct.Struct("<IB3x8s")   # the hub's record: identifier, length, data
CONTROLLER_PRESENT = 0x200              # a lens controller's standard frame: it is on the bus
TEETH_FRAME = re.compile(r" (?:00000)?306#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})$", re.M)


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

    def log_of(self, name):
        try:
            return self.system.read(name)
        except OSError:
            return ""

    def motor_log(self):
        return self.log_of("motor.log")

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

    def axis_menu_as_shown(self, axis, torque):
        motor = ("MemMotors", axis + "Motor", "Motor")
        return ["%sTorque=%d" % (axis, torque),
                "%sMotorSide=%d" % (axis, self.field(motor[0], "i", motor[1], motor[2], "Side")),
                "%sMotorGearTeethAuto=%d" % (axis, self.field(motor[0], "B", motor[1], motor[2], "GearTeethAuto")),
                "%sMotorGearTeethAct=%d" % (axis, self.field(motor[0], "i", motor[1], motor[2], "GearTeethAct")),
                "%sGearTeethSet=%d" % (axis, self.field("MemMotors", "i", axis + "GearTeethSet"))]

    # ---- the overlay

    def drag_wheel(self, block, fmt, name, until):
        """Drags the overlay's wheel up a row at a time (each step written at once) until the
        edited value satisfies until; the value. The drag goes a pixel a move, so the wheel keeps
        no momentum that would step it on after the step was seen, and ends a row past where the
        wheel takes the finger (a drag's first pixels do not scroll): the wheel rests in place at
        release, with nothing left over for the next drag."""
        for _ in range(8):
            value = self.field(block, fmt, name)
            if until(value):
                return value
            self.inject("drag", WHEEL_X, WHEEL_Y + 61, WHEEL_X, WHEEL_Y - DRAG_SLACK, 61 + DRAG_SLACK)
            self.wait_until(lambda: self.field(block, fmt, name) != value, "a step of %s written" % name)
        value = self.field(block, fmt, name)
        self.assertTrue(until(value), "%s reached %d" % (name, value))
        return value

    def ask_focus_teeth_50(self):
        """From the focus menu: the teeth row, 50 on its page and set, back on the menu with the request."""
        self.inject("tap", ROW_X, row_y(2))   # the teeth row
        self.wait_for_page("Menu_Focus_Teeth")
        self.drag_wheel("MemGuiLocal", "i", "FocusMotorTeeth", lambda v: v == TEETH_50)
        self.inject("key", SOFT_LR, "click")
        self.wait_for_page("Menu_Focus", 2)
        self.wait_until(lambda: self.field("MemMotors", "i", "FocusGearTeethSet") == 50, "the teeth asked for")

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
        self.wait_for_screen("Menu_Zoom", self.axis_menu_as_shown("Zoom", chosen), "the zoom menu with the new torque")
        self.wait_until(lambda: self.settings_file().get("ZoomTorque") == chosen, "the torque in the settings file")

        # Another program's torque beyond the limits: the row keeps its value, nothing is written back.
        self.set_field("MemPersistent", "i", 9, "ZoomTorque")
        self.posted_until_answer()
        self.wait_for_screen("Menu_Zoom", self.axis_menu_as_shown("Zoom", chosen), "the zoom menu unchanged")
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

        # The focus motor's teeth: its menu from the motor setup, the teeth page, 50 and set.
        self.set_field("MemMotors", "i", CONNECTED_TO_MODEM, "FocusMotor", "Motor", "ConnectState")
        self.inject("key", PAGE_KEY, "click")
        self.wait_for_page("Home_QXW", 3)
        self.inject("key", PAGE_KEY, "click")
        self.wait_for_page("Menu_Root", 3)
        self.inject("tap", ROW_X, row_y(2))
        self.wait_for_page("Menu_Motor_Setup", 2)
        self.inject("key", SOFT_LR, "click")   # now the focus motor's row is the topmost to choose
        self.wait_for_page("Menu_Focus")
        self.ask_focus_teeth_50()
        self.assertEqual(self.field("MemMotors", "B", "FocusGearTeethAutoSet"), 0)

        def teeth_sent():
            try:
                frames = TEETH_FRAME.findall(self.system.read("can0.log"))
            except OSError:
                return False
            return any(int(focus, 16) == 50 for _, focus, _ in frames)

        # motor-hub talks to a lens controller only while one is on the bus: one says it is there.
        bus = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        bus.connect(self.system.path("var/volatile/can/can0"))
        self.addCleanup(bus.close)
        for _ in range(5):
            bus.send(CAN_FRAME.pack(CONTROLLER_PRESENT, 0, bytes(8)))
            time.sleep(0.05)
        self.wait_until(teeth_sent, "motor-hub's gear teeth frame with the focus motor's 50")

        self.assertIsNone(self.system.gui.poll())
        self.assertIsNone(self.motors.poll(), self.motor_log())
        self.assertIsNone(re.search(r"  Error {3,}", self.system.gui_log()), self.system.gui_log())

    def test_the_virtual_t_stop_steps_and_is_set_by_optics_keeper(self):
        keeper = self.child([OPTICS_KEEPER], dict(self.system.env, HU_LOG=self.system.path("optics.log")))
        # The page asks optics-keeper for the edit on entering: the keeper must hear it.
        self.system._wait(lambda: "Connected" in self.log_of("optics.log"), "optics-keeper connected", keeper)

        def text(name):
            return self.field("MemGuiLocal", "20s", name).split(b"\0")[0].decode()

        self.inject("key", SOFT_UM, "click")
        self.wait_for_page("Home_Lens")
        self.inject("tap", ROW_X, row_y(3))   # Virtual T-Stop
        self.wait_for_page("Menu_Manual_T_Stop")
        self.wait_until(lambda: text("ManualTStopEditString") != "", "optics-keeper's edited T-stop")
        first = text("ManualTStopEditString")
        self.inject("tap", UP_ARROW_X, UP_ARROW_Y)
        self.wait_until(lambda: text("ManualTStopEditString") != first, "a step up")
        stepped = text("ManualTStopEditString")
        self.assertEqual(self.field("MemGuiLocal", "f", "ManualTStop"), 0.0, "nothing set before set")
        self.inject("key", SOFT_LR, "click")
        self.wait_for_page("Home_Lens", 2)
        self.wait_until(lambda: text("ManualTStopString") == stepped, "the stepped T-stop set")
        self.assertGreater(self.field("MemGuiLocal", "f", "ManualTStop"), 0.0)

        self.assertIsNone(self.system.gui.poll())
        self.assertIsNone(keeper.poll())
        self.assertIsNone(re.search(r"  Error {3,}", self.system.gui_log()), self.system.gui_log())

    def serve_motor(self):
        """A focus motor on the bus, served until the test ends or its unplug() is called; the motor."""
        bus = motordevice.CanBus(self.system.root)
        motor = motordevice.MotorDevice(bus)
        done = threading.Event()

        def serve():
            while not done.is_set():
                motor.serve()
                time.sleep(0.002)

        thread = threading.Thread(target=serve)
        thread.start()
        self.addCleanup(bus.close)
        self.addCleanup(thread.join)
        self.addCleanup(done.set)
        motor.unplug = done.set
        return motor

    def screen(self):
        """The shown buffer's rows, or None while fb2png cannot read it."""
        shot = os.path.join(self.system.root, "screen.png")
        if subprocess.run([FB2PNG, shot], env=dict(self.system.env), capture_output=True, timeout=30).returncode:
            return None
        return read_png(shot)[2]

    def settled_screen(self):
        """The screen once two shots in a row are the same (a list's scroll has come to rest)."""
        shots = [None]
        self.wait_until(lambda: shots.append(self.screen()) or (shots[-1] is not None and shots[-1] == shots[-2]),
                        "the screen at rest")
        return shots[-1]

    def test_a_manual_calibration_of_the_cable_motor_succeeds_and_one_whose_motor_leaves_is_aborted(self):
        device = self.serve_motor()
        motor = ("MemMotors", "FocusMotor", "Motor")
        self.wait_until(lambda: self.field(motor[0], "B", motor[1], motor[2], "ManualCalibrationPossible") == 1,
                        "the focus motor on the cable, ready for a manual calibration")
        # The calibration page through a user button; its manual row is the third from the end
        # of the list, scrolled to its end.
        self.set_field("MemPersistent", "i", PAGE_CAL, "UserButton1")
        self.posted_until_answer()
        self.inject("key", USER_BUTTON_1, "click")
        self.wait_for_page("Home_Calibrate")
        self.inject("drag", ROW_X, 320, ROW_X, 80, 60)
        self.settled_screen()
        self.inject("tap", ROW_X, 351 - 2 * 61 - 30)
        self.wait_for_page("Menu_Manual_Calibration")

        def calibrating():
            return (self.field("MemMotors", "i", "ManualCalibrationAxis") == AXIS_FOCUS
                    and self.field("MemDynamic", "B", "JoystickControlsGui") == 0)

        def ended():
            return (self.field("MemMotors", "i", "ManualCalibrationAxis") == 0
                    and self.field("MemDynamic", "B", "JoystickControlsGui") == 1)

        # Both limits taken by the motor, which has its range: the success pop-up.
        self.inject("tap", ROW_X, row_y(0))
        self.wait_until(calibrating, "the focus motor calibrating, the joystick its")
        for field in ("ManualCalibrationFirstBnd", "ManualCalibrationSecondBnd"):
            self.inject("key", SOFT_LR, "click")
            self.wait_until(lambda: self.field("MemMotors", "B", field) == 0, "motor-hub taking " + field)
        self.wait_until(ended, "the calibration ended, the joystick back")
        self.assertEqual(self.field("MemMotors", "B", "ManualCalibrationFinished"), 1)
        self.assertEqual(self.field("MemGuiLocal", "i", "SymbolPopup_Local"), MANUAL_CALIBRATION_FINISHED)
        # The pop-up came unasked: a tap once it is on the screen, and read, reaches the list.
        self.wait_until(lambda: self.screen_shows("PopupSymbolOverlay"), "the success pop-up shown")

        # Again, and the motor unplugged after the first limit: no success, the joystick back,
        # and the list says the calibration was aborted (in its orange).
        self.set_field("MemGuiLocal", "i", 0, "SymbolPopup_Local")
        self.inject("tap", ROW_X, row_y(0))
        self.wait_until(calibrating, "the focus motor calibrating again")
        self.inject("key", SOFT_LR, "click")
        self.wait_until(lambda: self.field("MemMotors", "B", "ManualCalibrationFirstBnd") == 0, "the first limit")
        device.unplug()
        self.wait_until(ended, "the calibration given back, the joystick back")
        self.assertEqual(self.field("MemMotors", "B", "ManualCalibrationFinished"), 0)
        self.assertNotEqual(self.field("MemGuiLocal", "i", "SymbolPopup_Local"), MANUAL_CALIBRATION_FINISHED)
        self.wait_until(lambda: any(pixel == ABORTED_NIGHT for row in (self.screen() or [])[286:346]
                                    for pixel in zip(row[0::3], row[1::3], row[2::3])),
                        "the calibration told as aborted")
        self.assertIn("Manual calibration of the Focus motor ended before its second limit", self.motor_log())

        self.assertIsNone(self.system.gui.poll())
        self.assertIsNone(self.motors.poll(), self.motor_log())

    def test_the_focus_motor_on_the_cable_takes_the_side_and_the_torque_asked_in_its_menu(self):
        device = self.serve_motor()
        motor = ("MemMotors", "FocusMotor", "Motor")
        self.wait_until(lambda: self.field(motor[0], "i", motor[1], motor[2], "ConnectState") == CONNECTED_TO_CABLE,
                        "the focus motor on the cable")
        side = self.field(motor[0], "i", motor[1], motor[2], "Side")

        self.inject("key", PAGE_KEY, "click")
        self.wait_for_page("Menu_Root")
        self.inject("tap", ROW_X, row_y(2))
        self.wait_for_page("Menu_Motor_Setup")
        self.inject("key", SOFT_LR, "click")
        self.wait_for_page("Menu_Focus")
        self.inject("tap", ROW_X, row_y(1))   # the side row
        self.wait_until(lambda: self.field("MemMotors", "i", "FocusSideSet") == 1 - side, "the other side asked for")
        self.wait_until(lambda: self.field(motor[0], "i", motor[1], motor[2], "Side") == 1 - side,
                        "the motor's report of its new side")
        torque = self.field("MemPersistent", "i", "FocusTorque")
        self.wait_for_screen("Menu_Focus", self.axis_menu_as_shown("Focus", torque) + ["--event", "Event_JoystickDown"],
                             "the focus menu with the motor's new side on its selected side row")

        setting = device.setting_s
        before = self.field("MemPersistent", "i", "FocusTorque")
        self.inject("tap", ROW_X, row_y(0))   # the torque row
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditIntegerListIsVisible_Local") == 1,
                        "the overlay's integer list open")
        self.drag_wheel("MemMotors", "i", "FocusTorqueSet", lambda v: v != before)
        self.inject("tap", SET_X, SET_Y)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "EditIntegerListIsVisible_Local") == 0,
                        "the integer list set")
        chosen = self.field("MemMotors", "i", "FocusTorqueSet")
        self.wait_until(lambda: self.field("MemPersistent", "i", "FocusTorque") == chosen, "motor-hub's torque")
        self.wait_until(lambda: device.setting_s != setting, "the torque in the motor's settings")

        # 50 teeth asked of a cable motor with no lens controller on the bus: its drive takes them
        # as its gearing, the row shows "Man." and 50, and the teeth page opens on what the motor
        # holds.
        self.assertEqual(self.field(motor[0], "B", motor[1], motor[2], "GearTeethAuto"), 1)
        self.ask_focus_teeth_50()
        self.wait_until(lambda: (self.field(motor[0], "B", motor[1], motor[2], "GearTeethAuto"),
                                 self.field(motor[0], "i", motor[1], motor[2], "GearTeethAct")) == (0, 50),
                        "the motor's gear of 50 teeth")
        self.wait_for_screen("Menu_Focus", self.axis_menu_as_shown("Focus", chosen) + ["--event", "Event_JoystickDown",
                                                                                      "--event", "Event_JoystickDown"],
                             "the focus menu with the motor's new teeth on its selected teeth row")
        self.inject("tap", ROW_X, row_y(2))
        self.wait_for_page("Menu_Focus_Teeth", 2)
        self.wait_until(lambda: self.field("MemGuiLocal", "i", "FocusMotorTeeth") == TEETH_50,
                        "the teeth page on the motor's 50 teeth")

        self.assertIsNone(self.system.gui.poll())
        self.assertIsNone(self.motors.poll(), self.motor_log())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
