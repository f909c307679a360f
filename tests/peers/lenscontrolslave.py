"""A slave of the lens-control protocol on the host's CAN hub, built from the protocol's message
descriptions alone, never from the unit's encoders.

Its messages are standard frames whose identifier is the message number (cameradevice.CameraBus):
  - the slave status (number 279, two bytes: byte 0 bit 6 calibration start, bit 5 run/stop
    toggle, bit 4 record, bit 3 offset hold, bit 0 motor limit; byte 1 the axes' holds), here
    all zero, every 64 ms;
  - its zoom steering (number 273, three bytes): byte 0 bit 7 the axis is assigned, bit 6 and
    bit 4 always set, bit 0 the axis is not assigned (no steering); bytes 1..2 the demand, here
    minus the zoom speed x 40000 as a signed 16-bit big-endian number, every 64 ms.
A slave may also say only that it is there (number 512, any data); this one does not.
The master answers with its announce (531), its camera status (534), its lens values (536) and
the camera status 2 (1055); every standard frame heard is kept in `frames`, (number, data) in
order, with the time it came in `times`.
"""

import struct
import time

SLAVE_STATUS, ZOOM_STEERING, SLAVE_PRESENT = 279, 273, 512
ANNOUNCE, CAMERA_STATUS, LENS_VALUES, CAMERA_STATUS_2 = 531, 534, 536, 1055
PERIOD = 0.064


class LensControlSlave:
    def __init__(self, bus):
        self.bus = bus
        self.zoom_speed = None  # None: it steers no zoom
        self.talking = True
        self.frames = []
        self.times = []  # when each of frames came in (monotonic)
        self.due = 0.0

    def send_status(self):
        self.bus.send(SLAVE_STATUS, bytes(2))
        if self.zoom_speed is not None:
            demand = max(-20000, min(20000, int(-self.zoom_speed * 40000)))
            self.bus.send(ZOOM_STEERING, bytes([0x80 | 0x50]) + struct.pack(">h", demand))

    def serve(self, now=None):
        now = time.monotonic() if now is None else now
        if self.talking and now >= self.due:
            self.send_status()
            self.due = now + PERIOD
        for number, data in self.bus.receive():
            self.frames.append((number, bytes(data)))
            self.times.append(now)

    def heard(self, number, since=0):
        """The data of the frames of that number heard from index since on."""
        return [data for n, data in self.frames[since:] if n == number]

    def rate(self, since=0):
        """Frames a second heard from index since on, over the span from the first of them to
        the last, and the numbers heard most, (number, count) in falling count."""
        frames, times = self.frames[since:], self.times[since:]
        if len(frames) < 2 or times[-1] <= times[0]:
            return 0.0, []
        counts = {}
        for n, _ in frames:
            counts[n] = counts.get(n, 0) + 1
        return (len(frames) - 1) / (times[-1] - times[0]), sorted(counts.items(), key=lambda c: -c[1])
