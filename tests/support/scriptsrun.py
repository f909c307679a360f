"""scripts/run as a test starts it: --no-build with the given programs as its bin folder, in a
temporary folder of the test's own, its output in a file (a program the run failed to stop
cannot hold a pipe open for the test), and the gui's frame check on: a failed check in the run's
log fails the test once the run is over.

HU_TEST_GUI, when set, is the gui these runs start in place of the one a test names (the armhf
stage's gui through the emulator)."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import framecheck  # noqa: E402
import proctable  # noqa: E402
import guikeys  # noqa: E402
from hostrun import running  # noqa: E402,F401


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on now (a user's own host run may hold 8080)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_gui(program):
    """The gui program a test names, or the one HU_TEST_GUI puts in its place."""
    return os.environ.get("HU_TEST_GUI") or program


def build_programs(build):
    """The programs and tools of a build folder (what its target host-run builds), one path per
    name."""
    found = {}
    for top in ("apps", "tools"):
        for parent, folders, files in os.walk(os.path.join(build, top)):
            folders[:] = sorted(f for f in folders if f != "CMakeFiles")
            for name in sorted(files):
                path = os.path.join(parent, name)
                if os.access(path, os.X_OK) and not name.endswith((".so", ".a")):
                    found.setdefault(name, os.path.abspath(path))
    return list(found.values())


class ScriptsRun:
    """test: the unittest case whose cleanup removes the folder, or None for a caller that calls
    close(); env: variables the run's programs get beside this process's own; options: more of
    scripts/run's options."""

    def __init__(self, test, run, programs, options=(), env=None):
        self.folder = tempfile.mkdtemp()
        if test is not None:
            test.addCleanup(self.remove)
        bin_dir = os.path.join(self.folder, "bin")
        os.mkdir(bin_dir)
        for program in programs:
            name = os.path.basename(program)
            os.symlink(test_gui(program) if name == "gui" else program, os.path.join(bin_dir, name))
        self.log_path = os.path.join(self.folder, "output")
        self.http_port = free_port()
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [run, "--no-build", "--bin-dir", bin_dir, "--http-port", str(self.http_port), *options],
                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                env={**os.environ, **framecheck.ENVIRONMENT, **(env or {}), "TMPDIR": self.folder},
                start_new_session=True,
                # bash cannot trap a signal that was ignored when it started.
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        if test is not None:
            # Runs after the test's own cleanups, which stop the run.
            test.addCleanup(lambda: framecheck.check(test, self.output(), "scripts/run"))
            # A run the test left going is stopped first: its programs run in sessions of their
            # own, which only the run's own stop reaches (a SIGKILL of its group would leave them).
            test.addCleanup(self.stop)

    def stop(self, limit=60):
        """Ctrl-C to the run, as at its terminal; its exit status (None: it had to be killed)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(limit)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
                # Its programs and peers run in sessions of their own: each one of its root ends.
                for pid in proctable.of_root(self.folder):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                return None
        return self.process.returncode

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def close(self):
        self.stop()
        self.remove()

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

    def serve_until(self, test, condition, what, serve=None, log=None, limit=60):
        """Until condition() holds while the run goes on, a peer's serve() before each look; fails
        the test naming what never came, with the end of log() when given."""
        deadline = time.monotonic() + limit
        while True:
            if serve:
                serve()
            if condition():
                return
            test.assertIsNone(self.process.poll(), self.output())
            test.assertLess(time.monotonic(), deadline, "never came: %s\n%s" % (what, log()[-6000:] if log else ""))
            time.sleep(0.01)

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
        self.set_all("%s=%s" % (variable, value))

    def set_all(self, *assignments):
        """Each name=value stored by one introspect: the programs hear them in one turn."""
        done = subprocess.run([self.introspect, *("-s" + a for a in assignments)], env=self.env, capture_output=True,
                              text=True, timeout=30)
        self.test.assertEqual(done.returncode, 0, done.stderr)

    def gui_log(self):
        with open(os.path.join(self.env["HU_ROOT"], "hu.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def inject(self, *args):
        """gui-inject once the gui's screen takes the input (guikeys.inject)."""
        done = guikeys.inject(self.gui_inject, self.env, self.gui_log, *args)
        self.test.assertEqual(done.returncode, 0, done.stderr)
