"""An independent lens motor on the host's CAN hub, built from the motor bus's frame tables
alone (the identifier's fields, the announce, commands, the device-info frame and the
motor-user frames), never from the unit's encoders.

The hub: a unix SOCK_SEQPACKET socket at "<HU_ROOT>/var/volatile/can/<name>"; every record is
one 16-byte struct can_frame (u32 identifier with bit 31 for an extended frame, u8 length,
three padding bytes, eight data bytes), handed to every other client.

Identifier (29 bits): bit 0 response requested, bits 1-7 destination (127 everyone), bit 8
response, bits 9-15 source, bits 16-20 subkind, bits 21-25 kind, bit 28 set by every sender;
frames with bit 27 set belong to the camera protocol.

The motor, one motor user of its knot:
  - announces itself every 200 ms (kind 0): version, one motor, its device type and serial;
  - answers every command to it (kind 8) once, a repeat from memory; the capability request
    0x800 with its capability word (bit 10: a motor knot);
  - answers a device-info request (kind 5 subkind 1) with its info byte and bootloader version;
  - takes the settings a master changes and control by priority (kind 1 subkind 2), and
    acknowledges them and special requests (subkind 12);
  - runs towards the target of each position demand (subkind 3) of the master that controls
    it, at a speed of its own;
  - reports its position every 20 ms (subkind 0), its full status and control state every
    200 ms and after every settings frame (subkinds 1 and 7).
Positions are motor counts 0..65535; the range it reports is range_counts. Its gear has the
teeth of its family, which its device type names: 60 for type 142, 40 for every other; the
bus carries no teeth, so the master knows them from the type alone (and the user may say
another gear is fitted).
"""

import os
import select
import socket
import struct
import time

CAN_FRAME = struct.Struct("<IB3x8s")
EXTENDED = 0x80000000
ID_MASK = 0x1FFFFFFF
CAMERA_PROTOCOL = 1 << 27
SENT_MARK = 1 << 28
BROADCAST = 127

ANNOUNCE, MOTOR_USER, BOOTLOADER, COMMAND = 0, 1, 5, 8
SHORT_STATUS, FULL_STATUS, SETTINGS, POSITION_DEMAND, CONTROL_STATE = 0, 1, 2, 3, 7
STATUS_POLL, SPECIAL_REQUEST = 11, 12
DEVICE_INFO = 1

FOCUS = 0  # function keys of the motor users
LARGER_FAMILY = 142  # the device type of the motors with 60 teeth
NOBODY = 127
LOWEST_PRIORITY = 7


def frame_id(kind, subkind, source, destination, response=False, response_requested=False):
    return (SENT_MARK + kind * 0x200000 + subkind * 0x10000 + source * 0x200 + (0x100 if response else 0)
            + destination * 2 + (1 if response_requested else 0))


class Heard:
    """A motor-bus frame as its fields."""

    def __init__(self, can_id, data, when):
        self.id = can_id
        self.kind = can_id >> 21 & 0x1F
        self.subkind = can_id >> 16 & 0x1F
        self.source = can_id >> 9 & 0x7F
        self.destination = can_id >> 1 & 0x7F
        self.response = bool(can_id & 0x100)
        self.response_requested = bool(can_id & 1)
        self.data = data
        self.when = when

    def __repr__(self):
        return "Heard(kind %d sub %d %d->%d %s)" % (self.kind, self.subkind, self.source, self.destination,
                                                   self.data.hex())


class CanBus:
    """A client of the host's CAN hub."""

    def __init__(self, root, name="can0"):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.connect(os.path.join(root, "var/volatile/can", name))
        self.sock.setblocking(False)

    def fileno(self):
        return self.sock.fileno()

    def send(self, can_id, data):
        data = bytes(data)
        self.sock.send(CAN_FRAME.pack(can_id | EXTENDED, len(data), data.ljust(8, b"\0")))

    def records(self):
        """(identifier word, data) of every frame that arrived."""
        frames = []
        while True:
            try:
                record = self.sock.recv(16)
            except BlockingIOError:
                return frames
            if len(record) != CAN_FRAME.size:
                return frames
            can_id, length, data = CAN_FRAME.unpack(record)
            frames.append((can_id, data[:min(length, 8)]))

    def receive(self):
        """The motor-bus frames that arrived; other frames are left out."""
        return [Heard(can_id & ID_MASK, data, time.monotonic()) for can_id, data in self.records()
                if can_id & EXTENDED and not can_id & CAMERA_PROTOCOL]

    def close(self):
        self.sock.close()


class MotorDevice:
    ANNOUNCE_PERIOD = 0.2
    REPORT_PERIOD = 0.02

    def __init__(self, bus, address=20, device_type=142, serial=0x2A1D, version=(2, 5, 33),
                 function_key=FOCUS, range_counts=12000, counts_per_second=400000):
        self.bus = bus
        self.address = address
        self.device_type = device_type
        self.serial = serial
        self.version = version
        self.capabilities = 0x400
        self.function_key = function_key
        self.range_counts = range_counts
        self.counts_per_second = counts_per_second
        self.teeth = 60 if device_type == LARGER_FAMILY else 40
        self.master = NOBODY
        self.master_priority = LOWEST_PRIORITY
        self.setting_s = 0
        self.setting_t = 0
        self.option_bit = False
        self.position = 32768
        self.target = None
        self.last_command = {}  # sender -> (code, sequence, status, value)
        self.heard = []         # every frame of the unit, in order
        self.demands = []       # (time, speed, target) of the position demands taken
        self.commands = []      # (code, value) executed
        self._next_announce = 0.0
        self._next_report = 0.0
        self._next_status = 0.0
        self._last_move = None

    # ---- frames the motor sends --------------------------------------------------------

    def announce(self):
        major, minor, patch = self.version
        self.bus.send(frame_id(ANNOUNCE, 0, self.address, BROADCAST), [
            0,                                          # node state, version bits 24-27
            major & 0x0F,                               # version bits 20-23 zero, major
            (minor & 0x0F) << 4 | (patch >> 2 & 0x0F),
            (patch & 0x03) << 6,                        # version bits 0-5 zero
            1,                                          # one motor user, transfer engine idle
            self.device_type,
            self.serial & 0xFF, self.serial >> 8,
        ])

    def report_position(self):
        # Byte 0: index 0 on top, position valid (bit 1), state bits A and C clear.
        self.bus.send(frame_id(MOTOR_USER, SHORT_STATUS, self.address, BROADCAST),
                      [0x02, self.position & 0xFF, self.position >> 8])

    def report_status(self):
        # The positions as the slots keep them, 1000 above the motor's counts, with the ranges
        # valid; the setting values unchanged; calibrated (state bit C clear).
        first = self.position + 1000
        second = 65535 + 1000
        master = self.master & 0x7F
        self.bus.send(frame_id(MOTOR_USER, FULL_STATUS, self.address, BROADCAST), [
            self.function_key << 4 | (0x08 if self.option_bit else 0) | 0x04 | 0x02,
            (first & 0x0F) << 4 | 8,
            first >> 4 & 0xFF,
            first >> 12 & 0xFF,
            self.setting_s & 3 | (self.setting_t & 3) << 2 | (master & 0x07) << 5,
            master >> 3 | (second & 0x0F) << 4,
            second >> 4 & 0xFF,
            second >> 12 & 0xFF,
        ])
        value1 = self.range_counts + 1000
        value2 = 1000
        self.bus.send(frame_id(MOTOR_USER, CONTROL_STATE, self.address, BROADCAST), [
            self.function_key & 0x0F,
            self.setting_s & 0x0F | (self.setting_t & 0x0F) << 4,
            (self.master_priority & 0x07) << 4,
            value1 & 0xFF, value1 >> 8, value2 & 0xFF, value2 >> 8,
            master << 1 | (1 if self.option_bit else 0),
        ])

    def respond(self, heard, status):
        self.bus.send(frame_id(heard.kind, heard.subkind, self.address, heard.source, response=True), [status])

    # ---- frames the motor receives -----------------------------------------------------

    def command(self, h):
        if len(h.data) != 6:
            return
        code = h.subkind * 256 + h.data[0]
        value = int.from_bytes(h.data[1:5], "little")
        sequence = h.data[5]
        last = self.last_command.get(h.source)
        if last and last[0] == code and last[1] == sequence:
            status, value = last[2], last[3]
        else:
            status = 0
            if code == 0x800:
                value = self.capabilities
            self.commands.append((code, value))
            self.last_command[h.source] = (code, sequence, status, value)
        self.bus.send(frame_id(COMMAND, h.subkind, self.address, h.source, response=True),
                      [status] + list(value.to_bytes(4, "big")) + [sequence])

    def settings(self, h):
        if len(h.data) != 8:
            return
        word = int.from_bytes(h.data[0:4], "little")
        changed = word & 0x0F
        if changed & 1:
            self.option_bit = bool(word >> 7 & 1)
        if changed & 2:
            self.setting_t = word >> 12 & 0x0F
        if changed & 4:
            self.setting_s = word >> 8 & 0x0F
        if changed & 8:
            self.function_key = word >> 16 & 0x0F
        priority = word >> 21 & 0x07
        if word & 0x10:
            if self.master == NOBODY or priority < self.master_priority:
                self.master, self.master_priority = h.source, priority
        elif self.master == h.source:
            self.master, self.master_priority = NOBODY, LOWEST_PRIORITY
            self.target = None
        self.respond(h, 0)
        self.report_status()

    def demand(self, h):
        if len(h.data) != 5 or h.data[4] & 0x0F != 0 or h.source != self.master:
            return
        speed = int.from_bytes(h.data[0:2], "little")
        target = int.from_bytes(h.data[2:4], "little")
        self.demands.append((h.when, speed, target))
        self.target = target

    def take(self, h):
        self.heard.append(h)
        if h.response:
            return
        to_me = h.destination == self.address
        if h.kind == COMMAND and to_me:
            self.command(h)
        elif h.kind == BOOTLOADER and h.subkind == DEVICE_INFO and not h.data and h.destination in (self.address,
                                                                                                BROADCAST):
            # Info byte 0x31, no flags, bootloader version 1.2 build 3.
            self.bus.send(frame_id(BOOTLOADER, DEVICE_INFO, self.address, BROADCAST),
                          [0, 0, 0, 0, 0x31, 0, 3, 0x12])
        elif h.kind == MOTOR_USER and to_me and h.subkind == SETTINGS:
            self.settings(h)
        elif h.kind == MOTOR_USER and to_me and h.subkind == SPECIAL_REQUEST:
            self.respond(h, 0)
        elif h.kind == MOTOR_USER and to_me and h.subkind == POSITION_DEMAND:
            self.demand(h)
        elif h.kind == MOTOR_USER and h.subkind == STATUS_POLL:
            self.report_status()

    # ---- running -----------------------------------------------------------------------

    def move(self, now):
        if self._last_move is None:
            self._last_move = now
        step = int((now - self._last_move) * self.counts_per_second)
        self._last_move = now
        if self.target is None or step <= 0:
            return
        if self.position < self.target:
            self.position = min(self.target, self.position + step)
        else:
            self.position = max(self.target, self.position - step)

    def serve(self, now=None):
        """Handles what arrived and sends what is due."""
        now = time.monotonic() if now is None else now
        for h in self.bus.receive():
            self.take(h)
        self.move(now)
        if now >= self._next_announce:
            self._next_announce = now + self.ANNOUNCE_PERIOD
            self.announce()
        if now >= self._next_status:
            self._next_status = now + self.ANNOUNCE_PERIOD
            self.report_status()
        if now >= self._next_report:
            self._next_report = now + self.REPORT_PERIOD
            self.report_position()

    def next_due(self):
        return min(self._next_announce, self._next_report, self._next_status)


def unit_frames(heard, kind, subkind=None, source=0):
    """The frames of the unit (address 0) of a kind, and subkind when given."""
    return [h for h in heard if h.kind == kind and h.source == source and not h.response
            and (subkind is None or h.subkind == subkind)]
