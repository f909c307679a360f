"""The README's first steps as a newcomer types them: a host run of this build (on a free HTTP
port), then the lines of its "Try it" block, one after the other, in one shell of the run's
own. A step whose comment (or the comment line below it) names a record "(the log: ...)" is done
once that record is new in the run's log, as a newcomer watching the log waits for it, and a key
or tap waits until the gui takes keys (tests/support/guikeys.py), as a newcomer looks at the
screen first; the steps end with the setting changed on the screen and saved.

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
import scriptsrun  # noqa: E402
from pngfile import read_png  # noqa: E402

README, RUN, GUI_INJECT, INTROSPECT, PROGRAMS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
BOUND = 60  # seconds a step may take: a failure bound, not a timing claim
AWAITED = re.compile(r"\(the log: ([^)]+)\)")

# What the README's step waits on, in the shell: the count of its first log record grown past
# the count before the step, and each further record after the one named before it (the save
# after the change it saves, not a save of something earlier that came meanwhile).
WAIT_LOG = """wait_log() {
  local end=$((SECONDS + %d))
  while [ "$(grep -cF -- "$1" "$HU_LOG")" -le "$2" ]; do
    [ $SECONDS -lt $end ] || { echo "never came: $1" >&2; return 1; }
    sleep 0.02
  done
}
wait_after() {
  local end=$((SECONDS + %d))
  until awk -v a="$1" -v b="$2" 'index($0, a) { seen = 1; found = 0 } seen && index($0, b) { found = 1 }
                                 END { exit !found }' "$HU_LOG"; do
    [ $SECONDS -lt $end ] || { echo "never came after $1: $2" >&2; return 1; }
    sleep 0.02
  done
}
""" % (BOUND, BOUND)
WAIT_KEYS = """wait_keys() {
  PYTHONPATH=%s %s -c 'import sys, guikeys
guikeys.wait_until_keys_reach_page(lambda: open(sys.argv[1], errors="replace").read())' "$HU_LOG"
}
""" % (shlex.quote(os.path.join(HERE, "..", "support")), shlex.quote(sys.executable))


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
        script = ["set -e", WAIT_LOG, WAIT_KEYS]
        commands, awaits = [], []
        for line in lines:
            if line.startswith("export HU_ROOT="):
                line = env_line
            line = (line.replace("http://127.0.0.1:8080", "http://127.0.0.1:%d" % run.http_port)
                        .replace("build/native/tools/gui-inject/gui-inject", shlex.quote(GUI_INJECT))
                        .replace("build/native/apps/utils/introspect/introspect", shlex.quote(INTROSPECT)))
            # A comment line names what the line before it brings about.
            if line.lstrip().startswith("#"):
                awaits[-1] += AWAITED.findall(line)
                continue
            commands.append(line)
            awaits.append(AWAITED.findall(line))
        for i, (line, records) in enumerate(zip(commands, awaits)):
            quoted = [shlex.quote(record) for record in records]
            script += ['before%d_0=$(grep -cF -- %s "$HU_LOG" || true)' % (i, quoted[0])] if quoted else []
            if line.startswith("$G "):
                script.append("wait_keys")
            script.append(line)
            script += ['wait_log %s "$before%d_0"' % (quoted[0], i)] if quoted else []
            script += ['wait_after %s %s' % (a, b) for a, b in zip(quoted, quoted[1:])]
        with tempfile.TemporaryDirectory() as shell_folder:
            done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=shell_folder, capture_output=True,
                                  text=True, timeout=len(lines) * BOUND)
            self.assertEqual(done.returncode, 0, "%s\n%s\n%s" % (done.stdout, done.stderr, run.output()[-4000:]))
            # What the comments promise: the value and the settings file's line.
            self.assertEqual(done.stdout.splitlines(), ["true", '"DisplayBrightnessAuto": true,'], done.stdout)
            home, light = (read_png(os.path.join(shell_folder, name)) for name in ("home.png", "light.png"))
        self.assertEqual(home[:2], (240, 400))
        self.assertEqual(light[:2], (240, 400))
        self.assertNotEqual(home[2], light[2])

        run.process.send_signal(signal.SIGINT)
        run.process.wait(BOUND)
        self.assertEqual(run.process.returncode, 0, run.output())
        self.assertNotIn("  Error ", run.output())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
