"""The device's build as programs: host runs with the armhf event-hub, config-keeper, motor-hub,
optics-keeper, scale-planner, peripheral-hub, service and gui, each through qemu-arm-static beside
the native stand-ins, tools and peers (scripts/run --armhf), against a native run of the same
programs. Both start without an error and the mixed run says which program runs how; the knob
drives a lens motor on the CAN bus; a setting set through set.cgi is saved; all.cgi, screen.cgi
and the saved settings read the same bytes in both runs in the same state; a lens file programmed
on the mixed run's screen and saved by its armhf lens manager becomes the native lens manager's
active lens, with the tables the armhf one reads from it.

usage: mixed_run_test.py SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
(the native programs; ARMHF_BUILD in the environment: the device's build)
"""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "gui", "main"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
sys.path.insert(0, os.path.join(TESTS, "support"))
import blockview  # noqa: E402
import hostrun  # noqa: E402
import lenswizardrun  # noqa: E402  (takes this command line as its own)
import motordevice  # noqa: E402
import scriptsrun  # noqa: E402

RUN, GEN_DIR, INTROSPECT, GUI_INJECT = sys.argv[1:5]
PROGRAMS = sys.argv[5:]
ARMHF_BUILD = os.environ["ARMHF_BUILD"]
EMULATED = ["event-hub", "config-keeper", "motor-hub", "optics-keeper", "scale-planner", "peripheral-hub", "service",
            "gui"]
MIXED = ("--armhf", ",".join(EMULATED), "--armhf-dir", ARMHF_BUILD)
BOUND = 120  # seconds: a failure bound for emulated programs, not a timing claim
SETTINGS = "home/root/.current.stp"


class Run:
    """A host run of scripts/run, started and waited for until every program is ready."""

    def __init__(self, test, args=(), programs=PROGRAMS):
        self.run = scriptsrun.ScriptsRun(test, RUN, programs, args)
        process = self.run.process
        test.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        test.addCleanup(self.stop)
        self.test = test

    def ready(self):
        self.run.wait_until(self.test, lambda text: "Ctrl-C stops them" in text, BOUND)
        self.root = self.run.line_value("run: root")
        self.prefix = self.run.line_value("run: ipc prefix")
        self.env = dict(os.environ, HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix, HU_LOG="-")
        self.blocks = blockview.Blocks(self.prefix)
        self.test.addCleanup(self.blocks.close)
        return self

    def stop(self):
        if self.run.process.poll() is None:
            self.run.process.send_signal(signal.SIGINT)
            self.run.process.wait(BOUND)

    def log(self):
        with open(os.path.join(self.root, "hu.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def errors(self):
        return [line for line in self.log().splitlines() if re.search(r"\sError\s", line)]

    def http(self, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.run.http_port, timeout=BOUND)
        connection.request("POST" if body is not None else "GET", path, body)
        answer = connection.getresponse()
        data = answer.read()
        connection.close()
        self.test.assertEqual(answer.status, 200, data[:500])
        return data

    def sensors(self, request):
        control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        control.connect(os.path.join(self.root, "var/volatile/sensorsim.control"))
        control.send(request.encode())
        reply = control.recv(256).decode()
        control.close()
        self.test.assertEqual(reply, "ok", request)

    def saved(self):
        try:
            with open(os.path.join(self.root, SETTINGS), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""


def until(test, condition, what, runs=()):
    deadline = time.monotonic() + BOUND
    while not condition():
        for run in runs:
            test.assertIsNone(run.run.process.poll(), run.run.output())
        if time.monotonic() > deadline:
            test.fail("never came: %s" % what)
        time.sleep(0.05)


class MixedRun(unittest.TestCase):
    def test_the_mixed_run_reads_as_the_native_one_in_the_same_state(self):
        mixed, native = Run(self, MIXED), Run(self)
        mixed.ready()
        native.ready()
        runs = (mixed, native)
        output = mixed.run.output()
        for name in EMULATED:
            self.assertIn("run: %s: armhf, " % name, output)
        for run in runs:
            self.assertEqual(run.errors(), [], run.log()[-6000:])

        # The same state in both: a setting through set.cgi, the slider's magnet at one place
        # (the hardware controller and the CAN manager both publish the slider, so its value
        # at the start is whichever came last).
        for run in runs:
            self.assertEqual(json.loads(run.http("/api/v1/set.cgi", b'{"MemPersistent": {"FocusTorque": 3}}')),
                             {"result": 1})
            run.sensors("magnet 20")
        until(self, lambda: all(0.1 < run.blocks.read("Slider") < 0.9 for run in runs)
              and mixed.blocks.read("Slider") == native.blocks.read("Slider"), "the slider at the magnet", runs)
        for run in runs:
            until(self, lambda: b'"FocusTorque": 3' in run.saved() or b'"FocusTorque":3' in run.saved(),
                  "the setting saved", runs)
        self.assertEqual(mixed.saved(), native.saved())
        # Every variable but the count of the frames the gui missed, which is how fast the
        # emulated gui runs, not the unit's state.
        missed = re.compile(rb'("GuiMissedFrames" : \{[^}]*"value":")\d+"')
        self.assertEqual(missed.sub(rb"\1\"", mixed.http("/api/v1/all.cgi")),
                         missed.sub(rb"\1\"", native.http("/api/v1/all.cgi")))
        # The screens, once both guis have drawn the state.
        until(self, lambda: mixed.http("/api/v1/screen.cgi") == native.http("/api/v1/screen.cgi"),
              "the same screen", runs)

    def test_the_knob_drives_a_lens_motor_on_the_bus(self):
        mixed = Run(self, MIXED).ready()
        bus = motordevice.CanBus(mixed.root)
        self.addCleanup(bus.close)
        motor = motordevice.MotorDevice(bus)

        def serving(condition):
            def check():
                motor.serve()
                return condition()
            return check

        until(self, serving(lambda: motor.master == 0 and motor.demands), "the unit driving the motor", (mixed,))
        low, high = hostrun.knob_travel()
        # The run's knob stands in the middle of its travel: a quarter, then three quarters.
        reached = []
        for angle in (low + (high - low) // 4, low + 3 * (high - low) // 4):
            mixed.sensors("knob %d" % angle)
            before = motor.target
            until(self, serving(lambda: motor.target is not None and motor.target != before
                                and motor.position == motor.target), "the motor at the knob's target", (mixed,))
            reached.append(motor.target)
        self.assertGreater(abs(reached[1] - reached[0]), 65535 // 4, motor.demands[-5:])
        until(self, lambda: abs(mixed.blocks.read("FocusActPosNorm") - motor.position / 65535) < 1e-6,
              "the motor's position in the unit", (mixed,))


class MixedLensFile(lenswizardrun.LensWizardRun):
    # The wizard's walk plays the force pad by writing its deflection, which the hardware
    # controller would overwrite; the web service and the ring program have no part in it.
    programs = [p for p in PROGRAMS if os.path.basename(p) not in ("peripheral-hub", "service", "scale-planner")]
    run_args = ("--armhf", "event-hub,config-keeper,motor-hub,optics-keeper,gui", "--armhf-dir", ARMHF_BUILD)

    def lens_tables(self, blocks):
        """The active lens's description and focus tables as they lie in shared memory."""
        data = blocks._map("MemLens")
        result = {}
        for name in ("LensTableDescription", "LensTableFocusMeter", "LensTableFocusImperial"):
            variable = blocks.model.variables[name][1]
            result[name] = bytes(data[variable["offset"]:variable["offset"] + variable["size"]])
        return result

    def activate(self, run_log, set_variable, blocks, name):
        processed = run_log().count("Processing table")
        set_variable("ActivateLensFileName", name)
        lens_points = lambda: blocks.read("LensTableFocusMeter")["LensTableValueListSize"]  # noqa: E731
        self.until(lambda: run_log().count("Processing table") > processed and lens_points() >= 2,
                   "the lens file %s active" % name)
        return self.lens_tables(blocks)

    def test_a_lens_file_saved_by_the_armhf_lens_manager_is_the_native_ones_active_lens(self):
        self.until(lambda: self.shown("Home_QXW"), "the main page")
        self.walk_to_the_axis_step()
        self.program_focus()
        self.save_as("ARMHF")
        self.until(lambda: os.path.exists(self.lens_file("ARMHF")), "the lens file written")
        self.until(lambda: self.read("LensProgrammingRepeat") and self.read("EditErrorIsVisible_Local"),
                   "the question whether to map another lens")
        self.leads_to("Home_QXW", lenswizardrun.LOWER_LEFT)   # "No"
        self.until(lambda: not self.read("LensProgrammingActive") and not self.read("LensFileSave"), "the run ended")
        armhf = self.activate(self.log, self.set, self.blocks, "ARMHF.tab")

        native = Run(self, programs=self.programs).ready()
        os.makedirs(os.path.join(native.root, "home/root/MVR"), exist_ok=True)
        shutil.copy(self.lens_file("ARMHF"), os.path.join(native.root, "home/root/MVR"))

        def set_native(name, value):
            block = native.blocks.model.variables[name][0]
            done = subprocess.run([INTROSPECT, "-s%s.%s=%s" % (block, name, value)], env=native.env,
                                  capture_output=True, timeout=BOUND)
            self.assertEqual(done.returncode, 0, done.stderr)

        self.assertEqual(self.activate(native.log, set_native, native.blocks, "ARMHF.tab"), armhf)
        self.assertEqual(native.blocks.read("LensTableDescription")["LensBrandName"], "Zeiss")
        self.assertEqual(native.errors(), [], native.log()[-6000:])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
