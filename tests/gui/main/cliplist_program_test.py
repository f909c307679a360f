"""The clip list page in the running system, with the camera menus' host run
(camera_menus_program_test.HostRun: scripts/run with the CAN manager, its hub, the hardware
controller and the gui, a camera on the bus): a camera in playback, its first medium's clips
written as the clip-list transfer leaves them (introspect stands in for the transfer); from the
main page the page key opens the camera page and its right key the clip list, which selects the
last clip; each push of the force pad selects the clip above and sends it, and the CAN manager
takes every request, the second as the first. The info key opens the clip information, whose
screen (fb2png) is what gui-render draws of the camera's current clip, and follows it when the
camera reports another.

usage: cliplist_program_test.py SCRIPTS_RUN GUI_INJECT PROGRAM... FB2PNG GUI_RENDER
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_menus_program_test import GENTLY_UP, LOWER_RIGHT, PAGE_KEY, TOOLS, HostRun  # noqa: E402
import cameradevice  # noqa: E402  (on the path the host run's module set)
from pngfile import read_png, screen_matches  # noqa: E402

PLAYBACK = 8
CLIPS = 3
TOLERANCE = 8
# Each clip's fields as the camera lists them: the column of the list and the text.
FIELDS = (("CamClipName", 2, "A00%dC001_231104.mov"), ("CamClipTimeCode", 3, "10:0%d:22:11"),
          ("CamClipLength", 4, "00:01:1%d:03"), ("CamClipCodec", 5, "ProRes 422 HQ"))


class ClipListRun(HostRun):
    def test_the_clip_list_opens_on_the_last_clip_and_every_move_sends_the_clip_selected(self):
        self.camera = cameradevice.Camera(self.bus, state=PLAYBACK)
        self.until(lambda: self.get("Camera.CamDataAvailable") == "Available"
                   and self.get("Camera.CamState") == "Playback", "the camera in playback")
        for k in range(CLIPS):
            # introspect stores one field of a record a call.
            for field, _, text in (("CamClipPlayable", 0, "true"),) + FIELDS:
                self.set("Camera.CamClipList0[%d]" % k, '{"%s":"%s"}' % (field, text.replace("%d", str(k))))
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

        # The clip information shows the camera's current clip and follows it.
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Menu_Clip_Info")
        for clip in (1, 2):
            self.set("Camera.CamClipListClipAct", clip)
            self.wait_for_screen(self.render_clip_info(clip), "clip %d's information" % clip)
        self.stop_without_errors()

    def render_clip_info(self, clip):
        out = os.path.join(self.run.folder, "clip%d.png" % clip)
        cells = ["CamClipList0[%d][%d]=%s" % (column, k, text.replace("%d", str(k)))
                 for k in range(CLIPS) for _, column, text in FIELDS]
        night = self.get("Persistent.GuiDesignIsNightStyle") == "true"
        done = subprocess.run([TOOLS["gui-render"], "--page", "Menu_Clip_Info", "--out", out, "CamState=%d" % PLAYBACK,
                               "CamClipListClipAct=%d" % clip, "CamClipList0Size=%d" % CLIPS,
                               "PlaybackModeActive=1"] + cells + (["--night"] if night else []),
                              capture_output=True, text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
        self.assertEqual(done.returncode, 0, done.stderr)
        return read_png(out)[2]

    def wait_for_screen(self, want, what):
        shot = os.path.join(self.run.folder, "screen.png")
        self.until(lambda: screen_matches(TOOLS["fb2png"], shot, self.env, want, TOLERANCE), what)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
