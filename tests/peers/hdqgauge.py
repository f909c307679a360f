"""A stand-in for a battery pack's fuel gauge on its HDQ wire, built from the link description.

HDQ on a UART (57600 8N2) whose transmit and receive sides share one wire: every HDQ bit is
one UART character, and every character the host sends comes back to it as its echo.
  host to gauge   a 1 bit is the character 0xFE, a 0 bit 0xE0; a byte is 8 characters,
                  bit 0 first
  gauge to host   a 1 bit is a character of 0xFC or above, a 0 bit one from 0x80 to 0xFB;
                  this gauge sends 0xFF and 0x80 unless told other shapes (with 0xFE
                  and 0xE0 its bits look just like the host's own)
  command byte    bits 0 to 6 the address, bit 7 set for a write, which one data byte from
                  the host follows; a read is answered by the gauge's byte at that address
  break           the host holds the wire low before a transfer; its echo is one character
A 16-bit register r is the word at addresses 2r (low byte) and 2r + 1: 3 temperature (tenths
of a kelvin), 4 voltage (mV), 6 current (mA, signed), 22 state of charge (%).

Authentication: the host writes 0 to 0x3E and 0x3F, a 20-byte challenge into 0x40 to 0x53
(last challenge byte first: 0x40 holds its byte 19), its checksum into 0x60 and 24 into
0x61. The gauge then places SHA-1(key + SHA-1(key + challenge)), the 16-byte key shared
with the host first, at 0x40 to 0x53, again last byte first, and the host reads 0x3E, 0x3F,
0x40 to 0x53, 0x60 and 0x61 back.

On the host the wire is a pty: the peer holds the master in packet mode (TIOCPKT) and links
the slave's name to the device node under the root. The host's break begins with a flush of
both directions of its side, which packet mode shows the master as a control byte with the
flush bits (0x01, 0x02); the break itself is invisible on a pty. The peer answers every such
flush with one break-echo character, echoes every character it gets and answers reads.

Usage:
  hdqgauge.py serve LINK [KEYFILE]   create the pty, point LINK at its slave, print
                                     "ready <slave>", then answer one command per line of
                                     standard input with one line ("ok ..." or
                                     "error <reason>"); ends at end of input

A charged genuine pack at start: 12600 mV, 2982 (25.05 degrees C), -1000 mA, 87 %.
Commands of serve:
  key TEXT          the authentication key (16 characters)
  mode MODE         how reads are answered: genuine (as described), mute (echo only, no
                    answer), short (every answer character 0x7F), reversed (the response
                    placed at 0x40 to 0x53 in reading order, not last byte first), double
                    (every answer sent twice, as a gauge that repeats itself), late (the
                    answer written on its own, LATE_SECONDS after the echo; a break drops
                    an answer not yet written, as it resets the gauge), cut (only the first
                    CUT_CHARACTERS characters of every answer), again (every answer sent,
                    and sent once more right after the echo of the next byte the host
                    sends, before that byte's own answer; a break between does not stop
                    it), cutagain (the first CUT_CHARACTERS characters of every answer, then
                    the whole answer after the next byte's echo, as again)
  shapes ONE ZERO   the characters (hex) the gauge sends for a 1 and a 0 bit
  answer ADDR MODE  reads of ADDR (hex) are answered as MODE says, the others as before;
                    MODE "-" gives ADDR back to the gauge's mode
  reg R VALUE       register R (decimal) holds VALUE (decimal, 0 to 65535)
  fix ADDR VALUE    reads of ADDR (hex) answer VALUE (hex) whatever was written
  spoil N           the next N responses are computed with a key other than the set one
  transfers         the HDQ bytes received since the last ask, one hex word per break (a
                    transfer under way when asked goes on in the next word)
                    ("be00bf00..."), "-" for none
  wait N            wait (10 s at most) until N breaks came since the last "transfers"
  Of the words it keeps the newest KEPT since the last ask (a long host run asks for none).
  hangup            close the pty (the host's descriptor is hung up) and remove LINK
  comeback          a new pty at LINK: "ok <slave>"
"""

import collections
import fcntl
import hashlib
import os
import struct
import sys
import time
import tty

from ptypeer import PtyPeer

TIOCPKT = 0x5420
KEPT = 4096
FLUSH_BITS = 0x03
BREAK_ECHO = b"\x00"
HOST_ONE = 0xFE
GAUGE_ONE, GAUGE_ZERO, SHORT_BIT = 0xFF, 0x80, 0x7F
WAIT_SECONDS = 10.0
CHARGED_PACK = {4: 12600, 3: 2982, 6: 0xFC18, 22: 87}
MODES = ("genuine", "mute", "short", "reversed", "double", "late", "cut", "again", "cutagain")
LATE_SECONDS = 0.02
CUT_CHARACTERS = 5


class Gauge(PtyPeer):
    def __init__(self, link, key=b""):
        self.link = link
        self.master = self.keeper = -1
        self.key = key
        self.mode = "genuine"
        self.memory = bytearray(128)
        self.fixed = {}
        self.spoiled = 0
        self.one, self.zero = GAUGE_ONE, GAUGE_ZERO
        self.late = []  # (time due, characters) of answers not yet written
        self.modes = {}  # address: the mode its reads are answered in
        self.repeats = b""  # answers to send again after the next host byte's echo
        for reg, value in CHARGED_PACK.items():
            self.set_register(reg, value)
        self.transfers = collections.deque(maxlen=KEPT)  # HDQ bytes per break
        self.breaks = 0
        self._reset_decoder()

    def set_register(self, reg, value):
        self.memory[2 * reg] = value & 0xFF
        self.memory[2 * reg + 1] = (value >> 8) & 0xFF

    def _reset_decoder(self):
        self.bits = []
        self.write_address = None

    def attach(self):
        slave = super().attach()
        tty.setraw(self.keeper)
        fcntl.ioctl(self.master, TIOCPKT, struct.pack("i", 1))
        return slave

    # ---- the wire ----------------------------------------------------------------------------

    def answer_byte(self, address):
        value = self.fixed.get(address, self.memory[address])
        mode = self.modes.get(address, self.mode)
        if mode == "mute":
            return b""
        if mode == "short":
            return bytes([SHORT_BIT] * 8)
        answer = bytes(self.one if value >> bit & 1 else self.zero for bit in range(8))
        if mode == "late":
            self.late.append((time.monotonic() + LATE_SECONDS, answer))
            return b""
        if mode in ("again", "cutagain"):
            self.repeats += answer
        if mode in ("cut", "cutagain"):
            return answer[:CUT_CHARACTERS]
        return answer * 2 if mode == "double" else answer

    def respond(self):
        """Places the digest of the challenge that was just written."""
        challenge = bytes(self.memory[0x53 - i] for i in range(20))
        key = self.key
        if self.spoiled:
            self.spoiled -= 1
            key = bytes(byte ^ 0x01 for byte in key)
        digest = hashlib.sha1(key + hashlib.sha1(key + challenge).digest()).digest()
        for i in range(20):
            if self.mode == "reversed":
                self.memory[0x40 + i] = digest[i]
            else:
                self.memory[0x40 + i] = digest[19 - i]

    def host_byte(self, byte):
        if self.transfers:
            self.transfers[-1].append(byte)
        if self.write_address is not None:
            address, self.write_address = self.write_address, None
            self.memory[address] = byte
            if address == 0x61:
                self.respond()
            return b""
        address = byte & 0x7F
        if byte & 0x80:
            self.write_address = address
            return b""
        return self.answer_byte(address)

    def feed(self, data):
        out = bytearray()
        for character in data:
            out.append(character)  # the wire's echo
            self.bits.append(1 if character == HOST_ONE else 0)
            if len(self.bits) == 8:
                byte = sum(bit << at for at, bit in enumerate(self.bits))
                self.bits = []
                out += self.repeats
                self.repeats = b""
                out += self.host_byte(byte)
        return bytes(out)

    def next_due(self):
        return max(0.0, self.late[0][0] - time.monotonic()) if self.late else None

    def due(self):
        while self.late and self.late[0][0] <= time.monotonic():
            self.write(self.late.pop(0)[1])

    def flushed(self):
        self.late = []
        self.breaks += 1
        self.transfers.append(bytearray())
        self._reset_decoder()
        return BREAK_ECHO

    def pump(self, timeout):
        packet = self.read_master(timeout)
        if not packet:
            return
        if packet[0] == 0:
            reply = self.feed(packet[1:])
        elif packet[0] & FLUSH_BITS:
            reply = self.flushed()
        else:
            reply = b""
        if reply:
            self.write(reply)

    # ---- commands ----------------------------------------------------------------------------

    def command(self, words):
        name, args = words[0], words[1:]
        if name == "key":
            key = args[0].encode() if args else b""
            if len(key) != 16:
                raise ValueError("a key is 16 characters")
            self.key = key
        elif name == "mode":
            if args[0] not in MODES:
                raise ValueError("unknown mode " + args[0])
            self.mode = args[0]
            self.repeats = b""
        elif name == "answer":
            address = int(args[0], 16)
            if args[1] == "-":
                self.modes.pop(address, None)
            elif args[1] in MODES:
                self.modes[address] = args[1]
            else:
                raise ValueError("unknown mode " + args[1])
        elif name == "shapes":
            one, zero = int(args[0], 16), int(args[1], 16)
            if not (one >= 0xFC and 0x80 <= zero <= 0xFB):
                raise ValueError("no valid bit shapes")
            self.one, self.zero = one, zero
        elif name == "reg":
            self.set_register(int(args[0]), int(args[1]))
        elif name == "fix":
            self.fixed[int(args[0], 16)] = int(args[1], 16)
        elif name == "spoil":
            self.spoiled = int(args[0])
        elif name == "transfers":
            # The transfer under way goes on in a fresh word: bytes still coming after the
            # ask belong to it and are not dropped.
            taken = self.transfers
            self.transfers = collections.deque([bytearray()] if taken else [], maxlen=KEPT)
            self.breaks = 0
            words = [bytes(t).hex() for t in taken if t]
            return " ".join(words) if words else "-"
        elif name == "wait":
            deadline = time.monotonic() + WAIT_SECONDS
            while self.breaks < int(args[0]) and time.monotonic() < deadline:
                due = self.next_due()
                self.pump(0.05 if due is None else min(0.05, due))
                self.due()
            return str(self.breaks)
        else:
            raise ValueError("unknown command " + name)
        return None


def main():
    if len(sys.argv) in (3, 4) and sys.argv[1] == "serve":
        key = b""
        if len(sys.argv) == 4:
            with open(sys.argv[3], "rb") as f:
                key = f.read().strip()
        Gauge(sys.argv[2], key).serve_until_stopped()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
