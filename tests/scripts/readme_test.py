"""The README's first steps as a newcomer pastes them: a host run of this build (on a free HTTP
port), then the lines of its "Try it" block as they stand, pasted whole into one shell of the
run's own; only what names this run is put in (its own line, its port, this build's tools). The
block must pace itself (gui-inject returns once the GUI has taken the input and shown its frame).
The steps end with the setting changed on the screen and saved, and the log holds each record
the comments name, in their order.

usage: readme_test.py README SCRIPTS_RUN GUI_INJECT INTROSPECT PROGRAM...
"""

import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui", "main"))
import guikeys  # noqa: E402
import scriptsrun  # noqa: E402
from pngfile import read_png  # noqa: E402

README, RUN, GUI_INJECT, INTROSPECT, PROGRAMS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
BOUND = 60  # seconds a step may take: a failure bound, not a timing claim
AWAITED = re.compile(r"\(the log: ([^)]+)\)")


def readme_steps():
    """The instructions before the block and the lines of the block under "### Try it"."""
    with open(README) as f:
        text = f.read()
    section = text[text.index("\n### Try it\n"):]
    block = re.search(r"```sh\n(.*?)```\n", section, re.S)
    return section[:block.start()], block.group(1).splitlines()


class TryIt(unittest.TestCase):
    def test_the_readme_leads_from_the_run_to_a_changed_and_saved_setting(self):
        instructions, lines = readme_steps()
        run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        # The line the README says to wait for, word for word.
        ready = re.search(r"`(run: running \d+ programs; Ctrl-C stops them)`", instructions).group(1)
        run.wait_until(self, lambda text: ready in text, limit=BOUND)
        output = run.output().splitlines()
        env_line = next(line for line in output if line.startswith("export HU_ROOT="))

        # The block's lines as they are, but for what names this run: its own line, its port,
        # this build's tools.
        script, awaited = ["set -e"], []
        for line in lines:
            if line.startswith("export HU_ROOT="):
                line = env_line
            script.append(line.replace("http://127.0.0.1:8080", "http://127.0.0.1:%d" % run.http_port)
                              .replace("build/native/tools/gui-inject/gui-inject", shlex.quote(GUI_INJECT))
                              .replace("build/native/apps/utils/introspect/introspect", shlex.quote(INTROSPECT)))
            awaited += AWAITED.findall(line)
        # The newcomer pastes once the main page is up and takes keys: the GUI keeps the keys of
        # a page's first moments from a page the user did not ask for.
        log_path = os.path.join(run.line_value("run: root"), "hu.log")
        guikeys.wait_until_keys_reach_page(lambda: open(log_path, errors="replace").read())
        with tempfile.TemporaryDirectory() as shell_folder:
            done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=shell_folder, capture_output=True,
                                  text=True, timeout=BOUND)
            with open(log_path, errors="replace") as f:
                users = "".join(line for line in f if " USER " in line)
            self.assertEqual(done.returncode, 0, "%s\n%s\n%s" % (done.stdout, done.stderr, run.output()[-4000:]))
            # What the comments promise: the value and the settings file's line.
            self.assertEqual(done.stdout.splitlines(), ["true", '"DisplayBrightnessAuto": true,'], users)
            home, light = (read_png(os.path.join(shell_folder, name)) for name in ("home.png", "light.png"))
        # The records the comments name, each after the one before it.
        with open(log_path, errors="replace") as f:
            log = f.read()
        at = 0
        for record in awaited:
            found = log.find(record, at)
            self.assertGreaterEqual(found, 0, "no %r after the step before it:\n%s" % (record, log[at:][-4000:]))
            at = found + len(record)
        self.assertEqual(home[:2], (240, 400))
        self.assertEqual(light[:2], (240, 400))
        self.assertNotEqual(home[2], light[2])

        run.process.send_signal(signal.SIGINT)
        run.process.wait(BOUND)
        self.assertEqual(run.process.returncode, 0, run.output())
        self.assertNotIn("  Error ", run.output())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
