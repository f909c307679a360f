"""scripts/test runs its tests below tests/support/subreaper.py: what a test leaves behind ends
with the run, on a stop signal too. The command's tree holds what tests leave: a run in a
session of its own, an orphan whose parent ended, and a child that only SIGKILL ends; a shell
that a SIGINT alone does not end.

usage: subreaper_test.py
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REAPER = os.path.join(HERE, "..", "support", "subreaper.py")
BOUND = 60  # seconds: a failure bound, not a timing claim

# Each started process writes its pid to the folder; the command then ends by itself or waits.
TREE = r"""
cd "$1"
setsid sleep 1000 & echo $! >session
( sleep 1000 & echo $! >orphan ) &
if [ "$3" = stubborn ]; then sh -c 'trap "" TERM; echo $$ >stubborn; while :; do sleep 1; done' & else echo 0 >stubborn; fi
while [ ! -s session ] || [ ! -s orphan ] || [ ! -s stubborn ]; do sleep 0.01; done
echo started >ready
[ "$2" = wait ] && while :; do sleep 1; done
exit 3
"""


def read(path):
    with open(path) as f:
        return int(f.read())


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Subreaper(unittest.TestCase):
    def test_what_a_command_leaves_ends_with_it(self):
        # A SIGINT the command's shell only notes; a child that ignores SIGTERM (once: each such
        # case costs the grace period).
        for how, stop, status, stubborn in (("by itself", None, 3, False), ("on SIGTERM", signal.SIGTERM, 143, True),
                                            ("on SIGINT", signal.SIGINT, 130, False)):
            with self.subTest(how), tempfile.TemporaryDirectory() as folder:
                reaper = subprocess.Popen([sys.executable, REAPER, "bash", "-c", TREE, "tree", folder,
                                           "wait" if stop else "end", "stubborn" if stubborn else "-"])
                self.addCleanup(lambda p=reaper: p.poll() is None and p.kill())
                deadline = time.monotonic() + BOUND
                while not os.path.exists(os.path.join(folder, "ready")):
                    self.assertIsNone(reaper.poll() if stop else None)
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)
                pids = {name: read(os.path.join(folder, name)) for name in ("session", "orphan", "stubborn")}
                if stop:
                    reaper.send_signal(stop)
                self.assertEqual(reaper.wait(BOUND), status)
                for name, pid in pids.items():
                    self.assertFalse(pid and alive(pid), "%s %s left running" % (how, name))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
