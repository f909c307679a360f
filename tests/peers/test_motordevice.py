"""The motor stand-in as a master meets it on a hub of this test's own: it runs each demand at
the demanded speed, the host run's stand-in keeps a bounded record of what it hears and keeps
each motor's torque, setting T and side in the root across its restarts.

Run with:
    python3 -m unittest test_motordevice
"""

import os
import socket
import tempfile
import unittest

import motordevice
from motordevice import CAN_FRAME, EXTENDED, MOTOR_USER, POSITION_DEMAND, SETTINGS, frame_id

MOTOR = 20  # the stand-in's address
UNIT = 0


class Hub:
    """One end of the hub socket that the stand-in connects to: what is sent here, it hears."""

    def __init__(self, root):
        folder = os.path.join(root, "var/volatile/can")
        os.makedirs(folder)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.listener.bind(os.path.join(folder, "can0"))
        self.listener.listen(1)
        self.bus = motordevice.CanBus(root)
        self.peer, _ = self.listener.accept()
        self.peer.setblocking(False)

    def send(self, can_id, data):
        data = bytes(data)
        self.peer.send(CAN_FRAME.pack(can_id | EXTENDED, len(data), data.ljust(8, b"\0")))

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

    def motor(self, **options):
        """A stand-in on a hub of its own."""
        self.hubs_made = getattr(self, "hubs_made", 0) + 1
        root = os.path.join(self.root, "hub%d" % self.hubs_made)
        hub = Hub(root)
        self.hubs.append(hub)
        return hub, motordevice.MotorDevice(hub.bus, **options)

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


if __name__ == "__main__":
    unittest.main()
