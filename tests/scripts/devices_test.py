"""A host run with the outside devices attached (scripts/run --with): the camera, the knot of
focus, iris and zoom motors (named in the app interface's device/info by its device string),
the radio modem and the distance device are each seen by the unit; the camera records when the
user asks and lists the take, the knob pulls the focus motor, the radio page comes up; the camera
and the motors are lost and found again when their cables are pulled and plugged; their
stand-ins' memory stays bounded over two minutes of frames; no Error record, and the run stops
clean with every stand-in. An unknown device name, and two devices of one connector, are
refused.

usage: devices_test.py SCRIPTS_RUN GUI_INJECT INTROSPECT PROGRAM...
"""

import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
import motordevice  # noqa: E402
import scriptsrun  # noqa: E402
import sensorsim  # noqa: E402

RUN, GUI_INJECT, INTROSPECT, PROGRAMS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
BOUND = 60  # seconds: a failure bound, not a timing claim
STAND_INS = ("motors", "camera")
# On the radio page (rows of 61 pixels below the title): the region row opens its wheel with
# "Select" in the middle and "World" above it, set takes it; the power row's box; the channel
# row's wheel, the channel below the one shown (4 to 5), set.
RADIO_STEPS = (
    ((120, 190), None, "the region's wheel", lambda h: h.get("MemGuiLocal.EditEnumIsVisible_Local") == "true"),
    ((120, 131), "SoftLowerRight", "the region World", lambda h: h.get("MemDynamic.RadioRegion") == "World"),
    ((120, 68), None, "the radio powered", lambda h: h.get("MemPersistent.RadioPower") == "true"),
    ((120, 129), None, "the channel's wheel", lambda h: h.get("MemGuiLocal.EditIntegerListIsVisible_Local") == "true"),
    ((120, 253), "SoftLowerRight", "channel 5", lambda h: h.get("MemDynamic.RadioChannel") == "5"),
)

SPAN = 120  # seconds of frames over which a stand-in's memory is read
GROWTH_KIB = 1024  # what a stand-in's resident memory may grow by over the span
WARM_FRAMES = 8 * motordevice.Recent.KEPT  # frames after which every record a stand-in keeps is full


def resident_kib(pid):
    """The resident memory of a process, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def frames_heard(root, name):
    """The frames the stand-in name heard since it was last plugged."""
    reply = motordevice.tell_cable(root, name, "state").split()
    return int(reply[2])


class Devices(unittest.TestCase):
    def test_every_device_attached_is_seen_by_the_unit_and_stops_with_the_run(self):
        run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS, options=("--with", "all"))
        run.wait_until(self, lambda text: "Ctrl-C stops them" in text, limit=BOUND)
        hands = scriptsrun.Hands(self, run, INTROSPECT, GUI_INJECT)
        root = hands.env["HU_ROOT"]
        started = dict(re.findall(r"^run: started (\S+) \(pid (\d+)\)$", run.output(), re.M))
        for name in STAND_INS:
            self.assertIn(name, started)

        def record(name):
            return {k: v["value"] for k, v in json.loads(hands.get("MemMotors." + name)).items() if "value" in v}

        def until(condition, what):
            run.serve_until(self, condition, what, log=hands.gui_log, limit=BOUND)

        # What the unit sees of each: the three motors on the bus, the camera's type, frame
        # rate, battery, lens, medium, exposure index and clips, the radio modem's type on the
        # 1-Wire bus, the distance device's range.
        seen = [
            ("the focus motor", lambda: record("FocusMotor")["ConnectState"] == "ConnectedToCable"),
            ("the iris motor", lambda: record("IrisMotor")["ConnectState"] == "ConnectedToCable"),
            ("the zoom motor", lambda: record("ZoomMotor")["ConnectState"] == "ConnectedToCable"),
            ("the camera", lambda: hands.get("MemCamera.CamType") != "Init"
             and float(hands.get("MemCamera.CamSpeedAct")) == 25.0),
            ("the camera's battery", lambda: json.loads(hands.get("MemCamera.CamSupply"))["CamSupplyValue"]["value"]
             == "14.400000" and hands.get("MemCamera.CamSupplyUnit0") == "Voltage"),
            ("the camera's lens", lambda: json.loads(hands.get("MemLens.LensTableDescription"))["LensText"]["value"]
             == "Zoom 24-290"),
            ("the camera's medium and exposure index", lambda: hands.get("MemCamera.CamFootage") == "7200"
             and hands.get("MemCamera.CamFootageUnit") == "Seconds"
             and hands.get("MemCamera.CamExposureIndexAct") == "800"),
            ("the camera's clips", lambda: hands.get("MemCamera.CamClipListNumber") == "1"
             and hands.get("MemCamera.CamClipList0MediumName") == "CFast A"
             and hands.get("MemCamera.CamClipList0Size") == "1"),
            ("the radio modem", lambda: hands.get("MemStatic.ModemType") == "Telx"
             and hands.get("MemStatic.OnewireModemConnected") == "true"),
            ("the distance device", lambda: float(hands.get("MemDistanceMeasure.VxjFarDistance")) == 20.0),
        ]
        for what, condition in seen:
            until(condition, what)

        # The app interface lists the knot by the device string it sent.
        def listed_names():
            url = "http://127.0.0.1:%d/zrmapp/v1/device/info" % run.http_port
            with urllib.request.urlopen(url, timeout=BOUND) as answer:
                return [device["name"] for device in json.loads(answer.read())["devices"]]
        until(lambda: motordevice.HOST_RUN_DEVICE_STRING in listed_names(), "the knot named in device/info")
        self.assertNotIn("Not available", listed_names())

        # The camera records when the user asks (a user button set to it); the knob pulls focus.
        hands.set_all("MemPersistent.UserButton1=RecStartStop", "MemPersistent.UserButton2=PageRadio")
        until(lambda: hands.get("MemCamera.CamState") == "Standby", "the camera standing by")
        hands.inject("key", "UserButton1")
        until(lambda: hands.get("MemCamera.CamState") == "Run", "the camera recording")
        before = int(record("FocusMotor")["ActPosition"])
        for angle in (20000, 30000):
            self.assertEqual(sensorsim.tell(root, "knob %d" % angle), "ok")
            until(lambda: int(record("FocusMotor")["ActPosition"]) != before, "the focus motor pulled by the knob")
            before = int(record("FocusMotor")["ActPosition"])
        # The take ends: the camera lists a second clip, and the unit loads both lines.
        def clip_name(row):
            return json.loads(hands.get("MemCamera.CamClipList0[%d]" % row))["CamClipName"]["value"]

        hands.inject("key", "UserButton1")
        until(lambda: hands.get("MemCamera.CamState") == "Standby", "the take ended")
        until(lambda: hands.get("MemCamera.CamClipList0Size") == "2" and clip_name(0) == "A001C001"
              and clip_name(1) == "A001C002", "both clips' lines")

        hands.inject("key", "UserButton2")
        until(lambda: "USER Page: Home_Radio\n" in hands.gui_log(), "the radio page")

        # The modem stays: over some 10 s of modem-branch searches it is never let go.
        start = self.modem_searches(root)
        lost = hands.gui_log().count("Disconnecting Modem")
        while self.modem_searches(root) < start + 16:
            self.assertEqual(hands.get("MemStatic.ModemType"), "Telx", "the modem let go")
            self.assertEqual(hands.gui_log().count("Disconnecting Modem"), lost)
        # Region, power and channel set on the radio page land in shared memory.
        for tap, then, what, condition in RADIO_STEPS:
            hands.inject("tap", *tap)
            if then:
                hands.inject("key", then)
            until(lambda: condition(hands), what)

        # Each cable pulled and plugged again, as a user would: the unit loses the device and
        # finds it again as at power-up.
        cables = (
            ("camera", lambda: hands.get("MemCamera.CamType") == "Init" and hands.get("MemCamera.CamState") == "Unknown",
             lambda: hands.get("MemCamera.CamType") != "Init" and hands.get("MemCamera.CamState") == "Standby"),
            ("motors", lambda: record("FocusMotor")["ConnectState"] == "NotConnected",
             lambda: record("FocusMotor")["ConnectState"] == "ConnectedToCable"),
        )
        for name, lost, found in cables:
            self.assertEqual(motordevice.tell_cable(root, name, "unplug"), "ok unplugged", name)
            until(lost, "the unit losing the %s" % name)
            self.assertEqual(motordevice.tell_cable(root, name, "plug"), "ok plugged 0", name)
            until(found, "the unit finding the %s again" % name)

        # A span of frames on the bus keeps each stand-in's memory bounded: what it keeps of what
        # it hears has a cap, which it reaches once it has heard some times that many frames.
        for name in STAND_INS:
            run.serve_until(self, lambda: frames_heard(root, name) >= WARM_FRAMES, "%s hearing its fill" % name,
                            limit=SPAN + BOUND)
        before = {name: resident_kib(int(started[name])) for name in STAND_INS}
        heard = {name: frames_heard(root, name) for name in STAND_INS}
        span_end = time.monotonic() + SPAN
        run.serve_until(self, lambda: time.monotonic() >= span_end, "the end of the span", limit=SPAN + BOUND)
        for name in STAND_INS:
            self.assertGreater(frames_heard(root, name), heard[name], name)
            self.assertLess(resident_kib(int(started[name])) - before[name], GROWTH_KIB, name)

        self.assertNotIn("does not keep up", hands.gui_log())
        self.assertNotRegex(hands.gui_log(), r"\] +\S+  Error ")
        run.process.send_signal(signal.SIGTERM)
        self.assertEqual(run.process.wait(BOUND), 0, run.output())
        for name in STAND_INS:
            self.assertIn("run: stopped %s (status 0)" % name, run.output())
            self.assertFalse(scriptsrun.running(int(started[name])))
        self.assertNotIn("ended by itself", run.output())

    @staticmethod
    def modem_searches(root):
        """The bus's count of searches on the modem branch (its "searches" answer)."""
        out = os.path.join(root, "w1-bus.out")
        with open(out) as f:
            answered = f.read().count("\nok knob=")
        with open(os.path.join(root, "w1-bus.in"), "w") as f:
            f.write("searches\n")
        deadline = time.monotonic() + BOUND
        while True:
            with open(out) as f:
                replies = re.findall(r"^ok knob=\d+ modem=(\d+)", f.read(), re.M)
            if len(replies) > answered:
                return int(replies[-1])
            assert time.monotonic() < deadline, "the bus never answered"
            time.sleep(0.05)

    def test_an_unknown_device_and_two_on_one_connector_are_refused(self):
        for devices, said in (("camera,lamp", "not lamp"), ("distance,addon", "same connector"),
                              ("all,addon", "same connector")):
            done = subprocess.run([RUN, "--no-build", "--with", devices], capture_output=True, text=True, timeout=BOUND)
            self.assertEqual(done.returncode, 2, devices)
            self.assertIn(said, done.stderr, devices)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
