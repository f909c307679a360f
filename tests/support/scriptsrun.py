"""scripts/run as a test starts it: --no-build with the given programs as its bin folder, in a
temporary folder of the test's own, its output in a file (a program the run failed to stop
cannot hold a pipe open for the test)."""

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


class ScriptsRun:
    def __init__(self, test, run, programs):
        self.tmp = tempfile.TemporaryDirectory()
        test.addCleanup(self.tmp.cleanup)
        self.folder = self.tmp.name
        bin_dir = os.path.join(self.folder, "bin")
        os.mkdir(bin_dir)
        for program in programs:
            os.symlink(program, os.path.join(bin_dir, os.path.basename(program)))
        self.log_path = os.path.join(self.folder, "output")
        self.http_port = free_port()
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [run, "--no-build", "--bin-dir", bin_dir, "--http-port", str(self.http_port)], stdout=log, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=self.folder), start_new_session=True,
                # bash cannot trap a signal that was ignored when it started.
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))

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


class Hands:
    """introspect and gui-inject pointed at a run: what a test does to the unit."""

    def __init__(self, test, run, introspect, gui_inject):
        self.test = test
        self.introspect = introspect
        self.gui_inject = gui_inject
        self.env = dict(os.environ, HU_ROOT=run.line_value("run: root"), HU_IPC_PREFIX=run.line_value("run: ipc prefix"),
                        HU_LOG=os.path.join(run.folder, "introspect.log"))

    def get(self, variable):
        done = subprocess.run([self.introspect, "-g", variable], env=self.env, capture_output=True, text=True, timeout=30)
        self.test.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def set(self, variable, value):
        done = subprocess.run([self.introspect, "-s", "%s=%s" % (variable, value)], env=self.env, capture_output=True,
                              text=True, timeout=30)
        self.test.assertEqual(done.returncode, 0, done.stderr)

    def inject(self, *args):
        done = subprocess.run([self.gui_inject, *map(str, args)], env=self.env, capture_output=True, timeout=30)
        self.test.assertEqual(done.returncode, 0, done.stderr)
