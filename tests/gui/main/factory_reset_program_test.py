"""The factory reset in the running system: scripts/run with the real broker, settings manager,
lens manager, diopter service, ring mapper and gui. From the main page the page key opens the main
menu, "User Setups" the user setups page, whose "Factory Reset" asks its question; "Yes" asks the
settings manager, whose supervisor has the run start the system again as the device's does. After
the restart the settings are their defaults (in the blocks and in the settings file), the lens files
and the user setups that the question names are gone, and the other files of the unit are as they
were.

usage: factory_reset_program_test.py SCRIPTS_RUN GUI_INJECT PROGRAM...
"""

import os
import signal
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
import guikeys  # noqa: E402
import scriptsrun  # noqa: E402
import tabfile  # noqa: E402

RUN, GUI_INJECT = sys.argv[1], sys.argv[2]
PROGRAMS = sys.argv[3:]
INTROSPECT = next(p for p in PROGRAMS if os.path.basename(p) == "introspect")
BOUND = 90  # seconds: a failure bound, not a timing claim

PAGE_KEY, LOWER_LEFT, LOWER_RIGHT = 139, 0x103, 0x105
# Menu_Root's rows while neither accessory is there, and the user setups page's rows.
ROOT_USER_SETUPS, FACTORY_RESET = 4, 2


def row_y(n):
    return 34 + 61 * n + 30


class FactoryReset(unittest.TestCase):
    def setUp(self):
        self.run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        process = self.run.process
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        self.run.wait_until(self, lambda text: "Ctrl-C stops them" in text, limit=BOUND)
        self.root = self.run.line_value("run: root")
        self.hands = scriptsrun.Hands(self, self.run, INTROSPECT, GUI_INJECT)
        self.get, self.set, self.inject = self.hands.get, self.hands.set, self.hands.inject
        self.until(lambda: "USER Page: Home_QXW\n" in self.log(), "the main page")

    def log(self):
        with open(os.path.join(self.root, "hu.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def path(self, relative):
        return os.path.join(self.root, relative)

    def until(self, condition, what):
        deadline = time.monotonic() + BOUND
        while not condition():
            self.assertIsNone(self.run.process.poll(), self.run.output())
            self.assertLess(time.monotonic(), deadline, "never came: %s\n%s" % (what, self.run.output()[-6000:]))
            time.sleep(0.05)

    def entered(self, page, count=1):
        self.until(lambda: self.log().count("USER Page: %s\n" % page) >= count, "page %s" % page)

    def open_user_setups(self):
        """The page key to the main menu, its "User Setups" row to the user setups page."""
        self.inject("key", PAGE_KEY, "click")
        self.entered("Menu_Root")
        self.inject("tap", 120, row_y(ROOT_USER_SETUPS))
        self.entered("Menu_User_Setups")

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def listing(self, relative):
        """Every file below the folder with its content."""
        files = {}
        for folder, _, names in os.walk(self.path(relative)):
            for name in names:
                full = os.path.join(folder, name)
                with open(full, "rb") as f:
                    files[os.path.relpath(full, self.path(relative))] = f.read()
        return files

    def test_the_reset_restarts_the_system_from_the_defaults_without_the_lens_files_and_setups(self):
        # What the unit holds: a lens file, a user setup, and files the question does not name.
        os.makedirs(self.path("home/root/MVR"), exist_ok=True)
        with open(self.path("home/root/MVR/Prime 50.tab"), "wb") as f:
            f.write(tabfile.build_file(tabfile.sample_lens()))
        os.makedirs(self.path("home/root/SETUPS"), exist_ok=True)
        with open(self.path("home/root/SETUPS/mine.stp"), "w") as f:
            f.write('{\n"KnobBrightness": 2\n}')
        os.makedirs(self.path("home/root/DIOPTERS"), exist_ok=True)
        with open(self.path("home/root/DIOPTERS/rear.dpt"), "w") as f:
            f.write('{"multiplier": 1.5, "data-start": 0}')
        with open(self.path("home/root/notes.txt"), "w") as f:
            f.write("the unit's own\n")
        kept = {folder: self.listing(folder) for folder in ("home/root/DIOPTERS", "home/root/RINGS")}
        notes = self.read("home/root/notes.txt")
        # A setting of the user, saved.
        self.set("MemPersistent.KnobBrightness", 2)
        self.until(lambda: b'"KnobBrightness": 2,' in self.read("home/root/.current.stp"), "the setting saved")

        self.open_user_setups()
        self.inject("tap", 120, row_y(FACTORY_RESET))
        self.until(lambda: self.get("GuiLocal.FactoryResetConfirmation") == "true", "the question")
        self.inject("key", LOWER_LEFT, "click")  # "No"
        self.until(lambda: self.get("GuiLocal.EditErrorIsVisible_Local") == "false", "the question closed")

        # "Select" on the row pressed twice by a hurried finger, each press stamped when made: a
        # second press 50 ms after the first comes before the question is on the screen, one 80 or
        # 150 ms after it before anyone can have read it. It is no "Yes": the question still asks
        # and the files are whole. The log names the key pressed.
        held = {folder: self.listing(folder) for folder in ("home/root/MVR", "home/root/SETUPS")}
        env, kept_line = self.hands.env, "Event_ButtonSoftLRPressed kept from the screen"
        for gap in (0.05, 0.08, 0.15):
            with self.subTest(gap=gap):
                before = self.log().count(kept_line)
                first = guikeys.made_now(GUI_INJECT, env, self.log, "key", LOWER_RIGHT, "click")
                guikeys.made_at(GUI_INJECT, env, first + gap, "key", LOWER_RIGHT, "click")
                self.until(lambda: self.log().count(kept_line) > before, "the second Select kept from the question")
                self.assertEqual(self.get("GuiLocal.EditErrorIsVisible_Local"), "true", "the question still asks")
                self.assertEqual(self.get("GuiLocal.FactoryReset"), "false")
                for folder, files in held.items():
                    self.assertEqual(self.listing(folder), files, folder)
                self.inject("key", LOWER_LEFT, "click")  # "No"
                self.until(lambda: self.get("GuiLocal.EditErrorIsVisible_Local") == "false", "the question closed")

        # 300 ms apart, the question read (later where it came late): the second press is "Yes".
        first = guikeys.made_now(GUI_INJECT, env, self.log, "key", LOWER_RIGHT, "click")
        self.until(lambda: guikeys.screen_shows(self.log(), "EditErrorOverlay"), "the question on the screen")
        guikeys.made_at(GUI_INJECT, env, max(first + 0.3, guikeys.screen_takes_at(self.log(), "key")),
                        "key", LOWER_RIGHT, "click")

        self.run.wait_until(self, lambda text: "running again after the factory reset" in text, limit=BOUND)
        out = self.run.output()
        self.assertIn("factory reset asked for", out)
        self.assertIn("asks for a factory reset", out)
        self.until(lambda: self.log().count("USER Page: Home_QXW\n") >= 2, "the main page after the restart")

        # The settings are the defaults, in the blocks and in the file; the reset is over.
        self.assertEqual(self.get("MemPersistent.KnobBrightness"), "6")
        self.assertEqual(self.get("GuiLocal.FactoryResetFinished"), "true")
        self.assertEqual(self.get("GuiLocal.FactoryReset"), "false")
        self.until(lambda: b'"KnobBrightness": 6,' in self.read("home/root/.current.stp"), "the defaults saved")
        # The files the question names are gone, the others are as they were.
        self.assertEqual(os.listdir(self.path("home/root/MVR")), [])
        self.assertEqual(os.listdir(self.path("home/root/SETUPS")), [])
        for folder, files in kept.items():
            self.assertEqual(self.listing(folder), files, folder)
        self.assertEqual(self.read("home/root/notes.txt"), notes)

        self.run.process.send_signal(signal.SIGINT)
        self.run.process.wait(BOUND)
        self.assertEqual(self.run.process.returncode, 0, self.run.output())
        self.assertNotIn("removing leftover shared memory", self.run.output())


    def test_no_under_another_programs_failure_ends_the_question_it_answers(self):
        """A program's failure that comes while the reset asks leaves the question on top: its "No"
        reaches the page that asked and ends the question, the failure is read and closed after it,
        and the reset asked again asks the reset alone."""
        self.open_user_setups()
        for _ in range(2):
            self.inject("tap", 120, row_y(FACTORY_RESET))
            self.until(lambda: self.get("GuiLocal.FactoryResetConfirmation") == "true", "the question")
            self.hands.set_all("GuiLocal.LastCommandResultText=refused", "GuiLocal.LastCommandResult=Failure")
            self.until(lambda: guikeys.screen_shows(self.log(), "failurePanel", "EditErrorOverlay"),
                       "the failure under the question")
            self.assertEqual(self.get("GuiLocal.FactoryReset"), "false")
            self.inject("key", LOWER_LEFT, "click")  # "No"
            self.until(lambda: self.get("GuiLocal.EditErrorIsVisible_Local") == "false", "the question closed")
            self.assertEqual(self.get("GuiLocal.FactoryResetConfirmation"), "false", "the answer reached the page")
            self.until(lambda: guikeys.screen_shows(self.log(), "Menu_User_Setups", "failurePanel"), "the failure shown")
            self.inject("key", LOWER_LEFT, "click")  # the failure's "close"
            self.until(lambda: not guikeys.screen_shows(self.log(), "failurePanel"), "the failure closed")
            self.assertEqual(self.get("GuiLocal.FactoryReset"), "false")

    def test_an_ended_transfer_and_a_new_motor_leave_each_question_its_own(self):
        """A lens file transfer that ended unwanted closes no later question: the reset asks. A new
        motor that comes takes the box from it (the reset's question ends, its flag cleared) and asks
        its own; its "Yes" takes the motor and resets nothing, and the reset asked again is the
        reset's alone."""
        self.set("MemDynamic.ContainerTransferState", "WellKnown")
        self.open_user_setups()
        self.inject("tap", 120, row_y(FACTORY_RESET))
        self.until(lambda: self.get("GuiLocal.FactoryResetConfirmation") == "true", "the question")
        self.until(lambda: guikeys.screen_shows(self.log(), "Menu_User_Setups", "EditErrorOverlay"), "the question shown")
        self.assertEqual(self.get("GuiLocal.EditErrorIsVisible_Local"), "true", "an ended transfer closes nothing")

        self.set("MemMotors.AUXMotor", "{State:NewConnected}")
        self.until(lambda: self.get("GuiLocal.NewMotorConnected") == "true", "the motor's question")
        self.until(lambda: self.get("GuiLocal.FactoryResetConfirmation") == "false", "the reset's question ended")
        self.until(lambda: self.get("GuiLocal.EditErrorIsVisible_Local") == "true", "the motor asks")
        self.inject("key", LOWER_RIGHT, "click")  # the motor's "Yes"
        self.until(lambda: self.get("MemMotors.AUXConnectNewSet") == "true", "the motor taken")
        self.until(lambda: self.get("GuiLocal.EditErrorIsVisible_Local") == "false", "the motor's question closed")
        self.assertEqual(self.get("GuiLocal.FactoryReset"), "false", "the motor's yes resets nothing")
        self.assertNotIn("factory reset asked for", self.run.output())

        self.inject("tap", 120, row_y(FACTORY_RESET))
        self.until(lambda: self.get("GuiLocal.FactoryResetConfirmation") == "true", "the reset asked again")
        self.inject("key", LOWER_LEFT, "click")  # "No"
        self.until(lambda: self.get("GuiLocal.EditErrorIsVisible_Local") == "false", "the question closed")
        self.assertEqual(self.get("GuiLocal.FactoryResetConfirmation"), "false")
        self.assertEqual(self.get("GuiLocal.FactoryReset"), "false")
        self.assertEqual(self.get("GuiLocal.NewMotorConnected"), "false")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
