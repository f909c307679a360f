"""scripts/run with the real broker, the real settings manager and the gui: the gui starts after
the settings manager on the root's framebuffer file, its input FIFOs take gui-inject's records,
fb2png reads its screen, and Ctrl-C stops it with the others, leaving nothing behind.

usage: run_gui_test.py SCRIPTS_RUN EVENT_HUB CONFIG_KEEPER SUPERVISOR AWAIT GUI GUI_INJECT FB2PNG
"""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "support"))
import scriptsrun  # noqa: E402

RUN, PROGRAMS, GUI_INJECT, FB2PNG = sys.argv[1], sys.argv[2:7], sys.argv[7], sys.argv[8]


def gui_ready(text):
    """The log the run shows: the gui's frame loop has begun."""
    # Each record behind its time stamp: "[  402.118734]   gui  LogLight ... Ready."
    return any(line.split("] ", 1)[-1].split()[:1] == ["gui"] and line.endswith("Ready.")
               for line in text.splitlines())


class RunWithGui(unittest.TestCase):
    def test_the_gui_runs_after_the_settings_manager_and_stops_with_the_others(self):
        run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        process = run.process
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        run.wait_until(self, lambda text: "Ctrl-C stops them" in text and gui_ready(text))
        text = run.output()
        self.assertLess(text.index("run: started config-keeper"), text.index("run: started gui"), text)
        root = run.line_value("run: root")
        env = dict(os.environ, HU_ROOT=root)
        inject = subprocess.run([GUI_INJECT, "key", "256"], env=env, capture_output=True, timeout=30)
        self.assertEqual(inject.returncode, 0, inject.stderr)
        png = os.path.join(run.folder, "screen.png")
        shot = subprocess.run([FB2PNG, png], env=env, capture_output=True, timeout=30)
        self.assertEqual(shot.returncode, 0, shot.stderr)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        process.send_signal(signal.SIGINT)
        process.wait(timeout=60)
        text = run.output()
        self.assertEqual(process.returncode, 0, text)
        self.assertIn("run: stopped gui (status 0)", text)
        self.assertNotIn("removing leftover shared memory", text)
        self.assertFalse(os.path.exists(root))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
