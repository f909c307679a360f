"""A seeded random walk over the real unit: scripts/run with the real programs and the host's
stand-ins and peers, driven as a camera assistant's hands and the world around the unit would
drive it, checked after every step.

The hands: the soft keys, the page key, the user buttons, the function and record keys (clicks,
holds and the upper-left chord) through tools/gui-inject, taps, drags, swipes and pinches on the
touch screen, a double press and a hurried row of five to twenty inputs, a finger's second press
of the same key or place 40 to 200 ms after the first on a question, a confirmation or a wizard's
step, the page key at once after a key that opens an overlay, and two swipes 30 ms apart over
each list it meets (those stamped when made, as a finger makes them), the force pad (its
ADC's channel files), the knob and the slider (the sensor simulator's control socket). The world: a camera on the CAN
hub (tests/peers/cameradevice.py) appears with its clips, changes its state and the medium it
plays from, and goes; lens motors (tests/peers/motordevice.py) are plugged and unplugged, and
run to their stops when the unit asks them to calibrate; the radio modem and the distance
device are scripts/run's stand-ins (--with radio,distance); the
USB stick is inserted (or fails to mount) and removed; day and night and the language switch;
the world comes more often while a wizard, an editor or a question is up.
The power key is left out: its double click locks every other key, which is no trap but the
unit's key lock.

After every step: no program ended, no Error record in the log (the GUI's frame and contrast
checks, HU_FRAME_CHECK=1, report theirs so), the GUI still reads its input, no file of the user's
that was there before a finger's fast presses is gone or written again by a question that the
presses raised (no one answers a question in that span), and the joystick is
where the page shown wants it (the lens's at home, the GUI's on the main menu). A walk is a row
of excursions from the home screen, each of a random length and ended by the home check: the
page key and the back key reach the home screen within a bounded number of presses (a check
after each step would pull every excursion back home at once).

Most steps aim at what the walk has not reached (Planner, over the page model's ways in
pagenav.py); a way that the world closes is opened first by the world's event (a camera of the
type it takes, a motor, the camera gone so the motors are the unit's), by the hands on the page
(a file chosen in the file browser) or by the user's setting that it reads, made as its menu
would make it. A factory reset is followed: the run starts the programs again with new blocks,
and the walk reads those. So the steps follow the seed and what the screen showed: a seed replays its walk as
long as the unit answers alike, and the list of steps written as JSON replays it exactly:

  unitwalk.py [--build DIR] [--seed N] [--steps N] [--replay FILE] [--save FILE] [--keep]

runs one walk on a fresh host run of the build's programs (build/native by default) and prints
every step; a failure prints the seed, the steps up to the failing one, the reason and the
line that replays it, and ends with status 1; every run ends with the pages it reached of those
a host run can reach, and its steps. --replay takes a step list (a file holding the JSON list
that a failure prints); --save writes the walk's steps there; --keep keeps the root.
HU_WALK_TRACE=1 prints where each aimed step aims.
"""

import argparse
import collections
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
import guikeys  # noqa: E402
import hostrun  # noqa: E402
import cameradevice  # noqa: E402
import motordevice  # noqa: E402
import pagenav  # noqa: E402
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
TEXT_EDITOR = "EditOverlayIsVisible_Local"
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
KNOB_TRAVEL = hostrun.knob_travel()
SLIDER_TRAVEL = (4.0, 36.0)
# The motors a walk plugs: axis -> (bus address, serial, function key).
MOTORS = {"Focus": (20, 0x2A1D, 0), "Iris": (21, 0x2A1E, 1), "Zoom": (22, 0x2A1F, 2), "AUX": (23, 0x2A20, 7)}
# How long a plugged motor runs to its stops when the unit asks it to calibrate (the wizard's
# calibration step, the calibration page): long enough for steps to come while it runs.
MOTOR_CALIBRATION_SECONDS = 0.8
# The outside devices that scripts/run attaches for the walk: those it does not play itself (it
# plugs its own camera and motors, and takes them away again).
RUN_DEVICES = "radio,distance"
# The file browser's list (apps/libs/filebrowser): its top, its rows' height and the rows in view,
# what an entry's name begins with in the tree, for a folder and for a folder that holds something,
# and the key that opens a folder.
BROWSER_TOP, BROWSER_ROW, BROWSER_ROWS = 34, 20, 15
BROWSER_TREE = "\u2523\u2517\u2503\u2501\u251c\u2514\u2502 "
BROWSER_FOLDERS = "\u25b8\u25b9"
BROWSER_FULL = "\u25b8"
BROWSER_OPEN = "LM"
# The variables that the motors plugged set: those of each motor, then those of all of them.
MOTOR_STATES = tuple(axis + "Motor" for axis in MOTORS) + ("AnyMotor", "AllMotors")
CAMERA_STATES = ("Standby", "Run", "NotReady", "Playback")
# The camera codes that a camera (or a camera adapter) announces on the bus, with the type each is.
CAMERA_TYPES = {0: "OrvoPreSelka", 1: "Selka", 2: "OrvoLark", 3: "OrvoKite", 4: "OrvoLarkQV", 32: "SonyRemote",
                34: "SonyBurano", 112: "URSACine"}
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
RESET = 60.0
FIRST_HAND = 0.3
EXCURSION = (4, 40)
# The share of steps that aim at a page not reached, how often a way may go elsewhere before the
# aim leaves it, and how often the ways toward a page may before the aim leaves the page (a long
# way, through a wizard or the file browser, takes many aimed steps that each lead where they should).
AIM = 0.8
MISSES = 2
MISS_MEMORY = 150
GOAL_TRIES = 6
# The user's settings (the blocks that keep them): a way that one of them closes is opened as the
# setting's own menu would leave it, a step of its own; an enumeration of more names than this
# is left to the menus.
SETTING_BLOCKS = ("MemPersistent", "MemSemiPersistent")
SETTING_CHOICES = 16
TRACE = bool(os.environ.get("HU_WALK_TRACE"))
# A finger's second press of the same key: from 40 to 200 ms after the first, each stamped when
# made; how often the walk presses so on a question, a confirmation or a wizard's step. A key
# that opened an overlay on a page before is pressed there again and followed by the page key
# this soon, this often.
FAST_APART = (40, 200)
FAST_SHARE = 0.3
AT_ONCE = 5
AT_ONCE_SHARE = 0.3
# Two swipes over a list as fast as a hand makes them (ms).
SWIPES_APART = 30
# What a question's answer may change: the user's files (lenses, rings, setups, diopters) on the
# unit, and the stick; and the layers that ask.
USER_FILES = ("home/root/MVR", "home/root/RINGS", "home/root/SETUPS", "home/root/DIOPTERS", "media/usb")
QUESTIONS = ("EditErrorIsVisible_Local", "MessageIsVisible")
USER_LENSES = ("PRIME 50.tab", "PRIME 85.tab")
ASKING = re.compile(r"EditErrorOverlay|global_OverlayMessage\(\w")
# The pages of the wizards: the world's events come more often while one is up, as they do while
# an editor or a question is.
WIZARDS = ("lens_file_programming_", "ring_programming_", "Home_Calibrate", "Menu_Manual_Calibration")
# The pages that the model's ways reach but a host run cannot show: what each needs.
NOT_ON_THE_HOST = {
    "Menu_Cinefade": "a Cinefade accessory (CinefadeAvailable): no stand-in",
    "Menu_Update_Modem": "a radio modem whose update starts: the host has none",
    "Menu_White_Balance": "a camera's white balance list: the camera stand-in has none",
    "Menu_Custom_White_Balance": "the white balance menu, which needs the camera's list",
    "Menu_Update_FirmwareInfo": "an update image on the unit or the stick: no run brings one",
    "Menu_Update_VLinkInfo": "firmware files for the VLink devices: no run brings them",
}


class WalkFailure(Exception):
    """A check that failed: the reason, the steps up to the failing one, and what the run showed."""

    def __init__(self, reason, seed, steps, detail=""):
        super().__init__(reason)
        self.reason = reason
        self.seed = seed
        self.steps = steps
        self.detail = detail
        self.pages = set()  # the pages the walk reached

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
    """The steps of one seed, drawn one after the other from what the screen shows; what the world
    holds (a camera, the motors, the stick) is kept here, so every outside event is one that can
    happen next.

    Most steps aim: from the page shown, the page model's ways (pagenav) lead to the nearest page
    that the walk has not reached (over the ways open now, else over those that the user's
    settings open too), and the step is the input that takes the first way, or the step that
    took it before in this walk; a way that did not lead where the model says twice is taken
    once more with its key after the tap, then left to the random steps. The others are a hand's random inputs and the world's
    events, these more often while a wizard, an editor or a question is up."""

    def __init__(self, seed, navigation=None, reached=()):
        self.random = random.Random(seed)
        self.camera = None  # the medium it plays from, when there is a camera
        self.motors = set()
        self.stick = False
        self.night = True
        self.language = "English"
        self.knob = (KNOB_TRAVEL[0] + KNOB_TRAVEL[1]) // 2
        self.left = 0  # steps to the next home check
        self.navigation = navigation
        self.goals = reachable(navigation) if navigation else set()
        self.queue = []  # the rest of an aimed input, for the page it was planned on
        self.aim = None  # (page, target) of the last aimed step
        self.learned = {}  # page -> {page it led to: the steps that did}
        self.missed = collections.defaultdict(list)  # (page, target, steps) -> when they went elsewhere
        self.tries = collections.Counter()  # page -> aimed steps toward it that went elsewhere
        self.goal = None  # the page the last aimed step was toward
        self.goal_pages = (None, set())  # a goal and the pages its aimed steps have shown
        self.before_reached = set(reached)  # what walks before this one reached: aimed at last
        self.before = None  # the page shown before the last step
        self.last = []  # the last step, upright, when it is one that a way may take again
        self.last_aimed = None
        self.made = 0
        self.history = []  # the pages shown since the last home check, as back would go through them
        self.folders = set()  # the file browser's folders opened for a file
        self.overlay_keys = set()  # (page, key) that opened an overlay over the page
        self.swiped = set()  # (page, list) swiped twice over already
        self.before_overlay = None

    def take_world(self, unit):
        """The world as the walk before this one on the same run left it (a long run walks seed
        after seed), so that its events are still ones that can happen next."""
        self.camera = unit.camera.medium if unit.camera else None
        self.motors = set(unit.motors)
        self.stick = unit.read("UsbState") != "NotConnected"

    def steps(self, count):
        """A step list drawn without a screen (nothing reached, nothing aimed)."""
        return [self.next() for _ in range(count)]

    def next(self, view=None):
        """The next step, given what the last one left on the screen: view is a dict of page,
        overlay, rotated, reached (the pages seen so far) and read (a variable's value)."""
        if view:
            self.learn(view)
        if self.left == 0:
            self.left = self.random.randint(*EXCURSION)
            self.queue = []
            if self.made:
                self.made += 1
                self.last = []
                self.history = []
                return {"home": True}
        self.left -= 1
        self.made += 1
        self.last_aimed = None
        step = self.step(view) if view else self.step_random(None)
        if self.last_aimed:
            self.last = self.last_aimed
        elif any(k in step for k in ("key", "tap", "drag")) and "hold" not in step:
            # What it took, upright, so that it is taken again however the screen is turned then.
            self.last = [turned(step) if view and view.get("rotated") else step]
        else:
            self.last = []
        return step

    def learn(self, view):
        page = view["page"]
        if view["overlay"] and not self.before_overlay and page == self.before and len(self.last) == 1 \
                and "key" in self.last[0]:
            self.overlay_keys.add((page, self.last[0]["key"]))
        self.before_overlay = view["overlay"]
        if self.before and page and page != self.before and self.last:
            self.learned.setdefault(self.before, {})[page] = self.last
        if page and self.history[-1:] != [page]:
            if self.history[-2:-1] == [page]:
                self.history.pop()
            else:
                self.history.append(page)
        if self.aim:
            if self.goal_pages[0] != self.goal:
                self.goal_pages = (self.goal, {self.aim[0]})
            if page != self.aim[1]:
                self.missed[self.aim].append(self.made)
                self.tries[self.goal] += 1
            else:
                self.missed.pop(self.aim, None)
                # Back on a page that the aim at this goal has shown already: its ways go round
                # (the way on looks open from the page before and closed on the page itself, as
                # the file browser's without a file to choose), each step leading where it
                # should; a try, or the aim goes to and fro for the rest of the walk.
                if page in self.goal_pages[1]:
                    self.tries[self.goal] += 1
            self.goal_pages[1].add(page)
            self.aim = None
        self.before = page

    def step(self, view):
        return self.swipes(view) or self.hurried(self.step_aimed_or_random(view), view)

    def swipes(self, view):
        """On each list the walk meets, once: two swipes up across it SWIPES_APART apart, the
        second while the first's fling still moves the strip (nothing settles between them)."""
        page = self.navigation.pages.get(view["page"]) if self.navigation and not view["overlay"] else None
        if page is None:
            return None
        for w in page.widgets.values():
            if w.kind != "list" or (page.name, w.id) in self.swiped or not self.shown(page, w, view["read"]):
                continue
            self.swiped.add((page.name, w.id))
            x, y, width, height, _ = page.place(w.id, view["read"])
            top, bottom = max(0, y) + 10, min(HEIGHT, y + height) - 10
            if bottom - top < 60:
                continue
            swipe = self.turned({"drag": [x + width // 2, bottom, x + width // 2, top, 11]}, view)
            return {"burst": [swipe, swipe], "apart": SWIPES_APART}
        return None

    @staticmethod
    def shown(page, w, read):
        while w is not None:
            if not page.shown(w.id, read):
                return False
            w = page.widgets.get(w.parent)
        return True

    def hurried(self, step, view):
        """On a question, a confirmation or a wizard's step, a key or a tap is pressed twice now
        and then, the second 40 to 200 ms after the first; elsewhere a key is followed at once by
        the page key now and then where it opened an overlay before (the page key then meets it)."""
        r = self.random
        quick = step.get("key") or step.get("tap")
        if not quick or "hold" in step:
            return step
        asked = view["overlay"] in QUESTIONS or (view["page"] or "").startswith(WIZARDS)
        if asked and r.random() < FAST_SHARE:
            return {"burst": [step, step], "apart": r.randint(*FAST_APART)}
        upright = turned(step) if view.get("rotated") else step
        if not view["overlay"] and (view["page"], upright.get("key")) in self.overlay_keys and r.random() < AT_ONCE_SHARE:
            return {"burst": [step, {"key": "Page"}], "apart": AT_ONCE}
        return step

    def step_aimed_or_random(self, view):
        if self.queue and self.queue[:2] == [view["page"], view["overlay"]]:
            page, overlay, target, rest, planned, way = self.queue
            self.queue = [page, overlay, target, rest[1:], planned, way] if len(rest) > 1 else []
            if not self.queue:
                self.aim, self.last_aimed = (page, target, json.dumps(way)), planned
            return self.turned(rest[0], view)
        self.queue = []
        if self.navigation and self.random.random() < AIM:
            aimed = self.aimed(view)
            if aimed:
                return aimed
            if view["overlay"] and self.random.random() < 0.6:
                # What is up over the page and leads nowhere new is left with the back key more
                # often than not, so the aim goes on from the page.
                return self.turned({"key": BACK}, view)
        return self.step_random(view)

    def aimed(self, view):
        page = view["page"]
        first = self.route(page, view)
        if first is None:
            return None
        target, steps = first
        # A way that goes elsewhere is closed as the ways give it, whatever the hands added to it
        # (a file chosen in the browser, a text typed): else it stays open to the aim for ever.
        way = steps
        if view["overlay"] == TEXT_EDITOR and "open" not in steps[0] and \
                (self.random.random() < 0.7 or self.missed.get((page, target, json.dumps(steps)))):
            # A text is typed before it is set (always once the set alone went nowhere): a key of
            # the pad's first rows.
            steps = [{"tap": [self.random.randrange(5, 235), self.random.randrange(70, 160)]}] + steps
        if "open" in steps[0]:
            opening = self.world(steps[0]["open"], view)
            if opening is None:
                # Nothing here opens the way (no file to choose): a try at the page aimed at.
                self.tries[self.goal] += 1
                return None
            if "stick" in opening:
                return opening
            if not isinstance(opening, list):
                self.queue = [page, view["overlay"], target, steps[1:], steps[1:], way]
                return opening
            # The hands choose what the way needs on the page itself: a file in the browser, or
            # the folder that holds one opened (the way then waits for the next aim).
            steps = opening + steps[1:] if opening[-1] != {"key": BROWSER_OPEN} else opening
        if len(steps) > 1:
            self.queue = [page, view["overlay"], target, steps[1:], steps, way]
        else:
            self.aim, self.last_aimed = (page, target, json.dumps(way)), steps
        return self.turned(steps[0], view)

    def route(self, start, view):
        """The first way on a shortest way from start to a page not reached: (its page, the
        steps that take it), or None; over the ways open as the settings are, else over those
        that the user's settings open too; toward the page aimed at before while a way leads
        there. A page aimed at for long without reaching it is left to the random steps."""
        goals = self.goals - view["reached"] - {g for g, n in self.tries.items() if n >= GOAL_TRIES}
        if not goals or start not in self.navigation.pages:
            return None
        if self.goal in goals:
            # The aim keeps to its page while a way leads there: aiming anew at every step, the
            # nearest page not reached from here and the one from the next page can send it to
            # and fro between two pages for ever. A page no way leads to from here is a try.
            kept = self.nearest(start, view, {self.goal}, False) or self.nearest(start, view, {self.goal}, True)
            if kept:
                return kept
            self.tries[self.goal] += 1
        # What the walks before missed first; once no way leads to any of those (a way closed on
        # the host), what this walk has not reached itself, or it would walk at random.
        for pool in (goals - self.before_reached, goals):
            found = pool and (self.nearest(start, view, pool, False) or self.nearest(start, view, pool, True))
            if found:
                return found
        return None

    def nearest(self, start, view, goals, settings):
        first = {}
        todo = collections.deque([start])
        seen = {start}
        while todo:
            page = todo.popleft()
            for target, steps in self.ways(page, view, settings):
                if target in seen:
                    continue
                seen.add(target)
                first[target] = first.get(page) or (target, steps)
                if target in goals:
                    self.goal = target
                    if TRACE:
                        print("aim: %s -> %s for %s" % (start, first[target][0], target), flush=True)
                    return first[target]
                todo.append(target)
        return None

    def ways(self, page, view, settings=False):
        """The ways out of a page that the walk can take: what took them before in this walk,
        then the model's, with the variables as they are now; with settings also the ways that
        the user's settings close, the setting made first."""
        out = []
        for target, steps in self.learned.get(page, {}).items():
            if self.open(page, target, steps):
                out.append((target, steps))
        model = self.navigation.pages.get(page)
        if model:
            read = view["read"]
            ways = list(model.ways)
            self.random.shuffle(ways)
            for way in ways:
                if way.target == pagenav.BACK:
                    # Back leads to the page before, which only the page shown knows.
                    if page != view["page"] or len(self.history) < 2:
                        continue
                    way = way._replace(target=self.history[-2])
                here = page == view["page"]
                editing = bool(view["overlay"]) if here else None
                steps = model.input_for(way, read, editing) or self.opened(way, model, read, here, editing)
                if not steps and settings:
                    steps = self.settled(way, model, read, here, editing)
                if steps and "tap" in steps[-1] and (way.event == pagenav.SELECT or way.event in pagenav.KEY_EVENTS) \
                        and not self.open(page, way.target, steps):
                    # A row that the tap only selected (its touch held back for a moment after the
                    # page came, or no touch of its own): its key then chooses it.
                    steps = steps + [{"key": pagenav.KEY_EVENTS.get(way.event, pagenav.SELECT_KEY)}]
                if steps and self.open(page, way.target, steps):
                    out.append((way.target, steps))
        return out

    def opened(self, way, model, read, here, editing):
        """The steps of a way that the world closes now (a row greyed while its motor is away, a
        page that needs a camera): the world's event that opens it, then the way's input."""
        wanted = []

        def blind(name):
            for prefix, event in self.openers():
                if name.startswith(prefix):
                    wanted.append(event)
                    raise KeyError(name)
            return read(name)

        steps = model.input_for(way, blind, editing)
        if not steps or not wanted:
            return None
        if not here:
            # Further on the way is taken as open.
            return steps
        if wanted[0] == "camera":
            # A camera of a type that the way takes (its playback page is a Sony's).
            types = [code for code, name in sorted(CAMERA_TYPES.items())
                     if model.input_for(way, lambda n, name=name: name if n == "CamType" else blind(n), editing)]
            return [{"open": ["camera", types]}] + steps
        return [{"open": wanted[0]}] + steps

    def openers(self):
        """What the world can open now: (the variables' prefix, the event's name)."""
        if self.camera is not None:
            # A camera's lens control holds the bus: the motors are the unit's once it is gone.
            return [(prefix, "no camera") for prefix in MOTOR_STATES] + [("FileBrowserIsFile", "file")]
        absent = [axis for axis in MOTORS if axis not in self.motors]
        out = [(axis + "Motor", axis) for axis in absent] + [("FileBrowserIsFile", "file")]
        if not self.motors:
            # What all the motors or any one shows (skippable calibrations): one motor opens it.
            out += [(prefix, absent[0]) for prefix in MOTOR_STATES[len(MOTORS):]]
        return out + [("Cam", "camera")]

    def settled(self, way, model, read, here, editing, settings=None, depth=2):
        """The steps of a way that the user's settings close now: the setting that opens it (one
        or two of the settings the way reads, each to a value that it can take), then the
        way's input; or None."""
        settings = settings or {}
        names = []

        def noting(name):
            names.append(name)
            return settings[name] if name in settings else read(name)

        steps = model.input_for(way, noting, editing)
        if steps and settings:
            made = {"setting": ["%s=%s" % (n, str(v).lower() if isinstance(v, bool) else v)
                                for n, v in sorted(settings.items())]}
            return [{"open": made}] + steps if here else steps
        if steps or depth == 0:
            return None
        for name in dict.fromkeys(names):
            if name in settings:
                continue
            try:
                now = read(name)
            except KeyError:
                continue
            for value in setting_choices().get(name, ()):
                if value != now:
                    found = self.settled(way, model, read, here, editing, dict(settings, **{name: value}), depth - 1)
                    if found:
                        return found
        return None

    def world(self, what, view):
        """The world's event that an aimed step asked for, with what the world holds; or the
        hands' steps on the page shown that open the way."""
        if isinstance(what, dict):
            return what
        if what == "file":
            return self.browse(view)
        if what == "no camera":
            self.camera = None
            return {"camera": "go"}
        if what == "camera" or isinstance(what, list):
            step = None
            while step is None or "appear" not in step.values():
                step = self.camera_event()
            if isinstance(what, list) and what[1]:
                step["type"] = self.random.choice(what[1])
            return step
        self.motors.add(what)
        return {"motor": "plug", "axis": what}

    def browse(self, view):
        """A file chosen in the file browser as a hand chooses it from the entries shown: the list
        at its top, a file tapped; without one, a closed folder not opened yet tapped and opened
        (one that holds something first); without one, the stick (with its files) inserted."""
        # The rows the list has: those past its end keep what they held before (a folder closed).
        shown = max(0, min(BROWSER_ROWS, view["read"]("FileBrowserEntryListSize")))
        names = [view["read"]("FileBrowserEntryList[%d]" % k)["FileBrowserName"].encode("latin-1").decode("utf-8", "replace")
                 for k in range(shown)] + [""]
        depth = [len(name) - len(name.lstrip(BROWSER_TREE)) for name in names]
        entries = [name.lstrip(BROWSER_TREE) for name in names]
        if TRACE:
            print("browse: %s" % names[:-1], flush=True)
        top = {"drag": [120, 54, 120, 351, 20]}

        def row(k):
            return {"tap": [120, BROWSER_TOP + BROWSER_ROW * k + BROWSER_ROW // 2]}

        files = [k for k, name in enumerate(entries[:-1]) if name and name[0] not in BROWSER_FOLDERS]
        if files:
            return [top, row(self.random.choice(files[:3]))]
        closed = [k for k, name in enumerate(entries[:-1]) if name and name[0] in BROWSER_FOLDERS and depth[k + 1] <= depth[k]
                  and name not in self.folders]
        closed = [k for k in closed if entries[k][0] == BROWSER_FULL] or closed
        if not closed:
            return None if self.stick else self.stick_event()
        k = self.random.choice(closed)
        self.folders.add(entries[k])
        return [top, row(k), {"key": BROWSER_OPEN}]

    def open(self, page, target, steps):
        """Whether steps are worth taking toward target: not if they went elsewhere lately (a
        way closed for a while, a camera's page key, a row that is greyed)."""
        misses = self.missed.get((page, target, json.dumps(steps)), ())
        return sum(1 for t in misses if self.made - t < MISS_MEMORY) < MISSES

    def turned(self, step, view):
        """An upright step as the hands make it on the screen as it is turned."""
        return turned(step) if view.get("rotated") else step

    def step_random(self, view):
        r = self.random
        busy = bool(view and (view["overlay"] or (view["page"] or "").startswith(WIZARDS)))
        world = 4 if busy else 1
        makers = ((30, self.key), (4, self.hold), (1.5, self.chord), (2.5, self.burst), (20, self.tap), (9, self.drag),
                  (2.5, self.pinch), (10, self.pad), (4, self.turn), (3, self.slide), (4 * world, self.camera_event),
                  (3 * world, self.motor_event), (2 * world, self.stick_event), (1.5 * world, self.light),
                  (1 * world, self.speak))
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
        # Presses and taps as fast as a hand gives them, each while the one before is taken: the
        # same one twice (a double press), or a hurried row of five to twenty.
        r = self.random
        if r.random() < 0.5:
            return {"burst": [self.key() if r.random() < 0.6 else self.tap()] * 2}
        return {"burst": [self.key() if r.random() < 0.6 else self.tap() for _ in range(r.randint(5, 20))]}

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
            return {"camera": "appear", "type": r.choice(sorted(CAMERA_TYPES)), "state": r.choice(CAMERA_STATES),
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


_setting_choices = None


def setting_choices():
    """The user's settings that a walk may make: name -> the values it can take."""
    global _setting_choices
    if _setting_choices is None:
        model = blockview.Model()
        _setting_choices = {}
        for name, (block, variable) in model.variables.items():
            kind = variable["type"]
            if block not in SETTING_BLOCKS:
                continue
            if kind == "bool":
                _setting_choices[name] = (True, False)
            elif kind in model.enums and len(model.enums[kind]) <= SETTING_CHOICES:
                _setting_choices[name] = tuple(model.enums[kind])
    return _setting_choices


def reachable(navigation):
    """The pages a walk can reach on a host run: those the model's ways lead to from the home
    screen, but what needs more than the host's stand-ins."""
    return navigation.reachable(HOME) - set(NOT_ON_THE_HOST)


def turned(step):
    """A step's inputs on the screen turned upside down: the soft keys swap with their diagonal
    twins and every point goes to the opposite one (apps/gui/common/InputEventHandling.cpp)."""
    if "key" in step:
        return dict(step, key=TURNED_KEYS.get(step["key"], step["key"]))
    if "chord" in step:
        return {"chord": [TURNED_KEYS.get(k, k) for k in step["chord"]]}
    if "tap" in step:
        x, y = step["tap"]
        return {"tap": [WIDTH - 1 - x, HEIGHT - 1 - y]}
    if "drag" in step:
        x0, y0, x1, y1, n = step["drag"]
        return {"drag": [WIDTH - 1 - x0, HEIGHT - 1 - y0, WIDTH - 1 - x1, HEIGHT - 1 - y1, n]}
    return step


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
        self.pages = set()  # every page shown so far
        self.lines = []  # the last records, for a failure's report
        self.screens = []  # what the screens showed since the caller last emptied this
        self.entered = []  # the pages inputs entered since then (not those that came unasked)
        self.unasked = None  # the page the GUI named last as come unasked, until it is entered
        self.takes_at = 0.0  # when the screen shown last takes any input (guikeys.screen_takes_at)
        self.errors = []  # Error records not read yet

    def read(self):
        """The Error records that came since the last read."""
        self.look()
        errors, self.errors = self.errors, []
        return errors

    def look(self):
        """Follows the log, keeping its Error records for the next read."""
        errors = self.errors
        for line in self.new():
            self.lines.append(line)
            self.takes_at = max(self.takes_at, guikeys.screen_takes_at(line))
            match = self.RECORD.match(line)
            if not match:
                continue
            program, level, text = match.groups()
            if level == "Error":
                errors.append(line)
            elif program == "gui" and " USER Screen: " in text:
                self.screens.append(text.split(" USER Screen: ", 1)[1])
            elif program == "gui" and " came unasked: keys of its first " in text:
                # The program's own doing (a motor's or camera's answer), not a press's.
                self.unasked = text.split(" came unasked: ", 1)[0].rsplit(" ", 1)[-1]
            elif program == "gui" and " USER Page: " in text:
                self.page = text.split(" USER Page: ", 1)[1].strip()
                self.pages.add(self.page)
                if self.page != self.unasked:
                    self.entered.append(self.page)
                self.unasked = None
        del self.lines[:-60]


class Unit:
    """A host run of the given programs (scripts/run in a folder of its own) and the hands that
    walk it. Close it to stop the run."""

    def __init__(self, programs, env=None, keep=False, known=()):
        self.tools = {os.path.basename(p): p for p in programs}
        # The beginnings of the reasons of faults known and not mended yet: each is noted with its
        # step and the walk goes on, so that it neither hides them nor stops at them.
        self.known = tuple(known)
        self.noted = []
        env = dict(env or {})
        env.setdefault("HU_FRAME_CHECK", "1")
        self.keep = keep
        self.run = scriptsrun.ScriptsRun(None, RUN, programs, ("--with", RUN_DEVICES) + (("--keep",) if keep else ()),
                                         env)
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
        self.resets = 0  # factory resets followed
        self.hurried = None  # the user's files before a finger's fast presses, and whether a question was up
        try:
            # Write ends of the GUI's input FIFOs, held to see whether it read what was written.
            self.fifos = [self.open(f, os.O_WRONLY | os.O_NONBLOCK) for f in INPUT_FIFOS]
            self.framebuffer = self.open("dev/fb0", os.O_RDONLY)
            self.keep_lenses()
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
        # What the screen shows last takes no input before it can have been read.
        self.log.look()
        while time.monotonic() < self.log.takes_at and time.monotonic() < deadline:
            self.pump()
            time.sleep(0.005)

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
        # The walk settles by itself where it wants to (settle), and its bursts do not wait.
        self.tool("gui-inject", "--no-wait", *args)

    def set(self, *assignments):
        """introspect -s of each name=value, in order; each is stored and its change posted."""
        self.tool("introspect", *("-s%s.%s" % (self.blocks.model.variables[a.split("=")[0].split("[")[0]][0], a)
                                  for a in assignments))

    def read(self, name, index=None):
        return self.blocks.read(name, index)

    def sensors(self, request):
        with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as control:
            control.connect(os.path.join(self.root, "var/volatile/sensorsim.control"))
            control.send(request.encode())
            reply = control.recv(256).decode()
        if not reply.startswith("ok"):
            raise WalkFailure("the sensor simulator refused %r: %s" % (request, reply), None, [])

    def pad(self, channel, raw):
        # In one step, as the device's count changes: never an empty file between two counts.
        path = os.path.join(self.root, "sys/bus/iio/devices/iio:device0/in_voltage%d/raw" % channel)
        with open(path + ".new", "w") as f:
            f.write("%d\n" % raw)
        os.replace(path + ".new", path)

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

    def keep_lenses(self):
        """The user's own lens files on the unit, as a unit in use holds them: what a question
        answered too soon could remove or write again."""
        folder = os.path.join(self.root, "home/root/MVR")
        os.makedirs(folder, exist_ok=True)
        for name in USER_LENSES:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(tabfile.build_file(tabfile.sample_lens()))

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
        elif "burst" in step and "apart" in step:
            self.press_apart(step["burst"], step["apart"] / 1000.0)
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
        elif "setting" in step:
            self.set(*step["setting"])
        else:
            raise ValueError("no such step: %r" % (step,))
        self.settle()

    def press_apart(self, inputs, apart):
        """Presses as a finger makes them, apart seconds after each other, each stamped when made;
        the user's files as they were before, for the check."""
        # What came before the presses is looked at, its Error records kept for the check.
        self.log.look()
        self.log.screens, self.log.entered = [], []
        self.hurried = (self.user_files(), self.overlay() in QUESTIONS, self.log.page,
                        inputs[0] if len(inputs) == 2 and inputs[0] == inputs[1] else None)
        first = time.monotonic()
        for n, quick in enumerate(inputs):
            due = first + n * apart
            self.until(lambda: time.monotonic() >= due, "the next press of a finger", apart + ANSWER)
            at = "%.6f" % time.monotonic()
            if "key" in quick:
                self.inject("--at", at, "key", KEYS[quick["key"]], "click")
            elif "drag" in quick:
                self.inject("--at", at, "drag", *quick["drag"])
            else:
                self.inject("--at", at, "tap", *quick["tap"])

    def user_files(self):
        """Each of the user's files: its inode, size and time of change."""
        files = {}
        for top in USER_FILES:
            for folder, _, names in os.walk(os.path.join(self.root, top)):
                for name in names:
                    path = os.path.join(folder, name)
                    try:
                        st = os.stat(path)
                    except OSError:
                        continue
                    files[os.path.relpath(path, self.root)] = (st.st_ino, st.st_size, st.st_mtime_ns)
        return files

    def hurried_reason(self):
        """After presses a finger made apart, what no one could have aimed at: a second press of
        the same key or place that took a step further than the first (each page it opened was on
        the screen for less time than anyone takes to see it), or a question raised by the first
        that the second answered, removing or writing again a file of the user's; or None."""
        before, asked, page, twice = self.hurried
        self.hurried = None
        if twice and len(self.log.entered) > 1:
            return "the same input twice, %s, went two pages on: %s" % (
                json.dumps(twice), " -> ".join([page] + self.log.entered))
        if asked or not any(ASKING.search(shown) for shown in self.log.screens):
            return None
        now = self.user_files()
        changed = sorted(path for path, was in before.items() if now.get(path) != was)
        if changed:
            return "a question that a press raised was answered by the next press, too soon to be aimed at it: " \
                "%s gone or written again" % ", ".join(changed)
        return None

    def camera_step(self, step):
        what = step["camera"]
        if what == "appear":
            self.drop_camera()
            self.camera = cameradevice.Camera(cameradevice.CameraBus(self.root), camera_type=step["type"],
                                              user_buttons=step["buttons"], medium=step["medium"],
                                              state=self.camera_states[step["state"]])
            self.until(lambda: self.read("CamDataAvailable") == "Available", "the camera seen by the camera link")
            self.until(lambda: self.read("CamClipListAct") == step["medium"], "the camera's medium")
            # The unit empties the clip lists until the camera has said it lists none itself.
            self.until(lambda: self.camera.quantity_asked, "the clip lists' quantity asked for")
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
                                                        function_key=key,
                                                        calibration_seconds=MOTOR_CALIBRATION_SECONDS)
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

    def follow_reset(self, lines):
        """After a factory reset the run starts the programs again with new blocks: the view of
        the blocks is opened again once the run is whole (the old ones hold what they held
        before), and the walk goes on from the home screen. The error records since."""
        lines = list(lines)
        self.until(lambda: lines.extend(self.output.new()) or any("running again after the factory reset" in line
                                                                  for line in lines),
                   "the programs running again after the factory reset", RESET)
        self.blocks.close()
        self.blocks = blockview.Blocks(self.prefix)
        errors = []
        self.until(lambda: errors.extend(self.log.read()) or self.log.page == HOME, "the home screen after the factory reset")
        self.resets += 1
        return lines, errors

    def check(self):
        """The checks after a step: a reason, or None."""
        # A factory reset's request file stays until the run has said that it follows it: looked
        # at before the run's output, one of the two tells of a request, also one the run has
        # not seen yet.
        asked = os.path.exists(os.path.join(self.root, ".factory-reset"))
        errors = self.log.read()
        lines = self.output.new()
        if asked or any("factory reset asked for" in line for line in lines):
            lines, more = self.follow_reset(lines)
            errors += more
        ended = [line for line in lines if line.startswith("run: ") and "ended by itself" in line]
        if ended:
            return ended[0][5:]
        if self.run.process.poll() is not None:
            return "the host run ended (status %s)" % self.run.process.returncode
        if errors:
            return "an Error record: " + errors[0]
        if self.hurried:
            reason = self.hurried_reason()
            if reason:
                return reason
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
        answered yes, and so is the one that the back key raises over an editor. The keys are the ones where the page shows them, upside down too."""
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
            elif last == BACK and state[1] == "EditErrorIsVisible_Local" and before[1] != state[1]:
                # Back in an editor of a wizard's step asks whether to leave without saving: yes.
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
        steps = list(steps)
        return self.drive(lambda view, n: steps[n] if n < len(steps) else None, seed, progress)

    def explore(self, planner, count, seed=None, progress=None):
        """count steps that the planner draws from what the screen shows, then the home check;
        a failure raises WalkFailure with the steps up to it (a list that replays the walk)."""
        return self.drive(lambda view, n: planner.next(view) if n < count else {"home": True} if n == count else None,
                        seed, progress)

    def drive(self, draw, seed, progress):
        """The steps that draw(view, steps done) gives until it gives None, each checked."""
        done = []
        while True:
            # The page as the last check read it: the log's records since are the next check's.
            view = {"page": self.log.page, "overlay": self.overlay(), "rotated": self.read("GuiRotate"),
                    "reached": self.log.pages, "read": self.member}
            step = draw(view, len(done))
            if step is None:
                return done
            done.append(step)
            try:
                self.do(step)
                reason = self.check()
            except WalkFailure as failure:
                reason = failure.reason
            if progress:
                progress(len(done), step, self.log.page)
            if reason and self.known and reason.startswith(self.known):
                self.noted.append("seed %s, step %d: %s" % (seed, len(done), reason))
            elif reason:
                raise WalkFailure(reason, seed, done, self.detail())

    def member(self, name):
        """A variable's value as a page's condition names it: a record's member written
        Record.Member or run together as the GUI's table has it; KeyError for one not shared."""
        if name.endswith("]"):
            array, index = name[:-1].split("[")
            return self.read(array, int(index))
        if "." in name:
            record, member = name.split(".", 1)
            return self.read(record)[member]
        if name in self.blocks.model.variables:
            return self.read(name)
        record = next((name[:i] for i in range(len(name) - 1, 0, -1) if name[:i] in self.blocks.model.variables), None)
        value = self.read(record) if record else None
        if not isinstance(value, dict):
            raise KeyError(name)
        return value[name[len(record):]]

    def detail(self):
        shots = sorted(f for f in os.listdir(os.path.join(self.root, "tmp")) if f.endswith(".png")) \
            if os.path.isdir(os.path.join(self.root, "tmp")) else []
        lines = ["page %s, overlay %s, JoystickControlsGui %s" % (self.log.page, self.overlay(),
                                                                self.read("JoystickControlsGui"))]
        if shots:
            lines.append("images in %s/tmp: %s" % (self.root, " ".join(shots)))
        return "\n".join(lines + ["the log's last records:"] + self.log.lines[-25:])


def walk_seed(programs, seed, count, env=None, progress=None, reached=(), known=(), noted=None):
    """One seed's walk on a fresh host run, aiming last at the pages that walks before it reached:
    its steps and the pages it reached; a failure raises WalkFailure (the pages in its pages). The
    faults whose reasons begin as one of known go into noted."""
    unit = Unit(programs, env, known=known)
    unit.noted = noted if noted is not None else unit.noted
    try:
        steps = unit.explore(Planner(seed, pagenav.navigation(), reached), count, seed, progress)
        return steps, set(unit.log.pages)
    except WalkFailure as failure:
        failure.pages = set(unit.log.pages)
        raise
    finally:
        unit.close()


def coverage(reached):
    """(pages reached of those a host run can reach, how many those are, the ones not reached)."""
    goals = reachable(pagenav.navigation())
    return len(goals & reached), len(goals), sorted(goals - reached)


def coverage_line(reached, steps):
    """A walk's pages reached of those a host run can reach, and its steps."""
    goals = reachable(pagenav.navigation())
    return "pages reached %d of %d reachable (%.0f %%), %d steps" % (
        len(goals & reached), len(goals), 100.0 * len(goals & reached) / len(goals), steps)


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
    steps = None
    if args.replay:
        with open(args.replay) as f:
            steps = json.load(f)
    unit = Unit(scriptsrun.build_programs(args.build), keep=args.keep)
    print("walk: root %s, %s" % (unit.root, "replay of %s, %d steps" % (args.replay, len(steps)) if args.replay else
                                 "seed %d, %d steps" % (args.seed, args.steps)), flush=True)
    began = time.monotonic()
    status = 0
    done = []

    def progress(n, step, page):
        done.append(step)
        print("%4d %-60s %s" % (n, json.dumps(step), page), flush=True)

    try:
        if args.replay:
            unit.walk(steps, None, progress)
        else:
            unit.explore(Planner(args.seed, pagenav.navigation()), args.steps, args.seed, progress)
        print("walk: %d steps in %.1f s, no failure" % (len(done), time.monotonic() - began))
    except WalkFailure as failure:
        print(failure.report("%s --replay FILE (the steps above as a file)" % os.path.relpath(__file__, REPO)
                             if args.replay else replay_line(args.seed, min(len(failure.steps), args.steps),
                                                      None if args.build == default_build else args.build)))
        status = 1
    finally:
        if args.save:
            with open(args.save, "w") as f:
                json.dump(done, f)
        print("walk: " + coverage_line(unit.log.pages, len(done)))
        _, _, missing = coverage(unit.log.pages)
        if missing:
            print("walk: not reached: " + " ".join(missing))
        unit.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
