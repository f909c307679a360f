"""scripts/run with the real broker and the real settings manager under the supervisor
stand-in: the broker first, then the settings manager, whose blocks exist once the run goes
on; Ctrl-C stops both and leaves no process, name or root behind, without the script having
to clear up after them.

usage: run_real_test.py SCRIPTS_RUN EVENT_HUB CONFIG_KEEPER SUPERVISOR AWAIT
"""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import scriptsrun  # noqa: E402

RUN, PROGRAMS = sys.argv[1], sys.argv[2:6]


OURS = ("event-hub", "supervisor", "config-keeper")


def pids_with(prefix):
    """The processes that run in this IPC namespace."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HU_IPC_PREFIX={prefix}".encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except (OSError, ValueError):
            pass
    return found


def programs_with(prefix):
    """Our programs among them (the script's own helpers, such as its pauses, aside)."""
    found = set()
    for pid in pids_with(prefix):
        try:
            name = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
        except OSError:
            continue
        if name in OURS:
            found.add(name)
    return found


class RealRun(unittest.TestCase):
    def test_broker_then_keeper_and_a_clean_stop(self):
        run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        process, output = run.process, run.output
        self.prefix = None
        self.addCleanup(self.stop, process)

        run.wait_until(self, lambda text: "Ctrl-C stops them" in text)
        text = output()
        prefix = self.prefix = run.line_value("run: ipc prefix")
        root = run.line_value("run: root")
        self.assertLess(text.index("run: started event-hub"), text.index("run: started config-keeper"), text)
        self.assertIn("Sent SIGUSR1 to the supervisor", text)
        names = sorted(n[len(prefix):] for n in os.listdir("/dev/shm") if n.startswith(prefix))
        self.assertEqual(len(names), 24, names)  # the 23 blocks and the instance lock
        self.assertIn("MemPersistent", names)
        self.assertTrue(os.path.isfile(os.path.join(root, "home/root/.current.stp")))
        self.assertEqual(programs_with(prefix), set(OURS))

        process.send_signal(signal.SIGINT)
        process.wait(timeout=60)
        text = output()
        self.assertEqual(process.returncode, 0, text)
        self.assertIn("run: stopped config-keeper (status 0)", text)
        self.assertIn("run: stopped event-hub (status 0)", text)
        self.assertNotIn("removing leftover shared memory", text)
        self.assertEqual([n for n in os.listdir("/dev/shm") if prefix in n], [], text)
        self.assertEqual(programs_with(prefix), set(), text)
        self.assertFalse(os.path.exists(root))

    def stop(self, process):
        """Whatever a failing run left behind must not outlive the test: the script gets the
        chance to stop its programs, and what still runs in its namespace is killed."""
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for pid in pids_with(self.prefix) if self.prefix else []:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
