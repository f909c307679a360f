"""The update program in a temporary root against a peer that plays the updater's progress socket:
the records it sends reach the screen (compared with update-render's image of the same values),
a short record is dropped, a hang-up while an update runs is a success and a failure record a
failure, each with the update file kept or deleted and the restart as the result asks; an
updater that never opens its socket fails once after the retry span; the power key held powers
the unit off through the system-request trigger, released early it does not."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "main"), os.path.join(HERE, "..", "..", "peers")]
import updateroot  # noqa: E402
from pngfile import read_png  # noqa: E402
from progresspeer import FAILURE, PROGRESS, RUN, START, SUCCESS, ProgressPeer  # noqa: E402

PROGRAM, BOARDINFO, HARDWARE_INFO, RENDER, FB2PNG, GUI_INJECT = sys.argv[1:7]
TOLERANCE = 8
DEVICE = "UpdateDeviceName=Jq-6-10342"
POWER_KEY = 116
BLUE, WHITE, BLACK = (0, 0x5c, 0xa5), (255, 255, 255), (0, 0, 0)


class UpdateRun:
    """The program in a fresh root; image: the update file's bytes (None: no update file)."""

    def __init__(self, test, image=b"image", peer=True, env=None):
        self.tmp = tempfile.TemporaryDirectory()
        test.addCleanup(self.tmp.cleanup)
        self.root = os.path.join(self.tmp.name, "root")
        updateroot.make_root(self.root, BOARDINFO, HARDWARE_INFO, updater=False)
        if image is not None:
            self.write("update/host.swu", image)
        self.peer = ProgressPeer(self.path("tmp/swupdateprog")) if peer else None
        if self.peer:
            test.addCleanup(self.peer.close)
        self.log = os.path.join(self.tmp.name, "log")
        self.env = dict(os.environ, HU_ROOT=self.root, HU_LOG="-")
        self.proc = updateroot.start(PROGRAM, self.root, self.log, env)
        test.addCleanup(lambda: self.proc.poll() is None and updateroot.stop(self.proc))
        if self.peer:
            self.peer.accept()

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, data):
        with open(self.path(rel), "wb") as f:
            f.write(data)

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read()

    def wait_log(self, text):
        updateroot.wait_for_log(self.log, text, self.proc)

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def wait(self, condition, what, timeout=60.0):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.proc.poll() is not None:
                raise AssertionError(f"update ended ({self.proc.returncode}) before {what}")
            if time.monotonic() > deadline:
                raise AssertionError(f"no {what}")
            time.sleep(0.02)

    def screen(self):
        shot = os.path.join(self.tmp.name, "screen.png")
        done = subprocess.run([FB2PNG, shot], env=self.env, capture_output=True, timeout=30)
        return read_png(shot)[2] if done.returncode == 0 else None

    def pixel(self, x, y, rows=None):
        rows = rows or self.screen()
        return tuple(rows[y][x * 3:x * 3 + 3]) if rows else None

    def when_frozen(self, condition, act, what):
        """Until condition(screen) holds on the screen of the stopped program; then act() before it
        goes on. Stopped, the program can be at most one pass ahead of what its screen shows."""
        def frozen():
            os.kill(self.proc.pid, signal.SIGSTOP)
            try:
                while True:
                    with open(f"/proc/{self.proc.pid}/stat") as f:
                        if f.read().rsplit(")", 1)[1].split()[0] in "Tt":
                            break
                rows = self.screen()
                if rows and condition(rows):
                    act()
                    return True
                return False
            finally:
                os.kill(self.proc.pid, signal.SIGCONT)
        self.wait(frozen, what)

    def wait_screen(self, *values):
        """Until the screen is update-render's image of these values (the device line always)."""
        expected = os.path.join(self.tmp.name, "expected.png")
        done = subprocess.run([RENDER, "--out", expected, DEVICE] + list(values), capture_output=True, text=True,
                              timeout=60, env=dict(os.environ, HU_LOG="-"))
        assert done.returncode == 0, done.stderr
        _, _, want = read_png(expected)

        def matches():
            got = self.screen()
            return got is not None and all(abs(p - q) <= TOLERANCE for a, b in zip(got, want) for p, q in zip(a, b))
        self.wait(matches, f"screen as update-render draws {values}")

    def key(self, action):
        done = subprocess.run([GUI_INJECT, "key", str(POWER_KEY), action], env=self.env, capture_output=True,
                              timeout=30)
        assert done.returncode == 0, done.stderr


class ProgressRecords(unittest.TestCase):
    def test_records_reach_the_screen_and_a_hang_up_while_running_is_a_success(self):
        run = UpdateRun(self)
        run.wait_screen()
        self.assertEqual(run.read("tmp/updater.args").decode().split("\n")[:8],
                         ["-i", "/update/host.swu", "-L", "-H", "Jq-6:1.1", "-k", "/etc/swupdate/public.pem", ""])
        run.peer.send(START, 3, 1, 0)
        run.peer.send(RUN, 3, 2, 40)
        run.wait_log("Update 2/3, 40%, state is 2")
        running = ["SystemUpdateState=1", "UpdateStepCount=3"]
        run.wait_screen(*running, "UpdateStep=2", "UpdateProgress=40")

        # A short record is dropped whole; the records after it are read as before.
        run.peer.send_short(100)
        run.wait_log("Didn't read proper amount from swupdate pipe")
        run.peer.send(PROGRESS, 3, 3, 70)
        # A percentage out of range leaves the bar where it was.
        run.peer.send(RUN, 3, 3, 150)
        run.wait_log("Update 3/3, 150%, state is 2")
        run.wait_screen(*running, "UpdateStep=3", "UpdateProgress=70")
        self.assertNotIn("9/9", run.log_text())
        self.assertFalse(os.path.exists(run.path("tmp/rebooted")))

        run.write("tmp/message-to-user", b"Update applied\nsecond line\n")
        run.peer.hang_up()
        run.wait_log("Restarting system")
        run.wait_screen("SystemUpdateState=SUCCESS", "UpdateStepCount=3", "UpdateStep=3", "UpdateProgress=70",
                        "UpdateMessage=Update applied")
        log = run.log_text()
        self.assertIn("Connection to swupdate lost", log)
        self.assertIn("Update succeeded", log)
        self.assertFalse(os.path.exists(run.path("update/host.swu")))
        self.assertEqual(run.read("update/host-last-applied.swu"), b"image")
        self.assertTrue(os.path.exists(run.path("tmp/rebooted")))
        self.assertEqual(updateroot.stop(run.proc), 0)

    def test_a_failure_record_deletes_the_update_file_and_a_later_success_record_changes_nothing(self):
        run = UpdateRun(self)
        run.peer.send(RUN, 2, 1, 30)
        run.peer.send(FAILURE, 2, 1, 30)
        run.wait_log("Update FAILED")
        failed = ["SystemUpdateState=FAILURE", "UpdateStepCount=2", "UpdateStep=1", "UpdateProgress=30"]
        run.wait_screen(*failed)
        self.assertFalse(os.path.exists(run.path("update/host.swu")))
        self.assertFalse(os.path.exists(run.path("update/host-last-applied.swu")))

        # The result is handled once: a success after it only moves the figures.
        run.peer.send(SUCCESS, 2, 2, 100)
        run.wait_log("Update 2/2, 100%, state is 3")
        run.wait_screen("SystemUpdateState=FAILURE", "UpdateStepCount=2", "UpdateStep=2", "UpdateProgress=100")
        log = run.log_text()
        self.assertNotIn("Update succeeded", log)
        self.assertEqual(log.count("Update FAILED"), 1)
        self.assertFalse(os.path.exists(run.path("tmp/rebooted")))
        self.assertEqual(updateroot.stop(run.proc), 0)

    def test_an_updater_that_never_listens_fails_once_after_the_retry_span(self):
        run = UpdateRun(self, peer=False, env={"HU_UPDATE_RETRY_SECONDS": "1"})
        run.wait_log("Update FAILED")
        run.wait_screen("SystemUpdateState=FAILURE")
        # Frames go on after the failure is shown, the power key works again, and the failure is
        # not handled again.
        run.key("press")
        run.wait_log("System Power Off")
        run.key("release")
        self.assertEqual(updateroot.stop(run.proc), 0)
        log = run.log_text()
        self.assertEqual(log.count("Update FAILED"), 1, log)
        self.assertFalse(os.path.exists(run.path("update/host.swu")))
        self.assertFalse(os.path.exists(run.path("tmp/rebooted")))


class PowerKey(unittest.TestCase):
    def test_held_the_key_powers_off_and_released_at_the_second_step_it_does_not(self):
        # No update file: the file system is checked and no update runs.
        run = UpdateRun(self, image=None, peer=False)
        run.wait_screen()
        self.assertTrue(os.path.exists(run.path("tmp/fsck-ran")))

        # Released once the countdown bar has lost its first third (after 500 ms, before 1 s).
        run.key("press")
        run.when_frozen(lambda rows: run.pixel(80, 220, rows) == WHITE and run.pixel(120, 220, rows) == BLUE,
                        lambda: run.key("release"), "the countdown at 2")
        run.wait(lambda: run.pixel(64, 170) == BLACK, "the pop-up hidden")
        self.assertEqual(run.read("proc/sysrq-trigger"), b"")
        self.assertNotIn("System Power Off", run.log_text())

        # Held: the third step powers off, sync, remount and off, one request per open.
        run.key("press")
        run.wait_log("System Power Off")
        run.key("release")
        self.assertEqual(updateroot.stop(run.proc), 0)
        self.assertRegex(run.read("proc/sysrq-trigger").decode(), r"^(suo)+$")
        self.assertIsNone(re.search(r"  Error {3,}", run.log_text()))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[7:])
