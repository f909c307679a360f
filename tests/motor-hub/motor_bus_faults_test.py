"""The motor bus under faults, as the devices on it see the CAN manager: the real programs of a
host run (scripts/run with the broker, the settings manager and motor-hub on a CAN hub) and the
motor bus's peers of tests/peers (motordevice: motor knots and another hand unit) on the hub;
the shared records read as another program reads them (blockview), settings made with
introspect. Each case is one fault of the bus: a lost acknowledgement, a motor swapped at one
address or at another, a command group, reports cut short, a second hand unit, the mirrored positions and a
motor that is not ready, settings that count as taken only when the motor's report shows them, a
mirrored position that goes with its motor and the first plug's focus demand where the knob stands.

usage: motor_bus_faults_test.py SCRIPTS_RUN INTROSPECT PROGRAM...
"""

import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import blockview  # noqa: E402
import motordevice  # noqa: E402
import scriptsrun  # noqa: E402
from motordevice import (ANNOUNCE, COMMAND, CONTROL_STATE, FULL_STATUS, MOTOR_USER, NOBODY,  # noqa: E402
                         POSITION_DEMAND, SHORT_STATUS)

RUN, INTROSPECT = sys.argv[1:3]
PROGRAMS = sys.argv[3:]
BOUND = 60  # seconds: a failure bound, not a timing claim
IRIS, ZOOM, AUX = 1, 2, 7  # function keys
RESERVED = 2  # the message kind every unit accepts with status 0
OTHER_MASTER, BETTER_PRIORITY = 5, 1  # a master the unit may not take a motor from


class Bench:
    """A host run with peers on its CAN bus, all served in one loop."""

    def __init__(self, test):
        self.test = test
        self.run = scriptsrun.ScriptsRun(test, RUN, PROGRAMS)
        self.run.wait_until(test, lambda output: "Ctrl-C stops them" in output, BOUND)
        self.root = self.run.line_value("run: root")
        prefix = self.run.line_value("run: ipc prefix")
        self.env = dict(os.environ, HU_ROOT=self.root, HU_IPC_PREFIX=prefix,
                        HU_LOG=os.path.join(self.run.folder, "introspect.log"))
        self.blocks = blockview.Blocks(prefix)
        test.addCleanup(self.blocks.close)
        self.devices = []
        self.unit = None  # (type, serial) of the unit, from its announce

    def plug(self, device_class, **fields):
        device = device_class(motordevice.CanBus(self.root), **fields)
        self.devices.append(device)
        self.test.addCleanup(device.bus.close)
        return device

    def unplug(self, device):
        self.devices.remove(device)
        device.bus.close()

    def serve(self):
        for device in self.devices:
            device.serve()
            if self.unit is None:
                announce = next((h for h in device.heard if h.kind == ANNOUNCE and h.source < 4), None)
                if announce:
                    self.unit = (announce.data[5], int.from_bytes(announce.data[6:8], "little"))

    def until(self, condition, what, limit=BOUND, meanwhile=None):
        deadline = time.monotonic() + limit
        while True:
            if meanwhile:
                meanwhile()
            self.serve()
            if condition():
                return
            if time.monotonic() > deadline:
                self.test.fail("never came: %s\n%s" % (what, self.log_tail()))
            time.sleep(0.002)

    def log_tail(self):
        """The end of the run's log, for a failure's message."""
        with open(os.path.join(self.root, "hu.log"), "rb") as f:
            return f.read()[-4000:].decode(errors="replace")

    def read(self, name, index=None):
        return self.blocks.read(name, index)

    def set(self, name, value):
        block = self.blocks.model.variables[name][0]
        done = subprocess.run([INTROSPECT, "-s%s.%s=%s" % (block, name, value)], env=self.env, capture_output=True,
                              text=True, timeout=BOUND)
        self.test.assertEqual((done.returncode, done.stderr), (0, ""))
        self.until(lambda: self.read(name) == value, "%s set" % name)

    def is_unit(self, h):
        """A frame of the unit, which answers as itself wherever its address lies."""
        return (h.kind == ANNOUNCE and self.unit is not None and h.data[5] == self.unit[0]
                and int.from_bytes(h.data[6:8], "little") == self.unit[1])

    def unit_address(self, device):
        return next(h.source for h in reversed(device.heard) if self.is_unit(h))

    def settle(self, device):
        """Until the unit has handled all that device sent so far and then mirrored its bus
        twice: the unit answers a frame that asks for an answer in order, and between two of its
        announces it ran a whole loop tick, whose end mirrors the bus."""
        address = self.unit_address(device)
        start = len(device.heard)
        device.send(RESERVED, 0, [], address, response_requested=True)
        answered = lambda: next((i for i, h in enumerate(device.heard[start:], start)  # noqa: E731
                                 if h.kind == RESERVED and h.response and h.destination == device.address), None)
        self.until(lambda: answered() is not None, "the unit's answer")
        after = answered()
        self.until(lambda: sum(1 for h in device.heard[after:] if self.is_unit(h)) >= 2, "two announces of the unit")

    def listed(self, serial):
        return any(self.read("VLinkDeviceList", i)["VLinkDeviceConnected"]
                   and self.read("VLinkDeviceList", i)["VLinkSerNumber"] == serial for i in range(16))


def every(period, action):
    """action, when called, at most once a period."""
    last = [None]

    def maybe():
        now = time.monotonic()
        if last[0] is None or now - last[0] >= period:
            last[0] = now
            action()
    return maybe


def frames_to(device, kind, subkind, since=0):
    """The unit's frames of a kind and subkind (not responses) that the device heard."""
    return [h for h in device.heard[since:] if h.kind == kind and h.subkind == subkind and not h.response
            and h.destination == device.address]


def held_elsewhere(bench):
    """A focus and a zoom motor, by their records' names, that another master holds: they stand
    where a case puts them."""
    motors = {
        "FocusMotor": bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D),
        "ZoomMotor": bench.plug(motordevice.MotorDevice, address=22, serial=0x2A1E, function_key=ZOOM),
    }
    for motor in motors.values():
        motor.users[0].master, motor.users[0].master_priority = OTHER_MASTER, BETTER_PRIORITY
    return motors


def swap_iris_motor(bench, address):
    """An iris motor (serial 0x1111) driven at address 21 and unplugged; the other one (serial
    0x2222) plugged in at address."""
    old = bench.plug(motordevice.MotorDevice, address=21, serial=0x1111, function_key=IRIS)
    bench.until(lambda: bench.listed(0x1111) and driven(old.users[0])(), "the first iris motor driven")
    bench.unplug(old)
    return bench.plug(motordevice.MotorDevice, address=address, serial=0x2222, function_key=IRIS)


def losing_torque(lost):
    """A motor's lose_frame that loses every settings frame changing its torque (setting S),
    each kept in lost."""
    def lose(user, word):
        if word & 0x04:
            lost.append(word)
            return True
        return False
    return lose


def driven(user):
    return lambda: user.master != NOBODY and user.master < 4 and user.demands


class MotorBusFaultsTest(unittest.TestCase):
    def setUp(self):
        self.bench = Bench(self)

    def test_a_lost_acknowledgement_on_a_knot_of_two_motors_does_not_lock_the_other_motor_out(self):
        bench = self.bench
        # Zoom waits without an input; the slider drives Iris.
        bench.set("ForcePadAssignment", "Off")
        knot = bench.plug(motordevice.MotorDevice, address=24, serial=0x3101, function_key=IRIS, more_keys=(ZOOM,))
        iris, zoom = knot.users
        bench.until(driven(iris), "the unit driving the iris motor")
        self.assertEqual(zoom.master, NOBODY)

        # The slider leaves Iris: the release reaches the motor, its acknowledgement is lost.
        lost = []

        def lose_release(user, word):
            if user is iris and not word & 0x10 and not lost:
                lost.append(word)
                return True
            return False

        knot.lose_ack = lose_release
        bench.set("SliderAssignment", "Off")
        bench.until(lambda: iris.master == NOBODY and lost, "the iris motor released")
        self.assertEqual(lost[0] & 0x6F, 0, "a frame of the control request alone")

        # The force pad takes Zoom: the other motor of the knot is taken and driven all the same.
        bench.set("ForcePadAssignment", "Zoom")
        bench.until(driven(zoom), "the unit driving the zoom motor")
        bench.until(lambda: bench.read("ZoomMotor")["State"] == "Present", "the zoom motor present")

    def test_a_setting_counts_as_taken_when_the_motors_report_shows_it(self):
        bench = self.bench
        knot = bench.plug(motordevice.MotorDevice, address=24, serial=0x3102, function_key=IRIS, more_keys=(ZOOM,))
        iris, zoom = knot.users
        bench.set("SliderAssignment", "Iris")
        bench.set("ForcePadAssignment", "Zoom")
        bench.until(lambda: driven(iris)() and driven(zoom)(), "the unit driving both motors")
        bench.until(lambda: bench.read("ZoomTorque") == 3 and bench.read("IrisTorque") == 3,
                    "the motors' own torque shown")

        # The iris motor takes its torque and acknowledges it twice, the second time late: the
        # zoom motor's frame meets it, and that frame is lost on the bus.
        repeated, lost = [], []

        def repeat_once(user, word):
            if user is iris and word & 0x04 and not repeated:
                repeated.append(word)
                return True
            return False

        def lose_once(user, word):
            if user is zoom and word & 0x04 and not lost:
                lost.append(word)
                return True
            return False

        knot.late_ack, knot.lose_frame = repeat_once, lose_once
        bench.set("IrisTorqueSet", 1)
        bench.until(lambda: iris.setting_s == 2, "the iris motor's new torque")
        bench.set("ZoomTorqueSet", 1)
        bench.until(lambda: lost, "the zoom motor's frame lost")
        # Sent again until the zoom motor's report shows it.
        bench.until(lambda: zoom.setting_s == 2, "the zoom motor's new torque")
        bench.until(lambda: bench.read("ZoomTorque") == 1, "the zoom torque shown")
        self.assertEqual(repeated[0] >> 24 & 0x0F, 0)

    def test_a_setting_the_motor_never_takes_is_sent_a_bounded_number_of_times_and_shown_as_not_taken(self):
        bench = self.bench
        # Every axis whose motor's torque is set from the unit: (name, function key, address).
        for axis, key, address in (("Focus", 0, 20), ("Iris", IRIS, 21), ("Zoom", ZOOM, 22), ("AUX", AUX, 23)):
            with self.subTest(axis):
                motor = bench.plug(motordevice.MotorDevice, address=address, serial=0x2A10 + address, function_key=key)
                user = motor.users[0]
                shown, setting = axis + "Torque", axis + "TorqueSet"
                if axis != "AUX":  # no control of the unit's drives AUX
                    bench.until(driven(user), "the unit driving the %s motor" % axis)
                # A motor new on the cable brings its torque: shown, and the setting with it.
                bench.until(lambda: (bench.read(shown), bench.read(setting)) == (3, 3)
                            and bench.read(axis + "Motor")["ConnectState"] == "ConnectedToCable",
                            "the motor's own torque shown and set")
                bench.set("MessageShow", "None")
                lost = []
                motor.lose_frame = losing_torque(lost)
                bench.set(setting, 1)
                bench.until(lambda: lost and bench.read(shown) == 3, "the motor's torque shown again")
                sent = len(lost)
                for _ in range(3):
                    bench.settle(motor)
                self.assertEqual(len(lost), sent, "frames sent after the setting was given up")
                self.assertLessEqual(sent, 20)
                self.assertEqual(user.setting_s, 0)
                # The setting agrees with what is shown, and the user is told.
                self.assertEqual((bench.read(setting), bench.read(shown)), (3, 3))
                self.assertEqual(bench.read("MessageShow"), axis + "MotorSettingNotTaken")
                with open(os.path.join(bench.root, "hu.log"), "rb") as f:
                    self.assertIn("%s motor did not take its settings, it keeps torque 3" % axis, f.read().decode(errors="replace"))

    def test_a_different_motor_at_the_address_of_one_that_left_is_mounted(self):
        bench = self.bench
        new = swap_iris_motor(bench, 21)
        bench.until(lambda: (0x800, 0x400) in new.commands, "the capability request to the new motor")
        bench.until(lambda: bench.listed(0x2222) and not bench.listed(0x1111), "the new motor listed, the old one gone")
        start = len(new.users[0].demands)
        bench.until(lambda: len(new.users[0].demands) > start, "the new motor driven")

    def test_a_motor_swapped_for_one_at_another_address_is_driven_before_the_old_one_ages_out(self):
        bench = self.bench
        new = swap_iris_motor(bench, 23)
        bench.until(lambda: new.users[0].demands, "the new iris motor driven")
        # The old knot is still listed: it has not aged out yet.
        self.assertTrue(bench.listed(0x1111))
        since = len(new.heard)
        bench.settle(new)
        self.assertEqual([h for h in new.heard[since:] if h.kind == MOTOR_USER and h.subkind == POSITION_DEMAND
                          and h.destination == 21], [], "demands to the old knot's address")

    def test_a_knot_with_a_device_string_is_listed_by_it_in_every_form_its_transfer_takes(self):
        bench = self.bench

        def lose_frame(numbers):
            lost = []

            def lose(n):
                if n in numbers and n not in lost:
                    lost.append(n)
                    return True
                return False
            return lose

        # (case, device string, the knot's faults, what its transfer must end with)
        cases = [
            ("one data frame", "Motor", {}, None),
            ("six data frames, the last padded", "Lens Motor FIZ 40 chars long, no more..!", {}, None),
            ("data frames 2 and 5 lost, sent again", "Lens Motor FIZ 40 chars long, no more..!",
             {"lose_data": lose_frame((2, 5))}, 8),
            ("the first accepts lost: the start sent again", "Lens Motor", {"lose_accepts": 2}, None),
            ("without the capability", None, {}, None),
        ]
        for number, (case, text, faults, frames) in enumerate(cases):
            with self.subTest(case):
                serial = 0x3A00 + number
                knot = bench.plug(motordevice.MotorDevice, address=40 + number, serial=serial, function_key=AUX,
                                  device_string=text)
                self.addCleanup(lambda knot=knot: knot in bench.devices and bench.unplug(knot))
                for name, value in faults.items():
                    setattr(knot, name, value)

                def name():
                    for i in range(16):
                        d = bench.read("VLinkDeviceList", i)
                        if d["VLinkDeviceConnected"] and d["VLinkSerNumber"] == serial:
                            return d["VLinkDeviceName"]
                    return None
                # Without the capability the unit gives the knot one of its texts for a nameless
                # one: "Not available" when its capability reply finds the knot's entry, else
                # "Unknown device".
                wanted = {text} if text is not None else {"Not available", "Unknown device"}
                bench.until(lambda: name() in wanted, "the knot listed as one of %r" % wanted)
                if text is None:
                    bench.settle(knot)
                    self.assertIn(name(), wanted)
                    self.assertNotIn(motordevice.DEVICE_STRING, [code for code, _ in knot.commands])
                    bench.unplug(knot)
                    continue
                # The unit asks in every cycle until the name has come: each request it queued
                # by then is served, and no more come after.
                self.assertEqual(knot.transfers[0][:2], (bench.unit_address(knot), "sent"))
                if frames is not None:
                    self.assertEqual(knot.transfers[0][2], frames)
                bench.settle(knot)
                asked = knot.commands.count((motordevice.DEVICE_STRING, 0))
                bench.settle(knot)
                self.assertEqual(knot.commands.count((motordevice.DEVICE_STRING, 0)), asked)
                self.assertEqual({how for _, how, _ in knot.transfers}, {"sent"})
                bench.unplug(knot)

    def test_the_unit_answers_the_command_group_it_serves(self):
        bench = self.bench
        device = bench.plug(motordevice.Knot, address=30, device_type=60, serial=0x4242)
        bench.until(lambda: bench.unit is not None, "the unit's announce")
        replies = {}
        # Group 5 is served (and does nothing); group 6 is not.
        for sequence, (code, status) in enumerate(((0x505, 0), (0x607, 5)), 1):
            def reply():
                return next((h for h in device.heard if h.kind == COMMAND and h.response and h.data[5] == sequence),
                            None)
            # Sent again until answered, as commands are (the first frames of a new device may be
            # dropped); a repeat is answered from the unit's memory.
            bench.until(lambda: reply() is not None, "the reply to %x" % code,
                        meanwhile=every(0.05, lambda: device.send_command(code, 0x01020304,
                                                                          bench.unit_address(device), sequence)))
            reply = reply()
            self.assertEqual(reply.subkind, code >> 8)
            replies[code] = reply.data[0]
            self.assertEqual(reply.data[0], status, "the status of command %x" % code)
        self.assertEqual(replies, {0x505: 0, 0x607: 5})

    def test_motor_reports_shorter_than_their_kind_are_dropped(self):
        bench = self.bench
        motor = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
        user = motor.users[0]
        # Another master holds the motor, so the unit only listens to it.
        user.master, user.master_priority = OTHER_MASTER, BETTER_PRIORITY
        user.position = 32768
        norm = lambda: bench.read("FocusActPosNorm")  # noqa: E731
        bench.until(lambda: abs(norm() - 32768 / 65535) < 1e-6, "the motor's position mirrored")
        motor.reporting = False
        cases = [
            ("a position report of one byte", SHORT_STATUS, [0x02]),
            ("a full status of two bytes", FULL_STATUS, [0x06, 0x08]),
            ("a control state of one byte", CONTROL_STATE, [0x00]),
        ]
        for what, subkind, data in cases:
            with self.subTest(what):
                # Each case from the motor's true state.
                motor.report_status()
                motor.report_position()
                bench.settle(motor)
                since = len(motor.heard)
                motor.send(MOTOR_USER, subkind, data)
                bench.settle(motor)
                self.assertAlmostEqual(norm(), 32768 / 65535, 6, "the position after " + what)
                self.assertEqual(frames_to(motor, MOTOR_USER, POSITION_DEMAND, since), [],
                                 "the unit drove a motor it does not control after " + what)

    def test_a_second_hand_unit_at_master_address_0_shows_the_motor_taken_by_another_unit(self):
        bench = self.bench
        motor = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
        user = motor.users[0]
        bench.until(driven(user), "the unit driving the focus motor")
        bench.until(lambda: bench.read("FocusMotor")["State"] == "Present", "the focus motor present")
        unit_type, unit_serial = bench.unit
        # Its identity sorts before the unit's, so it takes master address 0.
        other = (unit_type, unit_serial - 1) if unit_serial > 0 else (unit_type - 1, 0xFFFF)
        bench.plug(motordevice.HandUnit, address=0, device_type=other[0], serial=other[1])
        bench.until(lambda: bench.unit_address(motor) == 1, "the unit at master address 1")
        # The motor stays with the master at address 0; the unit says another unit has it.
        bench.until(lambda: bench.read("FocusMotor")["State"] == "Unavailable", "the focus motor taken elsewhere")
        self.assertEqual(user.master, 0)
        record = bench.read("FocusMotor")
        self.assertEqual(record["ConnectState"], "ConnectedToCable")

    def test_the_first_plug_drives_focus_where_the_knob_stands_not_to_an_end(self):
        """The host's knob stands inside its travel from the run's start: the focus motor of the
        first plug is sent where the knob is, in the middle of its range."""
        bench = self.bench
        motor = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
        user = motor.users[0]
        bench.until(driven(user), "the unit driving the focus motor")
        bench.until(lambda: len(user.demands) >= 10, "ten demands")
        targets = [target for _, _, target in user.demands]
        self.assertTrue(all(65535 // 4 < target < 65535 * 3 // 4 for target in targets), targets)

    def test_the_mirrored_positions_are_the_motors_within_the_records_range(self):
        bench = self.bench
        motors = held_elsewhere(bench)
        # Zoom counts run the other way round.
        cases = [("FocusMotor", 65535, "BndUpper"), ("FocusMotor", 0, "BndLower"), ("FocusMotor", 32768, None),
                 ("ZoomMotor", 65535, "BndLower"), ("ZoomMotor", 0, "BndUpper"), ("ZoomMotor", 32768, None)]
        for name, position, end in cases:
            with self.subTest(motor=name, position=position):
                motor = motors[name]
                motor.users[0].position = position
                bench.until(lambda: bench.read(name)["BndUpper"] > bench.read(name)["BndLower"] >= 0, "the range")
                bench.settle(motor)
                bench.settle(motor)
                record = bench.read(name)
                self.assertLessEqual(record["BndLower"], record["ActPosition"], record)
                self.assertLessEqual(record["ActPosition"], record["BndUpper"], record)
                if end:
                    self.assertEqual(record["ActPosition"], record[end], record)

    def test_the_mirrored_position_goes_with_the_motor(self):
        bench = self.bench
        motors = held_elsewhere(bench)
        for motor in motors.values():
            motor.users[0].position = 16384
        for name, motor in motors.items():
            with self.subTest(motor=name):
                norm = name.replace("Motor", "ActPosNorm")
                bench.until(lambda: abs(bench.read(norm) - 16384 / 65535) < 1e-6, "the position mirrored")
                bench.unplug(motor)
                bench.until(lambda: bench.read(name)["ConnectState"] != "ConnectedToCable", "the motor gone")
                self.assertEqual(bench.read(norm), 0.0)

    def test_a_motor_that_is_not_ready_is_sent_no_target(self):
        bench = self.bench
        motor = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
        user = motor.users[0]
        user.calibrated = False
        bench.until(lambda: user.master == 0, "the unit controlling the focus motor")
        since = len(motor.heard)
        for _ in range(3):
            bench.settle(motor)
        self.assertEqual(frames_to(motor, MOTOR_USER, POSITION_DEMAND, since), [])
        self.assertEqual(user.demands, [])
        self.assertIsNone(user.target)
        # The unit keeps the motor.
        self.assertEqual(user.master, 0)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
