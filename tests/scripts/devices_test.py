"""A host run with the outside devices attached (scripts/run --with): the camera, the knot of
focus, iris and zoom motors (named in the app interface's device/info by its device string),
the radio modem and the distance device are each seen by the unit;
the camera records when the user asks, the knob pulls the focus motor, the radio page comes up;
no Error record, and the run stops clean with every stand-in. An unknown device name, and two
devices of one connector, are refused.

usage: devices_test.py SCRIPTS_RUN GUI_INJECT INTROSPECT PROGRAM...
"""

import json
import os
import re
import signal
import subprocess
import sys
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

        # What the unit sees of each: the three motors on the bus, the camera's type and frame
        # rate, the radio modem's type on the 1-Wire bus, the distance device's range.
        seen = [
            ("the focus motor", lambda: record("FocusMotor")["ConnectState"] == "ConnectedToCable"),
            ("the iris motor", lambda: record("IrisMotor")["ConnectState"] == "ConnectedToCable"),
            ("the zoom motor", lambda: record("ZoomMotor")["ConnectState"] == "ConnectedToCable"),
            ("the camera", lambda: hands.get("MemCamera.CamType") != "Init"
             and float(hands.get("MemCamera.CamSpeedAct")) == 25.0),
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
        hands.inject("key", "UserButton2")
        until(lambda: "USER Page: Home_Radio\n" in hands.gui_log(), "the radio page")

        self.assertNotRegex(hands.gui_log(), r"\] +\S+  Error ")
        run.process.send_signal(signal.SIGTERM)
        self.assertEqual(run.process.wait(BOUND), 0, run.output())
        for name in STAND_INS:
            self.assertIn("run: stopped %s (status 0)" % name, run.output())
            self.assertFalse(scriptsrun.running(int(started[name])))
        self.assertNotIn("ended by itself", run.output())

    def test_an_unknown_device_and_two_on_one_connector_are_refused(self):
        for devices, said in (("camera,lamp", "not lamp"), ("distance,addon", "same connector"),
                              ("all,addon", "same connector")):
            done = subprocess.run([RUN, "--no-build", "--with", devices], capture_output=True, text=True, timeout=BOUND)
            self.assertEqual(done.returncode, 2, devices)
            self.assertIn(said, done.stderr, devices)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
