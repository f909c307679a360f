"""An independent lens motor on the host's CAN hub, built from the motor bus's frame tables
alone (the identifier's fields, the announce, commands, the device-info frame and the
motor-user frames), never from the unit's encoders.

The hub: a unix SOCK_SEQPACKET socket at "<HU_ROOT>/var/volatile/can/<name>"; every record is
one 16-byte struct can_frame (u32 identifier with bit 31 for an extended frame, u8 length,
three padding bytes, eight data bytes), handed to every other client.

Identifier (29 bits): bit 0 response requested, bits 1-7 destination (127 everyone), bit 8
response, bits 9-15 source, bits 16-20 subkind, bits 21-25 kind, bit 28 set by every sender;
frames with bit 27 set belong to the camera protocol.

A motor knot (MotorDevice), one motor user or more:
  - announces itself every 200 ms (kind 0): version, its motors, its device type and serial;
  - answers every command to it (kind 8) once, a repeat from memory; the capability request
    0x800 with its capability word (bit 10: a motor knot; bit 28 with a device string);
  - with a device string, answers the request 0x802 by sending it, with its terminating zero,
    as one block transfer (kind 7, id 0x0300 << 16): the start frame until the requester
    accepts it, then its data frames, and again those the requester's bitmap names missing;
  - answers a device-info request (kind 5 subkind 1) with its info byte and bootloader version;
  - takes the settings a master changes and control by priority (kind 1 subkind 2), and
    acknowledges them and special requests (subkind 12);
  - runs towards the target of each position demand (subkind 3) of the master that controls
    it, at the demanded speed (value 1: 65535 is its full speed, counts_per_second);
  - reports its position every 20 ms (subkind 0), its full status and control state every
    200 ms and after every settings frame (subkinds 1 and 7).
  - with a calibration time, runs an end-stop calibration when a master asks for one (a special
    request with the calibrate bit, or with the apply and calibrated bits): for that time it reports
    its special state (subkind 0: byte 1 = 1, byte 2 = the state's code) instead of a position
    while it drives from its lower to its upper stop, then reports positions again with the
    range it found (control state, setting value 1); the calibrated bit of a later request
    clears state bit C. Without one, a request is acknowledged and nothing runs.
What it hears and takes is kept for the tests that read it; the host run's stand-in (serve)
keeps only the newest of it, and keeps each motor's settings S and T and its option bit (the
side it was turned to) in the root, as a motor keeps them across a power cycle.
Another hand unit (HandUnit) only announces itself, in the master range, and answers commands.
Positions are motor counts 0..65535; the range it reports is range_counts. Its gear has the
teeth of its family, which its device type names: 60 for type 142, 40 for every other; the
bus carries no teeth, so the master knows them from the type alone (and the user may say
another gear is fitted).
"""

import json
import os
import select
import signal
import socket
import struct
import sys
import time

CAN_FRAME = struct.Struct("<IB3x8s")
EXTENDED = 0x80000000
ID_MASK = 0x1FFFFFFF
CAMERA_PROTOCOL = 1 << 27
SENT_MARK = 1 << 28
BROADCAST = 127

ANNOUNCE, MOTOR_USER, BOOTLOADER, TRANSFER, COMMAND = 0, 1, 5, 7, 8
SHORT_STATUS, FULL_STATUS, SETTINGS, POSITION_DEMAND, CONTROL_STATE = 0, 1, 2, 3, 7
STATUS_POLL, SPECIAL_REQUEST = 11, 12
# The special request's three bits (byte 0 bits 1-3): apply, calibrate, calibrated.
SPECIAL_APPLY, SPECIAL_CALIBRATE, SPECIAL_CALIBRATED = 1, 2, 4
CALIBRATING = 3  # the special state's code while the motor runs to its stops
DEVICE_INFO = 1
DEVICE_STRING = 0x802        # the command asking a knot for its device string
HAS_DEVICE_STRING = 1 << 28  # the capability word's bit of a knot that has one
DEVICE_STRING_TRANSFER = 0x0300 << 16
TRANSFER_START, TRANSFER_BITMAP = 0, 31  # the block transfer's subkinds; 1-30 carry the data
TRANSFER_ACCEPT = 8
TRANSFER_STEP = 0.02

FOCUS = 0  # function keys of the motor users
LARGER_FAMILY = 142  # the device type of the motors with 60 teeth
NOBODY = 127
FULL_SPEED = 65535
SETTINGS_FILE = "var/lib/motordevice/settings.json"  # under the root of a host run
LOWEST_PRIORITY = 7


class Recent(list):
    """A record list that keeps its newest entries only: once it holds twice KEPT, the older
    ones go. For a stand-in that runs all day; a test that indexes records keeps a plain list."""

    KEPT = 2048

    def _bound(self):
        if len(self) > 2 * self.KEPT:
            del self[:len(self) - self.KEPT]

    def append(self, item):
        super().append(item)
        self._bound()

    def extend(self, items):
        super().extend(items)
        self._bound()

    def __iadd__(self, items):
        self.extend(items)
        return self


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
        self.received = 0  # records that arrived since it joined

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
            self.received += 1
            can_id, length, data = CAN_FRAME.unpack(record)
            frames.append((can_id, data[:min(length, 8)]))

    def receive(self):
        """The motor-bus frames that arrived; other frames are left out."""
        return [Heard(can_id & ID_MASK, data, time.monotonic()) for can_id, data in self.records()
                if can_id & EXTENDED and not can_id & CAMERA_PROTOCOL]

    def close(self):
        self.sock.close()


class Knot:
    """A device on the bus: it announces itself every 200 ms (kind 0) with its version, its
    number of motor users, its device type and serial, and answers every command to it (kind
    8) once, a repeat from memory; the capability request 0x800 with its capability word."""

    ANNOUNCE_PERIOD = 0.2

    def __init__(self, bus, address, device_type, serial, version=(2, 5, 33), capabilities=0, history=list,
                 device_string=None):
        self.bus = bus
        self.history = history
        self.address = address
        self.device_type = device_type
        self.serial = serial
        self.version = version
        self.device_string = device_string
        self.capabilities = capabilities | (HAS_DEVICE_STRING if device_string is not None else 0)
        self.last_command = {}  # sender -> (code, sequence, status, value)
        self.heard = history()     # every frame of the unit, in order
        self.commands = history()  # (code, value) executed
        self._next_announce = 0.0
        # The device string's transfer: the requesters still to serve, the one served (its
        # state "start" until it accepts, then "data" until its bitmap says all came), and what
        # each transfer ended with. lose_data, when set, is asked of every data frame (its
        # number) and true loses it; lose_accepts is the number of accepts still to miss.
        self.transfer_waiting = []
        self.transfer = None
        self.transfers = []     # (requester, "sent" or "gave up", data frames sent)
        self.lose_data = None
        self.lose_accepts = 0
        self._busy_requesters = set()
        self._next_transfer_step = 0.0

    def motor_count(self):
        return 0

    def announce(self):
        major, minor, patch = self.version
        count = self.motor_count()
        self.bus.send(frame_id(ANNOUNCE, 0, self.address, BROADCAST), [
            0,                                          # node state, version bits 24-27
            major & 0x0F,                               # version bits 20-23 zero, major
            (minor & 0x0F) << 4 | (patch >> 2 & 0x0F),
            (patch & 0x03) << 6,                        # version bits 0-5 zero
            count & 0x03 | (count >> 2 & 0x03) << 3 | (0x04 if self.transfer else 0),  # motor users; busy
            self.device_type,
            self.serial & 0xFF, self.serial >> 8,
        ])

    def respond(self, heard, status):
        self.bus.send(frame_id(heard.kind, heard.subkind, self.address, heard.source, response=True), [status])

    def send(self, kind, subkind, data, destination=BROADCAST, response_requested=False):
        """Any frame of this device, as it stands."""
        self.bus.send(frame_id(kind, subkind, self.address, destination, response_requested=response_requested), data)

    def send_command(self, code, value, destination=0, sequence=1):
        """A command (group, number) of this device to the unit; its reply comes back in heard."""
        self.send(COMMAND, code >> 8, [code & 0xFF] + list(value.to_bytes(4, "little")) + [sequence], destination,
                  response_requested=True)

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
            elif code == DEVICE_STRING and self.device_string is not None:
                # Started (or, while a transfer runs, served later): either way answered as 0.
                if h.source not in self.transfer_waiting:
                    self.transfer_waiting.append(h.source)
            self.commands.append((code, value))
            self.last_command[h.source] = (code, sequence, status, value)
        self.bus.send(frame_id(COMMAND, h.subkind, self.address, h.source, response=True),
                      [status] + list(value.to_bytes(4, "big")) + [sequence])

    def take(self, h):
        self.heard.append(h)
        if h.kind == ANNOUNCE and len(h.data) == 8:
            # Bit 2 of byte 4: the announcing knot's transfer engine is busy.
            (self._busy_requesters.add if h.data[4] & 0x04 else self._busy_requesters.discard)(h.source)
        if not h.response and h.kind == COMMAND and h.destination == self.address:
            self.command(h)
        elif h.kind == TRANSFER and h.destination == self.address:
            self.transfer_frame(h)

    # ---- the device string's block transfer ----------------------------------------------

    def _send_start(self):
        t = self.transfer
        self.send(TRANSFER, TRANSFER_START, [len(t["block"])] + list(DEVICE_STRING_TRANSFER.to_bytes(4, "little")),
                  t["to"], response_requested=True)

    def _send_data(self, numbers):
        t = self.transfer
        for n in numbers:
            t["frames"] += 1
            if self.lose_data and self.lose_data(n):
                continue
            self.send(TRANSFER, n, t["block"][(n - 1) * 8:n * 8].ljust(8, b"\0"), t["to"])

    def _end_transfer(self, how):
        t = self.transfer
        self.transfers.append((t["to"], how, t["frames"]))
        self.transfer = None

    def transfer_frame(self, h):
        t = self.transfer
        if t is None or h.source != t["to"]:
            return
        if h.response and h.subkind == TRANSFER_START and t["state"] == "start" and h.data:
            if self.lose_accepts:
                self.lose_accepts -= 1
                return
            if h.data[0] == TRANSFER_ACCEPT:
                t["state"], t["timer"] = "data", 0
                self._send_data(range(1, (len(t["block"]) + 7) // 8 + 1))
            elif h.data[0] == 226:  # busy: asked again later
                self.transfer_waiting.append(t["to"])
                self._end_transfer("busy")
            else:
                self._end_transfer("refused")
        elif not h.response and h.subkind == TRANSFER_BITMAP and t["state"] == "data" and len(h.data) >= 4:
            missing = int.from_bytes(h.data[0:4], "little")
            if missing == 0:
                self._end_transfer("sent")
                return
            t["timer"] = 0
            last = (len(t["block"]) + 7) // 8
            self._send_data([n for n in range(1, last + 1) if missing >> (n - 1) & 1])

    def transfer_step(self):
        """Every 20 ms: the start frame again while no accept came (given up after 14), the
        whole block again when no bitmap came (given up after 5 times), the next requester."""
        t = self.transfer
        if t is None:
            for requester in self.transfer_waiting:
                if requester not in self._busy_requesters:
                    self.transfer_waiting.remove(requester)
                    block = self.device_string.encode()[:239] + b"\0"
                    self.transfer = {"to": requester, "block": block, "state": "start", "timer": 0, "retries": 0,
                                     "frames": 0}
                    self._send_start()
                    break
            return
        t["timer"] += 1
        if t["state"] == "start":
            if t["timer"] > 14:
                self._end_transfer("gave up")
            else:
                self._send_start()
        elif t["timer"] > 28:
            t["retries"] += 1
            if t["retries"] > 5:
                self._end_transfer("gave up")
                return
            t["state"], t["timer"] = "start", 0
            self._send_start()

    def serve(self, now=None):
        """Handles what arrived and sends what is due."""
        now = time.monotonic() if now is None else now
        for h in self.bus.receive():
            self.take(h)
        if now >= self._next_announce:
            self._next_announce = now + self.ANNOUNCE_PERIOD
            self.announce()
        if self.device_string is not None and now >= self._next_transfer_step:
            self._next_transfer_step = now + TRANSFER_STEP
            self.transfer_step()
        return now


class HandUnit(Knot):
    """Another hand unit on the bus: a master without motors, in the master range (0-3)."""

    def __init__(self, bus, address=0, device_type=134, serial=1):
        super().__init__(bus, address, device_type, serial)


class MotorUser:
    """One motor of a knot: its function, settings, master and position."""

    def __init__(self, index, function_key, range_counts, counts_per_second, history=list):
        self.index = index
        self.function_key = function_key
        self.range_counts = range_counts
        self.counts_per_second = counts_per_second
        self.master = NOBODY
        self.master_priority = LOWEST_PRIORITY
        self.setting_s = 0
        self.setting_t = 0
        self.option_bit = False
        self.calibrated = True  # state bit C clear
        self.special = None     # the special state's code while one is reported
        self.closing = False    # a run has ended that no request has closed yet
        self.calibrations = []  # (started, ended or None) of each calibration run
        self.position = 32768
        self.target = None
        self.speed = FULL_SPEED
        self.demands = history()   # (time, speed, target) of the position demands taken
        self.settings = history()  # (time, word) of the settings frames taken
        self._last_move = None
        self._travel = 0.0  # counts run and not yet a whole count

    def move(self, now):
        if self._last_move is None:
            self._last_move = now
        elapsed, self._last_move = now - self._last_move, now
        if self.target is None or self.position == self.target:
            self._travel = 0.0
            return
        self._travel += elapsed * self.counts_per_second * self.speed / FULL_SPEED
        step = int(self._travel)
        if step <= 0:
            return
        self._travel -= step
        if self.position < self.target:
            self.position = min(self.target, self.position + step)
        else:
            self.position = max(self.target, self.position - step)


class MotorDevice(Knot):
    """A knot with one motor user (or more: more_keys are the function keys of the motors
    after the first, indices 1, 2, ...). Besides announcing and answering commands it
      - answers a device-info request (kind 5 subkind 1) with its info byte and bootloader
        version;
      - takes the settings a master changes and control by priority (kind 1 subkind 2), and
        acknowledges them and special requests (subkind 12);
      - runs each motor towards the target of each position demand (subkind 3) of the master
        that controls it, at a speed of its own;
      - reports each motor's position every 20 ms (subkind 0), its full status and control
        state every 200 ms and after every settings frame (subkinds 1 and 7).
    Faults for tests, each asked of every settings frame (its motor and word) when set:
    lose_frame true loses the frame on the bus (the motor neither takes nor acknowledges it);
    lose_ack true takes it without an acknowledgement; late_ack true sends its acknowledgement
    once more, late: just before the next settings frame for another motor of the knot. Reporting
    False stops its reports (the announces and acknowledgements go on). reboot(seconds) starts the
    knot again (see there)."""

    REPORT_PERIOD = 0.02

    def __init__(self, bus, address=20, device_type=142, serial=0x2A1D, version=(2, 5, 33),
                 function_key=FOCUS, range_counts=12000, counts_per_second=400000, more_keys=(),
                 calibration_seconds=None, uncalibrated=False, history=list, store=None, device_string=None):
        super().__init__(bus, address, device_type, serial, version, capabilities=0x400, history=history,
                         device_string=device_string)
        self.users = [MotorUser(index, key, range_counts, counts_per_second, history)
                      for index, key in enumerate((function_key,) + tuple(more_keys))]
        # The file the settings S and T and the option bits of the motors are kept in, read at
        # the start.
        self.store = store
        self._load_settings()
        self.calibration_seconds = calibration_seconds
        for u in self.users:
            u.calibrated = not uncalibrated
        self.teeth = 60 if device_type == LARGER_FAMILY else 40
        self.lose_ack = None
        self.lose_frame = None
        self.late_ack = None
        self._held_ack = None  # (motor, frame) of an acknowledgement to repeat late
        self.reporting = True
        self._next_report = 0.0
        self._next_status = 0.0
        self._silent_until = None
        self.restarts = []  # when the knot announced itself after each reboot

    def motor_count(self):
        return len(self.users)

    # The first motor's fields, as the knot's own (a knot of one motor).
    def _first(name):  # noqa: N805
        return property(lambda self: getattr(self.users[0], name),
                        lambda self, value: setattr(self.users[0], name, value))

    function_key = _first("function_key")
    range_counts = _first("range_counts")
    counts_per_second = _first("counts_per_second")
    master = _first("master")
    master_priority = _first("master_priority")
    setting_s = _first("setting_s")
    setting_t = _first("setting_t")
    option_bit = _first("option_bit")
    position = _first("position")
    target = _first("target")
    demands = _first("demands")
    del _first

    # ---- frames the motor sends --------------------------------------------------------

    def report_position(self, user=None):
        for u in [user] if user else self.users:
            state_c = 0 if u.calibrated else 0x01
            if u.special is not None:
                # No position: byte 1 = 1 marks the special state, byte 2 its code.
                self.send(MOTOR_USER, SHORT_STATUS, [u.index << 4 | state_c, 1, u.special])
                continue
            # Byte 0: index on top, position valid (bit 1), state bit A clear, C unless calibrated.
            self.send(MOTOR_USER, SHORT_STATUS, [u.index << 4 | 0x02 | state_c, u.position & 0xFF, u.position >> 8])

    def report_status(self, user=None):
        for u in [user] if user else self.users:
            self._report_status(u)

    def _report_status(self, u):
        # The positions as the slots keep them, 1000 above the motor's counts, with the ranges
        # valid; the setting values unchanged; state bit C clear when calibrated.
        # In the special state the ranges are not valid: the first value's low byte is 1 and
        # its code is above it.
        first = u.position + 1000 if u.special is None else 1 | u.special << 8
        ranges_valid = 0x04 if u.special is None else 0
        second = 65535 + 1000
        master = u.master & 0x7F
        self.send(MOTOR_USER, FULL_STATUS, [
            u.function_key << 4 | (0x08 if u.option_bit else 0) | ranges_valid | 0x02 | (0 if u.calibrated else 0x01),
            (first & 0x0F) << 4 | 8 + u.index,
            first >> 4 & 0xFF,
            first >> 12 & 0xFF,
            u.setting_s & 3 | (u.setting_t & 3) << 2 | (master & 0x07) << 5,
            master >> 3 | (second & 0x0F) << 4,
            second >> 4 & 0xFF,
            second >> 12 & 0xFF,
        ])
        value1 = u.range_counts + 1000
        value2 = 1000
        self.send(MOTOR_USER, CONTROL_STATE, [
            u.index << 5 | u.function_key & 0x0F,
            u.setting_s & 0x0F | (u.setting_t & 0x0F) << 4,
            (u.master_priority & 0x07) << 4,
            value1 & 0xFF, value1 >> 8, value2 & 0xFF, value2 >> 8,
            master << 1 | (1 if u.option_bit else 0),
        ])

    # ---- frames the motor receives -----------------------------------------------------

    def user(self, index):
        return next((u for u in self.users if u.index == index), None)

    def _load_settings(self):
        if not self.store:
            return
        try:
            with open(self.store) as f:
                kept = json.load(f)
        except (OSError, ValueError):
            return
        for u in self.users:
            values = kept.get(str(u.index))
            if isinstance(values, list) and len(values) == 3:
                u.setting_s, u.setting_t, u.option_bit = int(values[0]) & 0x0F, int(values[1]) & 0x0F, bool(values[2])

    def _save_settings(self):
        if not self.store:
            return
        os.makedirs(os.path.dirname(self.store), exist_ok=True)
        temporary = self.store + ".new"
        with open(temporary, "w") as f:
            json.dump({str(u.index): [u.setting_s, u.setting_t, u.option_bit] for u in self.users}, f)
        os.replace(temporary, self.store)

    def settings(self, h):
        if len(h.data) != 8:
            return
        word = int.from_bytes(h.data[0:4], "little")
        u = self.user(word >> 24 & 0x0F)
        if u is None:
            self.respond(h, 225)
            return
        if self._held_ack and self._held_ack[0] is not u:
            self.respond(self._held_ack[1], 0)
            self._held_ack = None
        if self.lose_frame and self.lose_frame(u, word):
            return
        u.settings.append((h.when, word))
        changed = word & 0x0F
        if changed & 1:
            u.option_bit = bool(word >> 7 & 1)
        if changed & 2:
            u.setting_t = word >> 12 & 0x0F
        if changed & 4:
            u.setting_s = word >> 8 & 0x0F
        if changed & 8:
            u.function_key = word >> 16 & 0x0F
        if changed & 7:
            self._save_settings()
        priority = word >> 21 & 0x07
        if word & 0x10:
            if u.master == NOBODY or priority < u.master_priority:
                u.master, u.master_priority = h.source, priority
        elif u.master == h.source:
            u.master, u.master_priority = NOBODY, LOWEST_PRIORITY
            u.target = None
        if not (self.lose_ack and self.lose_ack(u, word)):
            self.respond(h, 0)
            if self.late_ack and self.late_ack(u, word):
                self._held_ack = (u, h)
        if self.reporting:
            self.report_status(u)

    def demand(self, h):
        u = self.user(h.data[4] & 0x0F) if len(h.data) == 5 else None
        if u is None or h.source != u.master:
            return
        speed = int.from_bytes(h.data[0:2], "little")
        target = int.from_bytes(h.data[2:4], "little")
        u.demands.append((h.when, speed, target))
        u.target = target
        u.speed = speed

    def take(self, h):
        super().take(h)
        if h.response:
            return
        to_me = h.destination == self.address
        if h.kind == BOOTLOADER and h.subkind == DEVICE_INFO and not h.data and h.destination in (self.address,
                                                                                              BROADCAST):
            # Info byte 0x31, no flags, bootloader version 1.2 build 3.
            self.send(BOOTLOADER, DEVICE_INFO, [0, 0, 0, 0, 0x31, 0, 3, 0x12])
        elif h.kind == MOTOR_USER and to_me and h.subkind == SETTINGS:
            self.settings(h)
        elif h.kind == MOTOR_USER and to_me and h.subkind == SPECIAL_REQUEST:
            self.respond(h, 0)
            self.special_request(h)
        elif h.kind == MOTOR_USER and to_me and h.subkind == POSITION_DEMAND:
            self.demand(h)
        elif h.kind == MOTOR_USER and h.subkind == STATUS_POLL and self.reporting:
            self.report_status()

    def special_request(self, h):
        if not h.data or self.calibration_seconds is None:
            return
        u = self.user(h.data[0] >> 4)
        bits = h.data[0] >> 1 & 0x07
        if u is None:
            return
        # A run is asked for with the calibrate bit, or with apply and calibrated together (byte
        # 0 bit 0 only marks the request pending); apply alone is the master's set-up at attach.
        # After a run the first request with the calibrated bit answers its end and asks for no
        # other.
        asked = bits & SPECIAL_CALIBRATE or bits == SPECIAL_APPLY | SPECIAL_CALIBRATED
        if u.closing and bits & SPECIAL_CALIBRATED:
            u.closing = asked = False
        if asked and u.special is None:
            # To the lower stop first: the run ends at the upper one.
            u.special = CALIBRATING
            u.target = None
            u.position = 0
            u.calibrations.append([h.when, None])
        if bits & SPECIAL_CALIBRATED:
            u.calibrated = True

    def calibrating(self):
        """Whether a motor of the knot is in its calibration run."""
        return any(u.special == CALIBRATING for u in self.users)

    # ---- running -----------------------------------------------------------------------

    def move(self, now):
        for u in self.users:
            if u.special == CALIBRATING:
                run = u.calibrations[-1]
                if now - run[0] < self.calibration_seconds:
                    continue
                # At the upper stop: the range found, positions again.
                run[1] = now
                u.special = None
                u.closing = True
                u.position = u.range_counts
                u._last_move = now
                if self.reporting:
                    self.report_status(u)
                continue
            u.move(now)

    def reboot(self, seconds, status_at_once=True):
        """The knot starts again: for that long it hears and sends nothing, then it announces
        itself at once with no master for any of its motors, whose settings S and T are their
        first ones again (0); its status follows at once or in its own period."""
        self._silent_until = time.monotonic() + seconds
        self._status_at_once = status_at_once

    def serve(self, now=None):
        """Handles what arrived and sends what is due."""
        if self._silent_until is not None:
            now = time.monotonic() if now is None else now
            self.bus.receive()
            if now < self._silent_until:
                return now
            self._silent_until = None
            self._held_ack = None
            self.transfer, self.transfer_waiting = None, []
            for u in self.users:
                u.master, u.master_priority, u.target = NOBODY, LOWEST_PRIORITY, None
                u.setting_s = u.setting_t = 0
            self._next_announce = self._next_report = now
            self._next_status = now if self._status_at_once else now + self.ANNOUNCE_PERIOD
            self.restarts.append(now)
        now = super().serve(now)
        self.move(now)
        if not self.reporting:
            return now
        if now >= self._next_status:
            self._next_status = now + self.ANNOUNCE_PERIOD
            self.report_status()
        if now >= self._next_report:
            self._next_report = now + self.REPORT_PERIOD
            self.report_position()
        return now

    def next_due(self):
        due = [self._next_announce, self._next_report, self._next_status]
        if self.transfer or self.transfer_waiting:
            due.append(self._next_transfer_step)
        return min(due)


HOST_RUN_DEVICE_STRING = "Lens Motor FIZ"  # the device string of a host run's knot


def unit_frames(heard, kind, subkind=None, source=0):
    """The frames of the unit (address 0) of a kind, and subkind when given."""
    return [h for h in heard if h.kind == kind and h.source == source and not h.response
            and (subkind is None or h.subkind == subkind)]


CABLE_FOLDER = "var/volatile/cable"  # under the root: one control socket a stand-in


def cable_path(root, name):
    return os.path.join(root, CABLE_FOLDER, name)


def serve_on_cable(root, name, power_up, next_due):
    """Serves the device power_up() makes (on a bus client of its own) until the process is
    ended, behind a cable a shell can pull: the control socket cable_path(root, name) takes
    "unplug" (the device leaves the bus: it neither sends nor hears), "plug" (a device as at
    power-up joins it) and "state", each answered "ok" and the state ("plugged" and the number
    of frames heard since, or "unplugged"). next_due(device): when it next has a frame to send.
    "ready" once on the bus."""
    path = cable_path(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    if os.path.exists(path):
        os.unlink(path)
    control.bind(path)
    control.listen(4)
    clients = []
    device = power_up()
    print("ready", flush=True)
    try:
        while True:
            watched = [control] + clients + ([device.bus] if device else [])
            timeout = max(0.0, next_due(device) - time.monotonic()) if device else None
            ready, _, _ = select.select(watched, [], [], timeout)
            for sock in ready:
                if sock is control:
                    clients.append(control.accept()[0])
                elif sock in clients:
                    request = sock.recv(256).decode(errors="replace").strip()
                    if request == "unplug" and device:
                        device.bus.close()
                        device = None
                    elif request == "plug" and not device:
                        device = power_up()
                    if request in ("unplug", "plug", "state"):
                        reply = "ok plugged %d" % device.bus.received if device else "ok unplugged"
                    else:
                        reply = "unknown request %r" % request
                    try:
                        sock.send(reply.encode())
                    except OSError:
                        pass
                    clients.remove(sock)
                    sock.close()
            if device:
                device.serve()
    finally:
        control.close()
        if os.path.exists(path):
            os.unlink(path)


def tell_cable(root, name, request):
    """One request to the cable of the stand-in name of a host run's root; its reply."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        sock.connect(cable_path(root, name))
        sock.send(request.encode())
        return sock.recv(256).decode()
    finally:
        sock.close()


def main(arguments):
    """serve ROOT: a knot of focus, iris and zoom motors on the root's CAN hub that calibrate
    when asked and has a device string, until it is ended (a host run's stand-in), behind the
    cable "motors"; "ready" once it is on the bus."""
    if len(arguments) != 2 or arguments[0] != "serve":
        sys.stderr.write("usage: motordevice.py serve ROOT\n")
        return 2
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    root = arguments[1]
    serve_on_cable(root, "motors",
                   lambda: MotorDevice(CanBus(root), more_keys=(1, 2), calibration_seconds=3.0, history=Recent,
                                       store=os.path.join(root, SETTINGS_FILE),
                                       device_string=HOST_RUN_DEVICE_STRING),
                   lambda knot: knot.next_due())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
