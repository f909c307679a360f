"""kill -9 at random moments: the real settings manager is killed again and again while the
other programs (the introspect tool) change a persistent variable, half of the times during
the save of its shut-down. After every kill the settings file parses as JSON and holds the
value it held before or one of those set since, and the next start restores exactly that.

usage: settings_crash_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GEN_DIR [KILLS [SEED]]
GEN_DIR is the folder of the generated Blocks.h and EventIds.h.
Prints the kills, how many of them left a half-written temporary file behind, and the
damaged files found (always 0, or the test fails).
"""

import json
import os
import random
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keeperrun  # noqa: E402

PROGRAMS = sys.argv[1:5]
GEN_DIR = sys.argv[5]
KILLS = int(sys.argv[6]) if len(sys.argv) > 6 else 200
SEED = int(sys.argv[7]) if len(sys.argv) > 7 else int(time.time())

BLOCK, VARIABLE = "MemPersistent", "KnobBrightness"


class Crash(unittest.TestCase):
    def test_no_kill_leaves_a_damaged_file(self):
        print("seed %d" % SEED)
        chance = random.Random(SEED)
        system = keeperrun.System(*PROGRAMS)
        self.addCleanup(system.close)
        system.start_broker()
        system.start_keeper()
        system.stop_keeper()
        peer = keeperrun.Peer(system, GEN_DIR)
        self.addCleanup(peer.close)

        current = system.path(keeperrun.CURRENT)
        temporary = current + ".tmp"
        on_disk = json.loads(system.read(keeperrun.CURRENT))["KnobBrightness"]
        half_written = 0
        damaged = 0
        started = time.monotonic()
        # Under the sanitizers a kill may come while the leak check at the exit that SIGTERM
        # began has the keeper stopped; what is checked here is the files.
        unchecked = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        for kill in range(KILLS):
            system.start_keeper(env=unchecked)
            self.assertEqual(peer.get_int(BLOCK, VARIABLE), on_disk, "restored after kill %d" % kill)
            values = []
            if chance.random() < 0.5:
                # In the middle of a stream of changes.
                for _ in range(chance.randint(1, 20)):
                    values.append(chance.randint(0, 10))
                    peer.set_int(BLOCK, VARIABLE, values[-1])
                    time.sleep(chance.uniform(0, 0.002))
                system.signal_keeper(signal.SIGKILL)
            else:
                values.append(chance.randint(0, 10))
                peer.set_int(BLOCK, VARIABLE, values[-1])
                # Within the save that shutting down makes.
                time.sleep(0.001)
                system.signal_keeper(signal.SIGTERM)
                time.sleep(chance.uniform(0, 0.004))
                system.signal_keeper(signal.SIGKILL)
            system.wait_keeper()

            if os.path.exists(temporary):
                half_written += 1
                os.remove(temporary)  # so that the next one is counted anew
            try:
                saved = json.loads(system.read(keeperrun.CURRENT))
                json.loads(system.read(keeperrun.SEMI))
            except (OSError, ValueError) as error:
                damaged += 1
                self.fail("kill %d left a damaged file: %s" % (kill, error))
            self.assertIn(saved["KnobBrightness"], [on_disk] + values, "kill %d" % kill)
            self.assertEqual(len(saved), 167)
            on_disk = saved["KnobBrightness"]

        self.assertFalse(os.path.exists(system.path("home/root/.current.damaged")))
        print("kills %d, half-written temporary files %d, damaged files %d, %.1f s" %
              (KILLS, half_written, damaged, time.monotonic() - started))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
