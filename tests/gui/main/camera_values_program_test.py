"""Camera values that a camera stops sending, in the running system, with the camera menus' host
run (camera_menus_program_test.HostRun: scripts/run with the CAN manager, its hub, the hardware
controller and the gui, a camera on the bus that masters the lens-control link with its values):
the camera goes on announcing itself and sending the rest, and leaves out one of its messages or
sends a shorter valid form of it (its lens-control values, its motor-controller status). The value it no longer sends goes unknown in the camera block,
and on the screen, where the page shows it, what the page shows for no value (gui-render of the
same values, compared where the value is drawn); every other value stays; sent again, it is back.

usage: camera_values_program_test.py SCRIPTS_RUN GUI_INJECT PROGRAM... FB2PNG GUI_RENDER
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_menus_program_test import PAGE_KEY, HostRun  # noqa: E402
import cameradevice  # noqa: E402  (on the path the host run's module set)

RUN_STATE, UNKNOWN_STATE = 1, 10
# Footage 256 (unit 3), a supply of 12.0 V (120 tenths), focus at 2 m with the iris at 2.8 and
# 35.0 mm, white balance 5600 K with the tint -3 and the exposure index 800.
MASTER_VALUES = {"footage": (3, 256), "supply": 120, "lens": (2.0, 2800, 350), "exposure": (5600, 800, -3)}


# Each value the camera streams: its variable in the camera block (the supply: the first entry's
# value), its GUI variable for gui-render and its unknown form there, and the camera's report.
VALUES = {
    "state": ("Camera.CamState", "CamState", "Unknown", "Run"),
    "frame rate": ("Camera.CamSpeedAct", "CamSpeedAct", 0.0, 25.0),
    "shutter": ("Camera.CamShutterAct", "CamShutterAct", 0.0, 180.0),
    "footage": ("Camera.CamFootage", "CamFootage", 0, 256),
    "supply": ("Camera.CamSupply[0]", "CamSupply[1][0]", 0.0, 12.0),
    "focal length": ("Camera.CamFocalLength", "CamFocalLength", 0.0, 35.0),
    "T-stop": ("Camera.CamTStopString", "CamTStopString", "", None),
    "white balance": ("Camera.CamWhiteBalanceAct", "CamWhiteBalanceAct", 0, 5600),
    "tint": ("Camera.CamWhiteBalanceTintAct", "CamWhiteBalanceTintAct", 0.0, -3.0),
    "exposure index": ("Camera.CamExposureIndexAct", "CamExposureIndexAct", "", "800"),
    # The first index letter of the motor-controller status (0: "A"); gui-render takes the
    # letters whole from the block, below.
    "index letter": ("Camera.CamIndex", None, "-", "A"),
}
# What else the pages draw of the camera, as the camera link made it of the camera's reports (the
# T-stop's parts, the focus distance, the index letters, the user buttons); gui-render takes them
# from the block.
CAMERA_PARTS = ["CamTStopFull", "CamTStopPart", "CamTStopPrecision", "CamFocusDistanceMeter", "CamFocusDistanceFeet",
                "CamFocusDistanceInch", "CamIndex", "CamUserButtonsNumber"]
STATES = {"Run": RUN_STATE, "Unknown": UNKNOWN_STATE}


def typed(example, text):
    """The block's text of a value as the type of the example."""
    if isinstance(example, float):
        return float(text)
    if isinstance(example, int):
        return int(text)
    return text


# What the camera leaves out, and the values that go with it (the rest stay).
ROWS = [
    ("status", ["state", "frame rate", "shutter"]),
    ("footage", ["footage", "supply"]),
    ("supply", ["supply"]),
    ("lens", ["focal length", "T-stop"]),
    ("exposure", ["white balance", "tint", "exposure index"]),
    ("tint", ["tint"]),
    ("controller status", ["index letter"]),
]
# The camera page shows all of them but the lens values; the main page shows the focal length in
# its main value block while it shows the zoom (DisplayMain Zoom).
CAMERA_PAGE = [row for row in ROWS if row[0] != "lens"]
MAIN_PAGE = [row for row in ROWS if row[0] == "lens"]
ZOOM_DISPLAY = 3


class StreamedValuesRun(HostRun):
    def test_a_value_the_camera_stops_sending_goes_unknown_alone_on_the_camera_page(self):
        self.connect()
        self.inject("key", PAGE_KEY, "click")
        self.entered("Home_Camera")
        for leave, unknown in CAMERA_PAGE:
            with self.subTest(leave=leave):
                self.leave_out(leave, unknown, "Home_Camera", [])
        self.stop_without_errors()

    def test_the_lens_values_the_camera_stops_sending_go_unknown_alone_on_the_main_page(self):
        self.set("GuiLocal.DisplayMain", "Zoom")
        self.connect()
        self.until(lambda: self.get("GuiLocal.DisplayMain") == "Zoom", "the main page showing the zoom")
        for leave, unknown in MAIN_PAGE:
            with self.subTest(leave=leave):
                self.leave_out(leave, unknown, "Home_QXW", ["DisplayMain=%d" % ZOOM_DISPLAY])
        self.stop_without_errors()

    # ---- steps

    def connect(self):
        self.camera = cameradevice.Camera(self.bus, state=RUN_STATE, fps=25.0, shutter=180.0,
                                          master_values=MASTER_VALUES)
        self.until(lambda: self.holds(VALUES, []), "every value of the camera in the camera block")

    def read(self, name):
        """A value as the camera block holds it."""
        variable, _, gone, _ = VALUES[name]
        text = self.get(variable)
        if name == "supply":
            return float(json.loads(text)["CamSupplyValue"]["value"])
        if name == "index letter":
            return text[:1]
        return typed(gone, text)

    def holds(self, values, unknown):
        """Whether each value is the camera's report, or unknown for those named."""
        for name in values:
            _, _, gone, known = VALUES[name]
            value = self.read(name)
            if name in unknown:
                if value != gone:
                    return False
            elif value == gone or (known is not None and value != known):
                return False
        return True

    def leave_out(self, leave, unknown, page, layout):
        shown = self.render_held(page, layout, "all")
        self.camera.leave_out = {leave}
        # A row that fails leaves the camera sending everything for the next.
        self.addCleanup(lambda: setattr(self.camera, "leave_out", set()))
        self.until(lambda: self.holds(unknown, unknown), "%s unknown" % ", ".join(unknown))
        self.assertTrue(self.holds(VALUES, unknown), "the values the camera still sends are kept")
        self.assertEqual(self.get("Camera.CamDataAvailable"), "Available")
        gone = self.render_held(page, layout, leave)
        box = difference(shown, gone)
        self.assertIsNotNone(box, "%s shows none of %s" % (page, ", ".join(unknown)))
        self.until(lambda: self.screen_matches(gone, box), "the screen without %s" % ", ".join(unknown))

        self.camera.leave_out = set()
        self.until(lambda: self.holds(VALUES, []), "%s back" % ", ".join(unknown))
        self.until(lambda: self.screen_matches(shown, box), "the screen with %s again" % ", ".join(unknown))

    def render_held(self, page, layout, name):
        """The page as gui-render draws the values the camera block holds now."""
        values = ["CamDataAvailable=1", "CamType=%d" % self.camera.camera_type, "CamUnit=0", "CamSupplyUnit0=0",
                  "CamFootageUnit=3"] + layout
        for value, (_, gui, _, _) in VALUES.items():
            if gui is not None:
                held = self.read(value)
                values.append("%s=%s" % (gui, STATES.get(held, held)))
        values += ["%s=%s" % (part, self.get("Camera." + part)) for part in CAMERA_PARTS]
        return self.render(page, name, values)


def difference(a, b):
    """The box (x0, y0, x1, y1) around the pixels where two renders differ, or None."""
    box = None
    for y, (ra, rb) in enumerate(zip(a, b)):
        if ra == rb:
            continue
        xs = [i // 3 for i in range(len(ra)) if ra[i] != rb[i]]
        x0, x1 = min(xs), max(xs) + 1
        box = (x0, y, x1, y + 1) if box is None else (min(box[0], x0), box[1], max(box[2], x1), y + 1)
    return box


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
