"""The update program in a temporary root with Debian's real updater: a signed image is applied
with a full bar and the unit restarts, also with the updater's threads slowed as on a busy
machine; a rejected image (another signer, another revision, a
damaged or a short image) fails with its cause on the screen and the updater's words in the log,
without a restart, and the image is deleted; while the image is checked the screen says so; an
updater killed while it runs is a failure that keeps the image, and the next start applies it;
a power cut at every stage leaves the old system with its last good image or the new one
applied, never a restart into an image that no success confirmed; an updater that ends before it
reports anything is told at once and keeps the image; a program started while an updater runs
(its own program killed, or running on beside it) follows that updater and takes its result; an
image is tried three times without a result, then refused."""
import os
import signal
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import updateroot  # noqa: E402

PROGRAM, BOARDINFO, HARDWARE_INFO, RENDER, FB2PNG, LATE_WAKE = sys.argv[1:7]
CHECKING = "SystemUpdateState=Checking update image ..."
INTERRUPTED = "UpdateMessage=Update interrupted: the updater stopped without a result."


class UpdaterRun(updateroot.Run):
    """A root with a signed image of payload_size random bytes as its update file and
    "previous" as the last applied update; change turns the image's bytes into others."""

    def __init__(self, test, payload_size=200000, revision="1.1", foreign_key=False, change=None):
        super().__init__(test, PROGRAM, BOARDINFO, HARDWARE_INFO, render=RENDER, fb2png=FB2PNG)
        if foreign_key:
            updateroot.sign_image(self.root, os.path.join(self.tmp.name, "own"), b"x")
        self.payload = os.urandom(payload_size)
        updateroot.sign_image(self.root, os.path.join(self.tmp.name, "work"), self.payload, revision)
        self.image = self.read("update/host.swu")
        if change:
            self.image = change(self.image)
            self.write("update/host.swu", self.image)
        self.write("update/host-last-applied.swu", b"previous")

    def swupdate_processes(self):
        found = []
        for pid in self.updater_processes():
            try:
                if os.readlink(f"/proc/{pid}/exe") == "/usr/bin/swupdate":
                    found.append(pid)
            except OSError:
                pass
        return found

    def kill(self, pids):
        """The processes go together, as in a crash: each is stopped before any is killed, so
        none of them sees another one go (an updater whose image feed ended first would
        report the image incomplete)."""
        for sig in (signal.SIGSTOP, signal.SIGKILL):
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass


class SlowPartition:
    """The data partition as a FIFO that the test copies into a disk image of its own, so that a
    write can be held half done. Each writer writes from the start, as onto a device; what a
    writer cut by a power cut left in the FIFO never reaches the disk."""

    def __init__(self, path, content):
        os.remove(path)
        os.mkfifo(path)
        self.path, self.content = path, bytearray(content)
        self.hold_at, self.cut = None, False
        self.held, self.go = threading.Event(), threading.Event()
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            with open(self.path, "rb", buffering=0) as fifo:
                at, keep = 0, True
                while True:
                    if self.hold_at is not None and at >= self.hold_at:
                        self.held.set()
                        self.go.wait()
                        self.hold_at, keep = None, not self.cut
                    limit = 65536 if self.hold_at is None else self.hold_at - at
                    data = fifo.read(limit)
                    if not data:
                        break
                    if keep:
                        self.content[at:at + len(data)] = data
                    at += len(data)

    def release(self, cut):
        self.cut = cut
        self.go.set()

    def close(self):
        self.stopping = True
        self.go.set()
        try:
            # A reader waiting for its writer is let go.
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self.thread.join(timeout=10)


class RealUpdater(unittest.TestCase):
    def test_signed_image_is_applied_with_a_full_bar_and_the_unit_restarts(self):
        run = UpdaterRun(self)
        run.start()
        run.wait_log("Restarting system")
        # The updater's last records, after the success, carry 0 %.
        run.wait_log("Connection to swupdate lost")
        run.wait_screen("SystemUpdateState=SUCCESS", "UpdateProgress=100")
        self.assertEqual(run.stop(), 0)
        self.assertEqual(run.read("dev/mmcblk1p2"), run.payload)
        self.assertFalse(run.exists("update/host.swu"))
        self.assertEqual(run.read("update/host-last-applied.swu"), run.image)
        self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
        self.assertTrue(run.exists("tmp/rebooted"))
        self.assertEqual(run.read("tmp/init-script.calls"), b"stop\n")
        text = run.log_text()
        self.assertIn("-H Jq-6:1.1 -k /etc/swupdate/public.pem", text)
        self.assertIn("Update succeeded", text)
        self.assertIn("swupdate: [INFO ] : SWUPDATE successful !", text)

    def test_a_start_slower_than_the_progress_window_still_follows_the_updater(self):
        # The progress socket is the updater's: its window begins when the updater starts, not
        # with the program (a start that took longer than the window, on a busy machine, gave
        # up on the socket before the updater had made it, and kept the image unapplied).
        run = UpdaterRun(self)
        run.write("etc/init.d/swupdate", b"#!/bin/sh\nsleep 1.5\necho \"$@\" >> \"$HU_ROOT/tmp/init-script.calls\"\n")
        os.chmod(run.path("etc/init.d/swupdate"), 0o755)
        run.start({"HU_UPDATE_RETRY_SECONDS": "1"})
        run.wait_log("Restarting system")
        self.assertEqual(run.stop(), 0)
        self.assertEqual(run.read("dev/mmcblk1p2"), run.payload)

    def test_an_installer_woken_late_still_ends_the_updater_well(self):
        # The updater's threads come back late from their waits, as on a busy machine. Its
        # reader, had it the whole image before the installer had begun, would find the status
        # idle, take that for the end of the update and end with status 1 after the image was
        # applied.
        run = UpdaterRun(self)
        run.start({"UPDATE_PRELOAD": LATE_WAKE})
        run.wait_log("Restarting system")
        self.assertEqual(run.stop(), 0)
        self.assertIn("swupdate ended with status 0", run.log_text())
        self.assertEqual(run.read("dev/mmcblk1p2"), run.payload)
        self.assertFalse(run.exists("update/host.swu"))

    def test_a_rejected_image_fails_with_its_cause_without_restart(self):
        def damaged(image):
            middle = len(image) // 2
            return image[:middle] + bytes(b ^ 0xff for b in image[middle:middle + 64]) + image[middle + 64:]

        # (case, how the image is made, the cause on the screen, the updater's words in the log)
        cases = [
            ("another signer", {"foreign_key": True}, "The image's signature is not valid.",
             "Authentication of all signatures failed"),
            ("another revision", {"revision": "9.9"}, "The image is not made for this unit.",
             "SW not compatible with hardware"),
            ("a damaged image", {"change": damaged}, "The image is damaged or incomplete.", "HASH mismatch"),
            ("a short image", {"change": lambda image: image[:len(image) // 2]},
             "The image is damaged or incomplete.", "HASH mismatch"),
        ]
        for name, kwargs, cause, words in cases:
            with self.subTest(name):
                run = UpdaterRun(self, **kwargs)
                run.start()
                run.wait_log("Update FAILED")
                run.wait_screen("SystemUpdateState=FAILURE", "UpdateMessage=" + cause)
                self.assertEqual(run.stop(), 0)
                self.assertIn("Update FAILED: " + cause, run.log_text())
                self.assertRegex(run.log_text(), r"swupdate: \[ERROR\] .*" + words)
                self.assertFalse(run.exists("update/host.swu"))
                self.assertFalse(run.exists("update/host-last-applied.swu"))
                self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
                self.assertFalse(run.exists("tmp/rebooted"))
                self.assertEqual(run.read("dev/mmcblk1p2"), b"")

    def test_an_updater_killed_while_it_checks_the_image_fails_and_the_next_start_applies_it(self):
        run = UpdaterRun(self, payload_size=1 << 20)
        run.start({"UPDATE_FEED_PAUSE": str(len(run.image) // 2)})
        run.wait(lambda: run.exists("tmp/feed-paused"), "half the image read")
        run.wait_screen(CHECKING)
        run.kill(run.swupdate_processes())
        run.wait_log("Update FAILED")
        run.wait_screen("SystemUpdateState=FAILURE", INTERRUPTED)
        self.assertFalse(run.exists("tmp/rebooted"))
        self.assertEqual(run.read("update/host.swu"), run.image)
        self.assertFalse(run.exists("update/host-last-applied.swu"))
        self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
        self.assertEqual(run.read("dev/mmcblk1p2"), b"")

        # The unit is switched off and on again.
        run.power_cut()
        run.start()
        run.wait_log("Restarting system")
        self.assertEqual(run.stop(), 0)
        self.assertEqual(run.read("dev/mmcblk1p2"), run.payload)
        self.assertEqual(run.read("update/host-last-applied.swu"), run.image)
        self.assertEqual(run.read("update/host-last-good.swu"), b"previous")

    def test_an_updater_that_ends_before_its_first_record_is_told_at_once_and_keeps_the_image(self):
        # Without its key the updater stops as it starts, before it opens its progress socket.
        run = UpdaterRun(self)
        os.remove(run.path("etc/swupdate/public.pem"))
        run.start()
        run.wait_log("Update FAILED")
        run.wait_screen("SystemUpdateState=FAILURE", "UpdateMessage=The updater ended without a result.")
        self.assertEqual(run.read("tmp/updater.status"), b"1\n")
        text = run.log_text()
        self.assertIn("swupdate ended with status 1", text)
        self.assertIn("Update FAILED: The updater ended without a result.", text)
        self.assertEqual(run.read("update/host.swu"), run.image)
        self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
        self.assertFalse(run.exists("tmp/rebooted"))
        self.assertEqual(run.stop(), 0)

    def test_an_image_is_tried_three_times_then_refused_and_a_new_one_starts_afresh(self):
        run = UpdaterRun(self)
        key = run.read("etc/swupdate/public.pem")
        os.remove(run.path("etc/swupdate/public.pem"))
        for _ in range(3):
            run.start()
            run.wait_log("Update FAILED: The updater ended without a result.")
            self.assertEqual(run.stop(), 0)
            self.assertEqual(run.read("update/host.swu"), run.image)
        tried_out = "Tried 3 times without a result: not tried again."
        run.start()
        run.wait_log("Update FAILED: " + tried_out)
        run.wait_screen("SystemUpdateState=FAILURE", "UpdateMessage=" + tried_out)
        self.assertEqual(run.stop(), 0)
        self.assertNotIn("/usr/bin/swupdate -i", run.log_text())
        self.assertEqual(run.read("tmp/init-script.calls"), b"stop\n" * 3)
        self.assertFalse(run.exists("update/host.swu"))
        self.assertFalse(run.exists("update/host.swu.tries"))
        self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
        self.assertFalse(run.exists("tmp/rebooted"))

        # A new image under the name has tries of its own.
        run.write("etc/swupdate/public.pem", key)
        run.write("update/host.swu", run.image)
        run.start()
        run.wait_log("swupdate ended with status")
        self.assertIn("/usr/bin/swupdate -i", run.log_text())
        self.assertEqual(run.stop(), 0)
        self.assertEqual(run.read("dev/mmcblk1p2"), run.payload)

    def test_a_program_started_while_an_updater_runs_follows_it_and_takes_its_result(self):
        # (case, whether the program that started the updater is killed before the next starts,
        # as the init system restarts a crashed program, or runs on beside it)
        for name, killed in [("restarted at once", True), ("started beside it", False)]:
            with self.subTest(name):
                run = UpdaterRun(self, payload_size=1 << 20)
                run.start({"UPDATE_FEED_PAUSE": str(len(run.image) // 2)})
                run.wait(lambda: run.exists("tmp/feed-paused"), "half the image read")
                run.wait_log("state is ")
                first, updater = run.proc, run.swupdate_processes()
                if killed:
                    run.kill([first.pid])
                    first.wait(timeout=30)
                first_log = run.log
                run.start()
                # It starts no updater of its own.
                run.wait(lambda: os.path.exists(run.log) and ("Follow" in run.log_text()
                                                              or "/usr/bin/swupdate -i" in run.log_text()),
                         "the program's choice")
                self.assertNotIn("/usr/bin/swupdate -i", run.log_text())
                self.assertIn("swupdate runs already: following it", run.log_text())
                run.wait_log("Following swupdate on")
                self.assertEqual(set(run.swupdate_processes()), set(updater))
                run.write("tmp/feed-go", b"")
                # Both take the one updater's success, and the image is applied once it has ended.
                run.wait_log("Restarting system")
                run.wait_screen("SystemUpdateState=SUCCESS", "UpdateProgress=100")
                if not killed:
                    updateroot.wait_for_log(first_log, "Restarting system", first)
                self.assertEqual(run.read("tmp/updater.status"), b"0\n")
                self.assertEqual(run.read("tmp/init-script.calls"), b"stop\n")
                self.assertNotIn("/usr/bin/swupdate -i", run.log_text())
                self.assertEqual(run.read("dev/mmcblk1p2"), run.payload)
                self.assertFalse(run.exists("update/host.swu"))
                self.assertEqual(run.read("update/host-last-applied.swu"), run.image)
                self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
                self.assertEqual(run.stop(), 0)
                if not killed:
                    self.assertEqual(updateroot.stop(first), 0)

    def test_a_power_cut_at_every_stage_leaves_the_old_system_or_the_new_one(self):
        # (stage, who goes: "all" at once, the "updater" and then the unit, the "program" alone)
        cases = [("checking", "all"), ("checking", "updater"), ("writing", "all"), ("writing", "updater"),
                 ("writing", "program"), ("restarting", "all")]
        for stage, who in cases:
            with self.subTest(stage=stage, who=who):
                run = UpdaterRun(self, payload_size=1 << 20)
                old = os.urandom(len(run.payload))
                partition = SlowPartition(run.path("dev/mmcblk1p2"), old)
                self.addCleanup(partition.close)
                env = {}
                if stage == "checking":
                    env["UPDATE_FEED_PAUSE"] = str(len(run.image) // 2)
                elif stage == "writing":
                    partition.hold_at = len(run.payload) // 2
                else:
                    run.write("sbin/reboot", b"#!/bin/sh\ntouch \"$HU_ROOT/tmp/reboot-began\"\nexec sleep 600\n")
                run.start(env)
                stage_reached = {"checking": lambda: run.exists("tmp/feed-paused"), "writing": partition.held.is_set,
                                 "restarting": lambda: run.exists("tmp/reboot-began")}[stage]
                run.wait(stage_reached, stage)
                # The program has heard the updater begin: an updater that goes before the
                # program ever reached it counts as none, whose image goes after the retry span.
                run.wait_log("state is ")

                if who == "updater":
                    run.kill(run.updater_processes())
                    run.wait_log("Update FAILED")
                    self.assertFalse(run.exists("tmp/rebooted"))
                    run.power_cut()
                elif who == "program":
                    run.kill([run.proc.pid])
                    run.proc.wait(timeout=30)
                    partition.release(cut=False)
                    # The updater finishes its work on its own.
                    run.wait(lambda: not run.updater_processes(), "the updater's end", alive=False)
                    self.assertEqual(run.read("tmp/updater.status"), b"0\n")
                    run.wait(lambda: bytes(partition.content) == run.payload, "the whole image written", alive=False)
                    run.power_cut()
                else:
                    run.power_cut()
                partition.release(cut=True)
                if stage == "restarting":
                    self.assertFalse(run.exists("update/host.swu"))
                    self.assertEqual(run.read("update/host-last-applied.swu"), run.image)
                else:
                    # No image counts as applied before a success record.
                    self.assertEqual(run.read("update/host.swu"), run.image)
                    self.assertFalse(run.exists("update/host-last-applied.swu"))
                self.assertEqual(run.read("update/host-last-good.swu"), b"previous")

                # The unit comes up again.
                run.write("sbin/reboot", updateroot.STANDINS["sbin/reboot"].encode())
                run.start({"HU_UPDATE_RETRY_SECONDS": "1"})
                if stage == "restarting":
                    # The new system runs: its image is the last good one now.
                    run.wait_log("Update FAILED")
                    self.assertEqual(run.read("update/host-last-good.swu"), run.image)
                    self.assertFalse(run.exists("tmp/rebooted"))
                else:
                    run.wait_log("Restarting system")
                    self.assertEqual(run.read("update/host-last-applied.swu"), run.image)
                    self.assertEqual(run.read("update/host-last-good.swu"), b"previous")
                self.assertEqual(run.stop(), 0)
                run.power_cut()
                run.wait(lambda: bytes(partition.content) == run.payload, "the new system on the partition",
                         alive=False)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[7:])
