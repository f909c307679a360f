"""A camera on the host's CAN hub, built from the camera protocols' frame descriptions alone,
never from the unit's encoders.

The hub and its records are motordevice.CanBus's (a unix SOCK_SEQPACKET socket, one 16-byte
struct can_frame a record); the camera speaks in standard frames whose identifier is the
message number, or on an extended CameraBus in the camera protocol's extended frames, which
carry it in bits 16..26 (the unit then answers in those); it hears either kind:
  - the lens-control master's announce (number 531, one zero byte) every 100 ms;
  - the lens-control status (number 534) every 100 ms: byte 0 bits 0..3 the camera state,
    bit 4 feet; bytes 1..3 the frame rate in thousandths, a signed 24-bit big-endian number;
    bytes 4..5 the shutter angle in hundredths, big-endian;
  - the camera information (number 1) every 100 ms: byte 0 the protocol mark, byte 1 the
    camera type, byte 2 bits 0..3 the number of its user buttons, bit 5 no high-speed mode;
  - when it has one, its white balance (number 0x401) every 100 ms: byte 0 kind 1, then the
    kelvin value and the tint, both 16-bit big-endian (the tint signed, in whole units);
  - when it plays from a medium, the active clip (number 0x473) every 100 ms: byte 0 the list
    of that medium plus 1 (list 0 or 1), bytes 1..2 the clip's row, big-endian;
  - when it has one, its lens type (number 0x41F, the camera status 2: byte 0 zero, byte 1 the
    lens type) every 100 ms;
  - its motor-controller status (number 0x420) every 100 ms, below;
  - when it drives lens motors, their status (number 529) every 100 ms: two bytes for each of
    zoom, focus and iris in turn, the second with bit 7 set while that motor is present;
  - when it has one, its rear filter (number 0x45F) every 100 ms, as a text: byte 0 the filter
    type (1 a diopter), then 29 bytes of its name, then two check bytes (the ones' complement of
    the CRC-16 with the reflected polynomial 0x8408 and start 0 over the bytes before, low byte
    first), in frames of 8 bytes ended by a shorter one;
  - when it has them, its supplies (number 0x462) every 100 ms: up to four packed words, u16
    big-endian (bits 0..9 the value, in tenths of a volt while bits 10..12, the unit, are clear;
    bits 13..14 the warning), and the name of its lens (number 0x460), a text as the rear
    filter's: the name and a NUL, then the two check bytes.
A camera that masters the lens-control link with its values (master_values, the camera as a
lens-control master streams what it knows) sends further, every 100 ms, beside its status:
  - its footage (number 535, 7 bytes): byte 0 bits 0..5 the footage unit, bytes 1..4 the footage
    (u32), bytes 5..6 its supply, the packed word (bits 0..9 the value, in tenths of a volt while
    bits 10..12, the unit, are clear; bits 13..14 the warning); 6 bytes carry the footage alone;
  - its lens values (number 536, exactly 8 bytes): bytes 0..3 the focus distance (the 32 bits of
    a float, in the camera's unit), bytes 4..5 the iris (u16, thousandths of a stop), bytes 6..7
    the focal length in tenths of a millimetre (u16);
  - its exposure (number 538, 6 or 7 bytes): the white balance (u16, kelvin), the exposure index
    (u32), the tint (a signed byte, only in a 7-byte message).
`leave_out` names what such a camera stops sending while it goes on with the rest: "status" (the
lens-control status cut to its first byte, too short to carry a value), "footage" (no 535),
"supply" (the 535 of 6 bytes), "lens" (no 536), "exposure" (no 538), "tint" (the 538 of 6 bytes),
"controller status" (no motor-controller status, 0x420).
A camera made with records=True records when the unit toggles recording (number 275, no
data, in either kind of frame): its state goes from Standby (0) to Run (1) and back.
It takes the lens-file container the unit sends (number 0x305): the start item (0, the kind,
the check value u16 big-endian) is answered with 0x405 (result 1: it wants it, then the packet
number 0); packets (their number 1..255 and 1 again, then up to 7 bytes) are collected, a gap
answered by result 0 with the number it waits for; the end (the number alone) by result 2 and
that number when the check value is the list check of the content (the ones' complement of the
reflected CRC-16 0x8408 from 0, as a number: its low byte first in a text), else by result 254
(start again). The content is the file name, a NUL and the file's bytes (`containers`).
It hears the unit's commands (number 0x302): byte 0 the function, then its arguments;
functions 12, 13 and 14 are the camera's user buttons 1 to 3 (argument 1 pressed, 0 released),
function 17 any other button (argument button * 16, plus 1 while pressed), 10 the high-speed
mode, 16 the ND value (in tenths). Without clip_lists it lists no clips (the clip lists'
quantity request, 0x370, is answered by 0x470 with a zero byte; the tests write the clips the
unit would load); with them it answers 0x370 with their number, a list's information request
(0x371, the list) with 0x471 packets (the list, u16 clip count, the medium's name and a NUL),
and a clip line request (0x372: the list, u16 the row, the clip's number less one) with 0x472
packets: the list, u16 the row it was asked for with bit 15 playable, the frame rate in
thousandths (u24), then the name, time code, length and codec, each ended by a NUL. A clip sent
to play (number 0x373: byte 0 the list, bytes 1..2 the clip's row, big-endian) is heard, and,
while it plays from a medium, is the one it plays from then on. A list request (0x330) is
answered by the mask of the lists it has (0x430: none, two zero bytes, without a controller).

The motor-controller status: byte 0 bit 3 it has lens data (when it holds lens tables), bit 2
busy (it answers a request at once; a camera that cuts its lens-table transfer short, cut_tables,
stays busy from then on); byte 2 bit 5 its high-speed mode; the other bytes 0.
A camera with a motor controller (controller=True) also speaks the camera link's transfers:
  - when it has one, its ND value (number 0x402, kind 2, the value in tenths) and its exposure
    time (number 0x454, kind 1, u16 big-endian: the denominator) every 100 ms;
  - a list request (item 0x330, its list bit as bits 8..15, 0..7, 24..31, 16..23) is answered
    with the ND list (number 0x436: one byte an entry, then the list check) for bit 0x20 when
    it has one, and with the mask of the lists it has (number 0x430, u16) for any other;
  - the lens-table id request (item 0x300) with its id and the mask of the tables it names
    (number 0x400: u32, u16); a table request (item 0x310, u16 mask) with the records it holds
    (numbers 0x410..0x417 in turn, eight bytes a frame), whatever the mask asks for.
The list check: the complement of the reflected CRC-16 (0x8408, from 0) of the entries, low
byte first. A lens-table record: u16 length of the whole record, the type (1 metric focus,
3 iris, ...), the data, then the complement of the CRC-16 (0x8005, most significant bit first,
from 0) of what comes before it, high byte first.
Every frame the unit sends is kept in `frames`, (number, data) in order: the firmware version
(number 0x380) among them, and the unit's own lens-control status (number 279), which it sends
every fourth turn of its 16 ms loop.
"""

import select
import signal
import struct
import sys
import threading
import time

from motordevice import CAMERA_PROTOCOL, CAN_FRAME, EXTENDED, CanBus, Recent, serve_on_cable

ANNOUNCE, STATUS, INFORMATION, COMMAND, WHITE_BALANCE, ACTIVE_CLIP = 531, 534, 1, 0x302, 0x401, 0x473
CONTROLLER_STATUS, CAMERA_VALUE, EXPOSURE, FIRMWARE_VERSION = 0x420, 0x402, 0x454, 0x380
LIST_REQUEST, LIST_MASK, ND_LIST, ND_LIST_BIT = 0x330, 0x430, 0x436, 0x20
TABLE_ID_REQUEST, TABLE_ID, TABLES_REQUEST, TABLE_DATA = 0x300, 0x400, 0x310, 0x410
UNIT_STATUS, MOTOR_STATUS, CAMERA_STATUS_2 = 279, 529, 0x41F
CLIP_QUANTITY_REQUEST, CLIP_QUANTITY, SEND_CLIP, REAR_FILTER = 0x370, 0x470, 0x373, 0x45F
RECORD_TOGGLE = 275
LENS_NAME, SUPPLY = 0x460, 0x462
CONTAINER, CONTAINER_ANSWER = 0x305, 0x405
CLIP_LIST_REQUEST, CLIP_LINE_REQUEST, CLIP_LIST_INFO, CLIP_LINE = 0x371, 0x372, 0x471, 0x472
PLAYABLE = 0x8000
# The container answer's result byte.
MISSING_PACKET, WANTED, ALL_OK, START_AGAIN = 0, 1, 2, 254
FOOTAGE, LENS_VALUES, EXPOSURE_VALUES = 535, 536, 538
FOOTAGE_SECONDS = 4  # the footage unit of a count of seconds
STANDBY, RUN = 0, 1
DIOPTER = 1
PERIOD = 0.1
PROTOCOL_MARK = 0x5A
FIRST_BUTTON_FUNCTION, OTHER_BUTTON_FUNCTION = 12, 17


class CameraBus(CanBus):
    """A client of the host's CAN hub on the camera protocols: it sends standard frames, or with
    extended=True the camera protocol's extended frames (bit 27 set, the message number in bits
    16..26, low_bits in bits 0..15, which a receiver ignores); it hears both kinds, and never a
    motor-bus frame (extended, bit 27 clear)."""

    def __init__(self, root, name="can0", extended=False, low_bits=0x0800):
        super().__init__(root, name)
        self.extended = extended
        self.low_bits = low_bits & 0xFFFF
        self.extended_heard = 0  # the camera-protocol frames heard in the extended kind

    def send(self, number, data):
        data = bytes(data)
        can_id = EXTENDED | CAMERA_PROTOCOL | (number & 0x7FF) << 16 | self.low_bits if self.extended else number
        self.sock.send(CAN_FRAME.pack(can_id, len(data), data.ljust(8, b"\0")))

    def receive(self):
        """(number, data) of the camera-protocol frames that arrived, of either kind."""
        frames = []
        for can_id, data in self.records():
            if not can_id & EXTENDED:
                frames.append((can_id & 0x7FF, data))
            elif can_id & CAMERA_PROTOCOL:
                self.extended_heard += 1
                frames.append((can_id >> 16 & 0x7FF, data))
        return frames


def check_bytes(data):
    """The ones' complement of the reflected CRC-16 (0x8408, start 0) of the bytes, low byte first."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    crc ^= 0xFFFF
    return bytes([crc & 0xFF, crc >> 8])


def list_check(entries):
    """The entries followed by their list check."""
    return bytes(entries) + check_bytes(entries)


def lens_table_record(table_type, data):
    """One record of the lens-table container."""
    body = struct.pack(">HB", len(data) + 5, table_type) + bytes(data)
    crc = 0
    for byte in body:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return body + struct.pack(">H", crc ^ 0xFFFF)


class Camera:
    def __init__(self, bus, camera_type=3, user_buttons=4, state=0, fps=25.0, shutter=180.0, white_balance=None,
                 medium=None, clip=0, controller=False, nd=None, nd_list=None, exposure_time=None, lens_tables=None,
                 rear_filter=None, lens_motors=(), lens_type=None, cut_tables=False, records=False,
                 master_values=None, history=list, supply=(), lens_name=None, clip_lists=None):
        self.bus = bus
        self.records = records
        self.camera_type = camera_type
        self.user_buttons = user_buttons
        self.state = state
        self.fps = fps
        self.shutter = shutter
        self.white_balance = white_balance  # (kelvin, tint) or None
        self.medium = medium  # the clip list it plays from (0 or 1), or None
        self.clip = clip
        self.controller = controller
        self.high_speed = False
        self.nd = nd  # tenths, or None
        self.nd_list = nd_list  # ND values in tenths, or None
        self.exposure_time = exposure_time  # the denominator, or None
        # (id, mask of the tables named, {type: data}) or None
        self.lens_tables = lens_tables
        self.rear_filter = rear_filter  # (type, name) or None
        self.lens_motors = lens_motors  # the present ones of "zoom", "focus", "iris"
        self.lens_type = lens_type  # the byte, or None
        self.cut_tables = cut_tables
        # {"footage": (unit, count), "supply": word, "lens": (distance, iris, focal tenths),
        #  "exposure": (kelvin, exposure index, tint)}, or None
        self.master_values = master_values
        self.supply = tuple(supply)[:4]  # packed supply words, the first the main supply
        self.lens_name = lens_name
        # [(medium name, [clip line, ...]), ...]: the clips it lists, a clip line (name, time
        # code, length, codec); None: it lists none. A take adds a clip to the medium it plays
        # from, or to the first.
        self.clip_lists = clip_lists
        self.clip_counters = [0, 0]  # the change counters of clip lists 0 and 1
        self.leave_out = set()
        self.busy = False
        self.clips_sent = []  # (list, clip) of every clip the unit sent to play, in order
        self.containers = []  # (file name, bytes) of every lens-file container taken whole
        self._container = None  # the one coming in: its check value, next packet, content
        self.quantity_asked = 0  # how often the unit asked how many clip lists there are
        # What it hears, for the tests that read it; the host run's stand-in keeps the newest.
        self.heard = history()  # (function, arguments) of every command heard, in order
        self.frames = history()  # (number, data) of every frame heard, in order
        self.due = 0.0
        self._serving = None

    def send_status(self):
        self.bus.send(ANNOUNCE, bytes([0]))
        rate = int(round(self.fps * 1000)) & 0xFFFFFF
        status = bytes([self.state & 0x0F]) + rate.to_bytes(3, "big") + struct.pack(">H", int(round(self.shutter * 100)))
        self.bus.send(STATUS, status[:1] if "status" in self.leave_out else status)
        if self.master_values:
            self.send_master_values(self.master_values)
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
        if self.lens_type is not None:
            self.bus.send(CAMERA_STATUS_2, bytes([0, self.lens_type]))
        if self.supply:
            self.bus.send(SUPPLY, b"".join(struct.pack(">H", word) for word in self.supply))
        if self.lens_name:
            text = self.lens_name.encode()[:49] + b"\0"
            self.send_text(LENS_NAME, text + check_bytes(text))
        if self.lens_motors:
            self.bus.send(MOTOR_STATUS, b"".join(bytes([0, 0x80 if axis in self.lens_motors else 0])
                                                 for axis in ("zoom", "focus", "iris")) + bytes(2))
        if "controller status" not in self.leave_out:
            self.bus.send(CONTROLLER_STATUS, bytes([(0x08 if self.lens_tables else 0) | (0x04 if self.busy else 0), 0,
                                                    0x20 if self.high_speed else 0, 0, 0, 0, 0,
                                                    (self.clip_counters[0] & 3) << 2
                                                    | (self.clip_counters[1] & 3) << 4]))
        if not self.controller:
            return
        if self.nd is not None:
            self.bus.send(CAMERA_VALUE, bytes([2, self.nd]))
        if self.exposure_time is not None:
            self.bus.send(EXPOSURE, bytes([1]) + struct.pack(">H", self.exposure_time))

    def send_master_values(self, values):
        unit, count = values["footage"]
        footage = bytes([unit & 0x3F]) + struct.pack(">IH", count, values["supply"])
        if "footage" not in self.leave_out:
            self.bus.send(FOOTAGE, footage[:6] if "supply" in self.leave_out else footage)
        distance, iris, focal = values["lens"]
        if "lens" not in self.leave_out:
            self.bus.send(LENS_VALUES, struct.pack(">fHH", distance, iris, focal))
        kelvin, index, tint = values["exposure"]
        exposure = struct.pack(">HIb", kelvin, index, tint)
        if "exposure" not in self.leave_out:
            self.bus.send(EXPOSURE_VALUES, exposure[:6] if "tint" in self.leave_out else exposure)

    def send_text(self, number, data):
        for at in range(0, len(data), 8):
            self.bus.send(number, data[at:at + 8])
        if len(data) % 8 == 0:
            self.bus.send(number, b"")

    def send_packets(self, number, data):
        """Data as numbered packets, 7 bytes after each index from 0, closed by an empty one."""
        chunks = [data[at:at + 7] for at in range(0, len(data), 7)]
        for index, chunk in enumerate(chunks + [b""]):
            self.bus.send(number, bytes([index]) + chunk)

    def add_take(self):
        """The clip of a take just ended, on the medium it plays from; its list changed."""
        listed = self.medium if self.medium is not None and self.medium < len(self.clip_lists) else 0
        clips = self.clip_lists[listed][1]
        clips.append(("A001C%03d" % (len(clips) + 1), "01:00:00:00", "00:00:10:00", "ProRes"))
        self.clip_counters[listed] += 1

    def send_run(self, first, numbers, data):
        """Data as frames of eight bytes, numbered from first in turn."""
        for n, at in enumerate(range(0, len(data), 8)):
            self.bus.send(first + n % numbers, data[at:at + 8])

    def take_container(self, data):
        """A lens-file container item: the start (0, kind, check value), a packet (its number,
        1..255 and 1 again, and data) or the end (the number alone)."""
        if not data:
            return
        if data[0] == 0:
            if len(data) == 4:
                self._container = {"check": data[2] << 8 | data[3], "next": 1, "content": bytearray()}
                self.bus.send(CONTAINER_ANSWER, bytes([WANTED, 0]))
            return
        c = self._container
        if c is None:
            return
        number, last = data[0], 255 if c["next"] == 1 else c["next"] - 1
        if number != c["next"]:
            if number != last:  # a packet sent again is dropped, a gap asked for
                self.bus.send(CONTAINER_ANSWER, bytes([MISSING_PACKET, c["next"]]))
            return
        c["next"] = 1 if number == 255 else number + 1
        if len(data) > 1:
            c["content"] += data[1:]
            return
        content = bytes(c["content"])
        check = check_bytes(content)
        if check[0] | check[1] << 8 != c["check"]:
            c["next"], c["content"] = 1, bytearray()
            self.bus.send(CONTAINER_ANSWER, bytes([START_AGAIN, 0]))
            return
        self._container = None
        name, _, body = content.partition(b"\0")
        self.containers.append((name.decode("latin-1"), body))
        self.bus.send(CONTAINER_ANSWER, bytes([ALL_OK, number]))

    def answer(self, number, data):
        if number == CONTAINER:
            self.take_container(data)
        elif number == RECORD_TOGGLE and self.records:
            self.state = RUN if self.state == STANDBY else STANDBY
            if self.state == STANDBY and self.clip_lists:
                self.add_take()
        elif number == CLIP_QUANTITY_REQUEST and self.clip_lists:
            self.quantity_asked += 1
            self.bus.send(CLIP_QUANTITY, bytes([len(self.clip_lists)]))
        elif number == CLIP_LIST_REQUEST and self.clip_lists and data and data[0] < len(self.clip_lists):
            medium, clips = self.clip_lists[data[0]]
            self.send_packets(CLIP_LIST_INFO, bytes([data[0]]) + struct.pack(">H", len(clips))
                              + medium.encode()[:29] + b"\0")
        elif number == CLIP_LINE_REQUEST and self.clip_lists and len(data) >= 3 and data[0] < len(self.clip_lists):
            clips = self.clip_lists[data[0]][1]
            row = struct.unpack(">H", data[1:3])[0]
            if row < len(clips):
                # The line names the row it was asked for.
                line = bytes([data[0]]) + struct.pack(">H", PLAYABLE | row)
                line += (int(round(self.fps * 1000)) & 0xFFFFFF).to_bytes(3, "big")
                line += b"".join(text.encode()[:29] + b"\0" for text in clips[row])
                self.send_packets(CLIP_LINE, line)
        elif number == CLIP_QUANTITY_REQUEST:
            self.quantity_asked += 1
            self.bus.send(CLIP_QUANTITY, bytes(1))
        elif number == SEND_CLIP and len(data) >= 3:
            sent = (data[0], struct.unpack(">H", data[1:3])[0])
            self.clips_sent.append(sent)
            if self.medium is not None:
                self.medium, self.clip = sent
        elif not self.controller:
            if number == LIST_REQUEST:
                self.bus.send(LIST_MASK, bytes(2))
        elif number == LIST_REQUEST and len(data) == 4:
            bit = data[0] << 8 | data[1] | data[2] << 24 | data[3] << 16
            if bit == ND_LIST_BIT and self.nd_list:
                self.send_run(ND_LIST, 1, list_check(self.nd_list))
            else:
                self.bus.send(LIST_MASK, struct.pack(">H", ND_LIST_BIT if self.nd_list else 0))
        elif number == TABLE_ID_REQUEST and self.lens_tables:
            table_id, mask, _ = self.lens_tables
            self.bus.send(TABLE_ID, struct.pack(">IH", table_id, mask))
        elif number == TABLES_REQUEST and self.lens_tables:
            records = b"".join(lens_table_record(t, d) for t, d in sorted(self.lens_tables[2].items()))
            if self.cut_tables:
                records, self.busy = records[:8], True
            self.send_run(TABLE_DATA, 8, records)

    def serve(self, now=None):
        now = time.monotonic() if now is None else now
        if now >= self.due:
            self.send_status()
            self.due = now + PERIOD
        for number, data in self.bus.receive():
            self.frames.append((number, bytes(data)))
            if number == COMMAND and data:
                self.heard.append((data[0], tuple(data[1:])))
            else:
                self.answer(number, data)

    def start_serving(self):
        """Serves on a thread of its own, as a camera answers whatever its user does: a test
        that serves between its own looks (each an introspect run, slow under the sanitizers)
        answers later than the unit's time-outs allow."""
        stop = threading.Event()

        def serve():
            while not stop.is_set():
                select.select([self.bus], [], [], max(0.0, min(self.due - time.monotonic(), PERIOD)))
                self.serve()

        self._serving = (stop, threading.Thread(target=serve, daemon=True))
        self._serving[1].start()

    def stop_serving(self):
        """Ends the thread of start_serving, if any."""
        if self._serving:
            stop, thread = self._serving
            self._serving = None
            stop.set()
            thread.join()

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


def main(arguments):
    """serve ROOT: a camera on the root's CAN hub that records when asked, with its white
    balance, a medium to play from, its battery and the name of its lens, until it is ended (a
    host run's stand-in), behind the cable "camera"; "ready" once it is on the bus. It streams
    the time left on its medium and its exposure index as a lens-control master does."""
    if len(arguments) != 2 or arguments[0] != "serve":
        sys.stderr.write("usage: cameradevice.py serve ROOT\n")
        return 2
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    root = arguments[1]
    # The medium keeps its clips while the camera is unplugged.
    clip_lists = [("CFast A", [("A001C001", "01:00:00:00", "00:00:12:05", "ProRes")])]

    def power_up():
        # A 14.4 V battery; as the lens-control master it streams the time left on its medium
        # (two hours, in seconds) and its exposure index, but no lens values: the motors'
        # positions are the lens's.
        camera = Camera(CameraBus(root), white_balance=(5600, 0), medium=0, records=True, history=Recent,
                        supply=(144,), lens_name="Zoom 24-290", clip_lists=clip_lists,
                        master_values={"footage": (FOOTAGE_SECONDS, 2 * 3600), "supply": 144,
                                       "lens": (0.0, 0, 0), "exposure": (5600, 800, 0)})
        camera.leave_out = {"lens"}
        return camera

    serve_on_cable(root, "camera", power_up, lambda camera: camera.due)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
