"""The update files' stand-in (tests/peers/updatefiles.py) as scripts/run starts it, beside the
real broker and settings manager in a temporary root: the stick's image names reach the GUI's
list as UTF-8 whatever they are written in (Latin-1 bytes of a FAT stick included), a name
that no other encoding than UTF-8 can hold neither ends the stand-in nor goes missing, and the
text the GUI sends back names the file it was listed for; the image the app uploads is checked
by its description.

usage: updatefiles_peer_test.py EVENT_HUB CONFIG_KEEPER SUPERVISOR INTROSPECT
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TESTS, "config-keeper"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
import keeperrun  # noqa: E402
import updatefiles  # noqa: E402
from focusbugvalues import Fields  # noqa: E402

PROGRAMS = sys.argv[1:5]
NO_FILE, FILE_VALID, FILE_NOT_FOUND, FILE_CORRUPT = 0, 2, 3, 4
# On the stick as bytes, and as the list shows them, in the list's order.
IMAGES = [
    (b"caf\xe9-1.0.swu", "café-1.0.swu"),      # Latin-1, as an 8-bit FAT name reads
    ("café-2.1.swu".encode(), "café-2.1.swu"),
    (b"new\nline-4.0.swu", "new?line-4.0.swu"),
    ("更新-3.0.swu".encode(), "更新-3.0.swu"),  # no Latin-1 for it
]


class UpdateFilesPeer(unittest.TestCase):
    def setUp(self):
        self.system = keeperrun.System(*PROGRAMS)
        self.addCleanup(self.system.close)
        self.system.start_broker()
        self.system.start_keeper()
        stick = os.fsencode(updatefiles.folder("updateFolder", self.system.root))
        os.makedirs(stick)
        for raw, _ in IMAGES:
            with open(os.path.join(stick, raw), "wb") as f:
                f.write(b"image")
        self.peer = subprocess.Popen([sys.executable, os.path.join(TESTS, "peers", "updatefiles.py"), "serve"],
                                     env=self.system.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.stop)
        if self.peer.stdout.readline() != b"ready\n":
            self.fail("the stand-in did not start: " + self.peer.stderr.read().decode(errors="replace"))
        self.fields = Fields(self.system.prefix)

    def stop(self):
        self.peer.terminate()
        self.peer.wait(timeout=30)
        self.peer.stdout.close()
        self.peer.stderr.close()

    def raw(self, name, index=None):
        data, at, _, size = self.fields._place(name)
        at += 0 if index is None else index * size
        return bytes(data[at:at + size]).split(b"\0", 1)[0]

    def wait(self, condition, what):
        self.system._wait(condition, what, self.peer)

    def test_every_name_is_listed_as_utf8_and_chosen_by_its_text(self):
        self.system.set("MemMedia.UsbState", "Connected")
        self.wait(lambda: self.fields.load("HostUpdateFileListSize") == len(IMAGES), "the images listed")
        self.assertEqual([self.raw("HostUpdateFileList", i).decode("utf-8") for i in range(len(IMAGES))],
                         [shown for _, shown in IMAGES])

        for shown, version in (("café-1.0.swu", "1.0"), ("更新-3.0.swu", "3.0")):
            with self.subTest(shown):
                self.system.set("MemMedia.HostUpdateFileName", shown)
                self.wait(lambda: self.fields.load("HostUpdateFileState") == FILE_VALID
                          and self.raw("HostUpdateFileFirmwareVersion") == version.encode(), "the image checked")
        self.system.set("MemMedia.HostUpdateFileName", "caf\u00e9-9.9.swu")
        self.wait(lambda: self.fields.load("HostUpdateFileState") == FILE_NOT_FOUND, "no such image")
        self.assertIsNone(self.peer.poll())

    def test_the_image_the_app_uploads_is_checked_by_its_description(self):
        uploaded = self.system.root + updatefiles.PATHS["hostImage"]
        os.makedirs(os.path.dirname(uploaded), exist_ok=True)
        described = image_with('software =\n{\n\tversion = "2.4.1";\n}\n')
        # (what lies at the upload's path, its state, its version)
        for content, state, version in ((None, FILE_NOT_FOUND, b""), (described, FILE_VALID, b"2.4.1"),
                                        (b"no image", FILE_CORRUPT, b""), (described[:60], FILE_CORRUPT, b"")):
            with self.subTest(state=state, version=version):
                if content is None:
                    if os.path.exists(uploaded):
                        os.remove(uploaded)
                else:
                    with open(uploaded, "wb") as f:
                        f.write(content)
                self.system.set("MemMedia.HostUpdateFileName", "")
                self.wait(lambda: self.fields.load("HostUpdateFileState") == NO_FILE, "no image chosen")
                self.system.set("MemMedia.HostUpdateFileName", updatefiles.PATHS["hostImage"])
                self.wait(lambda: self.fields.load("HostUpdateFileState") == state
                          and self.raw("HostUpdateFileFirmwareVersion") == version, "the upload checked")
        self.assertIsNone(self.peer.poll())


def image_with(description):
    """An update image's bytes: a cpio archive of its description and a payload, as swupdate reads."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "sw-description"), "w") as f:
            f.write(description)
        with open(os.path.join(work, "rootfs.img"), "wb") as f:
            f.write(b"payload")
        return subprocess.run(["cpio", "-o", "-H", "crc", "--quiet"], cwd=work, check=True, capture_output=True,
                              input=b"sw-description\nrootfs.img\n").stdout


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
