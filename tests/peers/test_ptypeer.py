"""The pty peers as a program under test meets them: a peer that is stopped takes its link with
it, so that the program never opens the pty number the system gives to another terminal next.

Run with:
    python3 -m unittest test_ptypeer
"""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class StoppedPeer(unittest.TestCase):
    def test_a_peer_stopped_by_a_signal_removes_its_link(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name), tempfile.TemporaryDirectory() as root:
                link = os.path.join(root, "ttymxc5")
                peer = subprocess.Popen([sys.executable, os.path.join(HERE, "hdqgauge.py"), "serve", link],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                self.assertTrue(peer.stdout.readline().startswith("ready "))
                self.assertTrue(os.path.islink(link))
                peer.send_signal(stop)
                self.assertEqual(peer.wait(timeout=30), 0)
                peer.stdin.close()
                peer.stdout.close()
                self.assertFalse(os.path.lexists(link))


if __name__ == "__main__":
    unittest.main()
