"""A custom ring made on the screen of a host run: scripts/run with the gui, the ring program,
the peripheral hub on the sensor simulator and the tag reader on the 1-Wire bus peer. A user
button opens the rings menu; taps and soft keys (gui-inject) walk the ring wizard, whose steps
the ring program follows; on the section page the knob (sensorsim's control socket) moves the
live value and a point is set there; the ring is named and stored, and its file stands in the
root's ring folder; the tag reader writes it to the custom ring on the knob (a chip of the bus
peer, signed with the test's own key) and reads it back equal. The ring program loads the file
back with a valid checksum (the file browser's part played through introspect, that page not
being built), the ring manager opens the scale export, and with a USB stick connected
(introspect, as the media watcher writes it) the export writes an SVG to the stick's ring folder
that xmllint accepts and rsvg-convert renders. "Read from Custom Ring" stores the knob's ring
under its name, over the file of that name only after the question; last, "Clear Custom Ring"
asks first and only a yes erases the ring on the knob. A ring file edited from the ring manager
keeps its name and is stored over its own file, whose name is not the ring's; turned the other
way on the knob, its exported scale has infinity at the bottom, as its section page and the
file's header say.

usage: ring_host_run_test.py SCRIPTS_RUN INTROSPECT GUI_INJECT PROGRAM...
"""

import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "peers"))
import guikeys  # noqa: E402
import hostrun  # noqa: E402
import ringimage  # noqa: E402
import scriptsrun  # noqa: E402

RUN, INTROSPECT, GUI_INJECT = sys.argv[1:4]
PROGRAMS = sys.argv[4:]
BOUND = 60  # seconds: a failure bound, not a timing claim

# The soft keys below the screen (BTN_3 to BTN_5) and the first user button (BTN_6).
KEY_LOWER_LEFT, KEY_LOWER_MIDDLE, KEY_LOWER_RIGHT, KEY_USER1 = 0x103, 0x104, 0x105, 0x106
# The custom ring's chip on the knob: its folder name and ROM id.
RING_CHIP, RING_ID = "2d-000000000a01", 0x2d0000000000a001
# An exported scale: the SVG namespace, infinity's label and the height of the middle of the
# templates' scale, which runs from y 145-220 to y 900-975.
SVG = "{http://www.w3.org/2000/svg}"
INFINITY = "\u221e"
SCALE_MIDDLE_Y = 560
# A ring chip's memory begins with its signature, the image follows.
SIGNATURE_BYTES = 64


def row(n):
    """The centre of a list row of a menu page (rows 61 high below the 34 of the title bar)."""
    return 34 + 61 * n + 30


def factory_field(name):
    return int(hostrun.factory_data()[name])


class RingOnAHostRun(unittest.TestCase):
    def setUp(self):
        self.run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        process = self.run.process
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        self.addCleanup(self.stop)
        self.run.wait_until(self, lambda text: "Ctrl-C stops them" in text, BOUND)
        self.root = self.run.line_value("run: root")
        with open(os.path.join(self.root, "env")) as f:
            line = f.read().split("export ", 1)[1].split()
        self.env = dict(os.environ, **dict(word.split("=", 1) for word in line))
        self.wait(lambda: "USER Page: Home_QXW" in self.log(), "the home screen")
        self.attach_custom_ring()

    def attach_custom_ring(self):
        """An empty custom ring on the knob's branch, signed with a key of the test's own whose
        public half stands where the tag reader looks for it."""
        keys = os.path.join(self.run.folder, "keys")
        os.makedirs(keys)
        private, public = ringimage.keypair(keys)
        folder = os.path.join(self.root, "etc/keys/premarked-keys")
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(public, os.path.join(folder, "premarked-pub.pem"))
        data = ringimage.ring_eeprom(private, RING_ID, {"kind": "empty-custom"})
        with open(os.path.join(self.root, "w1-bus.in"), "w") as bus:
            bus.write("attach knob %s 0x%016x %s\n" % (RING_CHIP, RING_ID, data.hex()))
        self.wait(lambda: self.get("MemScalePlanner.RingProgrammingExportPossible") == "true", "the custom ring found")

    def stop(self):
        if self.run.process.poll() is None:
            self.run.process.send_signal(signal.SIGINT)
            self.run.process.wait(BOUND)

    def log(self):
        try:
            with open(self.env["HU_LOG"], "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def programs_log(self):
        """The log without the records of the test's own introspect calls."""
        return "\n".join(line for line in self.log().splitlines()
                         if not re.search(r"\] +(introspect|event-hub) ", line))

    def wait(self, condition, what):
        deadline = time.monotonic() + BOUND
        while not condition():
            self.assertIsNone(self.run.process.poll(), self.run.output()[-4000:])
            self.assertLess(time.monotonic(), deadline, "never came: %s\n%s" % (what, self.programs_log()[-6000:]))
            time.sleep(0.05)

    def question(self, what):
        """Waits until the shell's question is on the screen (a key made before is not its answer)."""
        self.wait(lambda: self.get("MemGuiLocal.MessageIsVisible") == "true"
                  and guikeys.screen_shows(self.log(), "global_OverlayMessage"), what)

    def pages(self):
        return re.findall(r"USER Page: (\w+)", self.log())

    def page(self, name, count=1):
        self.wait(lambda: self.pages().count(name) >= count, "the page %s" % name)

    def get(self, variable):
        done = subprocess.run([INTROSPECT, "-g", variable], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def set(self, variable, value):
        done = subprocess.run([INTROSPECT, "-s", "%s=%s" % (variable, value)], env=self.env, capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)

    def inject(self, *args):
        done = guikeys.inject(GUI_INJECT, self.env, self.log, *args)
        self.assertEqual(done.returncode, 0, done.stderr)

    def key(self, code):
        self.inject("key", code, "click")

    def tap(self, x, y):
        self.inject("tap", x, y)

    def knob(self, angle):
        control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        control.connect(os.path.join(self.root, "var/volatile/sensorsim.control"))
        control.send(("knob %d" % angle).encode())
        reply = control.recv(256).decode()
        control.close()
        self.assertEqual(reply, "ok")

    def test_a_ring_programmed_stored_written_loaded_exported_and_cleared_from_the_screen(self):
        self.set("MemPersistent.UserButton1", "PageRings")
        self.wait(lambda: self.get("MemGuiLocal.UserButtonsActive") == "true", "the user buttons")
        self.key(KEY_USER1)
        self.page("Menu_Rings")

        # "Create Custom Ring", then focus, metres, standard, right-handed: the steps in order.
        self.tap(120, row(4))
        self.page("ring_programming_Ring_Programming_Axis")
        self.wait(lambda: self.get("MemScalePlanner.RingProgrammingCurrentStep") == "Axis", "the first step")
        for page, step in (("ring_programming_Ring_Programming_Unit", "Unit"),
                           ("ring_programming_Ring_Programming_Knob_Direction", "KnobDirection"),
                           ("ring_programming_Ring_Programming_Rotation_Mode", "KnobDirection"),
                           ("ring_programming_Ring_Programming_Section_Programming", "SectionProgramming")):
            self.tap(120, row(0))
            self.page(page)
            self.wait(lambda: self.get("MemScalePlanner.RingProgrammingCurrentStep") == step, "the step %s" % step)
        self.wait(lambda: self.get("MemScalePlanner.RingTableValueListSize") == "2", "the new ring's ends")

        # The knob to a quarter and then to the middle of its travel (where the run's knob may
        # stand already): the live value follows each turn; the point is set at the middle.
        low, high = factory_field("knob_position_min"), factory_field("knob_position_max")
        for angle in (low + (high - low) // 4, (low + high) // 2):
            before = self.get("MemScalePlanner.RingProgrammingValueMajor")
            self.knob(angle)
            self.wait(lambda: self.get("MemScalePlanner.RingProgrammingValueMajor") != before, "the live value")
        self.assertGreater(float(self.get("MemScalePlanner.RingProgrammingValueMajor")), 0.5)
        self.key(KEY_LOWER_RIGHT)
        self.wait(lambda: self.get("MemScalePlanner.RingProgrammingInputMode") != "Grab", "the point grabbed")
        self.key(KEY_LOWER_RIGHT)
        self.wait(lambda: self.get("MemScalePlanner.RingTableValueListSize") == "3", "the point set")

        # Named and stored: the proposed name and file name confirmed with "set".
        self.key(KEY_LOWER_MIDDLE)
        self.wait(lambda: self.get("MemGuiLocal.EditVariable_Local") == "RingNameSave", "the name editor")
        self.key(KEY_LOWER_RIGHT)
        self.wait(lambda: self.get("MemGuiLocal.EditVariable_Local") == "RingFileSave", "the file name editor")
        self.key(KEY_LOWER_RIGHT)
        folder = os.path.join(self.root, "home/root/RINGS")
        ring = os.path.join(folder, "0.5.rng")
        self.wait(lambda: os.path.isfile(ring), "the ring file")
        decoded = self.decoded(ring)
        self.assertTrue(decoded["crcOk"] and decoded["customCrcOk"], decoded)
        self.assertEqual(len(decoded["points"]), 1, decoded)

        # The custom ring on the knob: the question, "Export", and the tag reader writes the chip
        # and reads it back equal.
        self.question("the upload question")
        self.key(KEY_LOWER_RIGHT)
        self.wait(lambda: self.get("MemGuiLocal.LastCommandResult") in ("Success", "Failure"), "the upload's result")
        self.assertEqual(self.get("MemGuiLocal.LastCommandResult"), "Success", self.log()[-4000:])
        images = []
        self.wait(lambda: images.append(self.chip()) or images[-1] is not None, "the knob's chip")
        chip = images[-1]
        self.assertTrue(chip["customCrcOk"], chip)
        for key in ("axis", "start", "end", "points"):
            self.assertEqual(chip[key], decoded[key], key)
        self.page("Menu_Rings", 2)

        # Loaded back as the file browser hands a chosen file over.
        self.set("MemScalePlanner.CustomRingAction", "Use")
        self.set("MemGuiLocal.FileBrowserSelectionPath", folder)
        self.set("MemGuiLocal.FileBrowserSelectionName", "0.5.rng")
        self.wait(lambda: self.get("MemScalePlanner.CustomRingActive") == "true", "the ring loaded")
        self.assertEqual(self.get("MemGuiLocal.LastCommandResult"), "Success")
        self.assertIn("CRC:", self.log())
        self.assertNotIn("Could not load file", self.log())
        self.success_box_gone()

        # The ring manager's "Design Printable Scale" and the export onto the stick.
        self.tap(120, row(5) - 20)
        self.page("Menu_Ring_Manager")
        self.tap(120, row(1))
        self.page("ring_programming_Ring_Export_Configure")
        self.set("MemMedia.UsbState", "Connected")
        self.key(KEY_LOWER_RIGHT)
        self.page("Menu_Ring_Manager", 2)
        stick = os.path.join(self.root, "media/usb/KOVA")
        exported = lambda: glob.glob(os.path.join(stick, "*", "RINGS", "0.5.svg"))  # noqa: E731
        self.wait(lambda: exported() and self.get("MemGuiLocal.LastCommandResult") == "Success", "the SVG")
        svg = exported()[0]
        for tool in ("xmllint", "rsvg-convert"):
            if not shutil.which(tool):
                self.skipTest("%s is not installed" % tool)
        self.assertEqual(subprocess.run(["xmllint", "--noout", svg], capture_output=True).returncode, 0)
        png = os.path.join(self.run.folder, "ring.png")
        self.assertEqual(subprocess.run(["rsvg-convert", "-o", png, svg], capture_output=True).returncode, 0)
        self.assertGreater(os.path.getsize(png), 0)

        # "Read from Custom Ring": the knob's ring named and stored; its name is taken, so over the
        # file only after the question.
        self.wait(lambda: self.get("MemScalePlanner.RingProgrammingImportPossible") == "true", "a ring to read")
        os.utime(ring, (0, 0))
        self.tap(120, row(3))
        self.store_over(ring)
        self.assertEqual(len(self.decoded(ring)["points"]), 1)

        # "Clear Custom Ring" asks first: "No" leaves the ring on the knob, "Yes" erases it.
        for answer, points in ((KEY_LOWER_LEFT, 1), (KEY_LOWER_RIGHT, 0)):
            self.tap(120, row(4))
            self.question("the question")
            self.key(answer)
            self.wait(lambda: self.get("MemGuiLocal.MessageIsVisible") == "false", "the question answered")
            self.wait(lambda: (image := self.chip()) is not None and len(image.get("points", [])) == points,
                      "%d points on the knob's ring" % points)
        self.wait(lambda: self.get("MemScalePlanner.RingProgrammingImportPossible") == "false", "nothing to read")

    def test_an_edited_ring_keeps_its_name_and_its_reversed_scale_prints_infinity_at_the_bottom(self):
        # "AUD" in the ring folder: a metric (flag 6) focus ring from infinity to 0.5 m, in a file
        # named otherwise.
        folder = os.path.join(self.root, "home/root/RINGS")
        os.makedirs(folder, exist_ok=True)
        ring = os.path.join(folder, "Studio A.rng")
        with open(ring, "wb") as f:
            f.write(ringimage.build({"kind": "custom", "axis": 1, "start": 0.0, "points": [[30000, 1.0]], "end": 2.0,
                                     "flags": 64, "name": "AUD"}))
        os.utime(ring, (0, 0))
        self.set("MemPersistent.UserButton1", "PageRings")
        self.wait(lambda: self.get("MemGuiLocal.UserButtonsActive") == "true", "the user buttons")
        self.key(KEY_USER1)
        self.page("Menu_Rings")
        self.use_ring(folder, "Studio A.rng")
        self.tap(120, row(5) - 20)
        self.page("Menu_Ring_Manager")

        # "Edit Ring File": the knob turned the other way, right-handed, on to the sections.
        self.tap(120, row(0))
        self.page("ring_programming_Ring_Programming_Knob_Direction")
        self.tap(120, row(1))
        self.page("ring_programming_Ring_Programming_Rotation_Mode")
        self.tap(120, row(0))
        self.page("ring_programming_Ring_Programming_Section_Programming")
        self.wait(lambda: self.get("MemScalePlanner.RingProgrammingCurrentStep") == "SectionProgramming", "the sections")
        # The names proposed are the ring's own, not its near end's value, and its file's.
        self.assertEqual(self.get("MemScalePlanner.RingProgrammingRingName"), "AUD")
        self.assertEqual(self.get("MemScalePlanner.RingProgrammingFileName"), "Studio A")

        # Both names taken as proposed: the ring's own file, over which only after the question.
        self.key(KEY_LOWER_MIDDLE)
        self.store_over(ring)
        decoded = self.decoded(ring)
        self.assertEqual((decoded["name"], decoded["flags"] & 0x50), ("AUD", 0x50), decoded)
        self.assertEqual(sorted(os.listdir(folder)), ["Studio A.rng"])
        # Not written to the knob's ring now.
        self.question("the upload question")
        self.key(KEY_LOWER_LEFT)
        self.page("Menu_Rings", 2)

        # The edited ring in use, its scale exported onto the stick under the ring's name.
        self.use_ring(folder, "Studio A.rng")
        self.wait(lambda: self.get("MemScalePlanner.RingProgrammingKnobDirection") == "Reversed", "the reversed ring")
        self.tap(120, row(5) - 20)
        self.page("Menu_Ring_Manager", 2)
        self.tap(120, row(1))
        self.page("ring_programming_Ring_Export_Configure")
        self.set("MemMedia.UsbState", "Connected")
        self.key(KEY_LOWER_RIGHT)
        stick = os.path.join(self.root, "media/usb/KOVA")
        exported = lambda: glob.glob(os.path.join(stick, "*", "RINGS", "AUD.svg"))  # noqa: E731
        self.wait(lambda: exported() and self.get("MemGuiLocal.LastCommandResult") == "Success", "the SVG")
        with open(exported()[0]) as f:
            svg = f.read()
        # As the section page draws a reversed ring and as the file's own header says: infinity's
        # label at the bottom of the scale, below every other value's.
        self.assertIn("infinity at the bottom", svg)
        labels = self.value_labels(svg)
        self.assertIn(INFINITY, labels, labels)
        lowest = max(y for text, y in labels.items())
        self.assertEqual(labels[INFINITY], lowest, labels)
        self.assertGreater(labels[INFINITY], SCALE_MIDDLE_Y, labels)

    def store_over(self, ring):
        """The name and the file name as proposed, then the question about the file of that name
        (whose time is 0): "Overwrite", and the ring stored over it."""
        self.wait(lambda: self.get("MemGuiLocal.EditVariable_Local") == "RingNameSave", "the name editor")
        self.key(KEY_LOWER_RIGHT)
        self.wait(lambda: self.get("MemGuiLocal.EditVariable_Local") == "RingFileSave", "the file name editor")
        self.key(KEY_LOWER_RIGHT)
        self.wait(lambda: self.get("MemDeviceState.FileAlreadyExists") == "true", "the question")
        # The program's flag comes first; the key answers the question once the gui shows it.
        self.question("the question shown")
        self.assertEqual(os.path.getmtime(ring), 0)
        self.key(KEY_LOWER_RIGHT)
        self.wait(lambda: os.path.getmtime(ring) != 0, "the ring stored over the file")

    def use_ring(self, folder, name):
        """A ring file chosen as the file browser hands it over (that page is not built here)."""
        self.set("MemGuiLocal.FileBrowserType", "CustomRingFiles")
        self.set("MemScalePlanner.CustomRingAction", "Use")
        self.set("MemGuiLocal.FileBrowserSelectionName", "")
        self.set("MemGuiLocal.FileBrowserSelectionPath", folder)
        self.set("MemGuiLocal.FileBrowserSelectionName", name)
        self.wait(lambda: self.get("MemScalePlanner.CustomRingActive") == "true"
                  and self.get("MemGuiLocal.LastCommandResult") == "Success", "the ring loaded")
        self.success_box_gone()

    def success_box_gone(self):
        """The success box comes and goes by itself: a tap made before the screen without it was
        shown would be kept from that screen."""
        self.wait(lambda: self.get("MemGuiLocal.LastCommandResult") != "Success"
                  and guikeys.screen_shows(self.log(), "global_LastCommandResult()"), "the success box gone")

    @staticmethod
    def value_labels(svg):
        """The value texts of an exported scale by their height on the page (the translation of
        their group), in the template's user units."""
        labels = {}
        for group in ET.fromstring(svg).iter(SVG + "g"):
            move = re.fullmatch(r"translate\(([-0-9.]+),([-0-9.]+)\)", group.get("transform") or "")
            text = group.find(SVG + "text")
            if move and text is not None:
                labels["".join(text.itertext()).strip()] = float(move.group(2))
        return labels

    def decoded(self, ring):
        with open(ring, "rb") as f:
            return ringimage.decode(f.read())

    def chip(self):
        """The image on the knob's custom ring; None while the tag reader has the other branch
        switched on, which takes the chip's folder away."""
        try:
            with open(os.path.join(self.root, "sys/bus/w1/devices", RING_CHIP, "eeprom"), "rb") as f:
                return ringimage.decode(f.read()[SIGNATURE_BYTES:])
        except FileNotFoundError:
            return None


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
