"""The CAN stand-ins as the unit meets them, on a hub of this test's own. The motor runs each
demand at the demanded speed, the host run's stand-in keeps a bounded record of what it hears
and keeps each motor's torque, setting T and side in the root across its restarts. The camera
takes a lens-file container whole, asks for a packet it missed and for a new start when the
check value does not match, lists its clips and adds one for each take. Each leaves the bus when
its cable is pulled and joins it again when it is plugged.

Run with:
    python3 -m unittest test_canstandins
"""

import os
import socket
import subprocess
import sys
import tempfile
import unittest

import cameradevice
import motordevice
from motordevice import CAN_FRAME, EXTENDED, MOTOR_USER, POSITION_DEMAND, SETTINGS, frame_id

MOTOR = 20  # the stand-in's address
UNIT = 0


class Hub:
    """One end of the hub socket that the stand-in connects to: what is sent here, it hears."""

    def __init__(self, root, bus=motordevice.CanBus):
        folder = os.path.join(root, "var/volatile/can")
        os.makedirs(folder)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.listener.bind(os.path.join(folder, "can0"))
        self.listener.listen(1)
        self.bus = bus(root)
        self.peer, _ = self.listener.accept()
        self.peer.setblocking(False)

    def send(self, can_id, data):
        data = bytes(data)
        self.peer.send(CAN_FRAME.pack(can_id | EXTENDED, len(data), data.ljust(8, b"\0")))

    def standard(self, number, data):
        """A camera-protocol frame of the unit."""
        data = bytes(data)
        self.peer.send(CAN_FRAME.pack(number, len(data), data.ljust(8, b"\0")))

    def heard(self):
        """(number, data) of the standard frames the stand-in sent."""
        frames = []
        while True:
            try:
                record = self.peer.recv(16)
            except BlockingIOError:
                return frames
            can_id, length, data = CAN_FRAME.unpack(record)
            if not can_id & EXTENDED:
                frames.append((can_id & 0x7FF, data[:length]))

    def drain(self):
        while True:
            try:
                self.peer.recv(16)
            except BlockingIOError:
                return

    def close(self):
        self.bus.close()
        self.peer.close()
        self.listener.close()


def settings_frame(changed=0, s=0, t=0, option=False, index=0, control=True, priority=1):
    word = changed | (0x10 if control else 0) | (0x80 if option else 0) | s << 8 | t << 12
    word |= priority << 21 | index << 24
    can_id = frame_id(MOTOR_USER, SETTINGS, UNIT, MOTOR, response_requested=True)
    return can_id, list(word.to_bytes(4, "little")) + [0] * 4


def demand_frame(speed, target, index=0):
    return frame_id(MOTOR_USER, POSITION_DEMAND, UNIT, MOTOR), list(speed.to_bytes(2, "little")) + list(
        target.to_bytes(2, "little")) + [index]


class StandIn(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        self.hubs = []

    def tearDown(self):
        for hub in self.hubs:
            hub.close()
        self.folder.cleanup()

    def hub(self, bus=motordevice.CanBus):
        self.hubs_made = getattr(self, "hubs_made", 0) + 1
        hub = Hub(os.path.join(self.root, "hub%d" % self.hubs_made), bus)
        self.hubs.append(hub)
        return hub

    def motor(self, **options):
        """A motor stand-in on a hub of its own."""
        hub = self.hub()
        return hub, motordevice.MotorDevice(hub.bus, **options)

    def camera(self):
        hub = self.hub(cameradevice.CameraBus)
        return hub, cameradevice.Camera(hub.bus)

    def send_container(self, hub, camera, name, body, skip=None, check=None):
        """The unit's container of the file, in packets of 7 bytes; the packet numbered skip
        is left out the first time. The camera's answers, (result, packet number), in order."""
        content = name.encode() + b"\0" + body
        crc = cameradevice.check_bytes(content)
        value = crc[0] | crc[1] << 8 if check is None else check
        answers = []

        def exchange(data):
            hub.standard(cameradevice.CONTAINER, data)
            camera.serve(0.0)
            answers.extend(tuple(d[:2]) for n, d in hub.heard() if n == cameradevice.CONTAINER_ANSWER)

        exchange([0, 1, value >> 8, value & 0xFF])
        packets = [content[at:at + 7] for at in range(0, len(content), 7)]
        at = 0  # packet number at + 1 (fewer than 255 packets here)
        while at < len(packets):
            if at + 1 == skip:
                skip = None
                at += 1
                continue
            heard = len(answers)
            exchange([at + 1] + list(packets[at]))
            missing = [a for a in answers[heard:] if a[0] == cameradevice.MISSING_PACKET]
            # Back to the packet asked for, as the unit goes on a gap.
            at = missing[0][1] - 1 if missing else at + 1
        exchange([len(packets) + 1])
        return answers

    def test_a_demand_runs_at_its_speed(self):
        # counts_per_second is the full speed; value 1 of the demand scales it.
        for speed, seconds, travelled in ((65535, 0.05, 20000), (6553, 0.5, 19998), (1, 10.0, 61), (0, 5.0, 0)):
            with self.subTest(speed=speed):
                hub, motor = self.motor(counts_per_second=400000)
                motor.serve(0.0)
                hub.send(*settings_frame())
                motor.serve(0.0)
                self.assertEqual(motor.master, UNIT)
                start = motor.position
                hub.send(*demand_frame(speed, 65535))
                motor.serve(0.0)
                now = 0.0
                while now < seconds:
                    now = min(seconds, now + 0.02)
                    motor.serve(now)
                    hub.drain()
                self.assertAlmostEqual(motor.position - start, travelled, delta=2)

    def test_the_host_runs_stand_in_keeps_the_newest_of_what_it_hears(self):
        hub, motor = self.motor(history=motordevice.Recent)
        hub.send(*settings_frame())
        for n in range(5 * motordevice.Recent.KEPT):
            hub.send(*demand_frame(65535, n % 60000))
            if n % 100 == 0:
                motor.serve(n * 0.001)
                hub.drain()
        motor.serve(10.0)
        for kept in (motor.heard, motor.demands):
            self.assertLessEqual(len(kept), 2 * motordevice.Recent.KEPT)
            self.assertGreaterEqual(len(kept), motordevice.Recent.KEPT)
        self.assertEqual(motor.demands[-1][2], (5 * motordevice.Recent.KEPT - 1) % 60000)

    def test_torque_setting_t_and_side_come_back_after_a_restart(self):
        store = os.path.join(self.root, motordevice.SETTINGS_FILE)
        hub, motor = self.motor(store=store, more_keys=(1, 2))
        hub.send(*settings_frame(changed=4 | 2, s=2, t=1, index=1))
        hub.send(*settings_frame(changed=1, option=True, index=2))
        motor.serve(0.0)
        self.assertEqual((motor.users[1].setting_s, motor.users[1].setting_t), (2, 1))
        hub.close()
        self.hubs.remove(hub)
        # A new start on the same root: each motor's settings are what it was given.
        hub, again = self.motor(store=store, more_keys=(1, 2))
        self.assertEqual([(u.setting_s, u.setting_t, u.option_bit) for u in again.users],
                         [(0, 0, False), (2, 1, False), (0, 0, True)])


    def test_the_camera_takes_a_lens_file_container_whole(self):
        body = bytes(range(256)) * 2
        for skip in (None, 3):
            with self.subTest(missing=skip):
                hub, camera = self.camera()
                answers = self.send_container(hub, camera, "Prime 50.tab", body, skip=skip)
                self.assertEqual(answers[0], (cameradevice.WANTED, 0))
                self.assertEqual(answers[-1][0], cameradevice.ALL_OK, answers)
                if skip:
                    self.assertIn((cameradevice.MISSING_PACKET, skip), answers)
                self.assertEqual(camera.containers, [("Prime 50.tab", body)])

    def test_a_container_whose_check_value_differs_is_asked_for_again(self):
        hub, camera = self.camera()
        answers = self.send_container(hub, camera, "Prime 50.tab", b"lens", check=0x1234)
        self.assertEqual(answers[-1], (cameradevice.START_AGAIN, 0))
        self.assertEqual(camera.containers, [])


    def test_the_camera_lists_its_clips_and_a_take_adds_one(self):
        hub, camera = self.camera()
        camera.clip_lists = [("CFast A", [("A001C001", "01:00:00:00", "00:00:12:05", "ProRes")])]
        camera.records = True

        def ask(number, data=()):
            hub.standard(number, data)
            camera.serve(0.0)
            return hub.heard()

        def joined(frames, number):
            packets = [d for n, d in frames if n == number]
            self.assertEqual([p[0] for p in packets], list(range(len(packets))))
            self.assertEqual(len(packets[-1]), 1, "the last packet is empty")
            return b"".join(p[1:] for p in packets)

        self.assertIn((cameradevice.CLIP_QUANTITY, b"\x01"), ask(cameradevice.CLIP_QUANTITY_REQUEST))
        info = joined(ask(cameradevice.CLIP_LIST_REQUEST, [0]), cameradevice.CLIP_LIST_INFO)
        self.assertEqual(info, b"\x00\x00\x01CFast A\x00")
        line = joined(ask(cameradevice.CLIP_LINE_REQUEST, [0, 0, 0]), cameradevice.CLIP_LINE)
        self.assertEqual(line[:6], bytes([0, 0x80, 0]) + (25000).to_bytes(3, "big"))
        self.assertEqual(line[6:].split(b"\0")[:4], [b"A001C001", b"01:00:00:00", b"00:00:12:05", b"ProRes"])
        # A take, started and ended: a second clip, and clip list 0's change counter moves on.
        for _ in range(2):
            ask(cameradevice.RECORD_TOGGLE)
        camera.due = 0.0
        status = [d for n, d in ask(cameradevice.CLIP_QUANTITY_REQUEST) if n == cameradevice.CONTROLLER_STATUS]
        self.assertEqual(status[-1][7] >> 2 & 3, 1)
        info = joined(ask(cameradevice.CLIP_LIST_REQUEST, [0]), cameradevice.CLIP_LIST_INFO)
        self.assertEqual(info[:3], b"\x00\x00\x02")
        line = joined(ask(cameradevice.CLIP_LINE_REQUEST, [0, 0, 1]), cameradevice.CLIP_LINE)
        self.assertEqual(line[1:3], b"\x80\x01")
        self.assertEqual(line[6:].split(b"\0")[0], b"A001C002")


class Cable(unittest.TestCase):
    """The host run's stand-ins as processes behind their cables, pulled and plugged from a shell
    (cable.py) as a user would."""

    def test_each_stand_in_leaves_the_bus_unplugged_and_joins_again_plugged(self):
        here = os.path.dirname(os.path.abspath(__file__))
        for name, peer in (("camera", "cameradevice.py"), ("motors", "motordevice.py")):
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                folder = os.path.join(root, "var/volatile/can")
                os.makedirs(folder)
                listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                self.addCleanup(listener.close)
                listener.bind(os.path.join(folder, "can0"))
                listener.listen(2)
                process = subprocess.Popen([sys.executable, os.path.join(here, peer), "serve", root],
                                           stdout=subprocess.PIPE)
                try:
                    self.unplug_and_plug(root, name, listener, process)
                finally:
                    stop(process)

    def unplug_and_plug(self, root, name, listener, process):
        here = os.path.dirname(os.path.abspath(__file__))
        self.assertEqual(process.stdout.readline(), b"ready\n")

        def cable(request):
            done = subprocess.run([sys.executable, os.path.join(here, "cable.py"), root, name, request],
                                  capture_output=True, text=True, timeout=30)
            return done.returncode, done.stdout.strip()

        for _ in range(2):  # at power-up, and plugged again
            client, _ = listener.accept()
            self.addCleanup(client.close)
            self.assertEqual(len(client.recv(16)), CAN_FRAME.size, "it sends on the bus")
            client.send(CAN_FRAME.pack(0x370, 0, bytes(8)))
            code, said = cable("state")
            self.assertEqual(code, 0)
            self.assertRegex(said, r"^ok plugged \d+$")
            self.assertEqual(cable("unplug"), (0, "ok unplugged"))
            # It left the hub: its end of the connection is closed, nothing more comes.
            client.settimeout(30)
            while client.recv(16):
                pass
            self.assertEqual(cable("state"), (0, "ok unplugged"))
            self.assertEqual(cable("unplug"), (0, "ok unplugged"))
            self.assertEqual(cable("plug"), (0, "ok plugged 0"))
        self.assertEqual(cable("bend")[0], 2)
        self.assertIsNone(process.poll())


def stop(process):
    process.terminate()
    process.wait(30)
    process.stdout.close()


if __name__ == "__main__":
    unittest.main()
