"""A camera on the host's CAN hub, built from the camera protocols' frame descriptions alone,
never from the unit's encoders.

The hub and its records are motordevice.CanBus's (a unix SOCK_SEQPACKET socket, one 16-byte
struct can_frame a record); the camera speaks in standard frames whose identifier is the
message number:
  - the lens-control master's announce (number 531, one zero byte) every 100 ms;
  - the lens-control status (number 534) every 100 ms: byte 0 bits 0..3 the camera state,
    bit 4 feet; bytes 1..3 the frame rate in thousandths, a signed 24-bit big-endian number;
    bytes 4..5 the shutter angle in hundredths, big-endian;
  - the camera information (number 1) every 100 ms: byte 0 the protocol mark, byte 1 the
    camera type, byte 2 bits 0..3 the number of its user buttons, bit 5 no high-speed mode;
  - when it has one, its white balance (number 0x401) every 100 ms: byte 0 kind 1, then the
    kelvin value and the tint, both 16-bit big-endian (the tint signed, in whole units);
  - when it plays from a medium, the active clip (number 0x473) every 100 ms: byte 0 the list
    of that medium plus 1 (list 0 or 1), bytes 1..2 the clip's row, big-endian.
It hears the unit's commands (number 0x302): byte 0 the function, then its arguments;
functions 12, 13 and 14 are the camera's user buttons 1 to 3 (argument 1 pressed, 0 released),
function 17 any other button (argument button * 16, plus 1 while pressed).
"""

import struct
import time

from motordevice import CAN_FRAME, EXTENDED, CanBus

ANNOUNCE, STATUS, INFORMATION, COMMAND, WHITE_BALANCE, ACTIVE_CLIP = 531, 534, 1, 0x302, 0x401, 0x473
PERIOD = 0.1
PROTOCOL_MARK = 0x5A
FIRST_BUTTON_FUNCTION, OTHER_BUTTON_FUNCTION = 12, 17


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
                 medium=None, clip=0):
        self.bus = bus
        self.camera_type = camera_type
        self.user_buttons = user_buttons
        self.state = state
        self.fps = fps
        self.shutter = shutter
        self.white_balance = white_balance  # (kelvin, tint) or None
        self.medium = medium  # the clip list it plays from (0 or 1), or None
        self.clip = clip
        self.heard = []  # (function, arguments) of every command heard, in order
        self.due = 0.0

    def send_status(self):
        self.bus.send(ANNOUNCE, bytes([0]))
        rate = int(round(self.fps * 1000)) & 0xFFFFFF
        self.bus.send(STATUS, bytes([self.state & 0x0F]) + rate.to_bytes(3, "big")
                      + struct.pack(">H", int(round(self.shutter * 100))))
        self.bus.send(INFORMATION, bytes([PROTOCOL_MARK, self.camera_type, self.user_buttons & 0x0F, 0, 1, 0, 0, 0]))
        if self.white_balance:
            kelvin, tint = self.white_balance
            self.bus.send(WHITE_BALANCE, bytes([1]) + struct.pack(">Hh", kelvin, tint))
        if self.medium is not None:
            self.bus.send(ACTIVE_CLIP, bytes([self.medium + 1]) + struct.pack(">H", self.clip))

    def serve(self, now=None):
        now = time.monotonic() if now is None else now
        if now >= self.due:
            self.send_status()
            self.due = now + PERIOD
        for number, data in self.bus.receive():
            if number == COMMAND and data:
                self.heard.append((data[0], tuple(data[1:])))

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
