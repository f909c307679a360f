"""The gui program's global behaviours as the other programs see them: the real broker, settings
manager and gui in a temporary root, keys pressed through gui-inject, and a peer that records
what the gui posts and answers as the camera program, the hardware controller and the timer's
owner do (stores the shared field, posts its event).

usage: behaviors_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402

PROGRAMS = sys.argv[1:7]
GUI_INJECT = sys.argv[7]

KEY_RECORD, UPPER_LEFT = 167, 0x100
STANDBY, RUN = 0, 1
RED, GREEN = 0, 1

# (block, field, struct format) of the shared fields read and answered here.
FIELDS = {
    "RecButtonPressed": ("MemDynamic", "B"), "ButtonRecord": ("MemDynamic", "B"),
    "TimerAlertActive": ("MemDynamic", "B"), "TimerStop": ("MemDynamic", "B"), "TimerReset": ("MemDynamic", "B"),
    "CamState": ("MemCamera", "I"), "LedRunColor": ("MemHwControl", "I"),
    "VibrationStart": ("MemHwControl", "B"), "VibrationDuration": ("MemHwControl", "f"),
    "VibrationStrength": ("MemHwControl", "i"),
}


class Behaviors(guirun.ProgramCase):
    programs = PROGRAMS
    gui_inject = GUI_INJECT

    def load(self, name):
        block, fmt = FIELDS[name]
        return self.system.load(block, self.layout.offset(block, name), fmt)

    def answer(self, name, value):
        """Another program's write: the field stored, then its event posted. What the gui posted
        before is dropped, and the broker's copy of the peer's own record taken."""
        block, fmt = FIELDS[name]
        self.peer.read_available()
        self.peer.pending.clear()
        self.system.store(block, self.layout.offset(block, name), fmt, value)
        self.peer.send(self.layout.event(name))
        self.peer.take_until(self.layout.event(name), timeout=30)

    def wait_for(self, name, value):
        self.system._wait(lambda: self.load(name) == value, "%s = %r" % (name, value))

    def key(self, code):
        self.inject("key", code)

    def posted_until(self, name):
        """The ids the gui posted up to and including name's event."""
        return [r[0] for r in self.peer.take_until(self.layout.event(name), timeout=30)]

    def assertNoErrors(self):
        log = self.system.gui_log()
        self.assertIsNone(re.search(r"  Error {3,}", log), log)
        self.assertIsNone(self.system.gui.poll())

    def test_the_record_key_toggles_recording_and_the_camera_state_drives_the_run_led_and_a_pulse(self):
        system, ids = self.system, self.layout.event
        system.set("MemPersistent.RecordingVibrationType", "Short")
        system.set("MemHwControl.VibrationShortLength", "0.25")
        system.set("MemHwControl.VibrationStrength", "0")
        self.peer.read_available()
        self.peer.pending.clear()

        # The key: mirrored while held, recording asked for at its release.
        self.key(KEY_RECORD)
        posted = self.posted_until("RecButtonPressed")
        self.assertEqual([i for i in posted if i in (ids("ButtonRecord"), ids("RecButtonPressed"))],
                         [ids("ButtonRecord"), ids("ButtonRecord"), ids("RecButtonPressed")])
        self.assertEqual((self.load("RecButtonPressed"), self.load("ButtonRecord")), (1, 0))

        # The camera program reports the recording: a pulse of the recording type, its length and
        # strength written before its start, and the LED goes red.
        vibration = [ids("VibrationDuration"), ids("VibrationStrength"), ids("VibrationStart")]
        self.answer("CamState", RUN)
        posted = self.posted_until("VibrationStart")
        self.assertEqual([i for i in posted if i in vibration], vibration)
        self.assertEqual((self.load("VibrationDuration"), self.load("VibrationStrength")), (0.25, 100))
        self.wait_for("LedRunColor", RED)

        # The hardware controller plays it and clears the flag; the next request is a start alone.
        self.answer("VibrationStart", 0)
        self.key(KEY_RECORD)
        self.wait_for("RecButtonPressed", 0)
        self.answer("CamState", STANDBY)
        posted = self.posted_until("VibrationStart")
        self.assertEqual([i for i in posted if i in vibration], [ids("VibrationStart")])
        self.assertEqual(self.load("VibrationStart"), 1)
        self.wait_for("LedRunColor", GREEN)
        self.assertNoErrors()

    def test_any_key_acknowledges_a_running_timer_alarm_which_ends_once_the_timer_is_reset(self):
        self.system.set("MemDynamic.TimerAlertActive", "true")
        self.key(UPPER_LEFT)
        self.wait_for("TimerStop", 1)
        self.wait_for("TimerReset", 1)
        self.assertEqual(self.load("TimerAlertActive"), 1)

        # The timer's owner stops and resets the timer and clears both requests.
        self.answer("TimerStop", 0)
        self.answer("TimerReset", 0)
        self.posted_until("TimerAlertActive")
        self.assertEqual(self.load("TimerAlertActive"), 0)
        self.assertNoErrors()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
