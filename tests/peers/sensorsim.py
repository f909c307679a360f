"""A simulator of the unit's SPI sensors, built from the chips' descriptions alone.

It serves the host form of the spidev nodes: each node is a unix SOCK_SEQPACKET socket under
the root, and every request is answered at once, in one record:
  request  u8 op (1 read, 2 transfer, 3 write), u8 bits per word (0 for read), 2 zero bytes,
           u32 sequence, u32 speed in Hz, u32 length, then for transfer and write the bytes sent
           (a word wider than 8 bits takes two bytes, low byte first)
  reply    u32 sequence, i32 result (bytes, or a negative errno), then for read the bytes read
           and for transfer as many bytes received as were sent; a request longer than
           MAX_LENGTH bytes is answered -EMSGSIZE
(all little-endian).

Devices:
  dev/spidev0.0  the knob's angle sensor: every read clocks out the 16-bit angle, big-endian
                 (65536 counts a turn)
  dev/spidev2.0, dev/spidev2.1, dev/spidev2.2  three MLX90393 magnetometers under the slider,
                 at 20.25, 33.75 and 6.75 mm along its travel
  dev/spidev3.0  the display panel's register interface: every write is one frame
                 {0x70, register, 0x72, value}, recorded in order

The MLX90393 as modelled here: the first byte of a transfer is the command, the chip answers
with its status byte right after the command's own bytes (after 1 byte for most commands,
after 4 for a register write, after 2 for a register read), then the data.
  0xF0 reset, 0x80 exit mode, 0x1z start burst, 0x3z single measurement, 0x2z wake-on-change,
  0x4z read measurement, 0x5_ read register {0x50, reg << 2}, 0x60 write register
  {0x60, value high, value low, reg << 2}; z is the channel mask (t 1, x 2, y 4, z 8), and a
  zero mask in burst mode means register 1's BURST_SEL (bits 9..6).
  Status: bit 7 burst, 6 wake-on-change, 5 single, 4 error, 2 reset, bits 1..0 the number of
  data words less one.
  Register 0: GAIN_SEL bits 6..4. Register 1: TCMP_EN bit 10, BURST_SEL bits 9..6.
  Register 2: RES_Z bits 10..9, RES_Y 8..7, RES_X 6..5. Registers 4, 5, 6: OFFSET_X/Y/Z.
  A measurement is T, X, Y, Z in this order (those in the mask), 16 bits each, big-endian.
  Field counts: the field in uT divided by the sensitivity of the gain, doubled for each
  resolution step. Coding: with TCMP_EN the counts are added to the axis' offset register;
  without it, two's complement at resolutions 0 and 1, offset binary around 0x8000 at 2 and 3.
  Temperature word: (celsius + 998.1) * 45.2.

The slider's magnet: at travel position p (mm) a chip whose centre is c sees the field in its
X-Z plane at the angle (p - c) / 0.09642857 degrees, within -180..180, pointing against X at
0 degrees: Bx = -B cos(angle), Bz = B sin(angle), of magnitude B = 20000 uT.

Control: dev/../var/volatile/sensorsim.control, SOCK_SEQPACKET, one text request per record,
one reply ("ok", "ok <value>" or "error <reason>"); "sensorsim.py tell ROOT REQUEST..." sends
one from a shell and prints the reply:
  knob <angle>...            the angles the next reads give, one each; the last one stays
  magnet <mm> | magnet away  the slider's magnet (away: no chip sees it)
  field <dev> <bx> <by> <bz> one chip's field in uT
  angle <dev> <degrees>      one chip's field at that angle, of the magnet's magnitude
  temperature <dev> <c>      one chip's temperature
  fail <dev> <n>             the next n requests fail with EIO
  short <dev> <n>            the next n reads give one byte only
  silent <dev> <n>           the next n requests get no reply at all
  late <dev> <n>             the replies to the next n requests are held back and sent just
                             before the reply to the request after each
  register <dev> <n>         -> "ok <value>"
  commands <dev>             -> "ok <hex> <hex>..." command bytes since the last ask
  requests <dev>             -> "ok <count>" requests answered so far
  speed <dev>                -> "ok <hz>" speed of the last transfer
  light <clear> <ir>         the light sensor's next samples (counts of its two channels)

The light sensor: where the root's IIO software trigger (sys/bus/iio/devices/iio_sysfs_trigger/
trigger0/trigger_now) is a FIFO, every write to it is a trigger, answered by one sample on the
sensor's buffer FIFO (dev/iio:device1): the clear and the infrared channel, u16 each,
little-endian, in that order; a sample the reader has not taken room for is dropped.
  frames <dev>               -> "ok <hex>..." every frame written since the last ask, one
                             word of hex per frame ("701f728c")
  transfers <dev>            -> "ok <speed>/<bits>/<hex>..." every transfer and write since
                             the last ask with its speed and bits per word ("1000000/9/2900")
  Of commands, frames and transfers a device keeps the newest KEPT since the last ask (a long
  host run asks for none), and an answer holds the newest of them that fit one record of
  ANSWER_BYTES.

Usage: sensorsim.py <root> [--knob <angle>] (the knob's angle until told otherwise, 0 when not
given); prints "ready" once every socket listens, ends (status 0) on SIGTERM,
SIGINT or when its standard input closes.
"""

import collections
import errno
import math
import os
import select
import signal
import socket
import stat
import struct
import sys

REQUEST = struct.Struct("<BBxxIII")
REPLY = struct.Struct("<Ii")
OP_READ, OP_TRANSFER, OP_WRITE = 1, 2, 3

KNOB = "spidev0.0"
DISPLAY = "spidev3.0"
LIGHT_TRIGGER = "/sys/bus/iio/devices/iio_sysfs_trigger/trigger0/trigger_now"
LIGHT_SAMPLES = "/dev/iio:device1"
LIGHT = (300, 60)  # clear and infrared counts of a lit room
CHIP_CENTRES = {"spidev2.0": 20.25, "spidev2.1": 33.75, "spidev2.2": 6.75}
MM_PER_DEGREE = 0.09642857
FIELD_UT = 20000.0

SENSITIVITY_XY = [0.805, 0.644, 0.483, 0.403, 0.322, 0.268, 0.215, 0.161]
SENSITIVITY_Z = [1.468, 1.174, 0.881, 0.734, 0.587, 0.489, 0.391, 0.294]

BURST, WOC, SINGLE, ERROR, RESET = 0x80, 0x40, 0x20, 0x10, 0x04

KEPT = 4096
# The most one request may carry or ask for, as the spidev driver's buffer (bufsiz): a longer
# one is answered -EMSGSIZE, as the driver does.
MAX_LENGTH = 4096
ANSWER_BYTES = 60000


def recent():
    return collections.deque(maxlen=KEPT)


def answer_of(words):
    """"ok" and the newest of the words that fit one answer, oldest first."""
    taken, size = [], 2
    for word in reversed(words):
        size += 1 + len(word)
        if size > ANSWER_BYTES:
            break
        taken.append(word)
    return "ok" + "".join(" " + w for w in reversed(taken))


class Device:
    def __init__(self, name):
        self.name = name
        self.fail = 0
        self.short = 0
        self.silent = 0
        self.late = 0
        self.requests = 0
        self.speed = 0
        self.commands = recent()
        self.frames = recent()
        self.transfers = recent()

    def reply_to(self, op, length, tx):
        """(result, payload) for one request, or None for no reply."""
        self.requests += 1
        if self.silent:
            self.silent -= 1
            return None
        if self.fail:
            self.fail -= 1
            return -errno.EIO, b""
        if op == OP_READ:
            data = self.read(length)
            return len(data), data
        self.frames.append(bytes(tx))
        rx = self.transfer(tx)
        return length, (rx if op == OP_TRANSFER else b"")

    def read(self, length):
        return bytes(length)

    def transfer(self, tx):
        return bytes(len(tx))


class Knob(Device):
    def __init__(self, angle=0):
        super().__init__(KNOB)
        self.angles = [angle & 0xFFFF]

    def next_angle(self):
        angle = self.angles[0]
        if len(self.angles) > 1:
            self.angles.pop(0)
        return angle

    def read(self, length):
        word = struct.pack(">H", self.next_angle() & 0xFFFF)
        if self.short:
            self.short -= 1
            return word[:1]
        return (word + bytes(max(0, length - 2)))[:length]

    def transfer(self, tx):
        return self.read(len(tx))


class Chip(Device):
    def __init__(self, name):
        super().__init__(name)
        self.field = (0.0, 0.0, 0.0)
        self.celsius = 25.0
        self.power_on()

    def power_on(self):
        self.registers = [0] * 64
        self.mode = 0
        self.mask = 0
        self.was_reset = False

    def status(self, error=False, words=0):
        value = self.mode | (RESET if self.was_reset else 0) | (ERROR if error else 0)
        return value | (max(words, 1) - 1 if words else 0)

    def measurement(self, mask):
        gain = (self.registers[0] >> 4) & 7
        compensated = (self.registers[1] >> 10) & 1
        resolutions = [(self.registers[2] >> shift) & 3 for shift in (5, 7, 9)]
        words = []
        if mask & 1:
            words.append(int(round((self.celsius + 998.1) * 45.2)) & 0xFFFF)
        for axis in range(3):
            if not mask & (2 << axis):
                continue
            sensitivity = (SENSITIVITY_Z if axis == 2 else SENSITIVITY_XY)[gain]
            resolution = resolutions[axis]
            counts = int(round(self.field[axis] / (sensitivity * (1 << resolution))))
            counts = max(-32768, min(32767, counts))
            if compensated:
                word = self.registers[4 + axis] + counts
            elif resolution <= 1:
                word = counts
            else:
                word = 0x8000 + counts
            words.append(word & 0xFFFF)
        return words

    def transfer(self, tx):
        rx = bytearray(len(tx))
        if not tx:
            return bytes(rx)
        command = tx[0]
        self.commands.append(command)
        kind = command & 0xF0
        at, status, data = 1, None, b""
        if command == 0xF0:
            self.power_on()
            self.was_reset = True
        elif command == 0x80:
            self.mode = 0
            self.was_reset = False
        elif kind == 0x60 and len(tx) >= 4:
            self.registers[(tx[3] >> 2) & 0x3F] = tx[1] << 8 | tx[2]
            at = 4
        elif kind == 0x50 and len(tx) >= 2:
            at = 2
            data = struct.pack(">H", self.registers[(tx[1] >> 2) & 0x3F])
        elif kind in (0x10, 0x20, 0x30):
            self.mode = {0x10: BURST, 0x20: WOC, 0x30: SINGLE}[kind]
            self.mask = command & 0x0F or (self.registers[1] >> 6) & 0x0F
        elif kind == 0x40:
            if not self.mode:
                status = self.status(error=True)
            else:
                words = self.measurement(command & 0x0F or self.mask)
                data = b"".join(struct.pack(">H", w) for w in words)
                status = self.status(words=len(words))
                if self.mode == SINGLE:
                    self.mode = 0
        else:
            status = self.status(error=True)
        if status is None:
            status = self.status()
        reply = bytes([status]) + data
        rx[at:at + len(reply)] = reply[:max(0, len(tx) - at)]
        return bytes(rx)

    def set_angle(self, degrees):
        radians = math.radians(degrees)
        self.field = (-FIELD_UT * math.cos(radians), 0.0, FIELD_UT * math.sin(radians))


class Simulator:
    def __init__(self, root, knob=0):
        self.root = root.rstrip("/")
        self.devices = {KNOB: Knob(knob), DISPLAY: Device(DISPLAY)}
        for name in CHIP_CENTRES:
            self.devices[name] = Chip(name)
        self.listeners = {}
        self.clients = {}
        self.held = {}
        self.paths = []
        self.set_magnet(None)
        self.light = LIGHT
        self.trigger = self.samples = None

    def listen(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.unlink(path)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        sock.bind(path)
        sock.listen(16)
        self.paths.append(path)
        return sock

    def start(self):
        for name in self.devices:
            self.listeners[self.listen(self.root + "/dev/" + name)] = name
        self.control = self.listen(self.root + "/var/volatile/sensorsim.control")
        self.listeners[self.control] = None
        trigger = self.root + LIGHT_TRIGGER
        if os.path.exists(trigger) and stat.S_ISFIFO(os.stat(trigger).st_mode):
            # Both held open for reading and writing: never an end, never a blocked open.
            self.trigger = os.open(trigger, os.O_RDWR | os.O_NONBLOCK)
            self.samples = os.open(self.root + LIGHT_SAMPLES, os.O_RDWR | os.O_NONBLOCK)

    def triggered(self):
        """Answers the triggers written since with one sample each."""
        try:
            count = os.read(self.trigger, 4096).count(b"\n") or 1
        except BlockingIOError:
            return
        for _ in range(count):
            try:
                os.write(self.samples, struct.pack("<HH", *self.light))
            except BlockingIOError:
                return

    def close(self):
        for path in self.paths:
            try:
                os.unlink(path)
            except OSError:
                pass

    def set_magnet(self, position):
        for name, centre in CHIP_CENTRES.items():
            chip = self.devices[name]
            if position is None:
                chip.set_angle(180.0)
            else:
                chip.set_angle(max(-180.0, min(180.0, (position - centre) / MM_PER_DEGREE)))

    def device(self, name, kind=Device):
        device = self.devices.get(name)
        if not isinstance(device, kind):
            raise ValueError("no such device " + name)
        return device

    def control_request(self, text):
        words = text.split()
        if not words:
            raise ValueError("empty request")
        verb, args = words[0], words[1:]
        if verb == "knob" and args:
            self.devices[KNOB].angles = [int(a) & 0xFFFF for a in args]
        elif verb == "magnet" and len(args) == 1:
            self.set_magnet(None if args[0] == "away" else float(args[0]))
        elif verb == "field" and len(args) == 4:
            self.device(args[0], Chip).field = tuple(float(a) for a in args[1:])
        elif verb == "angle" and len(args) == 2:
            self.device(args[0], Chip).set_angle(float(args[1]))
        elif verb == "temperature" and len(args) == 2:
            self.device(args[0], Chip).celsius = float(args[1])
        elif verb in ("fail", "short", "silent", "late") and len(args) == 2:
            setattr(self.device(args[0]), verb, int(args[1]))
        elif verb == "register" and len(args) == 2:
            return "ok %d" % self.device(args[0], Chip).registers[int(args[1]) & 0x3F]
        elif verb == "commands" and len(args) == 1:
            device = self.device(args[0])
            listed, device.commands = device.commands, recent()
            return answer_of(["%02x" % c for c in listed])
        elif verb == "frames" and len(args) == 1:
            device = self.device(args[0])
            listed, device.frames = device.frames, recent()
            return answer_of([f.hex() for f in listed])
        elif verb == "transfers" and len(args) == 1:
            device = self.device(args[0])
            listed, device.transfers = device.transfers, recent()
            return answer_of(["%d/%d/%s" % (speed, bits, data.hex()) for speed, bits, data in listed])
        elif verb == "requests" and len(args) == 1:
            return "ok %d" % self.device(args[0]).requests
        elif verb == "speed" and len(args) == 1:
            return "ok %d" % self.device(args[0]).speed
        elif verb == "light" and len(args) == 2:
            self.light = tuple(int(a) & 0xFFFF for a in args)
        else:
            raise ValueError("unknown request " + text)
        return "ok"

    def serve(self, sock, name):
        try:
            record = sock.recv(65536)
        except OSError:
            record = b""
        if not record:
            del self.clients[sock]
            self.held.pop(sock, None)
            sock.close()
            return
        if name is None:
            try:
                answer = self.control_request(record.decode())
            except (ValueError, IndexError) as error:
                answer = "error %s" % error
            sock.send(answer.encode())
            return
        if len(record) < REQUEST.size:
            return
        op, bits, sequence, speed, length = REQUEST.unpack_from(record)
        if length > MAX_LENGTH:
            self.send(sock, REPLY.pack(sequence, -errno.EMSGSIZE))
            return
        device = self.devices[name]
        if op != OP_READ:
            device.speed = speed
            device.transfers.append((speed, bits, bytes(record[REQUEST.size:REQUEST.size + length])))
        late = device.late > 0
        if late:
            device.late -= 1
        answer = device.reply_to(op, length, record[REQUEST.size:REQUEST.size + length])
        held = self.held.pop(sock, None)
        if held is not None:
            self.send(sock, held)
        if answer is not None:
            result, payload = answer
            reply = REPLY.pack(sequence, result) + payload
            if late:
                self.held[sock] = reply
            else:
                self.send(sock, reply)

    def send(self, sock, reply):
        # A client that went (or cannot take the record) is the client's failure, never the
        # simulator's end.
        try:
            sock.send(reply)
        except OSError as error:
            print("sensorsim: reply of %d bytes not sent: %s" % (len(reply), error), file=sys.stderr, flush=True)

    def run(self):
        print("ready", flush=True)
        while True:
            watched = list(self.listeners) + list(self.clients) + [sys.stdin]
            if self.trigger is not None:
                watched.append(self.trigger)
            ready, _, _ = select.select(watched, [], [])
            for sock in ready:
                if sock is self.trigger:
                    self.triggered()
                elif sock is sys.stdin:
                    if not os.read(sys.stdin.fileno(), 4096):
                        return
                elif sock in self.listeners:
                    client, _ = sock.accept()
                    self.clients[client] = self.listeners[sock]
                elif sock in self.clients:
                    self.serve(sock, self.clients[sock])


def tell(root, request):
    """One control request to the simulator of the root; its reply."""
    control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        control.connect(os.path.join(root, "var/volatile/sensorsim.control"))
        control.send(request.encode())
        return control.recv(256).decode()
    finally:
        control.close()


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "tell":
        # From a shell: sensorsim.py tell ROOT knob 12000
        reply = tell(sys.argv[2], " ".join(sys.argv[3:]))
        print(reply)
        return 0 if reply.startswith("ok") else 1
    args = sys.argv[1:]
    knob = 0
    if len(args) == 3 and args[1] == "--knob" and args[2].isdigit():
        knob = int(args[2])
        args = args[:1]
    if len(args) != 1:
        print("usage: sensorsim.py <root> [--knob <angle>] | sensorsim.py tell <root> <request>...", file=sys.stderr)
        return 2
    simulator = Simulator(args[0], knob)
    for stop in (signal.SIGTERM, signal.SIGINT):
        signal.signal(stop, lambda *_: sys.exit(0))
    simulator.start()
    try:
        simulator.run()
    finally:
        simulator.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
