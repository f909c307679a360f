"""A host run on the root of an earlier one (scripts/run --root): the unit finds its files again
after a stop that came while a save was due and after a power cut (every process of the run
killed at one instant), each file whole and holding the last state saved, and the run's own
state (sockets, FIFOs, ready files, shared memory) made afresh. A root another run holds, and a
folder that is no run's root, are refused and left as they were.

usage: kept_root_test.py SCRIPTS_RUN GUI_INJECT INTROSPECT PROGRAM...
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
import hostrun  # noqa: E402
import scriptsrun  # noqa: E402
import tabfile  # noqa: E402

RUN, GUI_INJECT, INTROSPECT, PROGRAMS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
BOUND = 60  # seconds: a failure bound, not a timing claim
LENS = "lens.tab"
LENS_FILE = tabfile.build_file(tabfile.sample_lens())
NAME_SWAPPER = os.path.join(HERE, "..", "support", "nameswapper.py")


class KeptRoot(unittest.TestCase):
    def setUp(self):
        self.root = os.path.join(tempfile.mkdtemp(), "unit")
        self.addCleanup(subprocess.run, ["rm", "-rf", os.path.dirname(self.root)])

    def start(self):
        """A run on the test's root, once its programs are up; its hands."""
        run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS, options=("--root", self.root))
        run.wait_until(self, lambda text: "Ctrl-C stops them" in text, limit=BOUND)
        self.assertEqual(run.line_value("run: root"), os.path.realpath(self.root))
        hands = scriptsrun.Hands(self, run, INTROSPECT, GUI_INJECT)
        return run, hands

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def home(self, *parts):
        return self.path("home", "root", *parts)

    def settings(self):
        """The settings file, which must be whole JSON at every look."""
        with open(self.home(".current.stp")) as f:
            return json.load(f)

    def log(self):
        with open(self.path("hu.log"), errors="replace") as f:
            return f.read()

    def until(self, run, condition, what):
        run.serve_until(self, condition, what, log=self.log, limit=BOUND)

    def assert_files_whole(self):
        """Every settings and setup file of the unit parses whole; the lens files are those put there."""
        for parent, _, files in os.walk(self.home()):
            for name in files:
                if name.endswith(".stp"):
                    with open(os.path.join(parent, name)) as f:
                        self.assertIsInstance(json.load(f), dict, name)
        with open(self.home("MVR", LENS), "rb") as f:
            self.assertEqual(f.read(), LENS_FILE)

    def assert_run_state_fresh(self, run):
        """No record of an error, and no program ended."""
        log = self.log()
        self.assertNotRegex(log, r"\] +\S+  Error ", log[-4000:])
        self.assertNotIn("ended by itself", run.output())

    def test_the_unit_finds_its_files_after_a_stop_and_after_a_power_cut(self):
        # The first run: settings changed, a lens file put in place and taken into use, a setup saved.
        run, hands = self.start()
        with open(self.home("MVR", LENS), "wb") as f:
            f.write(LENS_FILE)
        hands.set_all("MemPersistent.FocusTorque=2", "MemPersistent.AUXTorque=3")
        hands.set("MemLens.ActivateLensFileName", LENS)
        self.until(run, lambda: hands.get("MemSemiPersistent.MruLensFileListSize") == "1", "the lens in use")
        hands.set_all("MemUserSetups.UserSetupSave=Morning", "MemUserSetups.UserSetupAcceptSaveFileName=true")
        self.until(run, lambda: os.path.exists(self.home("SETUPS", "Morning.stp")), "the setup saved")
        self.until(run, lambda: self.settings()["FocusTorque"] == 2, "the settings saved")
        # A change the settings manager holds back (a save a second at most) when SIGTERM comes:
        # it is saved at the stop.
        hands.set("MemPersistent.FocusTorque", "4")
        run.process.send_signal(signal.SIGTERM)
        self.assertEqual(run.process.wait(BOUND), 0, run.output())
        self.assertIn("kept the root", run.output())
        first_prefix = run.line_value("run: ipc prefix")
        self.assertEqual([n for n in os.listdir("/dev/shm") if first_prefix in n], [])
        self.assert_files_whole()
        self.assertEqual(self.settings()["FocusTorque"], 4)

        # The second run finds them; its sockets and FIFOs are its own.
        run, hands = self.start()
        self.assert_run_state_fresh(run)
        self.assertEqual(hands.get("MemPersistent.FocusTorque"), "4")
        self.assertEqual(hands.get("MemPersistent.AUXTorque"), "3")
        self.assertIn(LENS, hands.get("MemSemiPersistent.MruLensFileList"))
        with open(self.path("hu.log.previous"), errors="replace") as f:
            self.assertIn("Save settings to /home/root/.current.stp", f.read())
        with open(self.home("SETUPS", "Morning.stp")) as f:
            self.assertEqual(json.load(f)["FocusTorque"], 2)
        # Saved, then changed again with the power cut while the save is due.
        hands.set("MemPersistent.FocusTorque", "1")
        self.until(run, lambda: self.settings()["FocusTorque"] == 1, "the settings saved")
        hands.set_all("MemPersistent.AUXTorque=1", "MemPersistent.FocusTorque=3")
        second_prefix = run.line_value("run: ipc prefix")
        self.power_cut(run)
        self.assert_files_whole()
        saved = self.settings()
        self.assertIn(saved["FocusTorque"], (1, 3))
        self.assertTrue([n for n in os.listdir("/dev/shm") if second_prefix in n], "a power cut leaves the names")

        # The third run: every file whole, the last state saved back, the lens named in use
        # loads from its file, and what the killed run left of its own is gone.
        run, hands = self.start()
        self.assert_run_state_fresh(run)
        self.assertEqual([n for n in os.listdir("/dev/shm") if second_prefix in n], [])
        self.assertEqual(hands.get("MemPersistent.FocusTorque"), str(saved["FocusTorque"]))
        self.assertEqual(hands.get("MemPersistent.AUXTorque"), str(saved["AUXTorque"]))
        self.assertIn(LENS, hands.get("MemSemiPersistent.MruLensFileList"))
        hands.set("MemLens.ActivateLensFileName", LENS)
        self.until(run, lambda: '"TableActive": { "value": "true"' in hands.get("MemLens.LensTableIris"),
                   "the lens's iris scale")
        run.process.send_signal(signal.SIGTERM)
        self.assertEqual(run.process.wait(BOUND), 0, run.output())
        self.assert_files_whole()

    def power_cut(self, run):
        """Every process of the run stops at one instant, then all are killed: the run, its helpers,
        each program and peer and what they started."""
        pids = {run.process.pid}
        mine = ("HU_ROOT=" + os.path.realpath(self.root)).encode()
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mine in f.read().split(b"\0"):
                        pids.add(int(entry))
            except (OSError, ValueError):
                continue
        started = {int(p) for p in re.findall(r"^run: started \S+ \(pid (\d+)\)$", run.output(), re.M)}
        self.assertTrue(started <= pids, (started, pids))
        for sig in (signal.SIGSTOP, signal.SIGKILL):
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
        self.assertEqual(run.process.wait(BOUND), -signal.SIGKILL)
        deadline = time.monotonic() + BOUND
        while any(scriptsrun.running(pid) for pid in pids):
            self.assertLess(time.monotonic(), deadline, "killed processes still run")
            time.sleep(0.02)

    def test_a_held_root_and_a_folder_of_other_files_are_refused(self):
        # The help names the option, and its last lines are there too.
        done = subprocess.run([RUN, "--help"], capture_output=True, text=True, timeout=BOUND)
        self.assertEqual(done.returncode, 2)
        for option in ("--root DIR", "--keep", "--armhf-dir DIR"):
            self.assertIn("\n    " + option, done.stderr)
        bin_options = ("--no-build", "--http-port", str(scriptsrun.free_port()))
        # A folder of the user's files is no root: refused, every file left.
        theirs = os.path.join(os.path.dirname(self.root), "theirs")
        os.mkdir(theirs)
        with open(os.path.join(theirs, "notes.txt"), "w") as f:
            f.write("mine")
        # Named whole, or relative to where the run is started.
        for root, cwd in ((theirs, None), ("theirs", os.path.dirname(theirs))):
            done = subprocess.run([RUN, *bin_options, "--root", root], capture_output=True, text=True, timeout=BOUND,
                                  cwd=cwd)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn("%s is not the root of a run" % os.path.realpath(theirs), done.stderr)
            self.assertEqual(os.listdir(theirs), ["notes.txt"])

        # A root in use by a run: a second run on it is refused and the first goes on whole.
        run, hands = self.start()
        before = sorted(os.listdir(self.root))
        done = subprocess.run([RUN, *bin_options, "--root", self.root], capture_output=True, text=True, timeout=BOUND)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("is held by another run (pid %d)" % run.process.pid, done.stderr)
        self.assertEqual(sorted(os.listdir(self.root)), before)
        self.assertIsNone(run.process.poll())
        hands.set("MemPersistent.FocusTorque", "2")
        self.assertEqual(hands.get("MemPersistent.FocusTorque"), "2")
        self.assertEqual(run.stop(), 0, run.output())

    def test_a_root_planted_to_reach_outside_it_is_refused_and_nothing_outside_changes(self):
        bin_options = ("--no-build", "--http-port", str(scriptsrun.free_port()))
        outside = os.path.join(os.path.dirname(self.root), "outside")

        def link(rel, target=""):
            return lambda: os.symlink(os.path.join(outside, target), self.path(rel))

        def fifo(rel):
            return lambda: os.mkfifo(self.path(rel))

        # Every kept file and folder of the run's own list, and each folder that holds one, as a
        # link (the time zone is a link on the unit too); the lock as a link, a FIFO, a folder.
        linked = sorted({kept.rsplit("/", n)[0] for kept in hostrun.ROOT_KEPT for n in range(kept.count("/") + 1)}
                        - {hostrun.KEPT_LINK, hostrun.ROOT_LOCK})
        cases = [("lock a link", link(hostrun.ROOT_LOCK, "theirs"), "is no plain file"),
                 ("lock a FIFO", fifo(hostrun.ROOT_LOCK), "is no plain file"),
                 ("lock a folder", lambda: os.mkdir(self.path(hostrun.ROOT_LOCK)), "is no plain file")]
        cases += [(rel + " a link", link(rel), rel + " is a link") for rel in linked]
        self.assertIn("var/log a link", [case[0] for case in cases])
        for name, plant, why in cases:
            with self.subTest(case=name):
                subprocess.run(["rm", "-rf", self.root, outside])
                os.makedirs(outside)
                with open(os.path.join(outside, "theirs"), "w") as f:
                    f.write("theirs")
                # The folder that holds the planted link.
                os.makedirs(os.path.dirname(self.path(name.split()[0])), exist_ok=True)
                if not name.startswith("lock"):
                    open(self.path(hostrun.ROOT_LOCK), "w").close()
                plant()
                done = subprocess.run([RUN, *bin_options, "--root", self.root], capture_output=True, text=True,
                                      timeout=BOUND)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(why, done.stderr)
                self.assertEqual(os.listdir(outside), ["theirs"])
                with open(os.path.join(outside, "theirs")) as f:
                    self.assertEqual(f.read(), "theirs")

    def test_a_folder_swapped_for_a_link_while_the_root_is_cleared_turns_nothing_outside(self):
        # A folder that holds a kept one and the run's own files (var: var/log and var/volatile)
        # exchanged again and again with a link to a folder outside the root that looks alike,
        # while the root of an earlier run is cleared for a new one.
        outside = os.path.join(os.path.dirname(self.root), "outside")
        theirs = [os.path.join(outside, rel) for rel in ("volatile/theirs", "log/theirs", "theirs")]
        for path in theirs:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("theirs")
        swapped = os.path.join(os.path.dirname(self.root), "swapped")
        os.symlink(outside, swapped)
        os.makedirs(self.path("var", "log"))
        with open(self.path("var", "log", "kept"), "w") as f:
            f.write("kept")
        var = os.open(self.path("var"), os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, var)
        swapper = subprocess.Popen([sys.executable, NAME_SWAPPER, self.path("var"), swapped],
                                   stdout=subprocess.PIPE)
        self.addCleanup(lambda: swapper.poll() is None and (swapper.kill(), swapper.wait()))
        self.assertEqual(swapper.stdout.read(1), b"s")
        swapper.stdout.close()
        for _ in range(2000):
            # The run's own files, in the root's own var wherever its name is now.
            try:
                os.mkdir("volatile", dir_fd=var)
            except FileExistsError:
                pass
            os.close(os.open("volatile/ours", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=var))
            try:
                hostrun.clear_run_state(self.root)
            except hostrun.Refused as refusal:
                self.assertIn("changed while", str(refusal))
        swapper.kill()
        swapper.wait()
        # The root's own var back in its place (a link in its place is the run's own, and
        # may have gone with the rest).
        if not os.path.islink(swapped):
            if os.path.lexists(self.path("var")):
                os.unlink(self.path("var"))
            os.rename(swapped, self.path("var"))
        for path in theirs:
            with open(path) as f:
                self.assertEqual(f.read(), "theirs", path)
        with open(self.path("var", "log", "kept")) as f:
            self.assertEqual(f.read(), "kept")
        # Unswapped, the root is cleared whole.
        hostrun.clear_run_state(self.root)
        self.assertEqual(os.listdir(self.path("var")), ["log"])

    def test_the_shared_memory_of_a_live_run_that_a_planted_env_names_stays(self):
        # The prefix of a run that still lives (this test's own pid stands for its shell).
        prefix = "hu%d." % os.getpid()
        planted = "/dev/shm/%splanted-%d" % (prefix, os.getpid())
        with open(planted, "w") as f:
            f.write("another run's")
        self.addCleanup(lambda: os.path.exists(planted) and os.unlink(planted))
        os.makedirs(self.root)
        open(self.path(".run.lock"), "w").close()
        with open(self.path("env"), "w") as f:
            f.write("export HU_ROOT=%s HU_IPC_PREFIX=%s HU_LOG=%s/hu.log\n" % (self.root, prefix, self.root))
        run, _ = self.start()
        self.assertTrue(os.path.exists(planted))
        self.assertEqual(run.stop(), 0, run.output())
        self.assertTrue(os.path.exists(planted))

    def test_the_names_a_killed_run_left_go_and_no_other_prefix_loses_its_own(self):
        # A run that is gone, of either prefix form; beside its names, those of the other form of
        # its pid, which are not its own.
        gone = subprocess.Popen(["true"])
        gone.wait()
        planted = {}
        for own, other in (("hu%d." % gone.pid, "hu%d-1." % gone.pid), ("hu%d-1." % gone.pid, "hu%d." % gone.pid)):
            with self.subTest(prefix=own):
                subprocess.run(["rm", "-rf", self.root])
                os.makedirs(self.root)
                open(self.path(hostrun.ROOT_LOCK), "w").close()
                with open(self.path("env"), "w") as f:
                    f.write("export HU_ROOT=%s HU_IPC_PREFIX=%s HU_LOG=%s/hu.log\n" % (self.root, own, self.root))
                for prefix in (own, "sem." + own, other):
                    planted[prefix] = "/dev/shm/%sleft-%d" % (prefix, os.getpid())
                    open(planted[prefix], "w").close()
                    self.addCleanup(lambda path=planted[prefix]: os.path.exists(path) and os.unlink(path))
                run, _ = self.start()
                self.assertFalse(os.path.exists(planted[own]), run.output())
                self.assertFalse(os.path.exists(planted["sem." + own]), run.output())
                self.assertTrue(os.path.exists(planted[other]), run.output())
                self.assertEqual(run.stop(), 0, run.output())
                os.unlink(planted[other])

    def test_a_prefix_that_names_are_left_under_is_not_taken(self):
        # hu<pid>. of a pid whose names a leaked run holds: the next form, then the one after.
        pid = os.getpid()
        paths = []
        self.addCleanup(lambda: [os.unlink(p) for p in paths if os.path.exists(p)])
        for plant, expected in ((None, "hu%d." % pid), ("hu%d.MemPersistent" % pid, "hu%d-1." % pid),
                                ("sem.hu%d-1.event-hub-ready" % pid, "hu%d-2." % pid)):
            if plant:
                paths.append("/dev/shm/" + plant)
                open(paths[-1], "w").close()
            self.assertEqual(hostrun.free_prefix(pid), expected)
        # Neither form is a prefix of the other's names: hu<pid>-1. is not under hu<pid>.
        self.assertEqual(hostrun.shm_names("hu%d." % pid), ["/dev/shm/hu%d.MemPersistent" % pid])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
