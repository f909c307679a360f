"""Who drives the bus motors, as the devices on the bus see it: the real programs of a host run
(scripts/run with the broker, the settings manager and motor-hub on a CAN hub), the motor
knots of tests/peers/motordevice and frames of the lens-control link (tests/peers/cameradevice)
on the hub. A knot that returns still held by the unit is driven where the user's control says;
a frame with the lens-control master's announce number that no master keeps sending takes no
motor from the unit, nor does a single frame of any number a lens-control slave sends (the unit
serves a slave as master, and drives its motors on); a master that keeps announcing gets every
lens motor, its calibration ended, and the unit takes back those its first motor status does
not name; in each case no message goes out on the lens-control link more often than every
second tick; the camera link's status 2 coming and going beside a master moves no motor. A
knot that reboots has each motor asked for once and driven again; a bus error passive for a
second and motor-hub started again leave the motors the unit drove its own; a driven motor whose settings go out again and again still gets its demand
every other tick. A lens table
stored before finds its marks where they were taken; the screen says who holds a motor that
another master holds, and which axes the lens control drives (fb2png's image of it against
gui-render's of the same values).

usage: motor_bus_control_test.py SCRIPTS_RUN INTROSPECT PROGRAM...
"""

import os
import signal
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "gui", "main"))

import motor_bus_faults_test as faults  # noqa: E402  (the bench and its helpers; reads the same arguments)
import cameradevice  # noqa: E402
import lenscontrolslave  # noqa: E402
import motordevice  # noqa: E402
import tabfile  # noqa: E402
from pngfile import read_png  # noqa: E402
from motordevice import MOTOR_USER, POSITION_DEMAND, SETTINGS  # noqa: E402

FOCUS, IRIS, ZOOM = 0, 1, 2  # function keys: the knob drives focus, the slider iris
METRIC_FOCUS, ZOOM_TABLE = 1, 5  # record types of a lens file
MOTOR_STATUS = 529  # the lens-control master's status of the motors it drives
DRIVE_PRIORITY = 4  # the unit's priority for the motors it drives
TOOLS = {os.path.basename(p): p for p in faults.PROGRAMS}
# A knob sweep in the sensor simulator's raw angles, inside its calibrated travel: one angle a read.
KNOB_SWEEP = range(8192, 57344, 64)
# One frame of each number that tells a slave of the lens-control link is there, as a slave sends
# it: its status, its zoom steering (assigned, a zoom speed) and its presence.
SLAVE_FRAMES = [("status", lenscontrolslave.SLAVE_STATUS, bytes(2)),
                ("zoom steering", lenscontrolslave.ZOOM_STEERING, bytes([0xD0, 0xD8, 0xF0])),
                ("presence", lenscontrolslave.SLAVE_PRESENT, b"")]
# A mark cell's caption in the main page's bottom bar, below the bar's rule (whose colour says
# other things).
CAPTION_TOP, CAPTION_BOTTOM, CAPTION_WIDTH = 369, 400, 64
TOLERANCE = 8
# Frames a second of one message on the lens-control link: once a tick of the unit's loop, at
# most (see assertLinkRate).
TICK_RATE = 1 / 0.016


def targets_since(user, since):
    return [target for when, _, target in user.demands if when >= since]


def control_requests(device, user, since=0):
    """The control bits of the settings frames the unit sent to one motor of the device."""
    return [int.from_bytes(h.data[0:4], "little") >> 4 & 1 for h in faults.frames_to(device, MOTOR_USER, SETTINGS, since)
            if int.from_bytes(h.data[0:4], "little") >> 24 & 0x0F == user.index]


def unit_announces(bench, device, since=0):
    """When the device heard the unit's announces on the motor bus."""
    return [h.when for h in device.heard[since:] if bench.is_unit(h)]


def undriven_spans(bench, device, user, since):
    """The spans between two of the unit's announces in which the motor got no demand."""
    announces = unit_announces(bench, device, since)
    demands = [when for when, _, _ in user.demands]
    return [(a, b) for a, b in zip(announces, announces[1:]) if not any(a < when <= b for when in demands)]


def driven_focus_and_zoom(bench):
    """A focus and a zoom motor, each on a knot of its own, once the unit drives them."""
    focus = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
    zoom = bench.plug(motordevice.MotorDevice, address=22, serial=0x2A1E, function_key=ZOOM)
    for motor in (focus, zoom):
        bench.until(faults.driven(motor.users[0]), "the unit driving motor %x" % motor.serial)
    return focus, zoom


def turn_knob(bench):
    """The knob turning through its travel, one angle a read."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as control:
        control.connect(os.path.join(bench.root, "var/volatile/sensorsim.control"))
        control.send(("knob " + " ".join(map(str, KNOB_SWEEP))).encode())
        bench.test.assertTrue(control.recv(256).decode().startswith("ok"))


def stored_mark(range_counts, position, zoom):
    """The encoder value a unit stored for a mark taken with a motor at a position: the motor's
    range scaled from its position + 1000 as the slots keep it, 105 at the lower end; zoom
    counted down from the upper limit (the scaled top end)."""
    scaled = (range_counts * (position + 1000) >> 16) + 105
    upper = (range_counts * 65535 >> 16) + 105
    return upper - scaled + 105 if zoom else scaled


def old_lens_file(range_counts, focus_positions, zoom_positions):
    """A lens file with a metric focus and a zoom table whose marks were taken at the positions,
    its bounds the motor's converted limits."""
    upper = (range_counts * 65535 >> 16) + 105

    def scale(table_type, kind, marks):
        entries = [{"text": str(n + 1), "tag": 0xF6, "abs": mark} for n, mark in enumerate(sorted(marks))]
        return {"type": table_type, "kind": kind, "limits": [105, upper],
                "entries": [tabfile.bound(105)] + entries + [tabfile.bound(upper)]}
    description = {"version": 15, "index": 12, "focal": 0, "name": "Old motor", "serial": "12", "brand": "Bench"}
    return tabfile.build_file({"end": True, "chunks": [{"type": 1, "records": [
        {"description": description},
        {"scale": scale(METRIC_FOCUS, 0, [stored_mark(range_counts, p, False) for p in focus_positions])},
        {"scale": scale(ZOOM_TABLE, 1, [stored_mark(range_counts, p, True) for p in zoom_positions])}]}]})


class MotorBusControlTest(unittest.TestCase):
    def setUp(self):
        self.bench = faults.Bench(self)

    def test_a_knot_that_returns_still_held_by_the_unit_is_driven_where_the_users_control_says(self):
        bench = self.bench
        fields = dict(address=24, serial=0x3101, function_key=FOCUS, more_keys=(IRIS, ZOOM))
        knot = bench.plug(motordevice.MotorDevice, **fields)
        for user in knot.users:
            bench.until(faults.driven(user), "the unit driving motor %d" % user.index)
        bench.settle(knot)
        # The controls stand still: each motor's last target is where the user's control says.
        wanted = {user.index: user.demands[-1][2] for user in knot.users}
        # What each motor keeps while it is away: its master and its settings.
        kept = ("master", "master_priority", "position", "option_bit", "setting_s", "setting_t", "function_key")
        held = [{name: getattr(user, name) for name in kept} for user in knot.users]
        self.assertTrue(all(fields["master"] < 4 for fields in held), held)

        # Silent longer than a knot lives, the motors keep the unit as their master.
        bench.unplug(knot)
        bench.until(lambda: not bench.listed(0x3101), "the knot dropped")
        back = bench.plug(motordevice.MotorDevice, **fields)
        for user, fields in zip(back.users, held):
            for name, value in fields.items():
                setattr(user, name, value)
        returned = back.serve()
        bench.until(lambda: bench.listed(0x3101), "the knot listed again")
        for user in back.users:
            bench.until(lambda: len(targets_since(user, returned)) >= 10, "motor %d driven again" % user.index)
        bench.settle(back)
        # The motors after the first: a release that waits for the first one's acknowledgement
        # let a target nobody gave go out to them.
        for user in back.users:
            with self.subTest(motor=user.index):
                self.assertEqual(set(targets_since(user, returned)), {wanted[user.index]})
        # The knob's motor, from its first target on: the knob sits where its reading meets
        # the other end of a turn, and the slider's magnets pull it a few counts across; a
        # reading that crept there from a filter started at zero took the motor from one end
        # to the other with nobody touching anything.
        focus = [target for _, _, target in knot.users[0].demands + back.users[0].demands]
        self.assertEqual(set(focus), {wanted[0]})

    def test_a_knot_that_reboots_has_its_motors_taken_back_together(self):
        bench = self.bench
        knot = bench.plug(motordevice.MotorDevice, address=24, serial=0x3101, function_key=FOCUS, more_keys=(IRIS, ZOOM))
        for user in knot.users:
            bench.until(faults.driven(user), "the unit driving motor %d" % user.index)
        turn_knob(bench)
        for status_at_once in (True, False):
            with self.subTest(status_at_once=status_at_once):
                since, restarts = len(knot.heard), len(knot.restarts)
                knot.reboot(0.5, status_at_once)
                bench.until(lambda: len(knot.restarts) > restarts, "the knot started again")
                restart = knot.restarts[-1]
                for user in knot.users:
                    bench.until(lambda: [when for when, _, _ in user.demands if when >= restart],
                                "motor %d driven again" % user.index)
                # From its announce on, each motor is asked for once (one settings frame in
                # flight on a knot, one frame a motor and tick), and driven in the ticks between.
                driven_again = max(min(when for when, _, _ in user.demands if when >= restart) for user in knot.users)
                asked = [h for h in knot.heard[since:] if restart <= h.when <= driven_again and h.kind == MOTOR_USER
                         and h.subkind == SETTINGS and not h.response and h.destination == knot.address]
                self.assertLessEqual(len(asked), len(knot.users), [h.data.hex() for h in asked])
                for user in knot.users:
                    self.assertEqual(user.master, bench.unit_address(knot))

    def test_a_bus_error_passive_for_a_while_leaves_every_motor_the_units(self):
        bench = self.bench
        knot = bench.plug(motordevice.MotorDevice, address=24, serial=0x3101, function_key=FOCUS, more_keys=(IRIS, ZOOM))
        for user in knot.users:
            bench.until(faults.driven(user), "the unit driving motor %d" % user.index)
        since = len(knot.heard)

        def counters(tx, rx):
            with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as control:
                control.connect(os.path.join(bench.root, "var/volatile/can/can0.control"))
                control.send(b"berr %d %d" % (tx, rx))
                self.assertEqual(control.recv(96), b"ok")
        # Error passive while the unit announces itself five times on the bus (about a second):
        # the unit sees it (it tries the other bit rate).
        mark = len(self.log(bench))
        counters(130, 0)
        passive = len(knot.heard)
        bench.until(lambda: len(unit_announces(bench, knot, passive)) >= 5, "five of the unit's announces")
        counters(0, 0)
        self.assertIn("Bitrate is 121210", self.log(bench)[mark:])
        healthy = len(knot.heard)
        turn_knob(bench)
        for user in knot.users:
            bench.until(lambda: len([h for h in knot.heard[healthy:] if h.kind == MOTOR_USER
                                     and h.subkind == POSITION_DEMAND and h.data[4] & 0x0F == user.index]) >= 10,
                        "motor %d driven after the spell" % user.index)
        for user in knot.users:
            self.assertNotIn(0, control_requests(knot, user, since), "motor %d let go" % user.index)
            self.assertEqual(user.master, bench.unit_address(knot))

    def test_motor_hub_started_again_keeps_the_motor_it_drove(self):
        bench = self.bench
        focus = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
        bench.until(faults.driven(focus.users[0]), "the unit driving the focus motor")
        bench.settle(focus)
        # The program ends and starts again as the run started it; the motor keeps the unit as its
        # master meanwhile.
        pid, command, environment = self.motor_hub(bench)
        os.kill(pid, signal.SIGTERM)
        bench.until(lambda: not os.path.exists("/proc/%d" % pid) or self.zombie(pid), "motor-hub ended")
        since = len(focus.heard)
        again = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)

        def stop():
            if again.poll() is None:
                again.terminate()
                again.wait(faults.BOUND)
        self.addCleanup(stop)
        bench.until(lambda: [h for h in focus.heard[since:] if h.kind == MOTOR_USER and h.subkind == POSITION_DEMAND],
                    "the motor driven by the program started again")
        bench.settle(focus)
        self.assertNotIn(0, control_requests(focus, focus.users[0], since), "the motor let go before it was taken")
        self.assertEqual(focus.users[0].master, bench.unit_address(focus))
        self.assertIsNone(again.poll())

    def test_the_camera_link_coming_and_going_beside_a_lens_control_master_moves_no_motor(self):
        bench = self.bench
        focus, zoom = driven_focus_and_zoom(bench)
        master_bus = cameradevice.CameraBus(bench.root)
        self.addCleanup(master_bus.close)
        # The master drives zoom alone.
        announcing = faults.every(0.1, lambda: (master_bus.send(cameradevice.ANNOUNCE, [0]),
                                                master_bus.send(MOTOR_STATUS, [0, 0x80, 0, 0, 0, 0]), master_bus.receive()))
        bench.until(lambda: zoom.users[0].master == motordevice.NOBODY
                    and focus.users[0].master == bench.unit_address(focus), "the zoom motor the master's, focus the unit's",
                    meanwhile=announcing)
        started = focus.serve()
        bench.until(lambda: len(targets_since(focus.users[0], started)) >= 10, "the focus motor driven",
                    meanwhile=announcing)
        # The camera link's status 2 comes (its override priorities: focus Override) and goes,
        # twice; what the unit sends on the link is heard by a peer that says nothing.
        observer = lenscontrolslave.LensControlSlave(cameradevice.CameraBus(bench.root))
        observer.talking = False
        self.addCleanup(observer.bus.close)
        camera_bus = cameradevice.CameraBus(bench.root)
        self.addCleanup(camera_bus.close)
        since = {motor: len(motor.heard) for motor in (focus, zoom)}
        for _ in range(2):
            status = faults.every(0.1, lambda: camera_bus.send(cameradevice.CAMERA_STATUS_2, [0, 0, 0, 0, 0x01, 0, 0, 0]))
            bench.until(lambda: bench.read("OverrideFocusForGui") == "Override", "the camera link's status taken",
                        meanwhile=lambda: (announcing(), status(), observer.serve()))
            # The unit a slave: its status every fourth tick, 125 of them about two seconds.
            self.assertLinkRate(bench, observer, lambda: (announcing(), status(), observer.serve()), periods=125,
                                number=lenscontrolslave.SLAVE_STATUS)
            # Then silent for 250 of the unit's statuses, longer than the camera link's values live.
            self.assertLinkRate(bench, observer, lambda: (announcing(), observer.serve()), periods=250,
                                number=lenscontrolslave.SLAVE_STATUS)
        started = focus.serve()
        bench.until(lambda: len(targets_since(focus.users[0], started)) >= 10, "the focus motor still driven",
                    meanwhile=announcing)
        self.assertNotIn(0, control_requests(focus, focus.users[0], since[focus]), "the focus motor given away")
        self.assertNotIn(1, control_requests(zoom, zoom.users[0], since[zoom]), "the zoom motor taken from the master")
        self.assertEqual((focus.users[0].master, zoom.users[0].master), (bench.unit_address(focus), motordevice.NOBODY))

    @staticmethod
    def motor_hub(bench):
        """The pid, command line and environment of the run's motor-hub."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = [part.decode() for part in f.read().split(b"\0") if part]
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environment = dict(part.decode(errors="replace").split("=", 1)
                                       for part in f.read().split(b"\0") if b"=" in part)
            except OSError:
                continue
            if command and os.path.basename(command[0]) == "motor-hub" and environment.get("HU_ROOT") == bench.root:
                return int(entry), command, environment
        bench.test.fail("no motor-hub of the run")

    @staticmethod
    def zombie(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True

    def test_a_stray_announce_of_the_lens_control_master_takes_no_motor(self):
        bench = self.bench
        motor = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
        user = motor.users[0]
        bench.until(faults.driven(user), "the unit driving the focus motor")
        link = cameradevice.CameraBus(bench.root)
        self.addCleanup(link.close)
        since = len(motor.heard)
        link.send(cameradevice.ANNOUNCE, [0])
        # A unit that took the frame for a master's stops announcing itself on the link until
        # the master's time-out; one that did not announces in its own period.
        heard = []
        bench.until(lambda: heard.extend(n for n, _ in link.receive() if n == cameradevice.ANNOUNCE) or heard,
                    "the unit's own announce on the lens-control link")
        bench.settle(motor)
        self.assertEqual(control_requests(motor, user, since), [], "the unit gave the motor away")
        self.assertEqual((user.master, bench.read("FocusMotor")["State"]), (bench.unit_address(motor), "Present"))

    def test_a_lens_control_master_gets_the_lens_motors_and_gives_back_those_its_status_does_not_name(self):
        bench = self.bench
        focus, zoom = driven_focus_and_zoom(bench)
        # The focus motor calibrates when the master comes: a long run, which the master ends.
        focus.calibration_seconds = 60
        self.write(bench, "FocusStartCalibSet", "true")
        bench.until(focus.calibrating, "the focus motor's calibration run")
        bench.until(lambda: bench.read("FocusMotor")["CalActive"], "the focus calibration shown")
        link = cameradevice.CameraBus(bench.root)
        self.addCleanup(link.close)
        # It announces itself in its period and names no axis yet: every lens motor is its.
        announcing = faults.every(0.1, lambda: (link.send(cameradevice.ANNOUNCE, [0]), link.receive()))
        since = {motor: len(motor.heard) for motor in (focus, zoom)}
        for motor in (focus, zoom):
            bench.until(lambda: 0 in control_requests(motor, motor.users[0], since[motor]),
                        "motor %x released" % motor.serial, meanwhile=announcing)
            self.assertEqual(motor.users[0].master, motordevice.NOBODY)
        # One motor status, zoom, focus, iris, two bytes each, bit 7 of the second a motor it
        # drives: zoom alone. The unit takes the focus motor back before the next one.
        named = {motor: len(motor.heard) for motor in (focus, zoom)}
        link.send(MOTOR_STATUS, [0, 0x80, 0, 0, 0, 0])
        bench.until(lambda: focus.users[0].master == bench.unit_address(focus), "the focus motor the unit's again",
                    meanwhile=announcing)
        started = focus.serve()
        bench.until(lambda: len(targets_since(focus.users[0], started)) >= 10, "the focus motor driven on",
                    meanwhile=announcing)
        self.assertNotIn(1, control_requests(zoom, zoom.users[0], named[zoom]), "the unit took the zoom motor back")
        self.assertEqual(zoom.users[0].master, motordevice.NOBODY)
        # The unit's calibration ended with the hand-over: the focus motor is driven while its
        # own run still goes on (a calibrating unit sends it no target).
        self.assertTrue(focus.calibrating())

    def assertLinkRate(self, bench, peer, serve, periods=8, number=lenscontrolslave.ANNOUNCE):
        """The frames a second the peer hears on the lens-control link over that many periods of
        the unit's (its announces, or another message it sends in its period): no message more
        often than every second tick. The link's periods send less (a slave's status every
        fourth tick and its demands every twelfth, a master's announce and its status every
        eleventh), and what is sent again until it is answered ends (the camera protocol's
        request word: 100 ticks); an item sent again and again, on every tick or several a
        tick, is a flood."""
        serve()  # what came before the window is not in it
        since = len(peer.frames)
        bench.until(lambda: len(peer.heard(number, since)) > periods, "%d periods of the unit's %d" % (periods, number),
                    meanwhile=serve)
        rate, counts = peer.rate(since)
        span = peer.times[-1] - peer.times[since]
        self.assertLessEqual(max(count for _, count in counts) / span, TICK_RATE / 2, (rate, counts))

    @staticmethod
    def write(bench, name, value):
        """Sets a variable through introspect, not waiting for it to read back (the unit may
        take it at once)."""
        block = bench.blocks.model.variables[name][0]
        done = subprocess.run([faults.INTROSPECT, "-s%s.%s=%s" % (block, name, value)], env=bench.env,
                              capture_output=True, text=True, timeout=faults.BOUND)
        bench.test.assertEqual((done.returncode, done.stderr), (0, ""))

    @staticmethod
    def log(bench):
        with open(os.path.join(bench.root, "hu.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def test_a_single_frame_of_a_lens_control_slave_takes_no_motor_while_the_knob_turns(self):
        bench = self.bench
        knot = bench.plug(motordevice.MotorDevice, address=24, serial=0x3101, function_key=FOCUS, more_keys=(IRIS, ZOOM))
        for user in knot.users:
            bench.until(faults.driven(user), "the unit driving motor %d" % user.index)
        link = cameradevice.CameraBus(bench.root)
        self.addCleanup(link.close)
        # What the unit sends on the link, heard by a peer that says nothing.
        observer = lenscontrolslave.LensControlSlave(link)
        observer.talking = False
        for what, number, data in SLAVE_FRAMES:
            with self.subTest(what, number=number):
                # Each frame on its own: the unit announces itself on the link four times since the
                # last one, longer than a slave's time-out.
                heard = len(observer.heard(cameradevice.ANNOUNCE))
                bench.until(lambda: len(observer.heard(cameradevice.ANNOUNCE)) >= heard + 4,
                            "the unit's announces on the link", meanwhile=observer.serve)
                turn_knob(bench)
                bench.settle(knot)
                since = len(knot.heard)
                link.send(number, data)
                for _ in range(4):
                    bench.settle(knot)
                for user in knot.users:
                    self.assertEqual(control_requests(knot, user, since), [], "motor %d given away" % user.index)
                    self.assertEqual(undriven_spans(bench, knot, user, since), [],
                                     "motor %d without a demand between the unit's announces" % user.index)
                    self.assertEqual(user.master, bench.unit_address(knot))
                self.assertLinkRate(bench, observer, observer.serve, periods=4)

    def test_a_master_that_goes_while_a_slave_stays_leaves_the_unit_driving_its_motors(self):
        bench = self.bench
        focus, zoom = driven_focus_and_zoom(bench)
        slave = lenscontrolslave.LensControlSlave(cameradevice.CameraBus(bench.root))
        self.addCleanup(slave.bus.close)
        master_bus = cameradevice.CameraBus(bench.root)
        self.addCleanup(master_bus.close)

        def master():
            # Its announce and its motor status: it drives zoom alone.
            master_bus.send(cameradevice.ANNOUNCE, [0])
            master_bus.send(MOTOR_STATUS, [0, 0x80, 0, 0, 0, 0])
            master_bus.receive()
        announcing = faults.every(0.1, master)
        bench.until(lambda: bench.read("ZoomMotor")["MasterMode"] and zoom.users[0].master == motordevice.NOBODY,
                    "the zoom motor the master's, and shown so", meanwhile=lambda: (slave.serve(), announcing()))
        # The zoom axis's mark cell says the lens control drives it, by night in English.
        left = bench.read("ZoomPositionX")
        positions = ["%sPositionX=%d" % (axis, bench.read(axis + "PositionX")) for axis in ("Focus", "Iris", "Zoom")]

        def zoom_caption(master_mode):
            return self.caption(left, ["--night", "Language=0", "ZoomMotorState=1", "ZoomMotorConnectState=2",
                                       "ZoomMotorMasterMode=%d" % master_mode] + positions)
        lens_control, own = zoom_caption(1), zoom_caption(0)
        self.assertFalse(self.close(lens_control, own), "the caption does not say the lens control drives the axis")
        self.until_shown(left, lens_control, "the lens control's caption on the zoom axis",
                         meanwhile=lambda: (slave.serve(), announcing()))
        self.assertEqual((focus.users[0].master, bench.read("FocusMotor")["MasterMode"]),
                         (bench.unit_address(focus), 0))

        # The master falls silent; the slave goes on talking: the unit serves it as master, and
        # the motor the master drove is the unit's again, and shown so.
        since = {motor: len(motor.heard) for motor in (focus, zoom)}
        bench.until(lambda: zoom.users[0].master == bench.unit_address(zoom), "the unit taking the zoom motor back",
                    meanwhile=slave.serve)
        started = zoom.serve()
        bench.until(lambda: len(targets_since(zoom.users[0], started)) >= 10, "the zoom motor driven",
                    meanwhile=slave.serve)
        bench.until(lambda: bench.read("ZoomMotor")["MasterMode"] == 0, "the zoom axis the unit's again",
                    meanwhile=slave.serve)
        self.until_shown(left, own, "the unit's own caption on the zoom axis", meanwhile=slave.serve)
        for name, motor in (("FocusMotor", focus), ("ZoomMotor", zoom)):
            bench.until(lambda: bench.read(name)["State"] == "Present", "%s shown present" % name,
                        meanwhile=slave.serve)
            self.assertEqual(bench.read(name)["ConnectState"], "ConnectedToCable")
        self.assertEqual(control_requests(focus, focus.users[0], since[focus]), [], "the focus motor given away")
        self.assertTrue(slave.heard(lenscontrolslave.ANNOUNCE), "the unit announcing itself to the slave")
        # Serving the slave, the unit sends what the link's periods ask: its announce, its status
        # every eleventh tick, and each item of the camera protocol when it changes.
        self.assertLinkRate(bench, slave, slave.serve)

        # The slave steers the zoom through the unit: the unit drives the motor, and the axis
        # says the lens control steers it, until the slave stops.
        slave.zoom_speed = 0.25
        bench.until(lambda: bench.read("ZoomMotor")["MasterMode"], "the zoom axis steered by the lens control",
                    meanwhile=slave.serve)
        self.until_shown(left, lens_control, "the lens control's caption on the steered zoom axis", meanwhile=slave.serve)
        started = zoom.serve()
        bench.until(lambda: len(targets_since(zoom.users[0], started)) >= 10, "the steered zoom motor driven",
                    meanwhile=slave.serve)
        self.assertEqual(zoom.users[0].master, bench.unit_address(zoom))
        slave.zoom_speed = None
        bench.until(lambda: bench.read("ZoomMotor")["MasterMode"] == 0, "the zoom axis the unit's once more",
                    meanwhile=slave.serve)

    def test_a_motor_the_user_drives_gets_its_demand_while_a_setting_goes_out_again_and_again(self):
        bench = self.bench
        focus = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
        bench.until(faults.driven(focus.users[0]), "the unit driving the focus motor")
        bench.until(lambda: bench.read("FocusTorque") == 3, "the motor's own torque shown")
        # Each torque frame is lost on the bus: the unit sends it again until it gives it up.
        lost = []
        focus.lose_frame = faults.losing_torque(lost)
        since = len(focus.heard)
        turn_knob(bench)
        bench.set("FocusTorqueSet", 1)
        bench.until(lambda: len(lost) >= 2 and bench.read("FocusTorque") == 3, "the torque given up")
        bench.settle(focus)
        # Each settings frame takes the place of a demand in its tick: the frames to the motor in
        # order, s a settings frame, d a demand.
        sent = "".join("s" if h.subkind == SETTINGS else "d" for h in focus.heard[since:]
                       if h.kind == MOTOR_USER and h.subkind in (SETTINGS, POSITION_DEMAND) and not h.response
                       and h.destination == focus.address)
        self.assertGreaterEqual(sent.count("s"), len(lost))
        self.assertNotIn("sss", sent, "the motor more than two ticks without its demand")

    def test_a_lens_table_stored_before_finds_each_mark_where_it_was_taken(self):
        bench = self.bench
        range_counts = 20000
        # 65000 and 64800: in the motor's last 1000 counts, which that coding puts beyond the
        # bound entry (zoom, counted down, below 105).
        positions = {"FocusMotor": (0, 20000, 45000, 62000, 65000), "ZoomMotor": (0, 20000, 45000, 60000, 64800)}
        folder = os.path.join(bench.root, "home/root/MVR")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Old motor.tab"), "wb") as f:
            f.write(old_lens_file(range_counts, positions["FocusMotor"], positions["ZoomMotor"]))
        tables = {"FocusMotor": "LensTableFocusMeter", "ZoomMotor": "LensTableZoom"}
        done = subprocess.run([faults.INTROSPECT, "-sMemLens.ActivateLensFileName=Old motor.tab"], env=bench.env,
                              capture_output=True, text=True, timeout=faults.BOUND)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        bench.until(lambda: all(bench.read(t)["TableActive"] for t in tables.values()), "the lens file's tables")
        motors = {
            "FocusMotor": bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D, range_counts=range_counts),
            "ZoomMotor": bench.plug(motordevice.MotorDevice, address=22, serial=0x2A1E, function_key=ZOOM,
                                    range_counts=range_counts),
        }
        for motor in motors.values():
            # Another master holds them: they stand where the case puts them.
            motor.users[0].master, motor.users[0].master_priority = faults.OTHER_MASTER, faults.BETTER_PRIORITY
        for name, motor in motors.items():
            table = bench.read(tables[name])
            marks = sorted(e["EncoderValue"] for e in table["LensTableValueList"][1:table["LensTableValueListSize"] - 1])
            zoom = name == "ZoomMotor"
            taken = sorted(positions[name], reverse=zoom)
            self.assertEqual(len(marks), len(taken), table["LensTableValueListSize"])
            for position, mark in zip(taken, marks):
                with self.subTest(motor=name, position=position):
                    motor.users[0].position = position
                    bench.until(lambda: bench.read(name)["BndUpper"] > bench.read(name)["BndLower"], "the range")
                    bench.settle(motor)
                    bench.settle(motor)
                    record = bench.read(name)
                    self.assertEqual(record["ActPosition"], mark, record)
                    self.assertLessEqual(record["BndLower"], mark, record)
                    self.assertLessEqual(mark, record["BndUpper"], record)

    def test_the_screen_says_another_unit_holds_the_motor_in_the_users_language_by_day_and_night(self):
        bench = self.bench
        motor = bench.plug(motordevice.MotorDevice, address=20, serial=0x2A1D)
        motor.users[0].master, motor.users[0].master_priority = faults.OTHER_MASTER, faults.BETTER_PRIORITY
        bench.until(lambda: bench.read("FocusMotor")["State"] == "Unavailable", "the focus motor held elsewhere")
        # (the setting as introspect takes it, as the block then holds it; what gui-render is told)
        cases = [("by night in English", None, None, ["--night", "Language=0"]),
                 ("by day", "MemPersistent.GuiDesignIsNightStyle=false", ("GuiDesignIsNightStyle", False),
                  ["Language=0"]),
                 ("in German", "MemPersistent.Language=German", ("Language", "German"), ["Language=3"])]
        for what, setting, held, rendered in cases:
            if setting:
                done = subprocess.run([faults.INTROSPECT, "-s" + setting], env=bench.env, capture_output=True,
                                      text=True, timeout=faults.BOUND)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                bench.until(lambda: bench.read(held[0]) == held[1], what)
            with self.subTest(what):
                left = bench.read("FocusPositionX")
                wanted = self.caption(left, ["FocusMotorState=3", "FocusMotorConnectState=1", "FocusPositionX=%d" % left]
                                      + rendered)
                # Not the caption of a motor that is only away (the cross beside it takes the same room).
                free = self.caption(left, ["FocusMotorState=2", "FocusMotorConnectState=1", "FocusPositionX=%d" % left]
                                    + rendered)
                self.assertFalse(self.close(wanted, free), "the caption does not say the motor is held elsewhere")
                self.until_shown(left, wanted, "the caption as gui-render draws it")

    def until_shown(self, left, wanted, what, meanwhile=None):
        """Until the screen shows the mark cell's caption at left as wanted."""
        bench = self.bench
        shot = os.path.join(bench.run.folder, "screen.png")

        def shown():
            done = subprocess.run([TOOLS["fb2png"], shot], env=bench.env, capture_output=True, timeout=30)
            return done.returncode == 0 and self.close(self.crop(read_png(shot), left), wanted)
        bench.until(shown, what, meanwhile=meanwhile)

    def caption(self, left, values):
        """A mark cell's caption at left as gui-render draws the main page with the values."""
        out = os.path.join(self.bench.run.folder, "expected.png")
        done = subprocess.run([TOOLS["gui-render"], "--page", "Home_QXW", "--out", out] + values, capture_output=True,
                              text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
        self.assertEqual(done.returncode, 0, done.stderr)
        return self.crop(read_png(out), left)

    @staticmethod
    def crop(image, left):
        width, _, rows = image
        channels = len(rows[0]) // width
        return [row[left * channels:(left + CAPTION_WIDTH) * channels] for row in rows[CAPTION_TOP:CAPTION_BOTTOM]]

    @staticmethod
    def close(got, want):
        return all(abs(p - q) <= TOLERANCE for a, b in zip(got, want) for p, q in zip(a, b))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
