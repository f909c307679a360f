"""The README's first steps as a newcomer pastes them: a host run of this build (on a free HTTP
port), then the lines of its "Try it" block as they stand, pasted whole into one shell of the
run's own; only what names this run is put in (its own line, its port, this build's tools). The
block must pace itself (gui-inject returns once the GUI has taken the input and shown what it
did). The steps end with the setting changed on the screen and saved, and the log holds each
record the comments name, in their order; the light sensor that automatic brightness reads
gives samples. The GUI's lines further on (a soft key, then a look at the screen) show the
key's effect in every capture made once gui-inject returned, and the slideshow's example takes
no screen of the unit as its slides.

usage: readme_test.py README SCRIPTS_RUN GUI_INJECT INTROSPECT FB2PNG PROGRAM...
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
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
import guikeys  # noqa: E402
import hostrun  # noqa: E402
import scriptsrun  # noqa: E402
import sensorsim  # noqa: E402
from pngfile import read_png  # noqa: E402

README, RUN, GUI_INJECT, INTROSPECT, FB2PNG, PROGRAMS = sys.argv[1:6] + [sys.argv[6:]]
BOUND = 60  # seconds a step may take: a failure bound, not a timing claim
AWAITED = re.compile(r"\(the log: ([^)]+)\)")


def readme_steps():
    """The instructions before the block and the lines of the block under "### Try it"."""
    with open(README) as f:
        text = f.read()
    section = text[text.index("\n### Try it\n"):]
    block = re.search(r"```sh\n(.*?)```\n", section, re.S)
    return section[:block.start()], block.group(1).splitlines()


def indented_block(after):
    """The lines of the indented block that follows the paragraph ending in after."""
    with open(README) as f:
        text = f.read()
    rest = text[text.index(after) + len(after):].split("\n\n", 2)[1]
    return [line[4:] for line in rest.splitlines()]


def tools(line, run):
    # The web interface's address comes with the run's own line (HU_HTTP), as for a user.
    return (line.replace("build/native/tools/gui-inject/gui-inject", shlex.quote(GUI_INJECT))
                .replace("build/native/apps/utils/introspect/introspect", shlex.quote(INTROSPECT))
                .replace("build/native/tools/fb2png/fb2png", shlex.quote(FB2PNG)))


# Where the lower-left soft key's caption stands.
LOWER_LEFT = (0, 367, 80, 400)


def lower_left(path):
    _, _, rows = read_png(path)
    x0, y0, x1, y1 = LOWER_LEFT
    return b"".join(row[3 * x0:3 * x1] for row in rows[y0:y1])


class TryIt(unittest.TestCase):
    def test_the_readme_leads_from_the_run_to_a_changed_and_saved_setting(self):
        instructions, lines = readme_steps()
        run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        # The line the README says to wait for, word for word.
        ready = re.search(r"`(run: running \d+ programs; Ctrl-C stops them)`", instructions).group(1)
        # With every device the rows of the devices' stand-ins that start a process run too.
        extra = sum(1 for row in hostrun.load_table() if row.with_device in hostrun.WITH_ALL and not row.write)
        counts = re.search(r"running (\d+) programs; Ctrl-C stops them` \((\d+) with `--with all`\)", instructions)
        self.assertIsNotNone(counts, instructions)
        self.assertEqual(int(counts.group(2)), int(counts.group(1)) + extra, counts.group(0))
        run.wait_until(self, lambda text: ready in text, limit=BOUND)
        output = run.output().splitlines()
        env_line = next(line for line in output if line.startswith("export HU_ROOT="))

        # The block's lines as they are, but for what names this run: its own line (its port
        # with it), this build's tools.
        script, awaited = ["set -e"], []
        for line in lines:
            if line.startswith("export HU_ROOT="):
                line = env_line
            script.append(tools(line, run))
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

        # Automatic brightness reads the light sensor: it gives samples, and reads a new light.
        # (The service mode shows the sensor's values.)
        hands = scriptsrun.Hands(self, run, INTROSPECT, GUI_INJECT)
        hands.set("MemServiceMode.ServiceModeEnabled", "true")
        root = hands.env["HU_ROOT"]
        for light in (sensorsim.LIGHT, (900, 140)):
            if light != sensorsim.LIGHT:
                self.assertEqual(sensorsim.tell(root, "light %d %d" % light), "ok")
            run.serve_until(self, lambda: hands.get("MemServiceMode.LightSensorIrValue") == str(light[1]),
                            "the light sensor's sample %r" % (light,), log=hands.gui_log, limit=BOUND)
        self.assertNotIn("Light sensor gave no sample", hands.gui_log())

        run.process.send_signal(signal.SIGINT)
        run.process.wait(BOUND)
        self.assertEqual(run.process.returncode, 0, run.output())
        self.assertNotIn("  Error ", run.output())

    def test_a_look_at_the_screen_after_a_key_shows_what_the_key_did(self):
        # The GUI's lines as the README gives them: the lower-left key (Mark I, then Clear I, on a
        # fresh run), then the GUI's own capture; beside it the two other looks it names, fb2png
        # and screen.cgi, each at once after gui-inject returned.
        gui_lines = indented_block("`screen.cgi` does):")
        key = next(line for line in gui_lines if line.startswith("$G key SoftLowerLeft"))
        capture = next(line for line in gui_lines if "GuiScreenCaptureName=look" in line)
        self.assertIn("sets an iris mark, the caption turns to Clear I", key)
        run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        run.wait_until(self, lambda text: "run: running" in text, limit=BOUND)
        env_line = next(line for line in run.output().splitlines() if line.startswith("export HU_ROOT="))
        root = run.line_value("run: root")
        log_path = os.path.join(root, "hu.log")
        guikeys.wait_until_keys_reach_page(lambda: open(log_path, errors="replace").read())
        presses = 4
        script = ["set -e", env_line, tools("G=build/native/tools/gui-inject/gui-inject "
                                            "I=build/native/apps/utils/introspect/introspect", run),
                  tools("F=build/native/tools/fb2png/fb2png", run), "$F before.png"]
        for n in range(1, presses + 1):
            script += [tools(key, run), tools(capture.replace("=look", "=look%d" % n), run), "$F fb2png%d.png" % n,
                       "curl -sf $HU_HTTP/api/v1/screen.cgi > screen%d.png" % n]
        with tempfile.TemporaryDirectory() as shell_folder:
            done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=shell_folder, capture_output=True,
                                  text=True, timeout=BOUND)
            self.assertEqual(done.returncode, 0, "%s\n%s\n%s" % (done.stdout, done.stderr, run.output()[-4000:]))
            # The GUI writes its captures on its own time: each is awaited by its log record.
            run.wait_until(self, lambda _: open(log_path, errors="replace").read().count("Screen captured to") == presses,
                           limit=BOUND)
            captures = os.path.join(root, "tmp")
            named = {n: next(os.path.join(captures, f) for f in os.listdir(captures) if f.endswith("-look%d.png" % n))
                     for n in range(1, presses + 1)}
            before = lower_left(os.path.join(shell_folder, "before.png"))
            marked = None
            for n in range(1, presses + 1):
                looks = {"fb2png": os.path.join(shell_folder, "fb2png%d.png" % n),
                         "screen.cgi": os.path.join(shell_folder, "screen%d.png" % n), "GuiScreenCaptureName": named[n]}
                for how, path in looks.items():
                    shown = lower_left(path)
                    if n % 2 == 0:
                        self.assertTrue(shown == before, "press %d, %s: the caption is not Mark I again" % (n, how))
                        continue
                    self.assertTrue(shown != before, "press %d, %s: the caption still reads Mark I" % (n, how))
                    marked = marked or shown
                    self.assertTrue(shown == marked, "press %d, %s: another caption than Clear I" % (n, how))
        run.process.send_signal(signal.SIGINT)
        run.process.wait(BOUND)
        self.assertEqual(run.process.returncode, 0, run.output())

    def test_the_slideshow_takes_no_screen_of_the_unit_as_its_slides(self):
        slideshow = indented_block("any other key ends the saver:")
        made = [line for line in slideshow if line.startswith(("cp ", "python3 ", "curl ", "$F ", "fb2png"))]
        self.assertTrue(made, slideshow)
        for line in made:
            self.assertNotRegex(line, r"home\.png|light\.png|screen\.cgi|fb2png|GuiScreenCapture", line)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
