#!/usr/bin/env python3
"""The font generator run as a process on list files of the test's own: what it refuses and
what it writes. Arguments: generator, Latin font file, CJK font file."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

GENERATOR, LATIN, CJK = sys.argv[1:4]


class Fontgen(unittest.TestCase):
    def run_lists(self, lists):
        """Writes the list files, runs the generator over the first one; (exit code, stderr, out)."""
        folder = tempfile.mkdtemp(prefix="fontgen-test-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        for name, text in lists.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        out = os.path.join(folder, "out")
        result = subprocess.run([sys.executable, GENERATOR, "--latin", LATIN, "--cjk", CJK, "--out", out,
                                 os.path.join(folder, next(iter(lists)))], capture_output=True, text=True)
        return result.returncode, result.stderr, out

    HEADER = "line-height 20\ndigit-advance 8\ny-offset 1\n"

    def test_refuses_broken_lists(self):
        cases = {
            "code point in neither face": self.HEADER + "U+E000\n",
            "code point without U+": self.HEADER + "0041\n",
            "code point at the lookup limit": self.HEADER + "U+FF20\n",
            "empty range": self.HEADER + "U+0042..U+0041\n",
            "missing line height": "digit-advance 8\ny-offset 1\nU+0041\n",
            "digits that cannot fit": "line-height 20\ndigit-advance 1\ny-offset 0\nU+0041\n",
            "missing include": self.HEADER + "include nowhere.txt\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                code, stderr, _ = self.run_lists({"sample.txt": text})
                self.assertEqual(code, 1, stderr)
                self.assertIn("fontgen: ", stderr)

    def test_writes_sorted_tables_with_every_listed_code_point(self):
        code, stderr, out = self.run_lists({
            "sample.txt": self.HEADER + "include more.txt\nU+0041..U+0043  # letters\nchars 中文\n",
            "more.txt": "U+000A\nU+0030..U+0039\n",
        })
        self.assertEqual(code, 0, stderr)
        wanted = [0, 10] + list(range(0x30, 0x3A)) + [0x41, 0x42, 0x43, 0x4E2D, 0x6587]
        with open(os.path.join(out, "sample.bin"), "rb") as f:
            blob = f.read()
        n = len(wanted)
        codes = struct.unpack(f"<{n}H", blob[-2 * n:])
        self.assertEqual(list(codes), wanted)
        with open(os.path.join(out, "Fonts_gen.cpp"), encoding="utf-8") as f:
            source = f.read()
        self.assertIn(f"{n}u, hu_sample_atlasPos", source)
        self.assertIn(".incbin", source)
        self.assertTrue(os.path.exists(os.path.join(out, "sample-atlas.png")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
