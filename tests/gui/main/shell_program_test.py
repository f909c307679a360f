"""The gui program's own services in the running program: screen captures asked for through the
capture name variable (set with introspect), the USB slideshow from a folder of PNGs under the
root's stand-in of the stick, the service test patterns and the place of the main page's centre
column, each read back from the framebuffer file as the display shows it.

usage: shell_program_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT GUI GEN_DIR GUI_INJECT
"""

import os
import re
import struct
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guirun  # noqa: E402
from pngfile import read_png  # noqa: E402

KEY_FUNCTION = 0x161
KEY_NEXT_IMAGE = 0x105  # the lower right soft key
# The trace word and bit of page entries (engine/include/widget-engine/Trace.h: PageEnter).
TRACE_PAGE_ENTER_OFFSET, TRACE_PAGE_ENTER_BIT = 12, 0x1
W, H = guirun.WIDTH, guirun.HEIGHT


def write_png(path, width, height, pixel):
    """An 8-bit RGB PNG whose pixel (x, y) is pixel(x, y) = (r, g, b)."""
    raw = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def image_pixel(x, y):
    return (x & 0xff, y & 0xff, 0x80)


# The main value panel's background.
PANEL_GREY = 0x282828


class Shell(guirun.ProgramCase):
    programs = sys.argv[1:7]
    gui_inject = sys.argv[7]

    def setUp(self):
        super().setUp()
        self.system.wait_for_gui("USER Page: Home_QXW")

    # ---- the screen as the display shows it

    def shown(self):
        """The buffer the display shows, as 0xAARRGGBB words in rows."""
        with open(self.system.path("dev/fb0"), "rb") as f:
            data = f.read()
        y_offset = struct.unpack_from("<I", data, 20)[0]
        start = 4096 + y_offset * W * 4
        words = struct.unpack_from("<%dI" % (W * H), data, start)
        return [words[y * W:(y + 1) * W] for y in range(H)]

    def flips(self):
        return self.framebuffer_counts()[0]

    def wait_for_still_screen(self):
        """Until half a second passes without a new frame shown (at most 10 s): what the start
        brings is on the screen."""
        for _ in range(20):
            flips = self.flips()
            time.sleep(0.5)
            if self.flips() == flips:
                return

    def wait_for_screen(self, condition, what):
        self.wait_until(lambda: condition(self.shown()), what)

    def captures(self):
        folder = self.system.path("tmp")
        return sorted(n for n in os.listdir(folder) if n.startswith("gui-capture-")) if os.path.isdir(folder) else []

    # ---- captures

    def test_a_capture_asked_for_by_name_holds_the_screen_and_a_hostile_name_stays_in_tmp(self):
        os.makedirs(self.system.path("tmp"), exist_ok=True)
        # The capture holds the frame of its moment: taken while the page still changed, it
        # would never match the screen.
        self.wait_for_still_screen()
        self.system.set("MemGuiLocal.GuiScreenCaptureName", "shot")
        self.wait_until(lambda: len(self.captures()) == 1, "a capture")
        name = self.captures()[0]
        self.assertRegex(name, r"^gui-capture-\d{8}-\d{6}-shot\.png$")
        path = self.system.path("tmp/" + name)
        self.wait_until(lambda: os.path.getsize(path) > 0, "the capture written")

        def capture_is_screen():
            width, height, rows = read_png(path)
            if (width, height) != (W, H):
                return False
            screen = self.shown()
            return all(rows[y][3 * x:3 * x + 3] == bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255))
                       for y in range(0, H, 7) for x, p in enumerate(screen[y]))
        self.wait_until(capture_is_screen, "the capture showing what the display shows")

        self.system.set("MemGuiLocal.GuiScreenCaptureName", "../../outside")
        self.wait_until(lambda: len(self.captures()) == 2, "the second capture")
        self.assertTrue(any(n.endswith("-outside.png") for n in self.captures()), self.captures())
        self.assertFalse(os.path.exists(self.system.path("outside.png")))
        self.assertIn("Screen capture name refused", self.system.gui_log())
        self.assertIsNone(self.system.gui.poll())

    # ---- slideshow

    def product(self):
        raw = self.system.load("MemPersistent", self.layout.offset("MemPersistent", "ProductName"), "20s")
        return raw.split(b"\0")[0].decode()

    def test_the_slideshow_shows_a_good_image_passing_over_broken_ones_until_a_key_wakes_the_unit(self):
        folder = self.system.path("media/usb/KOVA/%s/IMAGES" % self.product())
        write_png(os.path.join(folder, "wide.png"), W + 1, 10, image_pixel)
        write_png(os.path.join(folder, "cut.png"), 100, 100, image_pixel)
        with open(os.path.join(folder, "cut.png"), "r+b") as f:
            f.truncate(200)
        write_png(os.path.join(folder, "Good.PNG"), 100, 60, image_pixel)
        self.system.set("MemMedia.UsbState", "Connected")
        self.system.set("MemPersistent.ScreenSaverMode", "Slideshow")
        self.system.set("MemGuiLocal.ScreenSaverActive", "true")

        # Centred: (240 - 100) / 2, (400 - 60) / 2, on black.
        def good_image(screen):
            return (screen[170][70] & 0xffffff == 0x000080 and screen[170 + 59][70 + 99] == 0xff633b80
                    and screen[169][70] & 0xffffff == 0)
        self.wait_for_screen(good_image, "the good image")
        self.assertEqual(self.field("MemGuiLocal", "B", "ScreenSaverActive"), 1)
        # The image stays without being drawn again.
        flips = self.flips()
        self.posted_until_answer()
        self.assertEqual(self.flips(), flips)

        # The lower right key pages on (to the one good image again) and leaves the saver on.
        self.inject("key", KEY_NEXT_IMAGE)
        self.wait_until(lambda: self.flips() > flips, "the next image drawn")
        self.wait_for_screen(good_image, "the good image again")
        self.assertEqual(self.field("MemGuiLocal", "B", "ScreenSaverActive"), 1)
        # A broken file is logged once, not at every key that pages past it.
        self.inject("key", KEY_NEXT_IMAGE)
        self.wait_until(lambda: self.flips() > flips + 1, "the good image drawn once more")
        log = self.system.gui_log()
        self.assertEqual(log.count("width exceeds framebuffer"), 1, log)
        self.assertEqual(log.count("cut.png"), 1, log)

        self.inject("key", KEY_FUNCTION)
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "ScreenSaverActive") == 0, "the saver ended by a key")
        self.wait_for_screen(lambda screen: not good_image(screen), "the pages again")

    def test_a_slideshow_image_that_leads_off_the_stick_is_never_shown(self):
        # A link on the stick to an image of the unit's, and one to an image elsewhere on the
        # stick: only the stick's is drawn, the other is passed over as a broken file.
        folder = self.system.path("media/usb/KOVA/%s/IMAGES" % self.product())
        unit = self.system.path("home/root/unit.png")
        write_png(unit, 100, 60, image_pixel)
        write_png(self.system.path("media/usb/KOVA/elsewhere.png"), 100, 60, lambda x, y: (0x3b, 0x63, 0xff))
        os.makedirs(folder, exist_ok=True)
        os.symlink(unit, os.path.join(folder, "a-unit.png"))
        os.symlink(self.system.path("media/usb/KOVA/elsewhere.png"), os.path.join(folder, "b-stick.png"))
        self.system.set("MemMedia.UsbState", "Connected")
        self.system.set("MemPersistent.ScreenSaverMode", "Slideshow")
        self.system.set("MemGuiLocal.ScreenSaverActive", "true")

        def stick_image(screen):
            return screen[170][70] & 0xffffff == 0x3b63ff
        self.wait_for_screen(stick_image, "the stick's image")
        # Paged on (whichever came first in the folder), the stick's image again: the unit's
        # was refused and is gone from the show.
        flips = self.flips()
        self.inject("key", KEY_NEXT_IMAGE)
        self.wait_until(lambda: self.flips() > flips, "the next image drawn")
        self.wait_for_screen(stick_image, "the stick's image again")
        self.assertEqual(self.system.gui_log().count("a-unit.png"), 1, self.system.gui_log())
        self.assertEqual(self.field("MemGuiLocal", "B", "ScreenSaverActive"), 1)

    def test_a_slideshow_without_images_ends_at_once_with_its_message(self):
        self.system.set("MemMedia.UsbState", "Connected")
        self.system.set("MemPersistent.ScreenSaverMode", "Slideshow")
        self.system.set("MemGuiLocal.ScreenSaverActive", "true")
        self.wait_until(lambda: self.field("MemGuiLocal", "B", "ScreenSaverActive") == 0, "the saver ended")
        self.system.wait_for_gui('Showing message "ScreenSaverImagesMissing"')

    # ---- test patterns

    def test_the_test_patterns_fill_the_screen_with_their_exact_values(self):
        fills = {"Red": 0x00FF0000, "Green": 0x0000FF00, "Blue": 0x000000FF, "White": 0x00FFFFFF, "Black": 0}
        for name, colour in fills.items():
            self.system.set("MemServiceMode.ServiceModeDisplayTest", name)
            self.wait_for_screen(lambda s, c=colour: all(s[y][x] == c for x, y in ((0, 0), (239, 399), (120, 200))),
                                 name)
        self.system.set("MemServiceMode.ServiceModeDisplayTest", "Bars")

        def bars(screen):
            for y in (0, 100, 399):
                level = 255 * y // 400
                want = (level * 0x010101, level << 16, level << 8, level)
                if tuple(screen[y][x] for x in (0, 60, 120, 239)) != want:
                    return False
            return True
        self.wait_for_screen(bars, "the bars")
        self.system.set("MemServiceMode.ServiceModeDisplayTest", "Off")
        self.wait_for_screen(lambda s: s[0][0] != 0 or not bars(s), "the pages again")

    def test_a_test_pattern_is_flipped_no_faster_than_the_display_refreshes(self):
        # Drawn every frame: each flip waits for the next of the display's 60 refreshes a second.
        self.system.set("MemServiceMode.ServiceModeDisplayTest", "Red")
        self.wait_for_screen(lambda s: s[0][0] == 0x00FF0000, "the red screen")
        start = time.monotonic()
        first = self.flips()
        self.wait_until(lambda: self.flips() >= first + 30, "thirty flips")
        flips = self.flips() - first
        elapsed = time.monotonic() - start
        self.assertLessEqual(flips / elapsed, 65, "%d flips in %.3f s" % (flips, elapsed))
        self.system.set("MemServiceMode.ServiceModeDisplayTest", "Off")

    # ---- the broker hook

    def test_calibration_summary_device_messages_and_remote_buttons(self):
        for motor, request, skippable in (("FocusMotor", 1, 1), ("IrisMotor", 1, 0)):
            for member, value in (("CalRequest", request), ("CalSkippable", skippable)):
                self.system.store("MemMotors", self.layout.offset("MemMotors", motor, "Motor", member), "B", value)
        self.peer.send(self.layout.event("IrisMotor"))
        summary = ("AnyMotorCalRequest", "AnyMotorCalSkippable", "AnyMotorCalActive", "AllMotorsCalSkippable")
        self.wait_until(lambda: tuple(self.field("MemGuiLocal", "B", n) for n in summary) == (1, 1, 0, 0),
                        "the calibration summary")

        # A reported state shows its message once and is cleared, so the next report shows it again;
        # an existing file is left reported.
        self.set_field("MemDeviceState", "B", 1, "OneWireFailed")
        self.wait_until(lambda: self.field("MemDeviceState", "B", "OneWireFailed") == 0, "the state cleared")
        self.system.wait_for_gui('Showing message "OneWireFailed"')
        self.set_field("MemDeviceState", "B", 1, "FileAlreadyExists")
        self.posted_until_answer()
        self.set_field("MemGuiLocal", "B", 0, "MessageIsVisible")  # the first message closed
        self.system.wait_for_gui('Showing message "FileAlreadyExists"')
        self.posted_until_answer()
        self.assertEqual(self.field("MemDeviceState", "B", "FileAlreadyExists"), 1)

        # A remote press of the page key, set back so that the same press can come again.
        for _ in range(2):
            self.system.set("MemDebug.SimulateButtonPress", "Page")
            self.wait_until(lambda: self.field("MemDebug", "i", "SimulateButtonPress") == 0, "the request set back")
        self.system.wait_for_gui("SIMULATE Key: Event_ButtonSoftPageReleased", count=2)
        self.assertEqual(self.system.gui_log().count("SIMULATE Key: Event_ButtonSoftPagePressed"), 2)
        self.set_field("MemDebug", "i", 14, "SimulateButtonDown")
        self.system.wait_for_gui("Can't simulate button 14")
        self.assertEqual(self.field("MemDebug", "i", "SimulateButtonDown"), 0)

    def test_the_joystick_moves_the_selection_while_it_controls_the_gui(self):
        # Deflected before the GUI has it: nothing until the stick was back in the centre.
        self.set_field("MemDynamic", "f", 0.8, "JoystickY")
        self.posted_until_answer()
        self.set_field("MemDynamic", "B", 1, "JoystickControlsGui")
        self.posted_until_answer()
        self.assertNotIn("USER: Pressed Event_JoystickUp", self.system.gui_log())
        # Centred for some frames: the GUI looks at the stick once a frame, after the events
        # of the frame, so a deflection stored right after the answer can hide the centre.
        self.set_field("MemDynamic", "f", 0.0, "JoystickY")
        self.posted_until_answer()
        time.sleep(0.2)
        self.posted_until_answer()
        self.set_field("MemDynamic", "f", 0.8, "JoystickY")
        self.system.wait_for_gui("USER: Pressed Event_JoystickUp")
        # Held for two more frames at least (an event in most frames at this deflection), so the
        # release has more than one press to count: two answers can come within one frame, so
        # the stick stays deflected over several answers and a few frames' time.
        for _ in range(5):
            self.posted_until_answer()
            time.sleep(0.05)
        self.set_field("MemDynamic", "f", 0.0, "JoystickY")
        self.system.wait_for_gui("USER: Released Event_JoystickUp, total")

    # ---- the centre column

    def centre_panel_edges(self, rotated):
        """First and last x of the longest run of the main value panel's grey on a line through
        it (screen y 186); the scale columns beside it draw rails and bands of their own."""
        screen = self.shown()
        row = screen[H - 1 - 186] if rotated else screen[186]
        best, start = None, None
        for x, p in enumerate(list(row) + [0]):
            if p & 0xffffff == PANEL_GREY:
                start = x if start is None else start
                continue
            if start is not None and (best is None or x - start > best[1] - best[0] + 1):
                best = (start, x - 1)
            start = None
        return best

    def test_the_columns_and_the_centre_panel_follow_the_assignments_the_simple_screen_and_the_rotation(self):
        # (knob, slider, force pad, simple, rotated) -> focus, iris, zoom x; the panel's edges
        cases = [
            (("Off", "Off", "Off", False, False), (160, 0, 80), (44, 171)),
            (("Zoom", "Off", "Off", False, False), (80, 0, 160), (44, 171)),
            (("Iris", "Zoom", "Off", False, False), (80, 160, 0), (44, 171)),
            (("Off", "Off", "Off", False, True), (0, 160, 80), (44, 171)),
            (("Focus", "Off", "Off", True, False), (160, -80, -80), (0, 127)),
            (("Focus", "Off", "Off", True, True), (0, -80, -80), (44, 171)),
            (("Off", "Iris", "Off", True, False), (-80, 0, -80), (44, 171)),
            (("Off", "Iris", "Off", True, True), (-80, 160, -80), (112, 239)),
            (("AUX", "Off", "Off", True, False), (-80, -80, -80), (0, 127)),
            (("Off", "Off", "Off", True, True), (-80, -80, -80), (112, 239)),
        ]
        for (knob, slider, pad, simple, rotated), columns, edges in cases:
            what = "%s %s %s simple=%s rotated=%s" % (knob, slider, pad, simple, rotated)
            self.system.set("MemPersistent.KnobAssignment", knob)
            self.system.set("MemPersistent.SliderAssignment", slider)
            self.system.set("MemPersistent.ForcePadAssignment", pad)
            self.system.set("MemPersistent.SimpleQXW", "true" if simple else "false")
            self.system.set("MemPersistent.GuiRotate", "true" if rotated else "false")
            self.wait_until(lambda: tuple(self.field("MemGuiLocal", "i", n) for n in
                                          ("FocusPositionX", "IrisPositionX", "ZoomPositionX")) == columns, what)
            self.wait_until(lambda: self.centre_panel_edges(rotated) == edges, what + " on the screen")
        self.assertIsNone(self.system.gui.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
