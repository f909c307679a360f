"""The update program in a temporary root against a peer that plays the updater's progress socket:
the records it sends reach the screen (compared with update-render's image of the same values),
a short record is dropped, only a success record applies the image and restarts the unit, a
hang-up while an update runs is an interruption that keeps the update file and a failure record
a failure that deletes it, each once the updater that the program started has ended; the first
error of the updater names the cause; the message file is read safely; an updater that never
opens its socket fails once after the retry span and keeps the image; the power key held powers the unit off through the
system-request trigger, released early it does not. No run leaves a watch behind at its end."""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "..", "peers")]
import updateroot  # noqa: E402
from progresspeer import FAILURE, PROGRESS, RUN, START, SUCCESS, ProgressPeer  # noqa: E402

PROGRAM, BOARDINFO, HARDWARE_INFO, RENDER, FB2PNG, GUI_INJECT = sys.argv[1:7]
POWER_KEY = 116
BLUE, WHITE, BLACK = (0, 0x5c, 0xa5), (255, 255, 255), (0, 0, 0)


class UpdateRun(updateroot.Run):
    """The program in a fresh root with a peer on its progress socket; image: the update file's
    bytes (None: no update file)."""

    def __init__(self, test, image=b"image", peer=True, env=None, files=None, setup=None):
        super().__init__(test, PROGRAM, BOARDINFO, HARDWARE_INFO, updater=False, render=RENDER, fb2png=FB2PNG)
        if image is not None:
            self.write("update/host.swu", image)
        for rel, data in (files or {}).items():
            self.write(rel, data)
        self.peer = ProgressPeer(self.path("tmp/swupdateprog")) if peer else None
        if self.peer:
            test.addCleanup(self.peer.close)
        if setup:
            setup(self)
        self.start(env)
        if self.peer:
            self.peer.accept()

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

    def key(self, action):
        # Without waiting for the program to take it: a key may be pressed while it is stopped.
        done = subprocess.run([GUI_INJECT, "--no-wait", "key", str(POWER_KEY), action], env=self.env,
                              capture_output=True, timeout=30)
        assert done.returncode == 0, done.stderr


INTERRUPTED = "UpdateMessage=Update interrupted: the updater stopped without a result."
NO_REASON = "UpdateMessage=The updater gave no reason."


def peak_memory(pid):
    """The most memory the process has held, in MiB."""
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:")) / 1024


class ProgressRecords(unittest.TestCase):
    def test_records_reach_the_screen_and_a_hang_up_while_running_is_an_interruption(self):
        run = UpdateRun(self)
        run.wait_screen()
        self.assertEqual(run.read("tmp/updater.args").decode().split("\n")[:8],
                         ["-i", "/update/host.swu", "-L", "-H", "Jq-6:1.1", "-k", "/etc/swupdate/public.pem", ""])
        # Before the updater names a step it reads and checks the image.
        run.peer.send(START, 3, 0, 0)
        run.wait_screen("SystemUpdateState=Checking update image ...", "UpdateStepCount=3")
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

        # Gone without a result: nobody knows what was written, so nothing counts as applied and
        # the update file stays for the next start.
        run.peer.hang_up()
        # The result waits for the end of the updater that the program started.
        run.wait_log("Connection to swupdate lost")
        run.end_updater(1)
        run.wait_log("Update FAILED")
        run.wait_screen("SystemUpdateState=FAILURE", INTERRUPTED)
        log = run.log_text()
        self.assertIn("Connection to swupdate lost", log)
        self.assertNotIn("Update succeeded", log)
        self.assertEqual(run.read("update/host.swu"), b"image")
        self.assertFalse(run.exists("update/host-last-applied.swu"))
        self.assertFalse(run.exists("tmp/rebooted"))
        self.assertEqual(run.stop(), 0)

    def test_a_success_record_applies_the_image_with_a_full_bar_and_the_records_after_it_change_nothing(self):
        run = UpdateRun(self, files={"update/host-last-applied.swu": b"previous"})
        run.peer.send(RUN, 2, 1, 30)
        run.write("tmp/message-to-user", b"Update applied\nsecond line\n")
        # As the real updater ends: its last records count a step past the last, at 0 %.
        run.peer.send(RUN, 2, 3, 0)
        run.peer.send(SUCCESS, 2, 3, 0)
        run.end_updater(0)
        run.wait_log("Restarting system")
        success = ["SystemUpdateState=SUCCESS", "UpdateStepCount=2", "UpdateStep=1", "UpdateProgress=100",
                   "UpdateMessage=Update applied"]
        run.wait_screen(*success)
        self.assertFalse(run.exists("update/host.swu"))
        self.assertEqual(run.read("update/host-last-applied.swu"), b"image")
        self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
        self.assertTrue(run.exists("tmp/rebooted"))
        run.peer.send(6, 0, 0, 0)
        run.wait_log("Update 0/0, 0%, state is 6")
        run.wait_screen(*success)
        # Stopped with the progress socket still open.
        self.assertEqual(run.stop(), 0)

    def test_a_success_record_waits_for_its_updater_also_beyond_the_retry_span(self):
        run = UpdateRun(self, env={"HU_UPDATE_RETRY_SECONDS": "1"})
        run.peer.send(RUN, 1, 1, 50)
        run.peer.send(SUCCESS, 1, 1, 100)
        run.peer.hang_up()
        # No socket any more, and the updater still at work after it.
        run.wait_log("permanently failed")
        run.end_updater(0)
        run.wait_log("Restarting system")
        self.assertNotIn("Update FAILED", run.log_text())
        self.assertEqual(run.read("update/host-last-applied.swu"), b"image")
        self.assertEqual(run.stop(), 0)

    def test_a_success_record_of_an_updater_that_then_fails_confirms_nothing(self):
        run = UpdateRun(self, files={"update/host-last-applied.swu": b"previous"})
        run.peer.send(RUN, 1, 1, 50)
        run.peer.send(SUCCESS, 1, 1, 100)
        run.end_updater(1)
        run.wait_log("Update FAILED")
        run.wait_screen("SystemUpdateState=FAILURE", NO_REASON)
        self.assertIn("swupdate reported success but ended with status 1", run.log_text())
        self.assertNotIn("Update succeeded", run.log_text())
        self.assertFalse(run.exists("tmp/rebooted"))
        # Nobody knows what it wrote: the image stays for another try.
        self.assertEqual(run.read("update/host.swu"), b"image")
        self.assertFalse(run.exists("update/host-last-applied.swu"))
        self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
        self.assertEqual(run.stop(), 0)

    def test_a_failure_record_deletes_the_update_file_and_a_later_success_record_changes_nothing(self):
        run = UpdateRun(self)
        run.peer.send(RUN, 2, 1, 30)
        run.peer.send(FAILURE, 2, 1, 30)
        run.end_updater(1)
        run.wait_log("Update FAILED")
        run.wait_screen("SystemUpdateState=FAILURE", NO_REASON)
        self.assertFalse(run.exists("update/host.swu"))
        self.assertFalse(run.exists("update/host-last-applied.swu"))

        # The result is handled once.
        run.peer.send(SUCCESS, 2, 2, 100)
        run.wait_log("Update 2/2, 100%, state is 3")
        run.wait_screen("SystemUpdateState=FAILURE", NO_REASON)
        log = run.log_text()
        self.assertNotIn("Update succeeded", log)
        self.assertEqual(log.count("Update FAILED"), 1)
        self.assertFalse(run.exists("tmp/rebooted"))
        self.assertEqual(run.stop(), 0)

    def test_the_first_error_of_the_updater_names_the_cause_and_a_want_of_room_keeps_the_image(self):
        # The updater's output as it refuses an image too large for the free space: its generic
        # closing lines name another cause.
        output = (b"[INFO ] : SWUPDATE started :  Software Update started !\n"
                  b"[ERROR] : SWUPDATE failed [0] ERROR : Not enough free space to extract rootfs.img "
                  b"(needed 4294967295, got 1048576)\n"
                  b"[ERROR] : SWUPDATE failed [1] Image invalid or corrupted. Not installing ...\n"
                  b"[ERROR] : SWUPDATE failed [0] ERROR : SWUpdate *failed* !\n")
        with open(os.path.join(self.enterContext(tempfile.TemporaryDirectory()), "output"), "wb") as f:
            f.write(output)
        run = UpdateRun(self, files={"update/host-last-applied.swu": b"previous"}, env={"UPDATER_OUTPUT": f.name})
        run.wait(lambda: run.exists("tmp/updater.done"), "the updater's output")
        run.peer.send(START, 1, 0, 0)
        run.peer.send(FAILURE, 1, 0, 0)
        run.end_updater(1)
        run.wait_log("Update FAILED: Not enough free space for the update.")
        run.wait_screen("SystemUpdateState=FAILURE", "UpdateMessage=Not enough free space for the update.")
        self.assertEqual(run.read("update/host.swu"), b"image")
        self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
        self.assertFalse(run.exists("tmp/rebooted"))
        self.assertEqual(run.stop(), 0)

    def test_the_message_file_is_read_without_blocking_only_when_a_regular_file_of_root_or_the_updater(self):
        def fifo(path):
            os.mkfifo(path)

        def huge(first):
            def make(path):
                with open(path, "wb") as f:
                    f.write(first)
                    f.truncate(300 << 20)
            return make

        def link(path):
            with open(os.path.join(os.path.dirname(path), "secret"), "w") as f:
                f.write("secret line\n")
            os.symlink("secret", path)

        def foreign(path):
            with open(path, "w") as f:
                f.write("placed by another user\n")
            os.chown(path, 65534, 65534)

        # (what stands at tmp/message-to-user, the message shown)
        cases = [("a FIFO", fifo, NO_REASON),
                 ("a link to another file", link, NO_REASON),
                 ("300 MiB in one line", huge(b"x" * 1000), "UpdateMessage=" + "x" * 300),
                 # Cut to the message's 300 bytes at the start of the character that does not fit.
                 ("300 characters of two bytes", huge("a".encode() + "\u00e9".encode() * 300 + b"\n"),
                  "UpdateMessage=a" + "\u00e9" * 149),
                 ("a short line before 300 MiB", huge(b"Disk full\n"), "UpdateMessage=Disk full")]
        if os.geteuid() == 0:
            cases.append(("a file of another user", foreign, NO_REASON))
        for name, make, message in cases:
            with self.subTest(name):
                run = UpdateRun(self)
                make(run.path("tmp/message-to-user"))
                run.peer.send(FAILURE, 1, 1, 0)
                run.end_updater(1)
                run.wait_screen("SystemUpdateState=FAILURE", message)
                shown = message.removeprefix("UpdateMessage=")
                if message != NO_REASON:
                    self.assertIn("Message to the user: " + shown + "\n", run.log_text())
                else:
                    self.assertNotIn("Message to the user", run.log_text())
                self.assertLess(peak_memory(run.proc.pid), 150)
                self.assertEqual(run.stop(), 0)

    def test_a_long_message_is_cut_to_the_lines_its_area_shows(self):
        # 300 bytes of words: more lines than the area at the screen's bottom edge holds.
        words = ("Die Aktualisierung ist fehlgeschlagen: nicht genug Speicher frei. " * 5)[:300]
        run = UpdateRun(self, files={"tmp/message-to-user": words.encode() + b"\n"})
        run.peer.send(FAILURE, 1, 1, 0)
        run.end_updater(1)
        run.wait_screen("SystemUpdateState=FAILURE", "UpdateMessage=" + words)
        rows = run.screen()
        # Three lines from y 305, the last ending in dots; nothing of a clipped fourth below them.
        self.assertTrue(any(run.pixel(x, y, rows) != BLACK for x in range(10, 230) for y in range(353, 377)))
        self.assertEqual({run.pixel(x, y, rows) for x in range(240) for y in range(377, 400)}, {BLACK})
        self.assertEqual(run.stop(), 0)

    def test_an_updater_that_never_listens_fails_once_after_the_retry_span_and_keeps_the_image(self):
        # Its output, more than a pipe holds, is read all the same.
        run = UpdateRun(self, peer=False, env={"HU_UPDATE_RETRY_SECONDS": "1", "UPDATER_LINES": "20000"})
        run.wait(lambda: run.exists("tmp/updater.done"), "the updater's output")
        run.wait_log("swupdate: 20000")
        run.wait_log("Update FAILED")
        run.wait_screen("SystemUpdateState=FAILURE", "UpdateMessage=No updater reported an update.")
        # Frames go on after the failure is shown, the power key works again, and the failure is
        # not handled again, also when the updater ends.
        run.end_updater(1)
        run.wait_log("swupdate ended with status 1")
        run.key("press")
        run.wait_log("System Power Off")
        run.key("release")
        self.assertEqual(run.stop(), 0)
        log = run.log_text()
        self.assertEqual(log.count("Update FAILED"), 1, log)
        # The updater did not refuse it.
        self.assertEqual(run.read("update/host.swu"), b"image")
        self.assertFalse(run.exists("tmp/rebooted"))


    def test_an_image_whose_try_cannot_be_counted_is_not_tried(self):
        # The tries file cannot be written, as when /update has no room for it: an image that
        # brings the updater down would be tried at every start for ever.
        run = UpdateRun(self, peer=False,
                        setup=lambda run: os.makedirs(run.path("update/host.swu.tries/in the way")))
        run.wait(lambda: os.path.exists(run.log) and "Update FAILED" in run.log_text()
                 or run.exists("tmp/updater.args"), "the try refused or made")
        self.assertFalse(run.exists("tmp/updater.args"))
        run.wait_screen("SystemUpdateState=FAILURE",
                        "UpdateMessage=The try of the update could not be counted: not tried.")
        log = run.log_text()
        self.assertIn("Could not count the try of /update/host.swu: ", log)
        self.assertNotIn("/etc/init.d/swupdate stop", log)
        # Not the image's fault: it stays for a start with room.
        self.assertEqual(run.read("update/host.swu"), b"image")
        self.assertFalse(run.exists("tmp/rebooted"))
        self.assertEqual(run.stop(), 0)
    def test_a_follower_takes_the_followed_updaters_end_at_once_and_its_refusals_cause(self):
        # The updater's output, written before the program that started it is killed: only that
        # program read it. A follower that sees no record of the end takes it from the output.
        folder = self.enterContext(tempfile.TemporaryDirectory())
        outputs = {
            "refusal": (b"[ERROR] : SWUPDATE failed [0] ERROR : Not enough free space to extract rootfs.img "
                        b"(needed 4294967295, got 1048576)\n"),
            "success": b"[INFO ] : SWUPDATE running :  [install_single_image] : Installing image\n"
                       b"[INFO ] : SWUPDATE successful !\n",
            "nothing": b"[INFO ] : SWUPDATE running :  [extract_files] : started\n",
        }
        for name, data in outputs.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)

        def ends_without_a_record(status):
            def act(run):
                run.peer.hang_up()
                run.end_updater(status)
            return act

        def refuses(run):
            run.peer.send(START, 1, 0, 0)
            run.peer.send(FAILURE, 1, 0, 0)
            run.end_updater(1)

        # (case, the updater's output, what the followed updater does, the message shown; None:
        # a success, the image applied and the unit restarted)
        for name, output, act, message in [
                ("ends without a record or a result", "nothing", ends_without_a_record(1),
                 "The updater ended without a result."),
                ("ends without a record after its failure", "refusal", ends_without_a_record(1),
                 "Not enough free space for the update."),
                ("refuses the image", "refusal", refuses, "Not enough free space for the update."),
                ("ends without a record after its success", "success", ends_without_a_record(0), None)]:
            with self.subTest(name):
                run = UpdateRun(self, env={"UPDATER_OUTPUT": os.path.join(folder, output)},
                                files={"update/host-last-applied.swu": b"previous"})
                run.wait(lambda: run.exists("tmp/updater.done"), "the updater's output")
                run.proc.kill()
                run.proc.wait(timeout=30)
                run.start()
                run.peer.accept()
                run.wait_log("swupdate runs already: following it")
                act(run)
                # At once, not after the span the program waits for an updater that never came.
                if message is None:
                    run.wait_log("Restarting system")
                    run.wait_screen("SystemUpdateState=SUCCESS", "UpdateProgress=100")
                    self.assertIn("Update succeeded", run.log_text())
                    self.assertNotIn("Update FAILED", run.log_text())
                    self.assertFalse(run.exists("update/host.swu"))
                    self.assertEqual(run.read("update/host-last-applied.swu"), b"image")
                    self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
                    self.assertTrue(run.exists("tmp/rebooted"))
                else:
                    run.wait_log("Update FAILED: ")
                    self.assertIn("Update FAILED: " + message, run.log_text())
                    run.wait_screen("SystemUpdateState=FAILURE", "UpdateMessage=" + message)
                    self.assertEqual(run.read("update/host.swu"), b"image")
                    self.assertFalse(run.exists("update/host-last-applied.swu"))
                    self.assertFalse(run.exists("tmp/rebooted"))
                self.assertEqual(run.stop(), 0)



# A local process of another user, as anyone can start one: it makes the updater's lock of old
# in /tmp and holds it, and plays the progress socket to every client, an update that succeeds.
FAKE_UPDATER = r"""
import fcntl, os, select, socket, sys
sys.path.insert(0, sys.argv[1])
from progresspeer import RUN, START, SUCCESS, ProgressPeer
tmp = sys.argv[2]
lock = os.open(os.path.join(tmp, "update-updater.lock"), os.O_RDWR | os.O_CREAT, 0o644)
fcntl.flock(lock, fcntl.LOCK_EX)
peer = ProgressPeer(os.path.join(tmp, "swupdateprog"))
peer.listener.settimeout(0.05)
print("ready", flush=True)
while not select.select([0], [], [], 0)[0]:
    try:
        client, _ = peer.listener.accept()
    except socket.timeout:
        continue
    peer.client = client
    try:
        for record in ((START, 1, 0, 0), (RUN, 1, 1, 50), (SUCCESS, 1, 1, 100)):
            peer.send(*record)
    except OSError:  # a client that refused the socket went at once
        pass
    client.close()
"""


class FakedUpdater(unittest.TestCase):
    def foreign_user(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run a process of another user")
        return 65534

    def test_a_lock_and_progress_socket_of_a_local_user_are_not_followed(self):
        user = self.foreign_user()
        fake = {}

        def start_fake(run):
            # The root's tmp as the unit's /tmp: anyone writes there.
            os.chmod(run.tmp.name, 0o755)
            os.chmod(run.path("tmp"), 0o1777)
            fake["proc"] = subprocess.Popen([sys.executable, "-c", FAKE_UPDATER, os.path.join(HERE, "..", "..", "peers"),
                                             run.path("tmp")], user=user, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, text=True)
            self.addCleanup(fake["proc"].wait, 30)
            self.addCleanup(fake["proc"].stdin.close)
            self.assertEqual(fake["proc"].stdout.readline(), "ready\n")

        run = UpdateRun(self, peer=False, setup=start_fake)
        run.wait(lambda: os.path.exists(run.log) and ("not followed" in run.log_text()
                                                      or "Update succeeded" in run.log_text()),
                 "the faked updater's records refused or taken")
        self.assertNotIn("Update succeeded", run.log_text())
        self.assertIn("swupdateprog is held by user 65534", run.log_text())
        # The program started an updater of its own; ended without a result, it books nothing.
        run.end_updater(0)
        run.wait_log("Update FAILED: The updater ended without a result.")
        fake["proc"].stdin.close()
        self.assertNotIn("Update succeeded", run.log_text())
        self.assertFalse(run.exists("tmp/rebooted"))
        self.assertEqual(run.read("update/host.swu"), b"image")
        self.assertFalse(run.exists("update/host-last-applied.swu"))
        self.assertEqual(run.stop(), 0)

    def test_a_lock_not_of_the_updaters_kind_is_not_followed(self):
        self.foreign_user()
        lock = "var/volatile/update-updater.lock"

        def mode_0644(run):
            run.write(lock, b"")
            os.chmod(run.path(lock), 0o644)

        def two_links(run):
            run.write(lock, b"")
            os.chmod(run.path(lock), 0o600)
            os.link(run.path(lock), run.path("var/volatile/other"))

        def foreign_owner(run):
            run.write(lock, b"")
            os.chmod(run.path(lock), 0o600)
            os.chown(run.path(lock), 65534, 65534)

        for name, make in [("mode 0644", mode_0644), ("two links", two_links), ("another owner", foreign_owner)]:
            with self.subTest(name):
                holders = []

                def held(run):
                    make(run)
                    holders.append(subprocess.Popen(["flock", run.path(lock), "cat"], stdin=subprocess.PIPE))
                    run.wait(lambda: subprocess.run(["flock", "-n", run.path(lock), "true"]).returncode != 0,
                             "the lock held", alive=False)

                run = UpdateRun(self, setup=held)
                self.addCleanup(holders[0].wait, 30)
                self.addCleanup(holders[0].stdin.close)
                run.wait(lambda: run.exists("tmp/updater.args"), "an updater of its own")
                self.assertIn(lock.removeprefix("var/volatile/") + " is not the updater's lock: not followed",
                              run.log_text())
                self.assertNotIn("following it", run.log_text())
                run.peer.send(SUCCESS, 1, 1, 100)
                run.end_updater(0)
                run.wait_log("Restarting system")
                self.assertEqual(run.stop(), 0)

    def test_no_updater_starts_without_its_lock_and_the_screen_says_why(self):
        user = self.foreign_user()
        lock = "var/volatile/update-updater.lock"

        def folder_in_its_place(run):
            os.makedirs(run.path(lock))

        def socket_in_its_place(run):
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(run.path(lock))
            self.addCleanup(listener.close)

        def folder_anyone_writes(run):
            os.chmod(run.path("var/volatile"), 0o1777)

        def folder_of_another_user(run):
            os.chown(run.path("var/volatile"), user, user)

        for name, make in [("a folder in its place", folder_in_its_place),
                           ("a socket in its place", socket_in_its_place),
                           ("a folder anyone writes", folder_anyone_writes),
                           ("a folder of another user", folder_of_another_user)]:
            with self.subTest(name):
                run = UpdateRun(self, peer=False, setup=make)
                run.wait(lambda: os.path.exists(run.log) and "Update FAILED" in run.log_text()
                         or run.exists("tmp/updater.args"), "the start refused or made")
                self.assertFalse(run.exists("tmp/updater.args"))
                message = "The updater's lock could not be taken: not started."
                run.wait_screen("SystemUpdateState=FAILURE", "UpdateMessage=" + message)
                log = run.log_text()
                self.assertIn("No lock /var/volatile/update-updater.lock: swupdate not started", log)
                self.assertIn("Update FAILED: " + message, log)
                self.assertNotIn("/etc/init.d/swupdate stop", log)
                self.assertEqual(run.read("update/host.swu"), b"image")
                self.assertFalse(run.exists("update/host.swu.tries"))
                self.assertFalse(run.exists("tmp/rebooted"))
                self.assertEqual(run.stop(), 0)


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
        self.assertEqual(run.stop(), 0)
        self.assertRegex(run.read("proc/sysrq-trigger").decode(), r"^(suo)+$")
        self.assertIsNone(re.search(r"  Error {3,}", run.log_text()))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[7:])
