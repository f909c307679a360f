"""The clip list page in the running system, with the camera menus' host run
(camera_menus_program_test.HostRun: scripts/run with the CAN manager, its hub, the hardware
controller and the gui, a camera on the bus): a camera in playback, its first medium's clips
written as the clip-list transfer leaves them (introspect stands in for the transfer); from the
main page the page key opens the camera page and its right key the clip list, which selects the
last clip; each push of the force pad selects the clip above and sends it, and the CAN manager
takes every request, the second as the first. The info key opens the clip information, whose
screen (fb2png) is what gui-render draws of the camera's current clip, and follows it when the
camera reports another. A camera that switches its medium while the list shows is sent the clips
of the medium it switched to, and back from the clip information the list highlights the clip it
plays; clips that arrive while the list shows leave the camera's clip highlighted (by night and by
day, as gui-render draws it) and the one the information key opens. The second card's rows show
a name that their pattern finds no parts in whole. The camera lost on a playback page (the list, the information, the page of a camera
without clip lists) ends playback mode.

usage: cliplist_program_test.py SCRIPTS_RUN GUI_INJECT PROGRAM... FB2PNG GUI_RENDER
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_menus_program_test import GENTLY_UP, LOWER_LEFT, LOWER_RIGHT, PAGE_KEY, TOOLS, HostRun  # noqa: E402
import cameradevice  # noqa: E402  (on the path the host run's module set)
from pngfile import read_png, screen_matches  # noqa: E402

PLAYBACK = 8
SONY_REMOTE = 32  # the code the camera information gives for its type
CLIPS = 3
TOLERANCE = 8
# Each clip's fields as the camera lists them: the column of the list and the text.
FIELDS = (("CamClipName", 2, "A00%dC001_231104.mov"), ("CamClipTimeCode", 3, "10:0%d:22:11"),
          ("CamClipLength", 4, "00:01:1%d:03"), ("CamClipCodec", 5, "ProRes 422 HQ"))


class ClipListRun(HostRun):
    def in_playback(self, lists=True, **camera):
        self.camera = cameradevice.Camera(self.bus, state=PLAYBACK, **camera)
        # Once the camera has said it lists no clips, the unit clears the lists no more.
        self.until(lambda: self.get("Camera.CamDataAvailable") == "Available" and (self.camera.quantity_asked or not lists)
                   and self.get("Camera.CamState") == "Playback", "the camera in playback")

    def clips(self, medium, names=None):
        """The medium's clips, as the clip-list transfer leaves them (named as FIELDS or by the names)."""
        count = len(names) if names else CLIPS
        for k in range(count):
            # introspect stores one field of a record a call.
            for field, _, text in (("CamClipPlayable", 0, "true"),) + FIELDS:
                text = names[k] if names and field == "CamClipName" else text.replace("%d", str(k))
                self.set("Camera.CamClipList%d[%d]" % (medium, k), '{"%s":"%s"}' % (field, text))
        self.set("Camera.CamClipList%dEnabledFlags" % medium, "ff")
        self.set("Camera.CamClipList%dSize" % medium, count)

    def open_clip_list(self):
        self.inject("key", PAGE_KEY, "click")
        self.entered("Home_Camera")
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Menu_Cliplist")

    def open_playing_the_first_cards_last_clip(self):
        """The list opened on a camera with clips on both cards, playing the first card's last clip."""
        self.in_playback(medium=0, clip=CLIPS - 1)
        for medium in (0, 1):
            self.clips(medium)
        self.open_clip_list()
        self.until(lambda: self.get("Camera.CamClipListClipSet") == str(CLIPS - 1), "the camera's clip selected")

    def assert_sent_only(self, clip):
        """Every clip sent is the one (medium, clip): a push held a moment longer under load moves
        on a step more, and above the first row that sends the first clip again."""
        self.assertEqual(set(self.camera.clips_sent), {clip}, self.camera.clips_sent)

    def test_the_clip_list_opens_on_the_last_clip_and_every_move_sends_the_clip_selected(self):
        self.in_playback()
        self.clips(0)
        self.open_clip_list()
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

    def test_after_the_camera_switches_the_medium_a_move_sends_a_clip_of_the_medium_it_plays(self):
        self.open_playing_the_first_cards_last_clip()

        # The camera switches to its second card on its own; the list of that card takes the joystick.
        self.camera.medium, self.camera.clip = 1, 1
        self.until(lambda: self.get("Camera.CamClipListAct") == "1"
                   and self.get("Camera.CamClipListClipSet") == "1", "the second card's clip selected")
        self.step(GENTLY_UP, "Up")
        self.until(lambda: self.camera.clips_sent, "a clip sent")
        self.assert_sent_only((1, 0))
        self.until(lambda: self.get("Camera.CamClipListClipAct") == "0", "the camera playing the clip sent")
        self.assertEqual(self.get("Camera.CamClipListAct"), "1")
        self.stop_without_errors()

    def test_back_from_the_clip_information_the_list_of_the_medium_switched_to_highlights_the_cameras_clip(self):
        self.open_playing_the_first_cards_last_clip()
        self.inject("key", LOWER_RIGHT, "click")
        self.entered("Menu_Clip_Info")

        # The camera switches to its second card while the information shows; back on the list, the
        # second card's list highlights the clip the camera plays, and the joystick moves on from it.
        self.camera.medium, self.camera.clip = 1, 1
        self.until(lambda: self.get("Camera.CamClipListAct") == "1"
                   and self.get("Camera.CamClipListClipAct") == "1", "the second card's clip played")
        self.inject("key", LOWER_LEFT, "click")
        self.entered("Menu_Cliplist", 2)
        self.step(GENTLY_UP, "Up")
        self.until(lambda: self.camera.clips_sent, "a clip sent")
        self.assert_sent_only((1, 0))
        self.stop_without_errors()

    def test_the_camera_lost_on_a_playback_page_ends_playback_mode(self):
        # (camera type, the keys from the camera page, the page they open)
        # (camera type, the pages that the lower-right key opens from the camera page one after the other)
        cases = ((3, ["Menu_Cliplist"]), (3, ["Menu_Cliplist", "Menu_Clip_Info"]),
                 (SONY_REMOTE, ["Menu_Playback_No_Cliplist"]))
        for camera_type, pages in cases:
            with self.subTest(page=pages[-1]):
                lists = camera_type != SONY_REMOTE
                self.in_playback(lists, camera_type=camera_type)
                self.until(lambda: self.get("Camera.CamType") == ("OrvoKite" if lists else "SonyRemote"), "the camera's type")
                if lists:
                    self.clips(0)
                self.opened(PAGE_KEY, "Home_Camera")
                for page in pages:
                    self.opened(LOWER_RIGHT, page)
                self.assertEqual(self.get("GuiLocal.PlaybackModeActive"), "true")
                home = self.log().count("USER Page: Home_QXW\n")
                self.camera = None
                self.entered("Home_QXW", home + 1)
                self.until(lambda: self.get("GuiLocal.PlaybackModeActive") == "false", "playback mode ended")
                self.assertEqual(self.get("GuiLocal.ClipInfoWasActive"), "false")
        self.stop_without_errors()

    def test_clips_that_arrive_while_the_list_shows_keep_the_highlight_on_the_clip_the_information_shows(self):
        self.in_playback(medium=0, clip=CLIPS - 1)
        self.open_clip_list()
        self.until(lambda: self.get("Camera.CamClipListClipAct") == str(CLIPS - 1), "the camera's clip")
        # The clips arrive: the camera's clip is highlighted, by night and by day, and is the one the
        # information key opens.
        self.clips(0)
        for night in ("false", "true"):
            self.set("Persistent.GuiDesignIsNightStyle", night)
            self.wait_for_screen(self.render_list(CLIPS - 1), "the camera's clip highlighted")
        self.opened(LOWER_RIGHT, "Menu_Clip_Info")
        self.wait_for_screen(self.render_clip_info(CLIPS - 1), "the camera's clip's information")
        self.assertEqual(self.get("Camera.CamClipListClipSet"), str(CLIPS - 1))
        self.stop_without_errors()

    def test_the_second_cards_rows_show_the_names_that_their_pattern_finds_no_parts_in_whole(self):
        # The second card's rows leave off the last two parts of a name; the first card's show it as
        # it stands, so they draw what the second card's must.
        names = ("B001C001_231104.mov", "B002C001_231104_7A.mov", "B003C001.mov", "B004C001_231104.mov")
        shown = ("B001C001_231104.mov", "B002C001", "B003C001.mov", "B004C001_231104.mov")
        self.in_playback(medium=1, clip=len(names) - 1)
        self.clips(1, names)
        self.open_clip_list()
        for night in ("true", "false"):
            self.set("Persistent.GuiDesignIsNightStyle", night)
            self.wait_for_screen(self.render_list(len(names) - 1, shown), "the second card's names")
        self.stop_without_errors()

    def opened(self, key, page):
        count = self.log().count("USER Page: %s\n" % page)
        self.inject("key", key, "click")
        self.entered(page, count + 1)

    def render_clip_info(self, clip):
        return self.render("Menu_Clip_Info", "CamClipListClipAct=%d" % clip)

    def render_list(self, selected, names=None):
        """The first card's list (of the clips named so) with the row selected, as the list reloads it
        back from the information."""
        count = len(names) if names else CLIPS
        return self.render("Menu_Cliplist", "CamClipList0.count=%d" % count, "CamClipList0.flags=ff", "ClipInfoWasActive=1",
                           "CamClipListClipSet=%d" % selected, "CamClipListClipAct=%d" % selected,
                           "CamClipList0Size=%d" % count, names=names)

    def render(self, page, *values, names=None):
        """What gui-render draws of the page over the first card's clips, in the run's style."""
        out = os.path.join(self.run.folder, "render.png")
        cells = ["CamClipList0[%d][%d]=%s" % (column, k, names[k] if names and column == 2 else text.replace("%d", str(k)))
                 for k in range(len(names) if names else CLIPS) for _, column, text in FIELDS]
        night = self.get("Persistent.GuiDesignIsNightStyle") == "true"
        done = subprocess.run([TOOLS["gui-render"], "--page", page, "--out", out, "CamState=%d" % PLAYBACK,
                               "CamClipList0Size=%d" % CLIPS, "PlaybackModeActive=1", *values] + cells
                              + (["--night"] if night else []),
                              capture_output=True, text=True, timeout=60, env=dict(os.environ, HU_LOG="-"))
        self.assertEqual(done.returncode, 0, done.stderr)
        return read_png(out)[2]

    def wait_for_screen(self, want, what):
        shot = os.path.join(self.run.folder, "screen.png")
        self.until(lambda: screen_matches(TOOLS["fb2png"], shot, self.env, want, TOLERANCE), what)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
