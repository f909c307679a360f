"""Links fed garbage write a bounded log: the real programs of a host run (scripts/run with the
broker, the settings manager, motor-hub, the lens manager and the gui on a CAN hub), a client of
the hub putting frames on the bus as a device with a bad contact or a peer gone wrong would.
Each case of the table is one link: the motor bus with random frames, the camera link with
random frames, frames of every camera-link message that has a length cut short, the
lens-control link's messages with random bytes, and the camera's active clip beyond the list
the gui shows from it. Each writes at most a few lines per distinct failure (where it was
written) while it goes on; a failure that ends logs its end once.

usage: link_floods_test.py SCRIPTS_RUN PROGRAM...
"""

import os
import random
import re
import select
import socket
import struct
import sys
import time
import unittest
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import scriptsrun  # noqa: E402

RUN = sys.argv[1]
PROGRAMS = sys.argv[2:]
BOUND = 60  # seconds: a failure bound, not a timing claim
CAN_FRAME = struct.Struct("<IB3x8s")
EXTENDED = 0x80000000
# The lines one failure may write while it goes on for less than a minute: its first, its end
# and, after a quiet spell, the first of a new run.
PER_FAILURE = 3
RECORD = re.compile(r"^\[[^\]]*\]\s*(\S+)\s+(Warn|Error)\s+(\S+:\s*\d+) (.*)$")
# A failure's kind: its text without its numbers and counts (the same place may say what
# failed, as each value a peer stopped sending: a line each, not a flood).
NUMBERS = re.compile(r"\(\d+ times more[^)]*\)|\b0x[0-9A-Fa-f]+\b|\d+")


def kind(text):
    return NUMBERS.sub("#", text)


def random_frames(rnd, extended, count):
    for _ in range(count):
        can_id = (rnd.getrandbits(29) | EXTENDED) if extended else rnd.getrandbits(11)
        yield can_id, bytes(rnd.getrandbits(8) for _ in range(rnd.randint(0, 8)))


def cut_short(rounds):
    """Every camera-link message that has a length, with each length short of it: motor status
    (number 0x490, four bytes at least), a device's distance (0x4A0, three), the distance
    device's status (0x4A1, three), the source status (0x4A2, three with both of its flags),
    eight and two markers (0x4A3, 0x4A4: a mask, two bytes a marker), the device types (0x4A5:
    flags, a byte a type) and the lens-control link's positions (533, six)."""
    short = [(0x490, b"\x03"), (0x490, b"\x03\x00\x00"), (0x490, b"\x0C\x01\x00\x00"),
             (0x4A0, b"\x00"), (0x4A0, b"\x00\x40"), (0x4A1, b"\x00"), (0x4A1, b"\x00\x00"),
             (0x4A2, b"\x03"), (0x4A2, b"\x03\x00"), (0x4A3, b"\x01"), (0x4A3, b"\x03\x00\x10"),
             (0x4A4, b"\x01"), (0x4A5, b"\x01"), (0x4A5, b"\x03\x01"), (533, b"\x00\x00\x00\x00")]
    for _ in range(rounds):
        yield from short


def lens_control_garbage(rnd, count):
    numbers = [273, 274, 275, 278, 279, 512, 529, 531, 533, 534, 535, 536, 537, 538, 540, 1055, 1061,
               1063, 1064]
    for _ in range(count):
        yield rnd.choice(numbers), bytes(rnd.getrandbits(8) for _ in range(rnd.randint(0, 8)))


def clips_beyond_the_list(count):
    """The active clip (0x473: the list plus 1, the row big-endian), a row beyond the list's 500
    at every frame, another each time."""
    for i in range(count):
        row = 500 + i
        yield 0x473, bytes([1, row >> 8 & 0xFF, row & 0xFF])


class Bus:
    """A client of the run's CAN hub that puts frames on the bus as they are given."""

    def __init__(self, root):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.connect(os.path.join(root, "var/volatile/can/can0"))
        self.sock.setblocking(False)

    def send(self, can_id, data):
        record = CAN_FRAME.pack(can_id, len(data), data.ljust(8, b"\0"))
        while True:
            self.drain()
            try:
                self.sock.send(record)
                return
            except BlockingIOError:
                # The hub's queue is full: on once it takes records again.
                select.select([self.sock], [self.sock], [], 1.0)

    def drain(self):
        try:
            while self.sock.recv(16):
                pass
        except BlockingIOError:
            pass

    def close(self):
        self.sock.close()


class LinkFloods(unittest.TestCase):
    def setUp(self):
        # Garbage gives the pages values at the very edge of what they show; the pages' own tests
        # hold the frame check, this one the log.
        self.run_ = scriptsrun.ScriptsRun(self, RUN, PROGRAMS, env={"HU_FRAME_CHECK": "0"})
        self.run_.wait_until(self, lambda output: "Ctrl-C stops them" in output, BOUND)
        self.root = self.run_.line_value("run: root")
        self.log_path = os.path.join(self.root, "hu.log")
        self.bus = Bus(self.root)
        self.addCleanup(self.bus.close)
        # The gui is up: its first page is shown.
        self.run_.serve_until(self, lambda: "gui " in self.log() and "USER Screen" in self.log(),
                              "the gui's first page", log=self.log)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def feed(self, frames, pace=4000):
        """Puts the frames on the bus, about pace a second."""
        start = time.monotonic()
        for sent, (can_id, data) in enumerate(frames):
            self.bus.send(can_id, data)
            if sent % 200 == 0:
                ahead = sent / pace - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)  # pacing what is sent, not waiting for a state

    def taken(self, marker):
        """Until motor-hub has taken every frame sent so far: a white balance sent after them
        (0x401: kind 1, the kelvin value and the tint big-endian), a value of its own after
        another, is logged as it is taken."""
        for kelvin in (marker - 1, marker):
            self.bus.send(0x401, bytes([1, kelvin >> 8, kelvin & 0xFF, 0, 0]))
        self.run_.serve_until(self, lambda: "White balance from camera: %d\n" % marker in self.log(),
                              "motor-hub taking the frames sent", log=self.log)

    def test_each_link_fed_garbage_writes_a_few_lines_per_failure(self):
        rnd = random.Random(145)
        cases = [
            ("motor bus, random frames", lambda: random_frames(rnd, True, 30000)),
            ("camera link, random frames", lambda: random_frames(rnd, False, 30000)),
            ("camera link, every length cut short", lambda: cut_short(400)),
            ("lens-control link, random bytes", lambda: lens_control_garbage(rnd, 20000)),
            ("gui, the active clip beyond the list", lambda: clips_beyond_the_list(3000)),
        ]
        for number, (name, frames) in enumerate(cases):
            with self.subTest(name):
                start = len(self.log())
                self.feed(frames())
                self.taken(3001 + 10 * number)
                places = Counter()
                samples = {}
                for line in self.log()[start:].splitlines():
                    record = RECORD.match(line)
                    if record:
                        place = (record.group(1), record.group(3), kind(record.group(4)))
                        places[place] += 1
                        samples.setdefault(place, record.group(4))
                flooded = ["%d x %s %s: %s" % (n, *place[:2], samples[place]) for place, n in places.items()
                           if n > PER_FAILURE]
                self.assertEqual(flooded, [], "%s: %d Warn and Error lines" % (name, sum(places.values())))

        with self.subTest("a failure that ends"):
            # Distances cut short, then only whole ones (a device 7, beyond those the unit
            # shows): the failure's end once good ones have come alone for a while, and only once.
            self.feed([(0x4A0, b"\x00")] * 200)
            ended = re.compile(r"Device distance of \d+ bytes refused \(\d+ times more, then it ended\)")
            start = len(self.log())
            self.run_.serve_until(self, lambda: ended.search(self.log()[start:]),
                                  "the end of the short distances",
                                  serve=lambda: self.bus.send(0x4A0, b"\x07\x40\x10"), log=self.log)
            self.feed([(0x4A0, b"\x07\x40\x10")] * 200)
            self.taken(3901)
            self.assertEqual(len(ended.findall(self.log()[start:])), 1, self.log()[start:][-3000:])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
