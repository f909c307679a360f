"""The clip list page in the running system, with the camera menus' host run
(camera_menus_program_test.HostRun: scripts/run with the CAN manager, its hub, the hardware
controller and the gui, a camera on the bus): a camera in playback, its first medium's clips
written as the clip-list transfer leaves them (introspect stands in for the transfer); from the
main page the page key opens the camera page and its right key the clip list, which selects the
last clip; each push of the force pad selects the clip above and sends it, and the CAN manager
takes every request, the second as the first.

usage: cliplist_program_test.py SCRIPTS_RUN GUI_INJECT PROGRAM...
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_menus_program_test import GENTLY_UP, LOWER_RIGHT, PAGE_KEY, HostRun  # noqa: E402
import cameradevice  # noqa: E402  (on the path the host run's module set)

PLAYBACK = 8
CLIPS = 3


class ClipListRun(HostRun):
    def test_the_clip_list_opens_on_the_last_clip_and_every_move_sends_the_clip_selected(self):
        self.camera = cameradevice.Camera(self.bus, state=PLAYBACK)
        self.until(lambda: self.get("Camera.CamDataAvailable") == "Available"
                   and self.get("Camera.CamState") == "Playback", "the camera in playback")
        for k in range(CLIPS):
            self.set("Camera.CamClipList0[%d]" % k, '{"CamClipPlayable":"true"}')
        self.set("Camera.CamClipList0EnabledFlags", "ff")
        self.set("Camera.CamClipList0Size", CLIPS)
        self.inject("key", PAGE_KEY, "click")
        self.entered("Home_Camera")
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Menu_Cliplist")
        self.until(lambda: self.get("Camera.CamClipListClipSet") == str(CLIPS - 1), "the last clip selected")
        self.assertEqual(self.get("GuiLocal.PlaybackModeActive"), "true")

        for clip in range(CLIPS - 2, -1, -1):
            self.step(GENTLY_UP, "Up")
            self.until(lambda: "Playback mode, cliplist (0) clip set to: %d" % clip in self.log(), "clip %d sent" % clip)
            self.until(lambda: self.get("Camera.CamClipListSendClipSet") == "false", "the request taken")
        self.assertEqual(self.get("Camera.CamClipListClipSet"), "0")
        self.stop_without_errors()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
