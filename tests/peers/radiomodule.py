"""The radio module on its serial line: the master of a pty whose slave a link names.

    python3 radiomodule.py serve LINK

Two programs of the module answer on the line:
  bootloader side  requests 23 C1 n 00 <n bytes> checksum, replies 3A C2 m 00 <m bytes>
                   checksum, each frame summing to 0 in 8 bits; taken only at 115200 baud.
                   WHO_ARE_YOU 75 -> 75 00 <index, little-endian> (A607 while the main
                   program runs, A606 in the bootloader); GET_VERSION 25 x .. -> 25 x major
                   (2 bytes LE) minor (2 bytes LE) 00 00; JUMP_TO_BOOTLOADER 73 -> 5 bytes;
                   ERASE 70 00 07 A6 (bootloader only) -> 23 <first sequence byte>;
                   WRITE_BLOCK 71 s <data> -> 23 <next sequence byte>, a block shorter than
                   128 bytes ends the image with 23 00; a block under the sequence byte
                   before is a resend, answered as the block it repeats was and not
                   written, whatever its data and length; JUMP_TO_MAIN 74 ->
                   nothing, the written image runs.
  command mode     CC commands with fixed answers, taken only at 288000 baud: CC 00 version,
                   CC 60 r region, CC 61 a antenna, CC 02 c channel, CC 69 L H hop
                   stretching, CC 0C 83|84|85 the MAC bytes 0a 0b 0c, CC 65 RSSI scan (34
                   bytes), CC 80 m mode (data mode follows). Data mode carries frames
                   F3 01 address F0 <payload, F0..F3 as F2 low-bits> F1.

Commands on standard input, one reply line each ("ok ..." or "error ..."):
  reset                     the bootloader side as at the start: main program 1.22, no fault,
                            no late, repeated or spoilt reply, counting sequence, no requests
  program main|boot|INDEX   which program answers WHO_ARE_YOU (INDEX in hex: a wrong one)
  version MAJOR MINOR       the main program's version (bootloader side)
  fault none|silent|checksum N|drop K|hangup K|lastfail|stay
                            no replies; N replies with a wrong checksum; every reply to block
                            K (counted from 0) dropped; the line hung up when block K comes;
                            the last block answered 23 01; JUMP_TO_MAIN leaves the module in
                            its bootloader
  late K MS / repeat K MS [TIMES]
                            the reply to block K (or K "erase": to ERASE) comes MS
                            milliseconds late / comes in time and TIMES more times (1 unless
                            given), MS milliseconds apart; "repeat all" repeats every reply of
                            the bootloader side (several may be set; "late none" clears these
                            and the spoilt replies)
  stale N                   every reply is preceded by the one sent N replies before it, as a
                            repeat that comes late would be (0: none)
  spoil K lose|corrupt|cut|refuse
                            the first reply to block K (or "erase") is lost / has a payload
                            byte changed / lacks its last two bytes / refuses the block
                            unwritten (01 FF); "deny": every attempt at block K refused, the
                            block never written; "early": the reply to block K is followed at
                            once by a stale 23 00, and the block after K is never taken nor
                            answered; "stale": block K is never taken, its first attempt
                            answered by a stale 23 00, later ones not at all; "echo":
                            the reply before block K is sent again as soon as block K comes
                            in, before its own reply, as a repeat of it that came late would be
  sequence count [FIRST]|random SEED|alternate A B|constant B
                            how the module picks the next block's sequence byte (hex):
                            counting up from FIRST (01 unless given), at random (never the
                            byte just taken), A and B in turn, always B
  erase BYTE                the first payload byte of the ERASE reply (hex, 23 unless given)
  record BYTE               the record the reply to a walk's first GET_VERSION names (hex;
                            "echo": the one asked, as by default); repeats get the one asked
  records                   the record bytes of the GET_VERSION requests so far, hex
  build MAJOR MINOR         the version the main program reports once an image written whole
                            (ended by a short block) starts; unset, the old version stays
  telx TYPE MAJOR MINOR     the version answer of command mode (type byte 4 for TELX400)
  region N / antenna N      the module's region and antenna codes in command mode
  mute 0|1                  command mode answers nothing
  requests                  the bootloader requests so far: command byte, ":" and the data
                            length of each WRITE_BLOCK, blank separated
  commands                  the command-mode requests so far, hex, blank separated
  frames                    the data-mode frames received: address:payload, hex
  send ADDRESS HEX          writes one data-mode frame to the program
  image                     the image the module holds, hex ("-" for none)
  speeds                    the line speeds the requests came at, in order of first sight
"""

import fcntl
import os
import random
import struct
import sys
import time

from ptypeer import PtyPeer

TERMIOS2 = struct.Struct("=IIIIB19sII")
TCGETS2 = 0x80000000 | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A

MAIN, BOOT = 0xA607, 0xA606
BOOT_SPEED, COMMAND_SPEED = 115200, 288000
BLOCK = 128
FIRST_SEQUENCE = 0x01
COMMAND_LENGTHS = {0x00: 2, 0x60: 3, 0x61: 3, 0x02: 3, 0x69: 4, 0x0C: 3, 0x65: 2, 0x80: 3}
MAC = {0x83: 0x0A, 0x84: 0x0B, 0x85: 0x0C}


def checksum(data):
    return (-sum(data)) & 0xFF


class RadioModule(PtyPeer):
    def __init__(self, link):
        self.link = link
        self.program = MAIN
        self.main_version = (1, 22)
        self.fault = "none"
        self.bad_sums = 0
        self.drop_block = -1
        self.pending = b""
        self.requests = []
        self.commands = []
        self.frames = []
        self.speeds = []
        self.image = None
        self.written = bytearray()
        self.sequence = FIRST_SEQUENCE
        self.blocks = 0
        self.telx = (4, 1, 22)
        self.region = 4
        self.antenna = 1
        self.mute = False
        self.data_mode = False
        self.late = {}
        self.repeat = {}
        self.later = []
        self.spoil = {}
        self.stale = 0
        self.sent = []
        self.build = None
        self.answering = None
        self.order = ("count", FIRST_SEQUENCE)
        self.chooser = None
        self.previous = None
        self.erase_first = 0x23
        self.first_record = None
        self.records = []
        self.ignored = None
        self.taken = None

    def speed(self):
        raw = fcntl.ioctl(self.keeper, TCGETS2, bytes(TERMIOS2.size))
        return TERMIOS2.unpack(raw)[6]

    def note_speed(self):
        speed = self.speed()
        if speed not in self.speeds:
            self.speeds.append(speed)
        return speed

    def pump(self, timeout):
        while True:
            data = self.read_master(timeout)
            if not data:
                return
            timeout = 0
            self.pending += data
            self.take()

    def take(self):
        while self.pending:
            first = self.pending[0]
            if first == 0x23:
                if len(self.pending) < 4:
                    return
                size = self.pending[2] + 5
                if len(self.pending) < size:
                    return
                frame, self.pending = self.pending[:size], self.pending[size:]
                self.bootloader_request(frame)
            elif first == 0xCC and not self.data_mode:
                if len(self.pending) < 2:
                    return
                size = COMMAND_LENGTHS.get(self.pending[1], 2)
                if len(self.pending) < size:
                    return
                request, self.pending = self.pending[:size], self.pending[size:]
                self.command_request(request)
            elif first == 0xF3 and self.data_mode:
                end = self.pending.find(b"\xf1")
                if end < 0:
                    return
                frame, self.pending = self.pending[: end + 1], self.pending[end + 1 :]
                self.data_frame(frame)
            else:
                self.pending = self.pending[1:]

    # ---- Bootloader side ------------------------------------------------------------------

    def reply(self, payload):
        if self.fault == "silent":
            return
        frame = bytes([0x3A, 0xC2, len(payload), 0x00]) + bytes(payload)
        sum_byte = checksum(frame)
        if self.bad_sums > 0:
            self.bad_sums -= 1
            sum_byte ^= 0x55
        frame += bytes([sum_byte])
        now = time.monotonic()
        block, self.answering = self.answering, None
        spoil = self.spoil.pop(block, None)
        if spoil == "lose":
            return
        sent = frame
        if spoil == "corrupt":
            sent = frame[:4] + bytes([frame[4] ^ 0x10]) + frame[5:]
        elif spoil == "cut":
            sent = frame[:-2]
        if block in self.late:
            self.later.append((now + self.late[block], sent))
            return
        if self.stale and len(self.sent) >= self.stale:
            self.write(self.sent[-self.stale])
        self.sent.append(frame)
        self.write(sent)
        if spoil == "early":
            self.write(self.stale_end())
            self.ignored = int(block) + 1
        delay, times = self.repeat.get(block) or self.repeat.get("all") or (0, 0)
        for n in range(1, times + 1):
            self.later.append((now + n * delay, frame))

    @staticmethod
    def stale_end():
        frame = bytes([0x3A, 0xC2, 0x02, 0x00, 0x23, 0x00])
        return frame + bytes([checksum(frame)])

    def next_due(self):
        if not self.later:
            return None
        return max(0.0, min(due for due, _ in self.later) - time.monotonic())

    def due(self):
        now = time.monotonic()
        for item in sorted(self.later):
            if item[0] <= now and self.master >= 0:
                self.write(item[1])
                self.later.remove(item)

    def bootloader_request(self, frame):
        if sum(frame) & 0xFF or frame[1] != 0xC1 or frame[3] != 0:
            self.requests.append("bad")
            return
        if self.note_speed() != BOOT_SPEED:
            self.requests.append("speed")
            return
        data = frame[4:-1]
        command = data[0]
        self.answering = None
        if command == 0x71:
            self.requests.append("71:%d" % (len(data) - 2))
        else:
            self.requests.append("%02x" % command)
        if command == 0x75:
            self.reply([0x75, 0x00, self.program & 0xFF, self.program >> 8])
        elif command == 0x25 and self.program == MAIN:
            major, minor = self.main_version
            self.records.append("%02x" % data[1])
            record = data[1] if len(data) != 4 or self.first_record is None else self.first_record
            self.reply([0x25, record, major & 0xFF, major >> 8, minor & 0xFF, minor >> 8, 0, 0])
        elif command == 0x73 and self.program == MAIN:
            self.program = BOOT
            self.reply([0x73, 0, 0, 0, 0])
        elif command == 0x70 and self.program == BOOT and bytes(data[1:4]) == b"\x00\x07\xa6":
            self.written = bytearray()
            self.image = None
            self.start_sequence()
            self.blocks = 0
            self.ignored = None
            self.taken = None
            self.answering = "erase"
            self.reply([self.erase_first, self.sequence])
        elif command == 0x71 and self.program == BOOT:
            self.write_block(data[1], bytes(data[2:]))
        elif command == 0x74 and self.program == BOOT:
            self.reply([])
            if self.fault != "stay" and self.image is not None:
                self.program = MAIN
                if self.build is not None:
                    self.main_version = self.build

    def start_sequence(self):
        kind, argument = self.order
        self.previous = None
        if kind == "random":
            self.chooser = random.Random(argument)
            self.sequence = self.chooser.randrange(256)
        elif kind == "alternate":
            self.sequence = argument[0]
        else:
            self.sequence = argument

    def next_sequence(self):
        kind, argument = self.order
        if kind == "count":
            return (self.sequence + 1) & 0xFF
        if kind == "random":
            return self.chooser.choice([b for b in range(256) if b != self.sequence])
        if kind == "alternate":
            return argument[1] if self.sequence == argument[0] else argument[0]
        return argument

    def write_block(self, sequence, chunk):
        new = sequence == self.sequence
        if new and self.spoil.get(str(self.blocks)) == "echo":
            del self.spoil[str(self.blocks)]
            if self.sent:
                self.write(self.sent[-1])
        if new and self.ignored == self.blocks:
            return
        if new and self.spoil.get(str(self.blocks)) == "stale":
            del self.spoil[str(self.blocks)]
            self.ignored = self.blocks
            self.write(self.stale_end())
            return
        if new and self.spoil.get(str(self.blocks)) in ("refuse", "deny"):
            if self.spoil[str(self.blocks)] == "refuse":
                del self.spoil[str(self.blocks)]
            self.reply([0x01, 0xFF])
            return
        self.answering = str(self.blocks - (0 if new else 1))
        if new:
            self.written += chunk
            self.previous = self.sequence
            self.sequence = self.next_sequence()
            self.blocks += 1
        elif sequence != self.previous:
            self.reply([0x01, self.sequence])
            return
        if self.blocks - 1 == self.drop_block:
            if self.fault == "hangup":
                self.hang_up()
            return
        # A resend goes by its sequence byte alone: it is answered as the block it repeats
        # was, whatever data and length it brings.
        if new and len(chunk) < BLOCK:
            self.image = bytes(self.written)
            self.taken = [0x23, 0x01 if self.fault == "lastfail" else 0x00]
        elif new:
            self.taken = [0x23, self.sequence]
        self.reply(self.taken)

    # ---- Command and data mode ------------------------------------------------------------

    def respond(self, data):
        if not self.mute:
            self.write(bytes(data))

    def command_request(self, request):
        self.commands.append(request.hex())
        if self.note_speed() != COMMAND_SPEED:
            return
        command = request[1]
        if command == 0x00:
            kind, major, minor = self.telx
            self.respond([0xCC, kind, 0x06, major, minor // 10, minor % 10])
        elif command == 0x60:
            if request[2] != 0xFF:
                self.region = request[2]
            self.respond([0xCC, 0x60, self.region])
        elif command == 0x61:
            if request[2] != 0xFF:
                self.antenna = request[2]
            self.respond([0xCC, 0x61, self.antenna])
        elif command == 0x02:
            self.respond([0xCC, request[2]])
        elif command == 0x69:
            self.respond([0xCC, 0x69, request[2], request[3]])
        elif command == 0x0C:
            self.respond([0xCC, MAC.get(request[2], 0)])
        elif command == 0x65:
            self.respond([0xCC, 0x65] + list(range(32)))
        elif command == 0x80:
            self.respond([0xCC, 0x80, 0x00])
            if not self.mute:
                self.data_mode = True

    def data_frame(self, frame):
        if len(frame) < 5 or frame[1] != 0x01 or frame[3] != 0xF0:
            self.frames.append("bad")
            return
        payload = bytearray()
        body = iter(frame[4:-1])
        for byte in body:
            payload.append(0xF0 | next(body, 0) if byte == 0xF2 else byte)
        self.frames.append("%02x:%s" % (frame[2], payload.hex()))

    @staticmethod
    def encode(address, payload):
        body = bytearray()
        for byte in payload:
            body += bytes([0xF2, byte & 3]) if byte & 0xFC == 0xF0 else bytes([byte])
        return bytes([0xF3, 0x01, address, 0xF0]) + bytes(body) + b"\xf1"

    # ---- Test commands --------------------------------------------------------------------

    def command(self, words):
        name = words[0]
        if name == "program":
            self.program = {"main": MAIN, "boot": BOOT}.get(words[1]) or int(words[1], 16)
        elif name == "version":
            self.main_version = (int(words[1]), int(words[2]))
        elif name == "fault":
            self.fault = words[1]
            self.bad_sums = int(words[2]) if words[1] == "checksum" else 0
            self.drop_block = int(words[2]) if words[1] in ("drop", "hangup") else -1
        elif name in ("late", "repeat"):
            if words[1] == "none":
                self.late, self.repeat, self.spoil, self.stale = {}, {}, {}, 0
            elif name == "late":
                self.late[words[1]] = int(words[2]) / 1000
            else:
                self.repeat[words[1]] = (int(words[2]) / 1000, int(words[3]) if len(words) > 3 else 1)
        elif name == "stale":
            self.stale = int(words[1])
        elif name == "spoil":
            self.spoil[words[1]] = words[2]
        elif name == "reset":
            self.program, self.main_version, self.build = MAIN, (1, 22), None
            self.fault, self.bad_sums, self.drop_block = "none", 0, -1
            self.late, self.repeat, self.spoil, self.stale = {}, {}, {}, 0
            self.order, self.erase_first, self.first_record = ("count", FIRST_SEQUENCE), 0x23, None
            self.requests, self.records, self.later, self.sent = [], [], [], []
        elif name == "sequence":
            kind = words[1]
            if kind == "count":
                self.order = (kind, int(words[2], 16) if len(words) > 2 else FIRST_SEQUENCE)
            elif kind == "random":
                self.order = (kind, int(words[2]))
            elif kind == "alternate":
                self.order = (kind, (int(words[2], 16), int(words[3], 16)))
            elif kind == "constant":
                self.order = (kind, int(words[2], 16))
            else:
                raise ValueError("unknown sequence " + kind)
        elif name == "erase":
            self.erase_first = int(words[1], 16)
        elif name == "record":
            self.first_record = None if words[1] == "echo" else int(words[1], 16)
        elif name == "records":
            self.pump(0)
            return " ".join(self.records)
        elif name == "build":
            self.build = (int(words[1]), int(words[2]))
        elif name == "telx":
            self.telx = (int(words[1]), int(words[2]), int(words[3]))
        elif name == "region":
            self.region = int(words[1])
        elif name == "antenna":
            self.antenna = int(words[1])
        elif name == "mute":
            self.mute = words[1] == "1"
        elif name == "requests":
            self.pump(0)
            return " ".join(self.requests)
        elif name == "commands":
            self.pump(0)
            return " ".join(self.commands)
        elif name == "frames":
            self.pump(0)
            return " ".join(self.frames)
        elif name == "send":
            self.write(self.encode(int(words[1], 16), bytes.fromhex(words[2] if len(words) > 2 else "")))
        elif name == "image":
            self.pump(0)
            return "-" if self.image is None else (self.image.hex() or "empty")
        elif name == "speeds":
            self.pump(0)
            return " ".join(str(s) for s in self.speeds)
        else:
            raise ValueError("unknown command " + name)
        return None


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "serve":
        sys.exit(__doc__)
    RadioModule(sys.argv[2]).serve_until_stopped()


if __name__ == "__main__":
    main()
