"""screen.cgi through nginx: the real service in a root whose framebuffer file holds a known
pattern, the PNG decoded by an independent reader (pngpeer) and compared pixel for pixel,
following the pans that the GUI makes.
"""

import os
import unittest

from pngpeer import Framebuffer, decode_png, pattern_rgba
from webservice import WebService


class ScreenCapture(unittest.TestCase):
    def setUp(self):
        self.web = WebService()
        self.addCleanup(self.web.cleanup)
        self.web.start()
        self.screen = Framebuffer(os.path.join(self.web.root, "dev", "fb0"))
        self.frames = [pattern_rgba(self.screen.width, self.screen.height, seed) for seed in (0, 99)]
        for buffer, rows in enumerate(self.frames):
            self.screen.draw(buffer, rows)

    def tearDown(self):
        self.assertTrue(self.web.alive(), self.web.report())
        self.assertEqual(self.web.stop(), 0, self.web.report())

    def capture(self):
        status, headers, data = self.web.fetch("/api/v1/screen.cgi")
        self.assertEqual(status, 200, data[:300])
        self.assertEqual(headers["Content-Type"], "image/png")
        return decode_png(data)

    def assertShows(self, image, frame):
        # The display ignores alpha: the image is opaque whatever the buffer holds there.
        opaque = [bytes(b if i % 4 != 3 else 255 for i, b in enumerate(row)) for row in self.frames[frame]]
        for y, (got, want) in enumerate(zip(image.rows, opaque)):
            if got != want:
                x = next(i for i in range(len(got)) if got[i] != want[i]) // 4
                self.fail("row %d, pixel %d: %r, not %r" % (y, x, got[4 * x:4 * x + 4], want[4 * x:4 * x + 4]))

    def test_the_screen_arrives_as_an_rgba_png_of_the_shown_buffer(self):
        image = self.capture()
        self.assertEqual((image.width, image.height), (240, 400))
        self.assertEqual((image.bit_depth, image.color_type, image.interlace), (8, 6, 0))
        self.assertShows(image, 0)
        # The service answers the other routes as before.
        self.assertIn("MemPersistent", self.web.fetch_json("/api/v1/all.cgi")["variables"])

    def test_each_capture_shows_the_buffer_panned_to_at_its_time(self):
        self.screen.show(1)
        self.assertShows(self.capture(), 1)
        self.screen.show(0)
        self.assertShows(self.capture(), 0)


if __name__ == "__main__":
    unittest.main()
