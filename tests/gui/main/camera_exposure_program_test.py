"""The camera page in the running system, with the camera menus' host run
(camera_menus_program_test.HostRun: scripts/run with the CAN manager, its hub, the hardware
controller and the gui, a camera on the bus): the page shows only what this camera sent. Its
exposure-time row, on the screen (fb2png), is what gui-render draws of the camera's values:
the camera's 1/60, and no time once the camera reports 0.

usage: camera_exposure_program_test.py SCRIPTS_RUN GUI_INJECT PROGRAM... FB2PNG GUI_RENDER
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_menus_program_test import PAGE_KEY, HostRun  # noqa: E402
import cameradevice  # noqa: E402  (on the path the host run's module set)

# The settings list's second row (the exposure time's while the camera reports one): x, y, w, h.
EXPOSURE_ROW = (120, 34 + 61, 120, 61)


class CameraPageRun(HostRun):
    def test_the_exposure_time_shown_is_the_one_this_camera_sent(self):
        self.camera = cameradevice.Camera(self.bus, controller=True, exposure_time=60)
        self.until(lambda: self.get("Camera.CamExposureTimeAct") == "60", "the camera's exposure time")
        self.inject("key", PAGE_KEY, "click")
        self.entered("Home_Camera")
        self.wait_for_row(self.render_exposure(60), "the camera's 1/60")
        self.camera.exposure_time = 0
        self.until(lambda: self.get("Camera.CamExposureTimeAct") == "0", "the camera's exposure time of 0")
        self.wait_for_row(self.render_exposure(0), "no exposure time")
        self.stop_without_errors()

    def render_exposure(self, time):
        return self.render("Home_Camera", "exposure%d" % time, ["CamDataAvailable=1", "CamType=3", "CamState=0",
                                                              "CamExposureTimeValid=1", "CamExposureTimeAct=%d" % time])

    def wait_for_row(self, want, what):
        x, y, w, h = EXPOSURE_ROW
        self.until(lambda: self.screen_matches(want, (x, y, x + w, y + h)), what)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
