"""scripts/run with the real broker, the real settings manager and the gui: the gui starts after
the settings manager on the root's framebuffer file, its input FIFOs take gui-inject's records,
fb2png reads its screen, and Ctrl-C stops it with the others, leaving nothing behind.

usage: run_gui_test.py SCRIPTS_RUN EVENT_HUB CONFIG_KEEPER SUPERVISOR GUI GUI_INJECT FB2PNG
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

RUN, PROGRAMS, GUI_INJECT, FB2PNG = sys.argv[1], sys.argv[2:6], sys.argv[6], sys.argv[7]


class RunWithGui(unittest.TestCase):
    def test_the_gui_runs_after_the_settings_manager_and_stops_with_the_others(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        bin_dir = os.path.join(tmp.name, "bin")
        os.mkdir(bin_dir)
        for program in PROGRAMS:
            os.symlink(program, os.path.join(bin_dir, os.path.basename(program)))
        log_path = os.path.join(tmp.name, "output")
        with open(log_path, "wb") as log:
            process = subprocess.Popen(
                [RUN, "--no-build", "--bin-dir", bin_dir], stdout=log, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=tmp.name), start_new_session=True,
                # bash cannot trap a signal that was ignored when it started.
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))

        def output():
            with open(log_path, "rb") as f:
                return f.read().decode(errors="replace")

        def gui_ready(text):
            # The log the run shows: the gui's frame loop has begun.
            return any(line.split()[:1] == ["gui"] and line.endswith("Ready.") for line in text.splitlines())

        deadline = time.monotonic() + 60
        while "Ctrl-C stops them" not in output() or not gui_ready(output()):
            self.assertIsNone(process.poll(), output())
            self.assertLess(time.monotonic(), deadline, output())
            time.sleep(0.05)
        text = output()
        self.assertLess(text.index("run: started config-keeper"), text.index("run: started gui"), text)
        root = next(line.split()[-1] for line in text.splitlines() if line.startswith("run: root"))
        env = dict(os.environ, HU_ROOT=root)
        inject = subprocess.run([GUI_INJECT, "key", "256"], env=env, capture_output=True, timeout=30)
        self.assertEqual(inject.returncode, 0, inject.stderr)
        png = os.path.join(tmp.name, "screen.png")
        shot = subprocess.run([FB2PNG, png], env=env, capture_output=True, timeout=30)
        self.assertEqual(shot.returncode, 0, shot.stderr)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        process.send_signal(signal.SIGINT)
        process.wait(timeout=60)
        text = output()
        self.assertEqual(process.returncode, 0, text)
        self.assertIn("run: stopped gui (status 0)", text)
        self.assertNotIn("removing leftover shared memory", text)
        self.assertFalse(os.path.exists(root))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
