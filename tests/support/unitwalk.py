"""A seeded random walk over the real unit: scripts/run with the real programs and the host's
stand-ins and peers, driven as a camera assistant's hands and the world around the unit would
drive it, checked after every step.

The hands: the soft keys, the page key, the user buttons, the function and record keys (clicks,
holds and the upper-left chord) through tools/gui-inject, taps, drags, swipes and pinches on the
touch screen, two presses or taps as fast as they come, the force pad (its ADC's channel files),
the knob and the slider (the sensor simulator's control socket). The world: a camera on the CAN
hub (tests/peers/cameradevice.py) appears with its clips, changes its state and the medium it
plays from, and goes; lens motors (tests/peers/motordevice.py) are plugged and unplugged; the
USB stick is inserted (or fails to mount) and removed; day and night and the language switch.
The power key is left out: its double click locks every other key, which is no trap but the
unit's key lock.

After every step: no program ended, no Error record in the log (the GUI's frame and contrast
checks, HU_FRAME_CHECK=1, report theirs so), the GUI still reads its input, and the joystick is
where the page shown wants it (the lens's at home, the GUI's on the main menu). A walk is a row
of excursions from the home screen, each of a random length and ended by the home check: the
page key and the back key reach the home screen within a bounded number of presses (a check
after each step would pull every excursion back home at once).

The step list is a function of the seed alone (not of what the screen shows), so a seed and a
step count replay a walk, and so does the list of steps written as JSON:

  unitwalk.py [--build DIR] [--seed N] [--steps N] [--replay FILE] [--save FILE] [--keep]

runs one walk on a fresh host run of the build's programs (build/native by default) and prints
every step; a failure prints the seed, the steps up to the failing one, the reason and the
line that replays it, and ends with status 1. --replay takes a step list (a file holding the
JSON list that a failure prints); --save writes the walk's steps there; --keep keeps the root.
"""

import argparse
import fcntl
import json
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
REPO = os.path.dirname(TESTS)
sys.path.insert(0, os.path.join(TESTS, "peers"))
import blockview  # noqa: E402
import cameradevice  # noqa: E402
import motordevice  # noqa: E402
import scriptsrun  # noqa: E402
import tabfile  # noqa: E402

RUN = os.path.join(REPO, "scripts", "run")

# Key codes of the key banks (apps/gui/common/InputEventHandling.cpp).
KEYS = {"UL": 0x100, "UM": 0x101, "UR": 0x102, "LL": 0x103, "LM": 0x104, "LR": 0x105,
        "User1": 0x106, "User2": 0x107, "User3": 0x108, "Page": 139, "Function": 0x161, "Record": 167}
BACK, YES = "LL", "LR"
# Upside down (GuiRotate) the six soft keys swap with their diagonal twins
# (apps/gui/common/InputEventHandling.cpp): the hand presses the key where the page shows it.
TURNED_KEYS = {"UL": "LR", "UM": "LM", "UR": "LL", "LL": "UR", "LM": "UM", "LR": "UL"}
# How often each key is pressed, against each other.
KEY_WEIGHTS = {"UL": 3, "UM": 3, "UR": 3, "LL": 2.5, "LM": 3, "LR": 4, "User1": 1, "User2": 1, "User3": 1,
               "Page": 1.5, "Function": 1, "Record": 0.5}
INPUT_FIFOS = ("dev/input/by-path/platform-gpio-keys1-event", "dev/input/by-path/platform-gpio-keys2-event",
               "dev/input/touchscreen0")
WIDTH, HEIGHT = 240, 400
HOME = "Home_QXW"
# The pages whose entry hands the joystick to the GUI and that keep it while no editor is up.
JOYSTICK_GUI_PAGES = ("Menu_Root",)
# The overlay's layers and pop-ups: while one is up, the page under it is not what the user faces.
OVERLAYS = ("EditBoolIsVisible_Local", "EditEnumIsVisible_Local", "EditErrorIsVisible_Local",
            "EditFloatIsVisible_Local", "EditIntegerKeypadIsVisible_Local", "EditIntegerListIsVisible_Local",
            "EditListListIsVisible_Local", "EditOverlayFloatIsVisible_Local", "EditOverlayIntegerIsVisible_Local",
            "EditOverlayIsVisible_Local", "MessageIsVisible", "OverlaySuccessIsVisible_Local",
            "PopupNudgeIsVisible_Local", "PopupSymbolIsVisible_Local", "PowerHoldIsVisible_Local")

# The force pad (scripts/run's ADC): its channels, at rest the middle of the 12-bit range.
PAD_CHANNELS = {"x": 3, "y": 2}
PAD_REST = 2048
# The knob's calibrated travel and the slider's (scripts/host-unit/hardware-info), in the
# sensor simulator's units: raw angles and millimetres.
KNOB_TRAVEL = (4096, 61440)
SLIDER_TRAVEL = (4.0, 36.0)
# The motors a walk plugs: axis -> (bus address, serial, function key).
MOTORS = {"Focus": (20, 0x2A1D, 0), "Iris": (21, 0x2A1E, 1), "Zoom": (22, 0x2A1F, 2)}
CAMERA_STATES = ("Standby", "Run", "NotReady", "Playback")
CAMERA_TYPES = (0, 1, 2, 3, 4)
LANGUAGES = ("English", "Chinese", "Spanish", "German")
STICK_FOLDERS = ("MVR", "RINGS", "SETUPS", "DIOPTERS", "LOG", "IMAGES", "ZXQ")
with open(os.path.join(REPO, "model", "paths.json")) as _f:
    DEFAULTS_FOLDER = next(p["text"] for p in json.load(_f)["paths"] if p["name"] == "defaultsFolder")

# Waits, in seconds. The screen is settled once no frame was shown for QUIET; a page that
# animates for longer than SETTLE is taken as it is. ANSWER bounds what must come (the GUI
# reading its input, a peer seen by its program): its end is a failure, not a timing claim.
QUIET = 0.07
SETTLE = 2.0
ANSWER = 15.0
HOME_PRESSES = 8
FIRST_HAND = 0.3
EXCURSION = (4, 40)


class WalkFailure(Exception):
    """A check that failed: the reason, the steps up to the failing one, and what the run showed."""

    def __init__(self, reason, seed, steps, detail=""):
        super().__init__(reason)
        self.reason = reason
        self.seed = seed
        self.steps = steps
        self.detail = detail

    def report(self, replay_hint=""):
        lines = ["walk failed at step %d of seed %s: %s" % (len(self.steps), self.seed, self.reason),
                 "steps: " + json.dumps(self.steps)]
        if replay_hint:
            lines.append("replay: " + replay_hint)
        if self.detail:
            lines.append(self.detail)
        return "\n".join(lines)


# ---- the step list ---------------------------------------------------------------------------

class Planner:
    """The steps of one seed, drawn one after the other; what the world holds (a camera, the
    motors, the stick) is kept here, so every outside event is one that can happen next."""

    def __init__(self, seed):
        self.random = random.Random(seed)
        self.camera = None  # the medium it plays from, when there is a camera
        self.motors = set()
        self.stick = False
        self.night = True
        self.language = "English"
        self.knob = (KNOB_TRAVEL[0] + KNOB_TRAVEL[1]) // 2
        self.left = 0  # steps to the next home check

    def steps(self, count):
        out = []
        while len(out) < count:
            if self.left == 0:
                self.left = self.random.randint(*EXCURSION)
                if out:
                    out.append({"home": True})
                    continue
            self.left -= 1
            out.append(self.step())
        return out

    def step(self):
        r = self.random
        makers = ((30, self.key), (4, self.hold), (1.5, self.chord), (2.5, self.burst), (20, self.tap), (9, self.drag),
                  (2.5, self.pinch), (10, self.pad), (4, self.turn), (3, self.slide), (4, self.camera_event),
                  (3, self.motor_event), (2, self.stick_event), (1.5, self.light), (1, self.speak))
        total = sum(w for w, _ in makers)
        pick = r.uniform(0, total)
        for weight, maker in makers:
            pick -= weight
            if pick <= 0:
                return maker()
        return makers[-1][1]()

    def key_name(self):
        names = list(KEY_WEIGHTS)
        return self.random.choices(names, [KEY_WEIGHTS[n] for n in names])[0]

    def key(self):
        return {"key": self.key_name()}

    def hold(self):
        return {"key": self.key_name(), "hold": round(self.random.uniform(0.4, 2.5), 2)}

    def chord(self):
        # The upper-left key held opens the hidden pages with the keys beside it.
        return {"chord": ["UL", self.random.choice(["UM", "UR", "LL", "LR", "User1"])]}

    def burst(self):
        # Two presses or taps as fast as a hand gives them, the second while the first is taken.
        return {"burst": [self.key() if self.random.random() < 0.6 else self.tap() for _ in range(2)]}

    def point(self):
        r = self.random
        if r.random() < 0.35:  # the key bars at the top and bottom, where most touch keys are
            return [r.randrange(WIDTH), r.choice([r.randrange(0, 34), r.randrange(350, HEIGHT)])]
        return [r.randrange(WIDTH), r.randrange(HEIGHT)]

    def tap(self):
        return {"tap": self.point()}

    def drag(self):
        r = self.random
        x, y = self.point()
        kind = r.random()
        if kind < 0.3:    # a swipe across
            to = [x + r.choice([-1, 1]) * r.randrange(60, 200), y + r.randrange(-10, 11)]
        elif kind < 0.7:  # a list scrolled
            to = [x + r.randrange(-10, 11), y + r.choice([-1, 1]) * r.randrange(40, 250)]
        else:
            to = self.point()
        to = [min(WIDTH - 1, max(0, to[0])), min(HEIGHT - 1, max(0, to[1]))]
        return {"drag": [x, y] + to + [r.randint(2, 8)]}

    def pinch(self):
        r = self.random
        cx, cy = r.randrange(40, WIDTH - 40), r.randrange(60, HEIGHT - 60)
        near, far = r.randrange(5, 30), r.randrange(40, 110)
        start, end = (near, far) if r.random() < 0.5 else (far, near)
        def fingers(d):
            return [max(0, cx - d // 3), max(0, cy - d), min(WIDTH - 1, cx + d // 3), min(HEIGHT - 1, cy + d)]
        return {"pinch": fingers(start) + fingers(end) + [r.randint(2, 6)]}

    def pad(self):
        r = self.random
        gentle = r.random() < 0.6
        push = r.randrange(350, 500) if gentle else r.randrange(900, 1400)
        return {"pad": r.choice(["x", "y"]), "raw": PAD_REST + r.choice([-1, 1]) * push,
                "hold": round(r.uniform(0.05, 0.9), 2)}

    def turn(self):
        r = self.random
        target = r.randrange(KNOB_TRAVEL[0], KNOB_TRAVEL[1])
        count = r.randint(2, 8)
        angles = [self.knob + (target - self.knob) * (i + 1) // count for i in range(count)]
        self.knob = target
        return {"knob": angles}

    def slide(self):
        r = self.random
        return {"slider": "away" if r.random() < 0.1 else round(r.uniform(*SLIDER_TRAVEL), 2)}

    def camera_event(self):
        r = self.random
        if self.camera is None:
            self.camera = r.randrange(2)
            return {"camera": "appear", "type": r.choice(CAMERA_TYPES), "state": r.choice(CAMERA_STATES),
                    "buttons": r.randrange(7), "medium": self.camera, "clips": [r.randrange(7), r.randrange(7)]}
        kind = r.choice(["medium", "medium", "state", "go"])
        if kind == "go":
            self.camera = None
            return {"camera": "go"}
        if kind == "state":
            return {"camera": "state", "state": r.choice(CAMERA_STATES)}
        self.camera = 1 - self.camera
        return {"camera": "medium", "medium": self.camera}

    def motor_event(self):
        r = self.random
        absent = [axis for axis in MOTORS if axis not in self.motors]
        if absent and (not self.motors or r.random() < 0.5):
            axis = r.choice(absent)
            self.motors.add(axis)
            return {"motor": "plug", "axis": axis}
        axis = r.choice(sorted(self.motors))
        self.motors.discard(axis)
        return {"motor": "unplug", "axis": axis}

    def stick_event(self):
        if self.stick:
            self.stick = False
            return {"stick": "remove"}
        self.stick = True
        return {"stick": "broken" if self.random.random() < 0.15 else "insert"}

    def light(self):
        self.night = not self.night
        return {"night": self.night}

    def speak(self):
        self.language = self.random.choice([name for name in LANGUAGES if name != self.language])
        return {"language": self.language}


def plan(seed, count):
    """The first count steps of a seed's walk (the same first steps for any longer count), and
    the home check that ends it."""
    return Planner(seed).steps(count) + [{"home": True}]


# ---- the run and its hands ------------------------------------------------------------------

class Lines:
    """The complete lines a file gained since the last look (a program's output, the log)."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.rest = b""

    def new(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return []
        self.offset += len(data)
        complete, _, self.rest = (self.rest + data).rpartition(b"\n")
        return complete.decode(errors="replace").splitlines() if complete else []


class LogReader(Lines):
    """The run's log as it grows: the page the GUI shows, and every Error record."""

    RECORD = re.compile(r"^\[ *[0-9]+\.[0-9]+\] +(\S+) +(\S+) +(.*)$")

    def __init__(self, path):
        super().__init__(path)
        self.page = None
        self.lines = []  # the last records, for a failure's report

    def read(self):
        """The Error records that came since the last read."""
        errors = []
        for line in self.new():
            self.lines.append(line)
            match = self.RECORD.match(line)
            if not match:
                continue
            program, level, text = match.groups()
            if level == "Error":
                errors.append(line)
            elif program == "gui" and " USER Page: " in text:
                self.page = text.split(" USER Page: ", 1)[1].strip()
        del self.lines[:-60]
        return errors


class Unit:
    """A host run of the given programs (scripts/run in a folder of its own) and the hands that
    walk it. Close it to stop the run."""

    def __init__(self, programs, env=None, keep=False):
        self.tools = {os.path.basename(p): p for p in programs}
        env = dict(env or {})
        env.setdefault("HU_FRAME_CHECK", "1")
        self.keep = keep
        self.run = scriptsrun.ScriptsRun(None, RUN, programs, ("--keep",) if keep else (), env)
        self.camera = None
        self.motors = {}
        self.closed = False
        deadline = time.monotonic() + 120
        while "Ctrl-C stops them" not in self.run.output():
            if self.run.process.poll() is not None or time.monotonic() > deadline:
                output = self.run.output()
                self.run.close()
                raise RuntimeError("the host run did not start:\n" + output[-4000:])
            time.sleep(0.05)
        self.root = self.run.line_value("run: root")
        self.prefix = self.run.line_value("run: ipc prefix")
        self.env = dict(os.environ, HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix,
                        HU_LOG=os.path.join(self.run.folder, "tools.log"))
        self.log = LogReader(os.path.join(self.root, "hu.log"))
        self.output = Lines(self.run.log_path)
        self.blocks = blockview.Blocks(self.prefix)
        self.camera_states = {name: self.blocks.model.enum_value("CameraState", name) for name in CAMERA_STATES}
        self.fds = []
        try:
            # Write ends of the GUI's input FIFOs, held to see whether it read what was written.
            self.fifos = [self.open(f, os.O_WRONLY | os.O_NONBLOCK) for f in INPUT_FIFOS]
            self.framebuffer = self.open("dev/fb0", os.O_RDONLY)
            self.until(lambda: self.log.read() is not None and self.log.page == HOME, "the home screen")
            # A hand comes a moment after the unit shows its home screen: a key within the GUI's
            # span after a page it did not ask for is not taken, and the first step would be lost.
            self.pause(FIRST_HAND)
            self.settle()
        except BaseException:
            self.close()
            raise

    def open(self, path, flags):
        fd = os.open(os.path.join(self.root, path), flags)
        self.fds.append(fd)
        return fd

    def close(self):
        if self.closed:
            return
        self.closed = True
        self.drop_camera()
        for axis in list(self.motors):
            self.unplug(axis)
        for fd in self.fds:
            os.close(fd)
        self.blocks.close()
        if self.keep:
            self.run.stop()
        else:
            self.run.close()

    # ---- waiting: every wait serves the peers on the bus

    def pump(self):
        if self.camera:
            self.camera.serve()
        for motor in self.motors.values():
            motor.serve()

    def until(self, condition, what, limit=ANSWER):
        deadline = time.monotonic() + limit
        while not condition():
            self.pump()
            if self.run.process.poll() is not None:
                raise WalkFailure("the host run ended while waiting for %s" % what, None, [])
            if time.monotonic() > deadline:
                raise WalkFailure("never came within %g s: %s" % (limit, what), None, [])
            time.sleep(0.003)

    def pause(self, seconds):
        deadline = time.monotonic() + seconds
        self.until(lambda: time.monotonic() >= deadline, "the end of a hold", seconds + ANSWER)

    def flips(self):
        return struct.unpack("<I", os.pread(self.framebuffer, 4, 24))[0]

    def settle(self):
        """Until the GUI read every record written to it and showed no new frame for a while."""
        self.until(lambda: all(self.pending(fd) == 0 for fd in self.fifos), "the gui reading its input")
        deadline = time.monotonic() + SETTLE
        flips, since = self.flips(), time.monotonic()
        while time.monotonic() - since < QUIET and time.monotonic() < deadline:
            self.pump()
            time.sleep(0.005)
            now = self.flips()
            if now != flips:
                flips, since = now, time.monotonic()

    @staticmethod
    def pending(fd):
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]

    # ---- the hands

    def tool(self, name, *args):
        try:
            done = subprocess.run([self.tools[name], *map(str, args)], env=self.env, capture_output=True, text=True,
                                  timeout=ANSWER)
        except subprocess.TimeoutExpired:
            raise WalkFailure("%s %s: no end within %g s" % (name, " ".join(map(str, args)), ANSWER), None, [])
        if done.returncode != 0:
            raise WalkFailure("%s %s: status %d: %s" % (name, " ".join(map(str, args)), done.returncode,
                                                        done.stderr.strip()), None, [])
        return done.stdout

    def inject(self, *args):
        self.tool("gui-inject", *args)

    def set(self, *assignments):
        """introspect -s of each name=value, in order; each is stored and its change posted."""
        self.tool("introspect", *("-s%s.%s" % (self.blocks.model.variables[a.split("=")[0].split("[")[0]][0], a)
                                  for a in assignments))

    def read(self, name):
        return self.blocks.read(name)

    def sensors(self, request):
        with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as control:
            control.connect(os.path.join(self.root, "var/volatile/sensorsim.control"))
            control.send(request.encode())
            reply = control.recv(256).decode()
        if not reply.startswith("ok"):
            raise WalkFailure("the sensor simulator refused %r: %s" % (request, reply), None, [])

    def pad(self, channel, raw):
        with open(os.path.join(self.root, "sys/bus/iio/devices/iio:device0/in_voltage%d/raw" % channel), "w") as f:
            f.write("%d\n" % raw)

    # ---- the world

    def drop_camera(self):
        if self.camera:
            self.camera.bus.close()
            self.camera = None

    def unplug(self, axis):
        motor = self.motors.pop(axis)
        motor.bus.close()

    def stick_folder(self):
        return os.path.join(self.root, "media/usb")

    def insert_stick(self):
        """A stick with the maker's folders, two lens files and a few of the unit's default files."""
        product = os.path.join(self.stick_folder(), "KOVA", self.read("ProductName"))
        os.makedirs(os.path.join(product, "MVR"), exist_ok=True)
        for name in ("ZOOM 24-290.tab", "ZOOM COPY.tab"):
            with open(os.path.join(product, "MVR", name), "wb") as f:
                f.write(tabfile.build_file(tabfile.sample_lens()))
        defaults = os.path.join(self.root, DEFAULTS_FOLDER.lstrip("/"))
        for folder in STICK_FOLDERS:
            os.makedirs(os.path.join(product, folder), exist_ok=True)
            source = os.path.join(defaults, folder)
            if os.path.isdir(source):
                for name in sorted(os.listdir(source))[:3]:
                    if os.path.isfile(os.path.join(source, name)):
                        shutil.copy(os.path.join(source, name), os.path.join(product, folder, name))

    def remove_stick(self):
        for name in os.listdir(self.stick_folder()):
            shutil.rmtree(os.path.join(self.stick_folder(), name), ignore_errors=True)

    # ---- one step

    def do(self, step):
        if "home" in step:
            return self.home()
        if "page" in step:
            # A replay's check that its steps still lead where they were written to lead.
            if self.log.page != step["page"]:
                raise WalkFailure("%s shown, not %s" % (self.log.page, step["page"]), None, [])
            return None
        if "key" in step:
            code = KEYS[step["key"]]
            if "hold" in step:
                self.inject("key", code, "press")
                self.pause(step["hold"])
                self.inject("key", code, "release")
            else:
                self.inject("key", code, "click")
        elif "chord" in step:
            held, other = (KEYS[k] for k in step["chord"])
            self.inject("key", held, "press")
            self.settle()
            self.inject("key", other, "click")
            self.settle()
            self.inject("key", held, "release")
        elif "burst" in step:
            for quick in step["burst"]:
                if "key" in quick:
                    self.inject("key", KEYS[quick["key"]], "click")
                else:
                    self.inject("tap", *quick["tap"])
        elif "tap" in step:
            self.inject("tap", *step["tap"])
        elif "drag" in step:
            self.inject("drag", *step["drag"])
        elif "pinch" in step:
            self.inject("pinch", *step["pinch"])
        elif "pad" in step:
            channel = PAD_CHANNELS[step["pad"]]
            self.pad(channel, step["raw"])
            self.pause(step["hold"])
            self.pad(channel, PAD_REST)
            self.until(lambda: abs(self.read("JoystickX")) < 0.1 and abs(self.read("JoystickY")) < 0.1,
                       "the force pad back at rest")
        elif "knob" in step:
            self.sensors("knob " + " ".join(map(str, step["knob"])))
        elif "slider" in step:
            self.sensors("magnet %s" % step["slider"])
        elif "camera" in step:
            self.camera_step(step)
        elif "motor" in step:
            self.motor_step(step)
        elif "stick" in step:
            self.stick_step(step["stick"])
        elif "night" in step:
            self.set("GuiDesignIsNightStyle=%s" % ("true" if step["night"] else "false"))
        elif "language" in step:
            self.set("Language=%s" % step["language"])
        else:
            raise ValueError("no such step: %r" % (step,))
        self.settle()

    def camera_step(self, step):
        what = step["camera"]
        if what == "appear":
            self.drop_camera()
            self.camera = cameradevice.Camera(cameradevice.CameraBus(self.root), camera_type=step["type"],
                                              user_buttons=step["buttons"], medium=step["medium"],
                                              state=self.camera_states[step["state"]])
            self.until(lambda: self.read("CamDataAvailable") == "Available", "the camera seen by the camera link")
            self.until(lambda: self.read("CamClipListAct") == step["medium"], "the camera's medium")
            self.clip_lists(step.get("clips", [0, 0]))
        elif what == "medium":
            self.camera.medium = step["medium"]
            self.until(lambda: self.read("CamClipListAct") == step["medium"], "the camera's medium switched")
        elif what == "state":
            self.camera.state = self.camera_states[step["state"]]
            self.until(lambda: self.read("CamState") == step["state"], "the camera's state")
        else:
            self.drop_camera()
            self.until(lambda: self.read("CamDataAvailable") != "Available", "the camera gone from the camera link")
            # Without the camera's lens control the unit drives the motors on its bus itself.
            for axis in self.motors:
                self.until(lambda: self.read(axis + "Motor")["ConnectState"] != "NotConnected",
                           "the %s motor driven by the unit again after the camera went" % axis)

    def clip_lists(self, sizes):
        """The clips of the camera's two media, as the clip-list transfer leaves them (introspect
        stands in for the transfer): one reel a medium, a record field an assignment."""
        for medium, size in enumerate(sizes):
            name = "CamClipList%d" % medium
            fields = []
            for k in range(size):
                clip = {"CamClipPlayable": "true",
                        "CamClipName": "%s%03dC%03d_231104.mov" % ("AB"[medium], medium + 1, k + 1),
                        "CamClipTimeCode": "10:%02d:22:11" % k, "CamClipLength": "00:01:%02d:03" % (10 + k),
                        "CamClipCodec": "ProRes 422 HQ"}
                fields += ['%s[%d]={"%s":"%s"}' % (name, k, field, text) for field, text in clip.items()]
            self.set(*fields, "%sEnabledFlags=%s" % (name, "ff" if size else "00"), "%sSize=%d" % (name, size),
                     "%sMediumName=CARD %s" % (name, "AB"[medium]))

    def motor_step(self, step):
        axis = step["axis"]
        field = axis + "Motor"
        if step["motor"] == "plug":
            address, serial, key = MOTORS[axis]
            self.motors[axis] = motordevice.MotorDevice(motordevice.CanBus(self.root), address=address, serial=serial,
                                                        function_key=key)
            # A camera's lens-control master owns the bus: the unit passes the motors through then.
            if not self.camera:
                self.until(lambda: self.read(field)["ConnectState"] != "NotConnected", "the %s motor connected" % axis)
        else:
            self.unplug(axis)
            self.until(lambda: self.read(field)["ConnectState"] == "NotConnected", "the %s motor gone" % axis)

    def stick_step(self, what):
        if what == "insert":
            self.insert_stick()
            self.set("UsbState=Connected")
        elif what == "broken":
            self.set("UsbState=MountError")
        else:
            self.set("UsbState=NotConnected")
            self.remove_stick()

    # ---- the checks

    def overlay(self):
        """The overlay layer or pop-up that is up, if any."""
        return next((name for name in OVERLAYS if self.read(name)), None)

    def check(self):
        """The checks after a step: a reason, or None."""
        errors = self.log.read()
        ended = [line for line in self.output.new() if line.startswith("run: ") and "ended by itself" in line]
        if ended:
            return ended[0][5:]
        if self.run.process.poll() is not None:
            return "the host run ended (status %s)" % self.run.process.returncode
        if errors:
            return "an Error record: " + errors[0]
        page, overlay, gui = self.log.page, self.overlay(), self.read("JoystickControlsGui")
        if overlay is None and page == HOME and gui:
            return "the joystick stays with the GUI on the home screen (JoystickControlsGui true)"
        if overlay is None and page in JOYSTICK_GUI_PAGES and not gui:
            return "the joystick stays with the lens on %s (JoystickControlsGui false)" % page
        return None

    def physical(self, key):
        """The key a hand presses for a soft key's place on the screen as it is turned."""
        return TURNED_KEYS.get(key, key) if self.read("GuiRotate") else key

    def at_home(self):
        return self.log.page == HOME and self.overlay() is None

    def home(self):
        """The page key and the back key until the home screen shows with nothing over it: the
        page key first, the back key where something is up over the page, the other key where a
        press changed nothing (on the home screen's user-button level the soft keys are user
        buttons); the question that the page key raises over a page (quit without saving?) is
        answered yes. The keys are the ones where the page shows them, upside down too."""
        presses = []
        state = None
        while True:
            self.log.read()
            if self.at_home():
                return
            if len(presses) == HOME_PRESSES:
                raise WalkFailure("trapped: %s (%s) after %d presses of the page and back keys (%s)"
                                  % (self.log.page, self.overlay() or "no overlay", len(presses), ", ".join(presses)),
                                  None, [])
            before, state = state, (self.log.page, self.overlay())
            last = presses[-1] if presses else None
            if last == "Page" and state[1] and before[1] is None:
                key = YES
            elif last and state == before:
                key = BACK if last == "Page" else "Page"
            else:
                key = BACK if state[1] else "Page"
            presses.append(key)
            self.inject("key", KEYS[self.physical(key)], "click")
            self.settle()
            reason = self.check()
            if reason:
                raise WalkFailure(reason + " (on the way home)", None, [])

    def walk(self, steps, seed=None, progress=None):
        """Runs the steps in order; a failure raises WalkFailure with the steps up to it."""
        done = []
        for step in steps:
            done.append(step)
            try:
                self.do(step)
                reason = self.check()
            except WalkFailure as failure:
                reason = failure.reason
            if progress:
                progress(len(done), step, self.log.page)
            if reason:
                raise WalkFailure(reason, seed, done, self.detail())
        return done

    def detail(self):
        shots = sorted(f for f in os.listdir(os.path.join(self.root, "tmp")) if f.endswith(".png")) \
            if os.path.isdir(os.path.join(self.root, "tmp")) else []
        lines = ["page %s, overlay %s, JoystickControlsGui %s" % (self.log.page, self.overlay(),
                                                                self.read("JoystickControlsGui"))]
        if shots:
            lines.append("images in %s/tmp: %s" % (self.root, " ".join(shots)))
        return "\n".join(lines + ["the log's last records:"] + self.log.lines[-25:])


def walk_seed(programs, seed, count, env=None, progress=None):
    """One seed's walk on a fresh host run: its steps; a failure raises WalkFailure."""
    unit = Unit(programs, env)
    try:
        return unit.walk(plan(seed, count), seed, progress)
    finally:
        unit.close()


def replay_line(seed, count, build=None):
    return "%s %s--seed %s --steps %d" % (os.path.relpath(__file__, REPO), "--build %s " % build if build else "",
                                          seed, count)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    default_build = os.path.join(REPO, "build", "native")
    parser.add_argument("--build", default=default_build)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=200)
    parser.add_argument("--replay", help="a file holding a step list as JSON")
    parser.add_argument("--save", help="write the walk's steps to this file")
    parser.add_argument("--keep", action="store_true", help="keep the run's root")
    args = parser.parse_args()
    if args.replay:
        with open(args.replay) as f:
            steps = json.load(f)
    else:
        steps = plan(args.seed, args.steps)
    if args.save:
        with open(args.save, "w") as f:
            json.dump(steps, f)
    unit = Unit(scriptsrun.build_programs(args.build), keep=args.keep)
    print("walk: root %s, %s, %d steps" % (unit.root, "replay of " + args.replay if args.replay else
                                          "seed %d" % args.seed, len(steps)), flush=True)
    began = time.monotonic()
    status = 0
    try:
        unit.walk(steps, None if args.replay else args.seed,
                  lambda n, step, page: print("%4d %-60s %s" % (n, json.dumps(step), page), flush=True))
        print("walk: %d steps in %.1f s, no failure" % (len(steps), time.monotonic() - began))
    except WalkFailure as failure:
        print(failure.report("%s --replay FILE (the steps above as a file)" % os.path.relpath(__file__, REPO)
                             if args.replay else replay_line(args.seed, min(len(failure.steps), args.steps),
                                                      None if args.build == default_build else args.build)))
        status = 1
    finally:
        unit.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
