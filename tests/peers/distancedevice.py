"""A stand-in for the outside distance-measuring device, built from its link description alone.

The link: a serial line, 8 data bits, one stop bit, even parity, 115200 baud. Every message
is one frame:
  A4, L, payload (L - 1 bytes), CRC, AB
L, the payload and the CRC byte are stuffed: A4 is sent as D0 C4, AB as D0 CB, D0 as D0 D0;
so A4 and AB on the line are only ever frame starts and ends. The CRC is a CRC-8 with
polynomial 0x07, most significant bit first, no reflection, no final XOR, started at 0x72,
over the unstuffed L and payload; over L, the payload and the CRC byte it gives 0. A receiver
takes L from 2 to 127, so payloads of 1 to 126 bytes.

A payload holds items one after the other: a 16-bit big-endian header, the message id in
bits 15..5 and the data length (0 to 31) in bits 4..0, then that many data bytes. The
device's messages (16-bit fields little-endian, distances in millimetres):
  INFO_PACKAGE          header 0x8D40 | length: 01, number of intervals, near, far (uint16)
  DP_AMPLITUDE          header 0x8D60 | length: data point index, its value
  DP_COORDINATES        header 0x8D80 | length: the packet number in the high nibble of
                        byte 0, then points of x (int16) and distance (uint16)
  DP_MEASURED_DISTANCE  header 0x8DE0 | length: the distance (uint16)
The unit sends the control byte as 874 (header 6D 41) and the focus range as 875 (6D 64).

On the host the line is a pty: the peer holds the master and links the slave's name to the
device node under the root, so the program under test opens the slave and runs its real
termios code on it. A pty moves bytes but has no line timing, no parity bits on the wire and
no break; its driver keeps the speed, CSTOPB, PARODD and the input flags a program sets, but
clears PARENB, so parity shows only in INPCK and PARODD. The peer keeps a descriptor of its own
on the slave, which lets it read the line settings and keeps the master readable while the
program has the slave closed.

Usage:
  distancedevice.py serve LINK   create the pty, point LINK at its slave, print "ready <slave>",
                                 then answer one command per line of standard input with one
                                 line ("ok ..." or "error <reason>"); ends at end of input
  distancedevice.py encode       each input line a payload in hex (may be empty), each output
                                 line its frame in hex
  distancedevice.py decode       each input line a byte stream in hex, each output line what the
                                 receiver made of it: the payloads of its intact frames and
                                 "!<error>" for each broken one, separated by blanks

Commands of serve (hex without blanks, "-" for none):
  send HEX          write the bytes to the line as they are (noise, broken frames)
  frame HEX         write the payload as one frame
  items ITEM...     write one frame whose payload holds the items in order; "ok HEX" with
                    the payload. ITEM is one of (numbers in decimal)
                      info:INTERVALS,NEAR,FAR
                      amplitude:INDEX,VALUE
                      coordinates:PACKET,X,DISTANCE[,X,DISTANCE...]
                      distance:DISTANCE
  pending           how many bytes wait on the line unread by the program: "ok N"
  received N        wait until at least N bytes came from the program (10 s at the most),
                    then "ok HEX" with all bytes received since the last ask
  frames N          the same for N intact frames: "ok HEX..." with their payloads, and
                    "!<error>" for each broken one in between
  settings          the slave's line settings as the program left them:
                    "ok speed=N stopbits=1|2 cs8=0|1 parodd=0|1 inpck=0|1 ixon=0|1 ixoff=0|1
                    ixany=0|1 icanon=0|1 echo=0|1 isig=0|1 opost=0|1"
  hangup            close the pty (the program's descriptor is hung up) and remove LINK
  comeback          a new pty at LINK: "ok <slave>"
"""

import fcntl
import os
import struct
import sys
import termios
import time

from ptypeer import PtyPeer

START, END, ESCAPE = 0xA4, 0xAB, 0xD0
CRC_START = 0x72
WAIT_SECONDS = 10.0

# struct termios2 of Linux: four flag words, c_line, 19 control characters, two speeds.
TERMIOS2 = struct.Struct("=IIIIB19sII")
TCGETS2 = 0x80000000 | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A

# Flags in the kernel's octal spelling (asm-generic/termbits.h).
IXON, IXOFF, IXANY, INPCK = 0o2000, 0o10000, 0o4000, 0o20
OPOST = 0o1
CSIZE, CS8, CSTOPB, PARODD = 0o60, 0o60, 0o100, 0o1000
ISIG, ICANON, ECHO = 0o1, 0o2, 0o10


def _crc_table():
    table = []
    for value in range(256):
        for _ in range(8):
            value = ((value << 1) ^ 0x07) if value & 0x80 else value << 1
            value &= 0xFF
        table.append(value)
    return table


CRC_TABLE = _crc_table()


def crc8(data, crc=CRC_START):
    for byte in data:
        crc = CRC_TABLE[crc ^ byte]
    return crc


def stuff(data):
    out = bytearray()
    for byte in data:
        if byte in (START, END, ESCAPE):
            out += bytes((ESCAPE, byte + 0x20 if byte != ESCAPE else ESCAPE))
        else:
            out.append(byte)
    return bytes(out)


def frame(payload):
    inner = bytes((len(payload) + 1,)) + bytes(payload)
    return bytes((START,)) + stuff(inner + bytes((crc8(inner),))) + bytes((END,))


INFO_PACKAGE, DP_AMPLITUDE, DP_COORDINATES, DP_MEASURED_DISTANCE = 0x8D40, 0x8D60, 0x8D80, 0x8DE0
MAX_ITEM_DATA = 0x1F


def item(header, data):
    if len(data) > MAX_ITEM_DATA:
        raise ValueError("an item holds at most %d data bytes" % MAX_ITEM_DATA)
    return struct.pack(">H", header | len(data)) + bytes(data)


def info_package(intervals, near, far):
    return item(INFO_PACKAGE, struct.pack("<BBHH", 1, intervals, near, far))


def amplitude(index, value):
    return item(DP_AMPLITUDE, bytes((index, value)))


def coordinates(packet, *points):
    if len(points) % 2:
        raise ValueError("a point is x and distance")
    data = bytes(((packet & 0x0F) << 4,))
    for at in range(0, len(points), 2):
        data += struct.pack("<hH", points[at], points[at + 1])
    return item(DP_COORDINATES, data)


def measured_distance(distance):
    return item(DP_MEASURED_DISTANCE, struct.pack("<H", distance))


MESSAGES = {"info": info_package, "amplitude": amplitude, "coordinates": coordinates,
            "distance": measured_distance}


def payload_of(specs):
    payload = b""
    for spec in specs:
        name, _, numbers = spec.partition(":")
        if name not in MESSAGES:
            raise ValueError("unknown message " + name)
        try:
            payload += MESSAGES[name](*(int(n) for n in numbers.split(",") if n))
        except (TypeError, struct.error) as error:
            raise ValueError("%s: %s" % (spec, error))
    return payload


class Receiver:
    """Splits a byte stream into frames: yields a payload per intact frame, an error text per
    broken one. Bytes outside a frame are skipped."""

    UNESCAPE = {0xC4: START, 0xCB: END, ESCAPE: ESCAPE}

    def __init__(self):
        self.inner = None  # unstuffed bytes of the frame in progress, None outside one
        self.escaped = False

    def feed(self, data):
        results = []
        for byte in data:
            result = self._byte(byte)
            if result is not None:
                results.append(result)
        return results

    def _byte(self, byte):
        if byte == START:
            broken = self.inner is not None
            self.inner, self.escaped = bytearray(), False
            return "!restarted" if broken else None
        if self.inner is None:
            return None
        if byte == END:
            inner, escaped = self.inner, self.escaped
            self.inner = None
            return "!stuffing" if escaped else self._check(inner)
        if self.escaped:
            self.escaped = False
            if byte not in self.UNESCAPE:
                self.inner = None
                return "!stuffing"
            self.inner.append(self.UNESCAPE[byte])
        elif byte == ESCAPE:
            self.escaped = True
        else:
            self.inner.append(byte)
        return None

    @staticmethod
    def _check(inner):
        if len(inner) < 2 or not 2 <= inner[0] <= 127 or len(inner) - 1 != inner[0]:
            return "!length"
        if crc8(inner) != 0:
            return "!crc"
        return bytes(inner[1:-1])


def line_settings(fd):
    raw = fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size))
    iflag, oflag, cflag, lflag, _, _, ispeed, _ = TERMIOS2.unpack(raw)
    fields = [
        ("speed", ispeed),
        ("stopbits", 2 if cflag & CSTOPB else 1),
        ("cs8", int(cflag & CSIZE == CS8)),
        ("parodd", int(bool(cflag & PARODD))),
        ("inpck", int(bool(iflag & INPCK))),
        ("ixon", int(bool(iflag & IXON))),
        ("ixoff", int(bool(iflag & IXOFF))),
        ("ixany", int(bool(iflag & IXANY))),
        ("icanon", int(bool(lflag & ICANON))),
        ("echo", int(bool(lflag & ECHO))),
        ("isig", int(bool(lflag & ISIG))),
        ("opost", int(bool(oflag & OPOST))),
    ]
    return " ".join("%s=%d" % field for field in fields)


def hex_bytes(text):
    return b"" if text == "-" else bytes.fromhex(text)


def hex_text(data):
    return data.hex() if data else "-"


class Device(PtyPeer):
    def __init__(self, link):
        self.link = link
        self.master = self.keeper = -1
        self.received = bytearray()
        self.receiver = Receiver()
        self.frames = []

    def pump(self, timeout):
        """Takes what the program wrote, waiting up to `timeout` for the first of it."""
        data = self.read_master(timeout)
        if not data:
            return
        self.received += data
        self.frames += self.receiver.feed(data)

    def wait_for(self, enough):
        deadline = time.monotonic() + WAIT_SECONDS
        while not enough() and time.monotonic() < deadline:
            self.pump(min(0.05, max(0.0, deadline - time.monotonic())))
        self.pump(0)

    def command(self, words):
        name, args = words[0], words[1:]
        if name == "send":
            self.write(hex_bytes(args[0]))
        elif name == "frame":
            self.write(frame(hex_bytes(args[0])))
        elif name == "items":
            payload = payload_of(args)
            self.write(frame(payload))
            return hex_text(payload)
        elif name == "pending":
            return str(struct.unpack("i", fcntl.ioctl(self.keeper, termios.FIONREAD, b"\0" * 4))[0])
        elif name == "received":
            self.wait_for(lambda: len(self.received) >= int(args[0]))
            data, self.received = bytes(self.received), bytearray()
            return hex_text(data)
        elif name == "frames":
            wanted = int(args[0])
            self.wait_for(lambda: sum(isinstance(f, bytes) for f in self.frames) >= wanted)
            taken, self.frames = self.frames, []
            return " ".join(f if isinstance(f, str) else hex_text(f) for f in taken)
        elif name == "settings":
            return line_settings(self.keeper)
        else:
            raise ValueError("unknown command " + name)
        return None


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "serve" and len(sys.argv) == 3:
        Device(sys.argv[2]).serve_until_stopped()
    elif mode == "encode":
        for text in sys.stdin:
            print(frame(hex_bytes(text.strip() or "-")).hex())
    elif mode == "decode":
        for text in sys.stdin:
            results = Receiver().feed(hex_bytes(text.strip() or "-"))
            print(" ".join(r if isinstance(r, str) else hex_text(r) for r in results))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
