"""scripts/run with fake programs in place of the real ones: start-up order, waiting for the
broker socket, for the settings manager's readiness and for each program's ready signal, the
line that hands the run to another shell, and a stop that leaves nothing behind.

usage: run_test.py SCRIPTS_RUN SUPERVISOR AWAIT
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import proctable  # noqa: E402
from scriptsrun import free_port, running  # noqa: E402

RUN, SUPERVISOR, AWAIT = sys.argv[1], sys.argv[2], sys.argv[3]

# A fake's log record once it is connected (the real programs' ready signal), as the log
# library writes it.
CONNECTED = "printf '[%5d.%06d] %20s  LogLight    %20s:%4d %s\\n' 1 0 \"$(basename \"$0\")\" x.cpp 1 \"{}\" >> \"$HU_LOG\""

# The broker: its socket appears late, it leaves a shared-memory name behind, and it notes
# what it sees. Every fake appends its pid to $FAKE_DIR/pids and, once it handles SIGTERM,
# its name to $FAKE_DIR/order.
EVENT_HUB = f"""#!{sys.executable}
import os, signal, socket, sys, time
fake, root, prefix = os.environ["FAKE_DIR"], os.environ["HU_ROOT"], os.environ["HU_IPC_PREFIX"]
def note(name, text):
    with open(os.path.join(fake, name), "a") as f:
        f.write(text + "\\n")
note("pids", str(os.getpid()))
open("/dev/shm/" + prefix + "FakeBlock", "w").close()
with open(os.environ["HU_LOG"], "a") as log:
    log.write("fake event-hub up\\n")
def stop(*_):
    note("order", "stop event-hub")
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
note("order", "event-hub")
time.sleep(0.3)
server = socket.socket(socket.AF_UNIX)
server.bind(root + "/var/volatile/event-hub.socket")
server.listen()
while True:
    signal.pause()
"""

CONFIG_KEEPER = """#!/bin/sh
echo $$ >> "$FAKE_DIR/pids"
if [ -S "$HU_ROOT/var/volatile/event-hub.socket" ]; then
    echo config-keeper >> "$FAKE_DIR/order"
else
    echo "config-keeper before the broker" >> "$FAKE_DIR/order"
fi
trap 'echo stop config-keeper >> "$FAKE_DIR/order"; exit 0' TERM
sleep 0.3
echo "config-keeper ready" >> "$FAKE_DIR/order"
kill -USR1 $PPID
while :; do sleep 0.1; done
"""

# A program that ignores SIGTERM: it must be killed.
STUBBORN_MOTOR_HUB = """#!/bin/sh
trap '' TERM
echo $$ >> "$FAKE_DIR/pids"
echo motor-hub >> "$FAKE_DIR/order"
""" + CONNECTED.format("Connected after 0 attempts") + """
while :; do sleep 0.1; done
"""

POLITE_MOTOR_HUB = """#!/bin/sh
trap 'echo stop motor-hub >> "$FAKE_DIR/order"; exit 0' TERM
echo $$ >> "$FAKE_DIR/pids"
echo motor-hub >> "$FAKE_DIR/order"
""" + CONNECTED.format("Connected after 0 attempts") + """
while :; do sleep 0.1; done
"""

# A program that leaves a child of its own running.
GUI = """#!/bin/sh
trap 'echo stop gui >> "$FAKE_DIR/order"; exit 0' TERM
echo $$ >> "$FAKE_DIR/pids"
sleep 1000 &
echo $! >> "$FAKE_DIR/pids"
echo gui >> "$FAKE_DIR/order"
""" + CONNECTED.format("Ready.") + """
while :; do sleep 0.1; done
"""

# The depth measurement: notes whether its serial line, a tty, is there when it starts.
RANGE_FINDER = """#!/bin/sh
trap 'echo stop range-finder >> "$FAKE_DIR/order"; exit 0' TERM
echo $$ >> "$FAKE_DIR/pids"
if [ -c "$HU_ROOT/dev/ttymxc1" ]; then
    echo "range-finder on its line" >> "$FAKE_DIR/order"
else
    echo "range-finder without its line" >> "$FAKE_DIR/order"
fi
""" + CONNECTED.format("Connected after 0 attempts") + """
while :; do sleep 0.1; done
"""

# The serial manager: notes whether its line (a tty), its module-enable line's chip folder and
# the faces of its text metrics are there when it starts.
UART_HUB = """#!/bin/sh
trap 'echo stop uart-hub >> "$FAKE_DIR/order"; exit 0' TERM
echo $$ >> "$FAKE_DIR/pids"
fonts="$HU_ROOT/usr/share/fonts/truetype"
if [ -c "$HU_ROOT/dev/ttymxc1" ] && [ -d "$HU_ROOT/dev/gpiochip5" ] && [ -f "$fonts/HKGroteskPro-Light-1.ttf" ] \\
        && [ -f "$fonts/HKGroteskPro-Medium.ttf" ]; then
    echo "uart-hub on its line" >> "$FAKE_DIR/order"
else
    echo "uart-hub without its line" >> "$FAKE_DIR/order"
fi
""" + CONNECTED.format("Connected after 0 attempts") + """
while :; do sleep 0.1; done
"""

# The 1-Wire manager: notes whether the bus master's search FIFO and the switch's GPIO chip
# are there when it starts.
TAG_READER = """#!/bin/sh
trap 'echo stop tag-reader >> "$FAKE_DIR/order"; exit 0' TERM
echo $$ >> "$FAKE_DIR/pids"
if [ -p "$HU_ROOT/sys/bus/w1/devices/w1_bus_master1/w1_master_search" ] && [ -d "$HU_ROOT/dev/gpiochip7" ]; then
    echo "tag-reader on its bus" >> "$FAKE_DIR/order"
else
    echo "tag-reader without its bus" >> "$FAKE_DIR/order"
fi
""" + CONNECTED.format("Connected after 0 attempts") + """
while :; do sleep 0.1; done
"""

# The host's CAN bus: makes its socket's path, then logs LOG_FRAMES frames in candump's form to
# the file after -l as fast as it can, notes in the root that they are written, and stays.
LOG_FRAMES = 60000
CAN_HUB = f"""#!{sys.executable}
import os, signal, sys
fake, root = os.environ["FAKE_DIR"], os.environ["HU_ROOT"]
with open(os.path.join(fake, "pids"), "a") as f:
    f.write(str(os.getpid()) + "\\n")
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
os.makedirs(root + "/var/volatile/can", exist_ok=True)
open(root + "/var/volatile/can/can0", "w").close()
with open(sys.argv[sys.argv.index("-l") + 1], "a", buffering=1) as log:
    for n in range({LOG_FRAMES}):
        log.write("(%010d.%06d) can0 123#%016X\\n" % (1700000000 + n // 1000, n % 1000, n))
open(root + "/can-hub-logged", "w").close()
while True:
    signal.pause()
"""


def copy_what_came(fd, path):
    """Appends what the run wrote to fd (non-blocking) so far to the file at path."""
    with open(path, "ab") as out:
        while True:
            try:
                data = os.read(fd, 65536)
            except (BlockingIOError, OSError):
                return
            if not data:
                return
            out.write(data)


def group_members(group):
    """The running processes of a process group (ended ones not yet reaped aside)."""
    return [pid for pid, fields in proctable.processes() if int(fields[2]) == group and fields[0] != "Z"]


class ScriptsRunTest(unittest.TestCase):
    def run_system(self, stop_signal, keep, motor_hub, others=(), options=(), meanwhile=None, output_to="file",
                   env=()):
        """meanwhile(output): called once every fake is up, before the stop signal. output_to: "file",
        or "pipe" or "pty", which the test closes once the run is up, before the stop signal."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        bin_dir = os.path.join(tmp.name, "bin")
        fake = os.path.join(tmp.name, "fake")
        os.mkdir(bin_dir)
        os.mkdir(fake)
        self.addCleanup(self.kill_fakes, fake)
        for name, text in [("event-hub", EVENT_HUB), ("config-keeper", CONFIG_KEEPER),
                           ("motor-hub", motor_hub), ("gui", GUI), *others]:
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write(textwrap.dedent(text))
            os.chmod(path, 0o755)
        os.symlink(SUPERVISOR, os.path.join(bin_dir, "supervisor"))
        os.symlink(AWAIT, os.path.join(bin_dir, "await"))

        # A port of its own, though no fake serves HTTP: a user's host run may hold 8080.
        args = [RUN, "--no-build", "--bin-dir", bin_dir, "--http-port", str(free_port())] + (["--keep"] if keep else []) \
            + list(options)
        env = dict(os.environ, FAKE_DIR=fake, TMPDIR=tmp.name, **dict(env))
        # Output goes to a file: a process the run failed to stop cannot hold it open for us.
        # A pipe or a terminal is read into the same file until the test closes it.
        log_path = os.path.join(tmp.name, "output")
        reader, writer = os.openpty() if output_to == "pty" else os.pipe() if output_to == "pipe" else (None, None)
        with open(log_path, "wb") as log:
            process = subprocess.Popen(
                args, stdout=writer or log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                start_new_session=True,
                # bash cannot trap a signal that was ignored when it started.
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.addCleanup(lambda: process.poll() is None and process.kill())
        if reader is not None:
            os.close(writer)
            os.set_blocking(reader, False)

        def output():
            if reader is not None:
                copy_what_came(reader, log_path)
            with open(log_path, "rb") as f:
                return f.read().decode(errors="replace")

        # Stop only once the run says it started everything and the last fake is up.
        deadline = time.monotonic() + 60
        while "Ctrl-C stops them" not in output() or "gui" not in self.order(fake):
            self.assertIsNone(process.poll(), output())
            self.assertLess(time.monotonic(), deadline, output())
            time.sleep(0.05)

        def its_processes():
            return proctable.shown(lambda fields: int(fields[3]) == process.pid)

        if meanwhile:
            try:
                meanwhile(output)
            except AssertionError as e:
                raise AssertionError("%s\nits processes:\n%s" % (e, its_processes())) from None
            self.assertIsNone(process.poll(), output())
        if reader is not None:
            output()
            os.close(reader)
            reader = None
        process.send_signal(stop_signal)
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the run did not stop on %s\n%s\nits processes:\n%s"
                      % (signal.Signals(stop_signal).name, output(), its_processes()))

        with open(os.path.join(fake, "pids")) as f:
            pids = [int(line) for line in f.read().split()]
        return process.returncode, output(), self.order(fake), pids

    @staticmethod
    def order(fake):
        try:
            with open(os.path.join(fake, "order")) as f:
                return f.read().split("\n")[:-1]
        except FileNotFoundError:
            return []

    @staticmethod
    def kill_fakes(fake):
        """Whatever a failing run left behind must not outlive the test."""
        try:
            with open(os.path.join(fake, "pids")) as f:
                pids = [int(line) for line in f.read().split()]
        except FileNotFoundError:
            return
        for pid in pids:
            if running(pid):
                os.kill(pid, signal.SIGKILL)

    def check_clean(self, output, pids):
        self.assertEqual([pid for pid in pids if running(pid)], [], output)
        prefix = next(line.split()[-1] for line in output.splitlines()
                      if line.startswith("run: ipc prefix"))
        self.assertEqual([n for n in os.listdir("/dev/shm") if prefix in n], [], output)
        self.assertIn("removing leftover shared memory", output)

    def check_order(self, output, order, programs):
        """The broker, then the settings manager, then once it is ready the other programs in
        any order; the stop goes backwards through the order of starting."""
        started = [line.split()[2] for line in output.splitlines() if line.startswith("run: started ")]
        self.assertEqual(order[:3], ["event-hub", "config-keeper", "config-keeper ready"], output)
        self.assertEqual(sorted(order[3:3 + len(programs)]), sorted(programs), output)
        stops = ["stop " + name for name in reversed(started) if name in programs + ["config-keeper", "event-hub"]]
        self.assertEqual(order[3 + len(programs):], stops, output)

    def test_starts_in_order_and_stops_in_reverse_on_ctrl_c(self):
        status, output, order, pids = self.run_system(signal.SIGINT, False, POLITE_MOTOR_HUB)
        self.assertEqual(status, 0, output)
        self.check_order(output, order, ["motor-hub", "gui"])
        self.assertIn("run: service: not built yet, skipped", output)
        # The sensor simulator ends as cleanly as the programs.
        self.assertIn("run: stopped sensors (status 0)", output)
        self.assertRegex(output, r"run: ready in \d+\.\d ms: \d+ programs")
        self.assertIn("fake event-hub up", output)  # the log is shown
        self.check_clean(output, pids)
        root = next(line.split()[-1] for line in output.splitlines()
                    if line.startswith("run: root"))
        self.assertFalse(os.path.exists(root))

    def test_a_program_that_ends_is_reported_at_once_and_the_rest_runs_on(self):
        def kill_motor_hub(output):
            pid = next(int(line.split()[-1].rstrip(")")) for line in output().splitlines()
                       if line.startswith("run: started motor-hub "))
            os.kill(pid, signal.SIGKILL)
            deadline = time.monotonic() + 30
            while "run: the run is no longer whole" not in output():
                self.assertLess(time.monotonic(), deadline, output())
                time.sleep(0.05)

        status, output, order, pids = self.run_system(signal.SIGINT, False, POLITE_MOTOR_HUB,
                                                      meanwhile=kill_motor_hub)
        self.assertEqual(status, 0, output)
        report = output[output.index("run: motor-hub ended by itself"):]
        self.assertTrue(report.startswith("run: motor-hub ended by itself (status 137, killed by SIGKILL)\n"
                                          "run: the last log records of motor-hub:\n"), report)
        # Its own record, not the others'.
        records = report.split("\n", 2)[2].split("run: ", 1)[0]
        self.assertRegex(records, r"^\[ *1\.000000\] +motor-hub  LogLight .* Connected after 0 attempts\n$")
        self.assertIn("run: the run is no longer whole: motor-hub is not started again", report)
        # The others went on and stop as ever; the ended one is not stopped again.
        self.assertEqual(order[-3:], ["stop gui", "stop config-keeper", "stop event-hub"], output)
        self.assertNotIn("stop motor-hub", order)
        self.check_clean(output, pids)

    def test_programs_that_end_together_are_each_reported(self):
        # The run reports the first while the second ends: the shell reaps that one as it runs the
        # report's commands, and a wait for the next program to end does not see it.
        def kill_both(output):
            started = [line for line in output().splitlines() if line.startswith("run: started ")]
            for name in ("motor-hub", "gui"):
                pid = next(int(line.split()[-1].rstrip(")")) for line in started if line.split()[2] == name)
                os.kill(pid, signal.SIGKILL)
            deadline = time.monotonic() + 30
            while output().count("run: the run is no longer whole") < 2:
                self.assertLess(time.monotonic(), deadline, output())
                time.sleep(0.05)

        status, output, order, pids = self.run_system(signal.SIGINT, False, POLITE_MOTOR_HUB, meanwhile=kill_both)
        self.assertEqual(status, 0, output)
        for name in ("motor-hub", "gui"):
            self.assertIn("run: %s ended by itself (status 137, killed by SIGKILL)\n" % name, output)
        self.assertEqual(order[-2:], ["stop config-keeper", "stop event-hub"], output)
        self.check_clean(output, pids)

    def test_sigterm_kills_what_ignores_it_and_keep_leaves_the_root(self):
        status, output, order, pids = self.run_system(signal.SIGTERM, True, STUBBORN_MOTOR_HUB)
        self.assertEqual(status, 0, output)
        self.assertEqual(order[-3:], ["stop gui", "stop config-keeper", "stop event-hub"])
        self.assertIn("motor-hub did not stop within", output)
        self.check_clean(output, pids)
        root = next(line.split()[-1] for line in output.splitlines()
                    if line.startswith("run: kept the root"))
        self.assertTrue(os.path.isfile(os.path.join(root, "hu.log")))
        # The line for another shell, printed and kept in the root, names this run.
        prefix = next(line.split()[-1] for line in output.splitlines() if line.startswith("run: ipc prefix"))
        # The web interface's address with it, on the run's own port.
        line = re.search(r"^export HU_ROOT=%s HU_IPC_PREFIX=%s HU_LOG=%s/hu.log HU_HTTP=http://127\.0\.0\.1:\d+$"
                         % (re.escape(root), re.escape(prefix), re.escape(root)), output, re.M)
        self.assertIsNotNone(line, output)
        with open(os.path.join(root, "env")) as f:
            self.assertEqual(f.read(), line.group(0) + "\n")

    def test_a_run_whose_output_went_away_still_stops_cleanly(self):
        # (where the output goes, the stop signal): a pipe whose reader ended, a closed terminal
        # and the hang-up that a terminal sends as it goes.
        for output_to, stop_signal in (("pipe", signal.SIGTERM), ("pty", signal.SIGTERM), ("pty", signal.SIGHUP)):
            with self.subTest(output_to=output_to, stop_signal=stop_signal.name):
                status, output, order, pids = self.run_system(stop_signal, False, POLITE_MOTOR_HUB,
                                                              output_to=output_to)
                self.assertEqual(status, 0, output)
                self.check_order(output, order, ["motor-hub", "gui"])
                self.assertEqual([pid for pid in pids if running(pid)], [], output)
                prefix = next(line.split()[-1] for line in output.splitlines() if line.startswith("run: ipc prefix"))
                self.assertEqual([n for n in os.listdir("/dev/shm") if prefix in n], [], output)
                root = next(line.split()[-1] for line in output.splitlines() if line.startswith("run: root"))
                self.assertFalse(os.path.exists(root), output)

    def test_the_distance_device_is_on_its_line_before_range_finder_starts(self):
        status, output, order, pids = self.run_system(signal.SIGINT, False, POLITE_MOTOR_HUB,
                                                      [("range-finder", RANGE_FINDER)])
        self.assertEqual(status, 0, output)
        # The stand-in logs "on its line" once it runs, which may be after the next program started.
        self.assertIn("range-finder on its line", order)
        self.check_order(output, ["range-finder" if step == "range-finder on its line" else step for step in order],
                         ["motor-hub", "gui", "range-finder"])
        self.assertIn("run: stopped distance-device (status 0)", output)
        self.assertLess(order.index("range-finder on its line"), order.index("stop range-finder"))
        self.check_clean(output, pids)
        # The peer went with the run, its whole process group.
        peer = int(next(line for line in output.splitlines()
                        if line.startswith("run: started distance-device")).split("pid ")[1].rstrip(")"))
        self.assertEqual(group_members(peer), [], output)

    def test_the_addon_host_takes_the_line_of_the_distance_device(self):
        others = [("range-finder", RANGE_FINDER), ("uart-hub", UART_HUB)]
        status, output, order, pids = self.run_system(signal.SIGINT, False, POLITE_MOTOR_HUB, others)
        self.assertEqual(status, 0, output)
        self.assertNotIn("run: started uart-hub", output)

        status, output, order, pids = self.run_system(signal.SIGINT, False, POLITE_MOTOR_HUB, others,
                                                      ["--addon-host"])
        self.assertEqual(status, 0, output)
        self.assertIn("uart-hub on its line", order)
        self.check_order(output, ["uart-hub" if step == "uart-hub on its line" else step for step in order],
                         ["motor-hub", "gui", "uart-hub"])
        self.assertNotIn("run: started range-finder", output)
        self.assertNotIn("run: started distance-device", output)
        self.assertIn("run: stopped addon-host (status 0)", output)
        self.check_clean(output, pids)

    def test_the_w1_bus_is_up_before_tag_reader_starts(self):
        status, output, order, pids = self.run_system(signal.SIGINT, False, POLITE_MOTOR_HUB,
                                                      [("tag-reader", TAG_READER)])
        self.assertEqual(status, 0, output)
        self.assertIn("tag-reader on its bus", order)
        self.check_order(output, ["tag-reader" if step == "tag-reader on its bus" else step for step in order],
                         ["motor-hub", "gui", "tag-reader"])
        self.assertIn("run: stopped w1-bus (status 0)", output)
        self.check_clean(output, pids)

    def test_the_bus_log_is_bounded_as_the_run_log_is(self):
        bound, kept = 256 << 10, 128 << 10
        line = len("(1700000000.000000) can0 123#0000000000000000\n")

        def wait_for_the_bound(output):
            root = next(line.split()[-1] for line in output().splitlines() if line.startswith("run: root"))
            log = os.path.join(root, "can0.log")
            deadline = time.monotonic() + 60
            while True:
                held = os.stat(log).st_blocks * 512 if os.path.exists(log) else None
                if held is not None and os.path.exists(os.path.join(root, "can-hub-logged")) and held <= bound + 4096:
                    break
                self.assertLess(time.monotonic(), deadline, "can0.log holds %s bytes\n%s" % (held, output()))
                time.sleep(0.05)
            with open(log, "rb") as f:
                data = f.read()
            # The file keeps its size and its newest frames, all but the punched start.
            self.assertEqual(len(data), LOG_FRAMES * line)
            tail = data[-kept:].split(b"\n")[1:-1]
            self.assertGreater(len(tail), 0)
            self.assertTrue(tail[-1].endswith(b"#%016X" % (LOG_FRAMES - 1)), tail[-1])
            self.assertEqual(data[:4096], bytes(4096))

        status, output, order, pids = self.run_system(
            signal.SIGINT, False, POLITE_MOTOR_HUB, [("can-hub", CAN_HUB)], meanwhile=wait_for_the_bound,
            env={"HU_RUN_LOG_BOUND": str(bound), "HU_RUN_LOG_KEPT": str(kept), "HU_RUN_LOG_LOOK": "0.1"})
        self.assertEqual(status, 0, output)
        self.check_clean(output, pids)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
