"""The update program in a temporary root with Debian's real updater: a signed image is
applied and its result shown; a bad signature or another board revision fails without a
restart and the image is deleted."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import updateroot  # noqa: E402

PROGRAM, BOARDINFO, HARDWARE_INFO = sys.argv[1:4]


class RealUpdater(unittest.TestCase):
    def run_update(self, revision="1.1", foreign_key=False):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        root = os.path.join(tmp.name, "root")
        updateroot.make_root(root, BOARDINFO, HARDWARE_INFO)
        if foreign_key:
            updateroot.sign_image(root, os.path.join(tmp.name, "own"), b"x")
            os.remove(os.path.join(root, "update/host.swu"))
        payload = os.urandom(200000)
        updateroot.sign_image(root, os.path.join(tmp.name, "work"), payload, revision)
        with open(os.path.join(root, "update/host-last-applied.swu"), "wb") as f:
            f.write(b"previous")
        log = os.path.join(tmp.name, "log")
        proc = updateroot.start(PROGRAM, root, log)
        self.addCleanup(lambda: proc.poll() is None and updateroot.stop(proc))
        return root, log, proc, payload

    def test_signed_image_is_applied_and_the_unit_restarts(self):
        root, log, proc, payload = self.run_update()
        updateroot.wait_for_log(log, "Restarting system", proc)
        self.assertEqual(updateroot.stop(proc), 0)
        with open(os.path.join(root, "dev/mmcblk1p2"), "rb") as f:
            self.assertEqual(f.read(), payload)
        self.assertFalse(os.path.exists(os.path.join(root, "update/host.swu")))
        self.assertTrue(os.path.exists(os.path.join(root, "update/host-last-applied.swu")))
        with open(os.path.join(root, "update/host-last-good.swu"), "rb") as f:
            self.assertEqual(f.read(), b"previous")
        self.assertTrue(os.path.exists(os.path.join(root, "tmp/rebooted")))
        with open(os.path.join(root, "tmp/init-script.calls")) as f:
            self.assertEqual(f.read(), "stop\n")
        with open(log) as f:
            text = f.read()
        self.assertIn("-H Jq-6:1.1 -k /etc/swupdate/public.pem", text)
        self.assertIn("Update succeeded", text)

    def test_rejected_image_fails_without_restart(self):
        for name, kwargs in (("foreign signer", {"foreign_key": True}), ("other revision", {"revision": "9.9"})):
            with self.subTest(name):
                root, log, proc, _ = self.run_update(**kwargs)
                updateroot.wait_for_log(log, "Update FAILED", proc)
                self.assertEqual(updateroot.stop(proc), 0)
                self.assertFalse(os.path.exists(os.path.join(root, "update/host.swu")))
                self.assertFalse(os.path.exists(os.path.join(root, "tmp/rebooted")))
                with open(os.path.join(root, "dev/mmcblk1p2"), "rb") as f:
                    self.assertEqual(f.read(), b"")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
