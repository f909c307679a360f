"""The settings files as JSON: Python's json module reads every file the real settings manager
writes, texts with quotes, backslashes, control and non-ASCII characters included, and the
settings manager reads back what json writes, in another layout and with other escapes.
Values are set and read with the real introspect tool, as any program would.

usage: settings_json_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT
"""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keeperrun  # noqa: E402

PROGRAMS = sys.argv[1:5]

# Quote, backslash, line end, tab, a control character, Latin and astral text.
AWKWARD = 'q"b\\s\nl\tt\x01\u00e9\U0001F600.rng'


class SettingsJson(unittest.TestCase):
    def setUp(self):
        self.system = keeperrun.System(*PROGRAMS)
        self.addCleanup(self.system.close)
        self.system.start_broker()

    def load(self, relative):
        with open(self.system.path(relative), "rb") as f:
            return json.loads(f.read().decode("utf-8"))

    def wait_for(self, relative, **expected):
        deadline = time.monotonic() + 60
        while True:
            # Every read must parse: the file is replaced whole, never rewritten in place.
            data = self.load(relative)
            if all(data.get(key) == value for key, value in expected.items()):
                return data
            self.assertLess(time.monotonic(), deadline, "never %r:\n%s" % (expected, self.system.log()))
            time.sleep(0.01)

    def test_json_reads_what_the_settings_manager_writes_and_a_restart_restores_it(self):
        system = self.system
        system.start_keeper()
        system.set("MemPersistent.ActiveRingFileName", AWKWARD)
        system.set("MemPersistent.KnobBrightness", "3")
        data = self.wait_for(keeperrun.CURRENT, ActiveRingFileName=AWKWARD, KnobBrightness=3)
        self.assertEqual(data["KnobAssignment"], "Focus")
        self.assertEqual(list(data), sorted(data, key=lambda k: k.encode()), "the schema's order of names")
        self.assertEqual(len(data), 167)
        semi = self.load(keeperrun.SEMI)
        self.assertEqual(len(semi["MruUserSetupFileList"]), 10)
        self.assertEqual(semi["MruUserSetupFileList"][0], {"FileName": {"value": "", "type": "string"}})
        self.assertEqual(system.stop_keeper(), 0)

        system.start_keeper()
        self.assertEqual(system.get("MemPersistent.ActiveRingFileName"), AWKWARD)
        self.assertEqual(system.get("MemPersistent.KnobBrightness"), "3")
        self.assertEqual(system.stop_keeper(), 0)

    def test_the_settings_manager_reads_what_json_writes(self):
        system = self.system
        system.start_keeper()
        self.assertEqual(system.stop_keeper(), 0)
        current = self.load(keeperrun.CURRENT)
        current.update(KnobBrightness=4, KnobAssignment="Zoom", ActiveRingFileName=AWKWARD, DiopterPower=2.5)
        with open(system.path(keeperrun.CURRENT), "w", encoding="ascii") as f:
            json.dump(current, f, indent=2, ensure_ascii=True)  # \uXXXX escapes, surrogate pairs
        semi = self.load(keeperrun.SEMI)
        semi["MruLensFileList"][0]["FileName"]["value"] = '/home/root/MVR/"lens"\\\u00e9.tab'
        semi["MruLensFileListSize"] = 1
        with open(system.path(keeperrun.SEMI), "w", encoding="utf-8") as f:
            json.dump(semi, f, separators=(",", ":"), ensure_ascii=False)

        system.start_keeper()
        self.assertEqual(system.get("MemPersistent.KnobBrightness"), "4")
        self.assertEqual(system.get("MemPersistent.KnobAssignment"), "Zoom")
        self.assertEqual(system.get("MemPersistent.DiopterPower"), "2.500000")
        self.assertEqual(system.get("MemPersistent.ActiveRingFileName"), AWKWARD)
        element = json.loads(system.get("MemSemiPersistent.MruLensFileList[0]"))
        self.assertEqual(element["FileName"]["value"], '/home/root/MVR/"lens"\\\u00e9.tab')
        self.assertEqual(system.get("MemSemiPersistent.MruLensFileListSize"), "1")
        self.assertNotIn("could not be read", system.log())
        self.assertFalse(os.path.exists(system.path("home/root/.current.damaged")))
        self.assertEqual(system.stop_keeper(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
