"""The camera link of the running system: scripts/run with the broker, the settings manager, the
CAN manager and its CAN hub, a camera on the bus played by a peer (tests/peers/cameradevice.py),
shared memory read and written through introspect.

The camera hears the unit's software version when the link comes up; a camera state the
enumeration does not have is stored as unknown, a lens type it does not have as invalid; a
camera that goes takes its exposure time and tint with it; two settings changed at once each go
out while the camera takes neither, and then show what the camera has; a camera without lens data takes
the unit's lens out of service and gives it back when it goes; a lens table the camera names but never sends is asked for a
bounded number of times, and the camera's lists are loaded beside it, also when the camera
stays busy after cutting its lens-table transfer short; a camera records and stands by again
when the unit asks, in either kind of frame it speaks. Beside the camera, the
lens-control master, another slave (tests/peers/lenscontrolslave.py) neither makes the unit a
master nor steers its zoom; with no master, a slave that falls silent is gone.

usage: camera_link_program_test.py SCRIPTS_RUN PROGRAM...
"""

import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
import cameradevice  # noqa: E402
import lenscontrolslave  # noqa: E402
import scriptsrun  # noqa: E402
import tabfile  # noqa: E402

RUN = sys.argv[1]
PROGRAMS = sys.argv[2:]
INTROSPECT = next(p for p in PROGRAMS if os.path.basename(p) == "introspect")
BOUND = 60  # seconds: a failure bound, not a timing claim
RUN_STATE = 1
HIGH_SPEED, ND_COMMAND = 10, 16
ND_LIST = [0, 6, 12]  # "-", "0.6", "1.2"


class CameraLinkRun(unittest.TestCase):

    def setUp(self):
        self.run = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        self.run.wait_until(self, lambda text: "Ctrl-C stops them" in text, limit=BOUND)
        self.root = self.run.line_value("run: root")
        hands = scriptsrun.Hands(self, self.run, INTROSPECT, None)
        self.get, self.set = hands.get, hands.set_all
        self.log_path = os.path.join(self.root, "hu.log")
        self.camera = None
        self.slave = None

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def until(self, condition, what):
        """Until the condition holds; the camera (if any) answers on its own meanwhile."""
        self.run.serve_until(self, condition, what, self.slave.serve if self.slave else None, self.log, BOUND)

    def connect(self, bus=None, **camera):
        self.camera = cameradevice.Camera(cameradevice.CameraBus(self.root, **(bus or {})), **camera)
        self.addCleanup(self.camera.bus.close)
        self.addCleanup(self.camera.stop_serving)
        self.camera.start_serving()
        self.until(lambda: self.get("Camera.CamDataAvailable") == "Available", "the camera seen by the camera link")

    def plug_slave(self, **slave):
        self.slave = lenscontrolslave.LensControlSlave(cameradevice.CameraBus(self.root), **slave)
        self.addCleanup(self.slave.bus.close)

    def drop_camera(self):
        self.camera.stop_serving()
        self.camera.bus.close()
        self.camera = None
        self.until(lambda: self.get("Camera.CamDataAvailable") != "Available", "the camera gone from the camera link")

    def frames(self, number):
        return [data for n, data in self.camera.frames if n == number]

    def turns(self, count):
        """Until the unit's loop turned at least count times more (it sends its status every
        fourth)."""
        mark = len(self.frames(cameradevice.UNIT_STATUS))
        self.until(lambda: len(self.frames(cameradevice.UNIT_STATUS)) >= mark + (count + 3) // 4 + 1,
                   "%d turns of the unit's loop" % count)

    # ---- the cases

    def test_the_camera_hears_the_units_software_version(self):
        with open(os.path.join(self.root, "product.info")) as f:
            version = [int(part) for part in f.readline().strip().split(".")]
        self.connect()
        self.until(lambda: self.frames(cameradevice.FIRMWARE_VERSION), "the firmware-version message")
        self.assertEqual(self.frames(cameradevice.FIRMWARE_VERSION)[0], bytes([0x01, 0x04, 0x00] + version))
        self.assertNotIn("firmware style", self.log())

    def test_a_camera_state_outside_the_enumeration_is_unknown(self):
        self.connect(state=RUN_STATE)
        self.until(lambda: self.get("Camera.CamState") == "Run" and self.get("Camera.CamBeepEnabled") == "true",
                   "the camera recording, the record beep on")
        for state in (11, 15):
            self.camera.state = state
            # The same frame carries the state and the frame rate, the state first.
            self.camera.fps = 24.0 + state
            self.until(lambda: float(self.get("Camera.CamSpeedAct")) == self.camera.fps, "the state %d taken" % state)
            self.assertEqual(self.get("Camera.CamState"), "Unknown")
            self.assertEqual(self.get("Camera.CamBeepEnabled"), "false")
            self.camera.state = RUN_STATE
            self.until(lambda: self.get("Camera.CamState") == "Run", "the camera recording again")
        self.assertNotIn("  Error ", self.log())

    def test_a_lens_type_outside_the_enumeration_is_invalid(self):
        self.connect(lens_type=7)
        self.until(lambda: self.get("Camera.CamLensType") == "Cooke", "the camera's lens type")
        self.camera.lens_type = 255
        self.until(lambda: self.get("Camera.CamLensType") != "Cooke", "the lens type 255 taken")
        self.assertEqual(self.get("Camera.CamLensType"), "Invalid")
        self.assertNotIn("  Error ", self.log())

    def test_a_camera_that_goes_takes_its_exposure_time_and_tint_with_it(self):
        self.connect(controller=True, exposure_time=60, white_balance=(5600, 3))
        self.until(lambda: self.get("Camera.CamExposureTimeValid") == "true"
                   and self.get("Camera.CamExposureTimeAct") == "60"
                   and float(self.get("Camera.CamWhiteBalanceTintAct")) == 3.0, "the camera's exposure time and tint")
        self.drop_camera()
        self.assertEqual(self.get("Camera.CamExposureTimeValid"), "false")
        self.assertEqual(float(self.get("Camera.CamWhiteBalanceTintAct")), 0.0)
        # The next camera reports a shutter angle only.
        self.connect(shutter=172.8)
        self.until(lambda: abs(float(self.get("Camera.CamShutterAct")) - 172.8) < 1e-3, "the next camera's shutter")
        self.assertEqual(self.get("Camera.CamExposureTimeValid"), "false")
        self.assertEqual(float(self.get("Camera.CamWhiteBalanceTintAct")), 0.0)

    def test_two_settings_changed_at_once_each_go_out_and_then_show_what_the_camera_has(self):
        self.connect(controller=True, nd=6, nd_list=ND_LIST)
        self.until(lambda: self.get("Camera.CamNdFilterListSize") == "3" and self.get("Camera.CamNdFilterSet") == "1",
                   "the ND list loaded and the camera's ND selected")
        # A setting asked for within three turns after the camera reported one is not taken.
        self.turns(3)
        # The camera takes neither: it goes on reporting its own.
        self.set("Camera.CamHighSpeedModeSet=true", "Camera.CamNdFilterSet=2")
        self.until(lambda: (ND_COMMAND, (12,)) in self.camera.heard, "the ND value sent")
        functions = [f for f, _ in self.camera.heard]
        self.assertIn(HIGH_SPEED, functions)
        self.assertLess(functions.index(HIGH_SPEED), functions.index(ND_COMMAND))
        self.until(lambda: self.get("Camera.CamNdFilterSet") == "1", "the camera's ND shown again")
        self.assertEqual(self.get("Camera.CamHighSpeedModeSet"), "false")
        # Then they end: the high-speed mode's echo may arm the ND's repeats once more (one set of
        # repeats, a late echo under load), and after that nothing goes out for them in a second of
        # the unit's loop.
        def sent_since(start):
            return [c for c in self.camera.heard[start:] if c[0] in (HIGH_SPEED, ND_COMMAND)]
        sent = len(self.camera.heard)
        self.turns(60)
        if sent_since(sent):
            self.assertLessEqual(len(sent_since(sent)), 21, sent_since(sent))
            sent = len(self.camera.heard)
            self.turns(60)
        self.assertEqual(sent_since(sent), [])
        # The ND value had repeats of its own (the high-speed mode's echo may arm them once more).
        self.assertGreaterEqual(self.camera.heard.count((ND_COMMAND, (12,))), 20)

    def test_the_camera_records_and_stands_by_again_when_asked_in_either_kind_of_frame(self):
        # The unit answers in the kind of frame the camera speaks (an extended one whatever its
        # low bits); each run/stop request turns the camera from Standby to Run and back.
        for bus in ({}, {"extended": True, "low_bits": 0x0800}, {"extended": True, "low_bits": 0x5A3C}):
            with self.subTest(**bus):
                self.connect(bus=bus, records=True)
                self.until(lambda: self.get("Camera.CamState") == "Standby", "the camera standing by")
                for state in ("Run", "Standby"):
                    asked = self.log().count("REC Button pressed")
                    self.set("MemDynamic.RecButtonPressed=true")
                    self.until(lambda: self.get("Camera.CamState") == state, "the camera in %s" % state)
                    self.assertEqual(self.log().count("REC Button pressed"), asked + 1)
                    self.assertEqual(self.get("MemDynamic.RecButtonPressed"), "false")
                self.assertEqual(len(self.frames(cameradevice.RECORD_TOGGLE)), 2)
                self.assertEqual(self.camera.bus.extended_heard > 0, bool(bus), "the kind the unit answered in")
                self.drop_camera()

    def test_a_lens_table_that_never_comes_is_asked_for_a_bounded_number_of_times(self):
        focus = bytes(range(40))
        # It names metric focus and iris; it sends metric focus whatever is asked for, or nothing.
        # Asked again: six times when an answer brought none of the wanted tables, three loads
        # of six asks each when none comes.
        for sent, asks in (({1: focus}, 7), ({}, 18)):
            with self.subTest(sent=sorted(sent)):
                if self.camera:
                    self.drop_camera()
                mark = len(self.log())
                self.connect(controller=True, nd=6, nd_list=ND_LIST, lens_tables=(0x12345678, 0x0005, sent))
                self.until(lambda: self.get("Camera.CamNdFilterListSize") == "3"
                           and len(self.frames(cameradevice.TABLES_REQUEST)) >= asks, "the lists loaded, the tables asked for")
                # No more in two seconds of the unit's loop.
                self.turns(125)
                self.assertEqual(len(self.frames(cameradevice.TABLES_REQUEST)), asks)
                # The table that came is taken.
                self.assertEqual("Metric focus table loaded" in self.log()[mark:], bool(sent))

    def test_another_slave_under_the_master_neither_makes_the_unit_a_master_nor_steers_its_zoom(self):
        # The camera is the master and drives the zoom motor; the unit's force pad, on zoom, rests.
        self.connect(lens_motors=("zoom",))
        self.until(lambda: self.get("Dynamic.CanConnectState") == "QmtSlave"
                   and json.loads(self.get("Motors.ZoomMotor"))["ConnectState"]["value"] == "ConnectedToCable", "the unit a slave of the camera")
        self.plug_slave()
        # The slave hears the unit and the camera; the camera sends no 536 or 1055 and hears only
        # the unit's 534.
        mark = len(self.camera.frames)
        self.until(lambda: len(self.slave.heard(cameradevice.UNIT_STATUS)) >= 25, "25 statuses of the unit")
        self.assertEqual(self.slave.heard(lenscontrolslave.CAMERA_STATUS_2), [])
        self.assertEqual(self.slave.heard(lenscontrolslave.LENS_VALUES), [])
        self.assertEqual([d for n, d in self.camera.frames[mark:] if n == cameradevice.STATUS], [])
        # It steers the zoom at a quarter of full speed: the unit's zoom demand stays its own.
        self.slave.zoom_speed = 0.25
        since = len(self.slave.frames)
        self.until(lambda: len(self.slave.heard(cameradevice.UNIT_STATUS, since)) >= 25, "25 statuses more")
        zoom = self.slave.heard(lenscontrolslave.ZOOM_STEERING, since)
        self.assertTrue(zoom)
        self.assertEqual({d[1:3] for d in zoom}, {bytes(2)}, "the unit's zoom demand")
        self.assertEqual(self.get("Dynamic.CanConnectState"), "QmtSlave")

    def test_a_slave_that_falls_silent_is_gone(self):
        # No master: the unit announces itself as one and serves the slave that speaks.
        self.plug_slave()
        self.until(lambda: self.slave.heard(lenscontrolslave.CAMERA_STATUS_2), "the unit serving the slave as master")
        self.slave.talking = False

        def announces_since_last_status():
            last = max(i for i, (n, _) in enumerate(self.slave.frames) if n == lenscontrolslave.CAMERA_STATUS_2)
            return len(self.slave.heard(lenscontrolslave.ANNOUNCE, last))
        # The master status ends: two of the unit's announces with none between them.
        self.until(lambda: announces_since_last_status() >= 2, "the master status ended")
        self.assertNotEqual(self.get("Dynamic.CanConnectState"), "QmtMaster")

    def test_a_camera_that_stays_busy_after_a_cut_lens_table_transfer_holds_no_other_transfer(self):
        # It sends the first frame of its lens tables and reports itself busy from then on.
        self.connect(controller=True, nd=6, nd_list=ND_LIST, lens_tables=(0x12345678, 0x0001, {1: bytes(range(40))}),
                     cut_tables=True)
        self.until(lambda: self.camera.busy, "the lens-table transfer cut")
        self.until(lambda: self.get("Camera.CamNdFilterListSize") == "3", "the ND list loaded")

    def test_a_camera_without_lens_data_gives_the_lens_in_use_back_when_it_goes(self):
        folder = os.path.join(self.root, "home/root/MVR")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Optimo.tab"), "wb") as f:
            f.write(tabfile.build_file(tabfile.sample_lens()))
        self.set("MemLens.ActivateLensFileName=Optimo.tab")
        names = ("LensTableFocusMeter", "LensTableFocusImperial", "LensTableIris", "LensTableZoom")

        def tables():
            return {name: json.loads(self.get("Lens." + name)) for name in names}

        def active(table):
            return table["TableActive"]["value"] == "true"
        self.until(lambda: all(active(t) for t in tables().values()), "the lens file's tables")
        loaded = tables()
        # It has no lens data: the unit's lens is out of service while it is there.
        self.connect()
        self.until(lambda: not any(active(t) for t in tables().values()), "the tables out of service")
        self.drop_camera()
        self.until(lambda: all(active(t) for t in tables().values()), "the tables back in service")
        self.assertEqual(tables(), loaded)
        self.assertEqual(self.get("Lens.ActivateLensFileName"), "Optimo.tab")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
