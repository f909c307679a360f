"""A camera on the host's CAN hub, built from the camera protocols' frame descriptions alone,
never from the unit's encoders.

The hub and its records are motordevice.CanBus's (a unix SOCK_SEQPACKET socket, one 16-byte
struct can_frame a record); the camera speaks in standard frames whose identifier is the
message number:
  - the lens-control master's announce (number 531, one zero byte) every 100 ms;
  - the lens-control status (number 534) every 100 ms: byte 0 bits 0..3 the camera state,
    bit 4 feet; bytes 1..3 the frame rate in thousandths, a signed 24-bit big-endian number;
    bytes 4..5 the shutter angle in hundredths, big-endian;
  - the motor-controller status (number 0x420) every 100 ms, four bytes: byte 0 bit 2 busy
    (never), bytes 1..3 change counters and states, all 0;
  - the camera information (number 1) every 100 ms: byte 0 the protocol mark, byte 1 the
    camera type, byte 2 bits 0..3 the number of its user buttons, bit 5 no high-speed mode;
  - when it has one, its white balance (number 0x401) every 100 ms: byte 0 kind 1, then the
    kelvin value and the tint, both 16-bit big-endian (the tint signed, in whole units);
  - when it plays from a medium, the active clip (number 0x473) every 100 ms: byte 0 the list
    of that medium plus 1 (list 0 or 1), bytes 1..2 the clip's row, big-endian;
  - when it has one, its rear filter (number 0x45F) every 100 ms, as a text: byte 0 the filter
    type (1 a diopter), then 29 bytes of its name, then two check bytes (the ones' complement of
    the CRC-16 with the reflected polynomial 0x8408 and start 0 over the bytes before, low byte
    first), in frames of 8 bytes ended by a shorter one.
It hears the unit's commands (number 0x302): byte 0 the function, then its arguments;
functions 12, 13 and 14 are the camera's user buttons 1 to 3 (argument 1 pressed, 0 released),
function 17 any other button (argument button * 16, plus 1 while pressed). It offers none of its
setting lists (a list request, number 0x330, is answered by an empty list mask, 0x430, two zero
bytes) and lists no clips (the clip lists' quantity request, 0x370, is answered by 0x470 with a
zero byte; the tests write the clips the unit would load). A clip sent to play
(number 0x373: byte 0 the list, bytes 1..2 the clip's row, big-endian) is heard, and, while it
plays from a medium, is the one it plays from then on.
"""

import struct
import time

from motordevice import CAN_FRAME, EXTENDED, CanBus

ANNOUNCE, STATUS, INFORMATION, COMMAND, WHITE_BALANCE, ACTIVE_CLIP = 531, 534, 1, 0x302, 0x401, 0x473
CONTROLLER_STATUS = 0x420
LIST_REQUEST, LIST_MASK, CLIP_QUANTITY_REQUEST, CLIP_QUANTITY = 0x330, 0x430, 0x370, 0x470
SEND_CLIP, REAR_FILTER = 0x373, 0x45F
DIOPTER = 1
PERIOD = 0.1
PROTOCOL_MARK = 0x5A
FIRST_BUTTON_FUNCTION, OTHER_BUTTON_FUNCTION = 12, 17


def check_bytes(data):
    """The ones' complement of the reflected CRC-16 (0x8408, start 0) of the bytes, low byte first."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    crc ^= 0xFFFF
    return bytes([crc & 0xFF, crc >> 8])


class CameraBus(CanBus):
    """A client of the host's CAN hub that sends and hears standard frames only."""

    def send(self, number, data):
        data = bytes(data)
        self.sock.send(CAN_FRAME.pack(number, len(data), data.ljust(8, b"\0")))

    def receive(self):
        """(number, data) of the standard frames that arrived."""
        return [(can_id & 0x7FF, data) for can_id, data in self.records() if not can_id & EXTENDED]


class Camera:
    def __init__(self, bus, camera_type=3, user_buttons=4, state=0, fps=25.0, shutter=180.0, white_balance=None,
                 medium=None, clip=0, rear_filter=None):
        self.bus = bus
        self.camera_type = camera_type
        self.user_buttons = user_buttons
        self.state = state
        self.fps = fps
        self.shutter = shutter
        self.white_balance = white_balance  # (kelvin, tint) or None
        self.medium = medium  # the clip list it plays from (0 or 1), or None
        self.clip = clip
        self.rear_filter = rear_filter  # (type, name) or None
        self.clips_sent = []  # (list, clip) of every clip the unit sent to play, in order
        self.quantity_asked = 0  # how often the unit asked how many clip lists there are
        self.heard = []  # (function, arguments) of every command heard, in order
        self.due = 0.0

    def send_status(self):
        self.bus.send(ANNOUNCE, bytes([0]))
        rate = int(round(self.fps * 1000)) & 0xFFFFFF
        self.bus.send(STATUS, bytes([self.state & 0x0F]) + rate.to_bytes(3, "big")
                      + struct.pack(">H", int(round(self.shutter * 100))))
        self.bus.send(CONTROLLER_STATUS, bytes(4))
        self.bus.send(INFORMATION, bytes([PROTOCOL_MARK, self.camera_type, self.user_buttons & 0x0F, 0, 1, 0, 0, 0]))
        if self.white_balance:
            kelvin, tint = self.white_balance
            self.bus.send(WHITE_BALANCE, bytes([1]) + struct.pack(">Hh", kelvin, tint))
        if self.medium is not None:
            self.bus.send(ACTIVE_CLIP, bytes([self.medium + 1]) + struct.pack(">H", self.clip))
        if self.rear_filter:
            kind, name = self.rear_filter
            text = bytes([kind]) + name.encode().ljust(29, b"\0")[:29]
            self.send_text(REAR_FILTER, text + check_bytes(text))

    def send_text(self, number, data):
        for at in range(0, len(data), 8):
            self.bus.send(number, data[at:at + 8])
        if len(data) % 8 == 0:
            self.bus.send(number, b"")

    def serve(self, now=None):
        now = time.monotonic() if now is None else now
        if now >= self.due:
            self.send_status()
            self.due = now + PERIOD
        for number, data in self.bus.receive():
            if number == COMMAND and data:
                self.heard.append((data[0], tuple(data[1:])))
            elif number == LIST_REQUEST:
                self.bus.send(LIST_MASK, bytes(2))
            elif number == CLIP_QUANTITY_REQUEST:
                self.quantity_asked += 1
                self.bus.send(CLIP_QUANTITY, bytes(1))
            elif number == SEND_CLIP and len(data) >= 3:
                sent = (data[0], struct.unpack(">H", data[1:3])[0])
                self.clips_sent.append(sent)
                if self.medium is not None:
                    self.medium, self.clip = sent

    def button_commands(self):
        """The user-button commands heard, each once in a row: (button, pressed)."""
        out = []
        for function, args in self.heard:
            if FIRST_BUTTON_FUNCTION <= function < FIRST_BUTTON_FUNCTION + 3 and args:
                event = (function - FIRST_BUTTON_FUNCTION + 1, args[0] == 1)
            elif function == OTHER_BUTTON_FUNCTION and args:
                event = (args[0] >> 4, bool(args[0] & 1))
            else:
                continue
            if not out or out[-1] != event:
                out.append(event)
        return out
