"""scripts/run as a test starts it: --no-build with the given programs as its bin folder, in a
temporary folder of the test's own, its output in a file (a program the run failed to stop
cannot hold a pipe open for the test).

HU_TEST_GUI, when set, is the gui these runs start in place of the one a test names (the armhf
stage's gui through the emulator)."""

import os
import signal
import socket
import subprocess
import tempfile
import time


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on now (a user's own host run may hold 8080)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def running(pid):
    """Whether the process runs (an ended one not yet reaped does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def test_gui(program):
    """The gui program a test names, or the one HU_TEST_GUI puts in its place."""
    return os.environ.get("HU_TEST_GUI") or program


class ScriptsRun:
    def __init__(self, test, run, programs, args=()):
        """args: further options of scripts/run."""
        self.tmp = tempfile.TemporaryDirectory()
        test.addCleanup(self.tmp.cleanup)
        self.folder = self.tmp.name
        bin_dir = os.path.join(self.folder, "bin")
        os.mkdir(bin_dir)
        for program in programs:
            name = os.path.basename(program)
            os.symlink(test_gui(program) if name == "gui" else program, os.path.join(bin_dir, name))
        self.log_path = os.path.join(self.folder, "output")
        self.http_port = free_port()
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [run, "--no-build", "--bin-dir", bin_dir, "--http-port", str(self.http_port), *args], stdout=log,
                stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=self.folder), start_new_session=True,
                # bash cannot trap a signal that was ignored when it started.
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        test.addCleanup(self.stop)

    def stop(self, limit=60):
        """Stops the run if it still goes, as a user does: its programs run in sessions of their
        own, which only the run's own stop reaches (a SIGKILL of its group would leave them)."""
        if self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(limit)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_until(self, test, condition, limit=60):
        """Until condition(output) holds while the run goes on; fails the test otherwise."""
        deadline = time.monotonic() + limit
        while not condition(self.output()):
            test.assertIsNone(self.process.poll(), self.output())
            test.assertLess(time.monotonic(), deadline, self.output())
            time.sleep(0.05)

    def line_value(self, start):
        """The last word of the run's line that starts so ("run: root" gives the root)."""
        return next(line.split()[-1] for line in self.output().splitlines() if line.startswith(start))
