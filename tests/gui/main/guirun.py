"""The gui program for real in a temporary root: the real broker and settings manager under the
supervisor stand-in (tests/config-keeper/keeperrun.py), the screen as a framebuffer file and the
input devices as FIFOs, as scripts/run makes them, and a peer that stores shared fields by the
generated layout and speaks to the broker by its wire description (tests/peers/hubpeer.py).
HU_TEST_GUI, when set, is the gui started in place of the one a test names (scriptsrun.py)."""

import mmap
import os
import re
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TESTS, "config-keeper"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
sys.path.insert(0, os.path.join(TESTS, "support"))
import framecheck  # noqa: E402
import hostrun  # noqa: E402
import guikeys  # noqa: E402
import hubpeer  # noqa: E402
import keeperrun  # noqa: E402
import scriptsrun  # noqa: E402

# The unit's screen (apps/gui/common/HostFramebuffer.h): 240 x 400 at 32 bits, two buffers, and
# the header's words: magic, width, height, bits, virtual height, y offset, pans, refreshes.
WIDTH, HEIGHT, _, BUFFERS = hostrun.FRAMEBUFFER
FB_HEADER = struct.Struct("<4s7I")
# The trace word and bit of page entries (engine/include/widget-engine/Trace.h: PageEnter).
TRACE_PAGE_ENTER_OFFSET, TRACE_PAGE_ENTER_BIT = 12, 0x1
# The words and bits of what an input leads to: the events dispatched, the reactions pushed (word
# 1: EventDispatch, Reactions) and the lists' selections (word 2: Lists).
TRACE_INPUT_WORDS = ((4, 0x2 | 0x10), (8, 0x10))
INPUT_FIFOS = hostrun.INPUT_FIFOS


class Layout:
    """Offsets, sizes and event ids from the generated headers, as any program of the system
    knows them."""

    def __init__(self, gen_dir):
        text = ""
        for name in ("Blocks.h", "Records.h"):
            with open(os.path.join(gen_dir, name)) as f:
                text += f.read()
        self.offsets = {(m[0], m[1]): int(m[2]) for m in re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)\)", text)}
        self.sizes = {m[0]: int(m[1]) for m in re.findall(r"sizeof\((\w+)\) == (\d+)\)", text)}
        with open(os.path.join(gen_dir, "EventIds.h")) as f:
            self.ids = {m[0]: int(m[1]) for m in re.findall(r"\bVar(\w+)Changed = (\d+),", f.read())}

    def offset(self, block, *path):
        """The offset in the block's data of a variable, or of a record field below it:
        offset("MemMotors", "FocusMotor", "Motor", "ActPosition")."""
        at = self.offsets[(block, path[0])]
        for record, field in zip(path[1::2], path[2::2]):
            at += self.offsets[(record, field)]
        return at

    def event(self, name):
        return self.ids[name]


def map_block(prefix, block):
    """A shared-memory block of the run with this prefix, mapped."""
    fd = os.open("/dev/shm/" + prefix + block, os.O_RDWR)
    try:
        return mmap.mmap(fd, 0)
    finally:
        os.close(fd)


class GuiSystem(keeperrun.System):
    def __init__(self, event_hub, keeper, supervisor, introspect, gui, gen_dir):
        super().__init__(event_hub, keeper, supervisor, introspect)
        self.gui_binary = scriptsrun.test_gui(gui)
        self.layout = Layout(gen_dir)
        self.gui = None
        # hubpeer finds the broker through this process's environment.
        os.environ.update(HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix)
        os.makedirs(self.path("dev"), exist_ok=True)
        hostrun.write_framebuffer(self.path("dev/fb0"))
        for fifo in INPUT_FIFOS:
            os.makedirs(os.path.dirname(self.path(fifo)), exist_ok=True)
            os.mkfifo(self.path(fifo))

    # ---- the program

    def start_system(self):
        self.start_broker()
        self.start_keeper()

    def restart_broker(self):
        """The broker killed, as a crash takes it, and a new one started."""
        self.broker.kill()
        self.broker.wait()
        os.remove(self.path("hub.log"))
        self.start_broker()

    def run_gui(self, *args, timeout=60):
        """Runs the gui to its end: (status, standard error)."""
        done = subprocess.run([self.gui_binary, *args],
                              env=dict(self.env, HU_LOG=self.path("gui.log"), **framecheck.ENVIRONMENT),
                              capture_output=True, timeout=timeout)
        return done.returncode, done.stderr.decode(errors="replace")

    def start_gui(self):
        self.gui = subprocess.Popen([self.gui_binary],
                                    env=dict(self.env, HU_LOG=self.path("gui.log"), **framecheck.ENVIRONMENT),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=hubpeer.die_with_parent)
        self.wait_for_gui("Ready.")
        return self.gui

    def gui_log(self):
        try:
            return self.read("gui.log")
        except OSError:
            return ""

    def wait_for_gui(self, text, count=1):
        self._wait(lambda: self.gui_log().count(text) >= count, "gui (%r)" % text, self.gui)

    def stop_gui(self):
        self.gui.terminate()
        status = self.gui.wait(timeout=30)
        self.gui = None
        return status

    def close(self):
        """Stops everything; a failed frame check of the gui's fails the test that closes."""
        found = framecheck.failures(self.gui_log())
        if self.gui is not None and self.gui.poll() is None:
            self.gui.kill()
            self.gui.wait()
        super().close()
        if found:
            raise AssertionError("the gui's frame check failed:\n" + "\n".join(found))

    def _wait(self, condition, what, process=None, limit=60):
        try:
            super()._wait(condition, what, process, limit)
        except RuntimeError as e:
            raise RuntimeError("%s\ngui log:\n%s" % (e, self.gui_log()))

    # ---- shared memory, as another program writes it

    def _map(self, block):
        return map_block(self.prefix, block)

    def store(self, block, offset, fmt, *values):
        memory = self._map(block)
        struct.pack_into("<" + fmt, memory, 4 + offset, *values)
        memory.close()

    def load(self, block, offset, fmt):
        memory = self._map(block)
        values = struct.unpack_from("<" + fmt, memory, 4 + offset)
        memory.close()
        return values[0] if len(values) == 1 else values

    def peer(self, test):
        """A peer with every event subscribed, closed when the test ends."""
        peer = hubpeer.Peer.connect()
        test.addCleanup(peer.close)
        peer.subscribe_all()
        peer.sync()
        return peer


def answered(peer, trigger, answer, timeout=30):
    """Posts trigger until a record with the id answer comes; the records up to and including it.
    The trigger is posted again after RESEND seconds without the answer: the gui may not be
    subscribed yet (after a broker restart), or the broker dropped the trigger for a gui whose
    queue a flood had filled. The gui answers each trigger it gets, so an answer to a trigger
    posted again that comes late ends the next call early: the period is far above a loaded
    gui's time for an answer (over a second seen).
    An answer counts only after the broker's copy of the trigger, which the peer gets too: the
    gui's own posts of its start hold the same records as an answer, and they may still be on
    their way."""
    deadline = time.monotonic() + timeout
    records = []
    while True:
        peer.send(trigger)
        try:
            if trigger not in [r[0] for r in records]:
                records += peer.take_until(trigger, timeout=RESEND)
            return records + peer.take_until(answer, timeout=RESEND)
        except AssertionError:
            if time.monotonic() > deadline:
                raise


RESEND = 5  # seconds



class ProgramCase(unittest.TestCase):
    """A test of the running gui: the system started with the gui and a peer with every event
    subscribed; keys and touches through gui-inject. A test module sets programs (the six
    program paths of GuiSystem) and gui_inject."""

    programs = ()
    gui_inject = None
    # A page name: the engine's page trace is switched on before the gui starts, and the test
    # begins once the gui has entered that page.
    first_page = None
    # The ids of the records the gui has handled since the last injected key or touch.
    handled_ids = frozenset()

    def setUp(self):
        self.system = GuiSystem(*self.programs)
        self.addCleanup(self.system.close)
        self.layout = self.system.layout
        self.system.start_system()
        if self.first_page:
            self.system.store("MemGuiLocal", self.layout.offset("MemGuiLocal", "TRACE_INFO_VARIABLE") +
                              TRACE_PAGE_ENTER_OFFSET, "I", TRACE_PAGE_ENTER_BIT)
        self.system.start_gui()
        if self.first_page:
            self.system.wait_for_gui("PAGE(enter) '%s'" % self.first_page)
        self.peer = self.system.peer(self)

    def start_on_main_page(self):
        """The system started with the engine's page trace on, the gui on the main page and the peer
        connected (instead of setUp's start)."""
        self.system = GuiSystem(*self.programs)
        self.addCleanup(self.system.close)
        self.layout = self.system.layout
        self.system.start_system()
        self.system.store("MemGuiLocal", self.layout.offset("MemGuiLocal", "TRACE_INFO_VARIABLE") +
                          TRACE_PAGE_ENTER_OFFSET, "I", TRACE_PAGE_ENTER_BIT)
        self.system.start_gui()
        self.system.wait_for_gui("PAGE(enter) 'Home_QXW'")
        self.peer = self.system.peer(self)

    def trace_inputs(self):
        """Switches on the engine's trace of events, reactions and list selections: a failure's
        gui log then tells what each later input reached, and what dropped it."""
        for offset, bits in TRACE_INPUT_WORDS:
            self.system.store("MemGuiLocal", self.layout.offset("MemGuiLocal", "TRACE_INFO_VARIABLE") + offset, "I", bits)

    def screen_shows(self, *parts):
        """Whether the gui's screen has all the parts on it (guikeys.screen_shows)."""
        return guikeys.screen_shows(self.system.gui_log(), *parts)

    def inject(self, *args):
        self.handled_ids = set()
        done = guikeys.inject(self.gui_inject, dict(self.system.env), self.system.gui_log, *args)
        self.assertEqual(done.returncode, 0, done.stderr)

    def field(self, block, fmt, *path):
        return self.system.load(block, self.layout.offset(block, *path), fmt)

    def set_field(self, block, fmt, value, *path):
        """Stores a field as its owner does and posts the variable's event."""
        self.system.store(block, self.layout.offset(block, *path), fmt, value)
        self.peer.send(self.layout.event(path[0]))

    def wait_until(self, condition, what):
        self.system._wait(condition, what, self.system.gui, limit=30)

    def posted_until_answer(self):
        """The gui's records up to its answer to a probe: everything before it has been handled."""
        records = [r[0] for r in answered(self.peer, self.layout.event("CinefadeAvailable"),
                                          self.layout.event("MultiSegmentFlags"))]
        self.handled_ids = self.handled_ids | set(records)
        return records

    def posted_and_drawn(self):
        """Everything posted handled and a frame shown since, as posted_until_answer: the gui
        answers the probe in its loop turn's poll, which ends with a frame (drawn, or the screen
        as it is); the framebuffer counts each as it is shown (gui-inject waits so for an input).
        A second probe is no frame: a poll takes what keeps coming for a share of a frame, so a
        peer that answers at once has both probes answered in one poll (rows shown or hidden by a
        variable are where a tap finds them only from the frame on)."""
        records = self.posted_until_answer()
        # Read after the answer: the next refresh is that of the answering turn or a later one.
        shown = self.refreshes()
        self.system._wait(lambda: self.refreshes() != shown, "a frame of the gui", self.system.gui, limit=30)
        return records

    def framebuffer_counts(self):
        """The host framebuffer header's pans and refreshes (each frame counted as it is shown)."""
        with open(self.system.path("dev/fb0"), "rb") as f:
            return FB_HEADER.unpack(f.read(FB_HEADER.size))[-2:]

    def refreshes(self):
        return self.framebuffer_counts()[1]

    def gui_has(self, variable):
        """Waits until the gui has handled a change event of the variable since the last injected
        key or touch: a program's writes are in shared memory at once, its events leave when its
        loop turn ends, and a tap on rows the gui does not show yet hits nothing."""
        event = self.layout.event(variable)
        self.system._wait(lambda: event in self.handled_ids or event in self.posted_until_answer(),
                          "the gui's %s" % variable, self.system.gui, limit=30)
