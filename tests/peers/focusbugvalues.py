"""The distance device's value service, which on the unit lies outside this system: the step,
unit and texts of the values edited on the GUI's focus-bug value editor, as the GUI relies on
them. A broker peer over the shared blocks, read and written by the variable model's files.

What it does:
- EditVariable_Local names the value being edited: 56 FocusBugPlaneOffset (centimetres), 58
  and 60 FocusBugLower_Temp, 59 and 61 FocusBugUpper_Temp, 62 FocusBugCrossoverDistance
  (metres). While one is named it shows it in FocusBugUIEditMeter (metres, or for the offset
  centimetres, or inches in imperial display) and FocusBugUIEditFeet/Inch, and says in
  FocusBugUIIncrementPossible/DecrementPossible whether one more step stays in range; a far
  value never goes below its near value.
- FocusBugUIIncrement or FocusBugUIDecrement set true: one step (0.1 m or 1 inch; for the
  offset 0.1 cm or 0.01 inch), then the request back to false.
- FocusBugUIEditConfirm set true: the value is taken over, then the request back to false:
  the offset and the crossover distance go to their Set variables, a confirmed far limit
  (lockout) sends both values of the pair with FocusBugCommitLimits (Lockouts), which
  motor-hub passes on to the device.
- It keeps the menus' texts (FocusBugUIPlaneOffset, ...CrossoverDistance, ...Lower/UpperLimit,
  ...Lower/UpperLockout) and FocusBugLimitsValid/LockoutValid (far above near) up to date.
Every value is written as its owner writes it: stored when it differs, then its event posted.

Usage: focusbugvalues.py serve   (HU_ROOT and HU_IPC_PREFIX as for every program; prints
"ready" once it listens and runs until the broker goes or SIGTERM comes)
"""

import mmap
import os
import signal
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import blockview  # noqa: E402
import hubpeer  # noqa: E402

OFFSET, NEAR_LIMIT, FAR_LIMIT, NEAR_LOCKOUT, FAR_LOCKOUT, CROSSOVER = 56, 58, 59, 60, 61, 62
EDITED = {OFFSET: "FocusBugPlaneOffset", NEAR_LIMIT: "FocusBugLower_Temp", FAR_LIMIT: "FocusBugUpper_Temp",
          NEAR_LOCKOUT: "FocusBugLower_Temp", FAR_LOCKOUT: "FocusBugUpper_Temp", CROSSOVER: "FocusBugCrossoverDistance"}
# Ranges: distances in metres, the offset in centimetres.
DISTANCE_RANGE = (0.0, 30.0)
OFFSET_RANGE = (-20.0, 20.0)
INCH = 0.0254
# The values whose texts the menus show: (value, text).
TEXTS = (("FocusBugPlaneOffset", "FocusBugUIPlaneOffset"),
         ("FocusBugCrossoverDistance", "FocusBugUICrossoverDistance"),
         ("FocusBugLowerLimit", "FocusBugUILowerLimit"), ("FocusBugUpperLimit", "FocusBugUIUpperLimit"),
         ("FocusBugLowerLockout", "FocusBugUILowerLockout"), ("FocusBugUpperLockout", "FocusBugUIUpperLockout"))
WATCHED = ("EditVariable_Local", "FocusBugUIIncrement", "FocusBugUIDecrement", "FocusBugUIEditConfirm",
           "FocusBugLower_Temp", "FocusBugUpper_Temp", "DisplayUnit", "CamUnit") + tuple(v for v, _ in TEXTS)


class Fields:
    """The blocks of one run, mapped for reading and writing, addressed by variable name."""

    def __init__(self, prefix, model=None):
        self.prefix = prefix
        self.model = model or blockview.Model()
        self.maps = {}

    def _data(self, block):
        if block not in self.maps:
            fd = os.open("/dev/shm/" + self.prefix + block, os.O_RDWR)
            try:
                self.maps[block] = mmap.mmap(fd, 0)
            finally:
                os.close(fd)
        return self.maps[block]

    def _place(self, name):
        block, v = self.model.variables[name]
        return self._data(block), 4 + v["offset"], v["type"], v.get("size", 4)

    def load(self, name):
        data, at, kind, size = self._place(name)
        if kind == "bool":
            return data[at] != 0
        if kind == "float":
            return struct.unpack_from("<f", data, at)[0]
        if kind == "string":
            return bytes(data[at:at + size]).split(b"\0", 1)[0].decode("latin-1")
        return struct.unpack_from("<i", data, at)[0]  # int, enumeration index

    def store(self, name, value):
        data, at, kind, size = self._place(name)
        if kind == "bool":
            data[at] = 1 if value else 0
        elif kind == "float":
            struct.pack_into("<f", data, at, value)
        elif kind == "string":
            raw = value.encode("latin-1")[:size - 1]
            data[at:at + size] = raw + b"\0" * (size - len(raw))
        else:
            struct.pack_into("<i", data, at, int(value))

    def event(self, name):
        return self.model.event_id(name)


class FocusBugValues:
    def __init__(self, peer, fields):
        self.peer, self.fields = peer, fields
        self.by_id = {fields.event(name): name for name in WATCHED}
        # The value being edited as of the last change of EditVariable_Local taken in order: the
        # GUI names the next value in the same moment it asks to take the last one over.
        self.editing = fields.load("EditVariable_Local")

    def subscribe(self):
        for event in self.by_id:
            self.peer.subscribe(event)

    def write(self, name, value):
        """Set if changed, then post; a float compared as the block stores it."""
        old = self.fields.load(name)
        self.fields.store(name, value)
        if self.fields.load(name) != old:
            self.peer.send(self.fields.event(name))

    def imperial(self):
        unit = self.fields.load("DisplayUnit")  # Default, Meter, Feet
        return unit == 2 or unit == 0 and self.fields.load("CamUnit") == 1  # Meter, Feet

    def serve(self, timeout=0.5):
        """Answers what has arrived (waiting up to timeout); False once the broker is gone."""
        alive = self.peer._read(timeout) and self.peer.read_available()
        while self.peer.pending:
            record = self.peer.pending.popleft()
            self.handle(self.by_id.get(record[0]))
        return alive

    def handle(self, name):
        if name == "EditVariable_Local":
            self.editing = self.fields.load(name)
        if name == "FocusBugUIIncrement" and self.fields.load(name):
            self.step(+1)
            self.write(name, False)
        elif name == "FocusBugUIDecrement" and self.fields.load(name):
            self.step(-1)
            self.write(name, False)
        elif name == "FocusBugUIEditConfirm" and self.fields.load(name):
            self.confirm()
            self.write(name, False)
        elif name == "EditVariable_Local" and self.code() in (FAR_LIMIT, FAR_LOCKOUT):
            # The far value starts no nearer than the near one just confirmed.
            near = self.fields.load("FocusBugLower_Temp")
            if self.fields.load("FocusBugUpper_Temp") < near:
                self.write("FocusBugUpper_Temp", near)
        if name is not None:
            self.show()

    def code(self):
        return self.editing

    def grid(self):
        """The step and range of the value being edited, in its own unit."""
        if self.code() == OFFSET:
            return (0.01 * 2.54 if self.imperial() else 0.1), OFFSET_RANGE
        return (INCH if self.imperial() else 0.1), DISTANCE_RANGE

    def bounds(self):
        step, (low, high) = self.grid()
        if self.code() in (FAR_LIMIT, FAR_LOCKOUT):
            low = max(low, self.fields.load("FocusBugLower_Temp"))
        return step, low, high

    def step(self, direction):
        name = EDITED.get(self.code())
        if name is None:
            return
        step, low, high = self.bounds()
        value = round((self.fields.load(name) + direction * step) / step) * step
        if low - 1e-6 <= value <= high + 1e-6:
            self.write(name, min(max(value, low), high))

    def confirm(self):
        code, load = self.code(), self.fields.load
        if code == OFFSET:
            self.write("FocusBugPlaneOffsetSet", load("FocusBugPlaneOffset"))
        elif code == CROSSOVER:
            self.write("FocusBugCrossoverDistanceSet", load("FocusBugCrossoverDistance"))
        elif code in (FAR_LIMIT, FAR_LOCKOUT):
            pair, commit = ("Limit", "FocusBugCommitLimits") if code == FAR_LIMIT else ("Lockout", "FocusBugCommitLockouts")
            self.write("FocusBug%s%sSet" % ("Lower", pair), load("FocusBugLower_Temp"))
            self.write("FocusBug%s%sSet" % ("Upper", pair), load("FocusBugUpper_Temp"))
            self.fields.store(commit, True)
            self.peer.send(self.fields.event(commit))

    def distance_text(self, metres):
        if self.imperial():
            inches = int(round(metres / INCH))
            return "%d' %d\"" % (inches // 12, inches % 12)
        return "%.1f m" % metres

    def offset_text(self, centimetres):
        return "%.2f\"" % (centimetres / 2.54) if self.imperial() else "%.1f cm" % centimetres

    def show(self):
        load = self.fields.load
        for value, text in TEXTS:
            shown = self.offset_text(load(value)) if value == "FocusBugPlaneOffset" else self.distance_text(load(value))
            self.write(text, shown)
        self.write("FocusBugLimitsValid", load("FocusBugUpperLimit") > load("FocusBugLowerLimit"))
        self.write("FocusBugLockoutValid", load("FocusBugUpperLockout") > load("FocusBugLowerLockout"))
        name = EDITED.get(self.code())
        if name is None:
            return
        value = load(name)
        step, low, high = self.bounds()
        if self.code() == OFFSET:
            self.write("FocusBugUIEditMeter", value / 2.54 if self.imperial() else value)
        else:
            self.write("FocusBugUIEditMeter", value)
            inches = int(round(value / INCH))
            self.write("FocusBugUIEditFeet", inches // 12)
            self.write("FocusBugUIEditInch", inches % 12)
        self.write("FocusBugUIIncrementPossible", value + step <= high + 1e-6)
        self.write("FocusBugUIDecrementPossible", value - step >= low - 1e-6)


def main(argv):
    if argv[1:] != ["serve"]:
        sys.stderr.write(__doc__)
        return 2
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    peer = hubpeer.Peer.connect()
    service = FocusBugValues(peer, Fields(os.environ.get("HU_IPC_PREFIX", "")))
    service.subscribe()
    peer.sync()
    service.show()
    print("ready", flush=True)
    while service.serve():
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
