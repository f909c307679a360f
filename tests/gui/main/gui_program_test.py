"""The gui program as the rest of the system sees it: started after the real broker and settings
manager on the host framebuffer, driven by a peer that stores shared fields and posts their
events, and read back through shared memory, the broker and its log.

usage: gui_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import re
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402
import guikeys  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]

# Title bar colours of the overlay message page by message type, as the screen holds them.
ERROR_RED, WARNING_ORANGE = 0xffff4c42, 0xfff79f14

# Bits of the axes (gen::Axis): Off, Focus, Iris, Zoom, AUX, ZVJ, Filter, ManualTStop, ManualFocalLength.
OFF_TO_ZOOM, AUX, FILTER, MANUAL_T_STOP, MANUAL_FOCAL_LENGTH = 0x0F, 0x10, 0x40, 0x80, 0x100


class GuiProgram(unittest.TestCase):
    def setUp(self):
        self.system = guirun.GuiSystem(*PROGRAMS)
        self.addCleanup(self.system.close)
        self.layout = self.system.layout

    def ids(self, *names):
        return [self.layout.event(n) for n in names]

    def gui_answers(self, peer):
        """Makes the GUI answer: CinefadeAvailable's reaction posts the three assignment masks
        and the multi-segment mask. Everything the peer posted before has been handled then.
        The GUI's records up to its last answer."""
        return guirun.answered(peer, self.layout.event("CinefadeAvailable"), self.layout.event("MultiSegmentFlags"))

    # ---- command line

    def test_an_unknown_option_or_h_prints_the_usage_before_anything_is_opened(self):
        for option in ("-x", "-h", "-t"):
            status, err = self.system.run_gui(option)
            self.assertEqual(status, 1, option)
            self.assertIn("Usage: %s [OPTION]..." % PROGRAMS[4], err)
            self.assertIn("  -t INDEX         run text translation test for language with INDEX\n", err)
            self.assertEqual(self.system.gui_log(), "", option)

    def test_the_text_test_starts_connects_and_then_refuses(self):
        self.system.start_system()
        status, err = self.system.run_gui("-r", "-t", "2", "stray")
        self.assertEqual(status, 1)
        self.assertEqual(err, "You must compile the GUI with GUI_TEXT_VERIFICATION enabled.\n"
                              "Can't run text verification with index 2.\n")
        self.assertIn("Connected", self.system.gui_log())

    def test_a_block_of_another_size_ends_the_start_up_naming_it(self):
        prefix = self.system.prefix
        for name, size in self.layout.sizes.items():
            if not name.startswith("Mem"):
                continue
            if name == "MemGuiLocal":
                size = 100
            with open("/dev/shm/" + prefix + name, "wb") as f:
                f.write(struct.pack("<I", size))
                f.truncate(4 + size)
        status, _ = self.system.run_gui()
        self.assertNotEqual(status, 0)
        self.assertIn("Memory size missmatch for /%sMemGuiLocal, requested 40840, is 100." % prefix,
                      self.system.gui_log())

    # ---- running

    def test_sigterm_ends_the_frame_loop_and_the_program_cleanly(self):
        self.system.start_system()
        self.system.start_gui()
        self.assertEqual(self.system.stop_gui(), 0)
        self.assertIn("Stopped.", self.system.gui_log())

    def test_a_peers_motor_change_is_not_echoed(self):
        system = self.system
        system.start_system()
        system.start_gui()
        peer = system.peer(self)
        system.store("MemMotors", self.layout.offset("MemMotors", "FocusMotor", "Motor", "ActPosition"), "i", 4321)
        focus = self.layout.event("FocusMotor")
        peer.send(focus)
        records = self.gui_answers(peer)
        self.assertEqual([r[0] for r in records].count(focus), 1, records)

    def test_the_assignment_masks_follow_the_devices_and_a_damaged_assignment_falls_back_to_off(self):
        system, layout = self.system, self.layout
        system.start_system()
        system.start_gui()
        peer = system.peer(self)
        # What the GUI posts while it starts (the camera LED's colour) is read first.
        self.gui_answers(peer)
        # A value no axis has, as a damaged settings file leaves it; then a Filter device comes,
        # announced by the introspect tool as any program announces a change.
        system.store("MemPersistent", layout.offset("MemPersistent", "KnobAssignment"), "i", 99)
        system.set("MemExternalDevices.CinefadeAvailable", "true")
        records = peer.take_until(layout.event("MultiSegmentFlags"))
        # The camera LED's colour of the start may come as late as this from a slow gui.
        gui_ids = [r[0] for r in records if r[0] not in (layout.event("CinefadeAvailable"), layout.event("LedRunColor"))]
        # The display areas come first: with the filter device the readout above the main value
        # shows it.
        self.assertEqual(gui_ids, self.ids("DisplayAboveMain", "KnobAssignmentFlags", "KnobAssignment",
                                           "SliderAssignmentFlags", "ForcePadAssignmentFlags", "MultiSegmentFlags"))
        mask = lambda name: system.load("MemGuiLocal", layout.offset("MemGuiLocal", name), "H")  # noqa: E731
        self.assertEqual(mask("KnobAssignmentFlags"), OFF_TO_ZOOM | AUX | FILTER)
        self.assertEqual(mask("SliderAssignmentFlags"), OFF_TO_ZOOM | AUX | MANUAL_T_STOP | FILTER)
        self.assertEqual(mask("ForcePadAssignmentFlags"), OFF_TO_ZOOM | AUX | MANUAL_FOCAL_LENGTH | FILTER)
        self.assertEqual(mask("MultiSegmentFlags"), 127)
        self.assertEqual(system.load("MemPersistent", layout.offset("MemPersistent", "KnobAssignment"), "i"), 0)
        self.assertIn("KnobAssignment holds 99, which names no axis; it is set to Off", system.gui_log())

        # Without the device its axis goes, and an assignment to it with it.
        system.store("MemExternalDevices", layout.offset("MemExternalDevices", "CinefadeAvailable"), "B", 0)
        system.store("MemPersistent", layout.offset("MemPersistent", "SliderAssignment"), "i", 6)  # Filter
        records = self.gui_answers(peer)
        self.assertIn(layout.event("SliderAssignment"), [r[0] for r in records])
        self.assertEqual(mask("SliderAssignmentFlags"), OFF_TO_ZOOM | AUX | MANUAL_T_STOP)
        self.assertEqual(system.load("MemPersistent", layout.offset("MemPersistent", "SliderAssignment"), "i"), 0)
        self.assertIsNone(system.gui.poll())

    def test_the_gui_outlives_a_broker_restart_and_its_next_change_is_seen(self):
        system = self.system
        system.start_system()
        system.start_gui()
        system.restart_broker()
        system.wait_for_gui("Lost the broker connection")
        self.assertIsNone(system.gui.poll())
        peer = system.peer(self)
        # The changes the gui kept while the broker was away go first, in the order of their ids:
        # the multi-segment mask among them, before the assignment masks. The answer to the
        # peer's change holds those masks.
        flags = self.layout.event("KnobAssignmentFlags")
        for _ in range(3):
            records = self.gui_answers(peer)
            if flags in [r[0] for r in records]:
                break
        self.assertIn(flags, [r[0] for r in records])
        self.assertIn("Connected to the broker again", system.gui_log())
        self.assertEqual(system.stop_gui(), 0)

    def test_a_clip_list_arriving_record_by_record_keeps_the_frames_on_time(self):
        system, layout = self.system, self.layout
        system.start_system()
        system.start_gui()
        peer = system.peer(self)
        self.gui_answers(peer)
        missed = layout.offset("MemGuiLocal", "GuiMissedFrames")
        clips = layout.offset("MemCamera", "CamClipList0")
        name = layout.offset("CamClipListItemStruct", "CamClipName")
        row = layout.sizes["CamClipListItemStruct"]
        # The camera lists its clips one record per clip, each announcing the whole list of
        # 500 rows x 6 columns; eight passes over both lists.
        records = []
        for clip in range(500):
            system.store("MemCamera", clips + clip * row + name, "30s", b"C%03d" % clip)
            records.append((layout.event("CamClipList0"), 1, clip))
            records.append((layout.event("CamClipList1"), 1, clip))
        # The counter also counts the frames that the rest of a busy machine delays, so each flood
        # is set against as long a time without one; the best of three pairs counts. Copying
        # every record would cost a frame for every few records.
        def frames_missed_during(action):
            before = system.load("MemGuiLocal", missed, "i")
            action()
            return system.load("MemGuiLocal", missed, "i") - before

        pairs = []
        for _ in range(3):
            start = time.monotonic()
            flood = frames_missed_during(lambda: (peer.send_many(records * 8), self.gui_answers(peer)))
            span = time.monotonic() - start
            quiet = frames_missed_during(lambda: time.sleep(span))
            pairs.append((flood, quiet))
            if flood <= quiet + 3:
                break
        self.assertLessEqual(min(f - q for f, q in pairs), 3,
                             "frames missed with 8000 clip records and as long without: %s" % pairs)
        self.assertIsNone(system.gui.poll())

    # ---- pages

    def screen(self, x, y):
        """The shown pixel (ARGB) of the framebuffer file."""
        with open(self.system.path("dev/fb0"), "rb") as f:
            header = f.read(28)
            y_offset = struct.unpack_from("<I", header, 20)[0]
            f.seek(4096 + ((y_offset + y) * guirun.WIDTH + x) * 4)
            return struct.unpack("<I", f.read(4))[0]

    def wait_for_screen(self, x, y, colour, what):
        deadline = time.monotonic() + 30
        while self.screen(x, y) != colour:
            self.assertLess(time.monotonic(), deadline, "%s: the screen shows 0x%08x at (%i, %i)"
                            % (what, self.screen(x, y), x, y))
            time.sleep(0.05)

    def test_a_message_another_program_asks_for_is_queued_shown_and_closed_by_key_owner_or_timer(self):
        system, layout = self.system, self.layout
        system.start_system()
        system.start_gui()
        visible = lambda: system.load("MemGuiLocal", layout.offset("MemGuiLocal", "MessageIsVisible"), "B")  # noqa: E731
        show = lambda: system.load("MemGuiLocal", layout.offset("MemGuiLocal", "MessageShow"), "i")  # noqa: E731

        system.set("MemGuiLocal.MessageShow", "FileNotFound")  # a warning
        self.wait_for_screen(10, 10, WARNING_ORANGE, "a warning")
        self.assertEqual((visible(), show()), (1, 0))
        system.set("MemGuiLocal.MessageShow", "FatalSystemError")  # an error: shown at once
        self.wait_for_screen(10, 10, ERROR_RED, "an error before the waiting warning")
        self.assertIn('Showing message "FatalSystemError"', system.gui_log())

        # The close key (a tap on it) hides the error; the warning follows.
        tap = guikeys.inject(GUI_INJECT, dict(system.env), system.gui_log, "tap", "40", "375")
        self.assertEqual(tap.returncode, 0, tap.stderr)
        self.wait_for_screen(10, 10, WARNING_ORANGE, "the warning after the key closed the error")
        system.wait_for_gui('Showing message "FileNotFound"', count=2)

        # Its owner closes it from outside; then a message that closes itself after 3 s.
        system.set("MemGuiLocal.MessageIsVisible", "false")
        system._wait(lambda: self.screen(10, 10) not in (WARNING_ORANGE, ERROR_RED), "the page hidden")
        system.set("MemGuiLocal.MessageShow", "EndSlateWarning")
        self.wait_for_screen(10, 10, WARNING_ORANGE, "the end-slate warning")
        system._wait(lambda: visible() == 0, "the end-slate warning closing itself", limit=30)
        system._wait(lambda: self.screen(10, 10) != WARNING_ORANGE, "the page hidden after its timer")

        # A message its owner takes back (a sensor that answers again): withdrawn at once.
        system.set("MemGuiLocal.MessageShow", "KnobSensorFailed")
        self.wait_for_screen(10, 10, ERROR_RED, "the knob sensor's error")
        # The withdraw bit is no entry of the enumeration: stored and posted as its owner does.
        peer = system.peer(self)
        system.store("MemGuiLocal", layout.offset("MemGuiLocal", "MessageShow"), "I", 0x80000000 | 15)
        peer.send(layout.event("MessageShow"))
        system._wait(lambda: self.screen(10, 10) != ERROR_RED, "the withdrawn error hidden")
        system._wait(lambda: (visible(), show()) == (0, 0), "the message closed and taken")
        self.assertIsNone(re.search(r"  Error {3,}", system.gui_log()), system.gui_log())
        self.assertIsNone(system.gui.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
