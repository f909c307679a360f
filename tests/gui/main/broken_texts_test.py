#!/usr/bin/env python3
"""Runs the translation table generator on copies of the model with one text broken each and
checks that it refuses them, naming the file, the line where there is one, and the id.

    broken_texts_test.py <emit_texts.py> <model folder> <font list folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EMIT, MODEL, FONTS = sys.argv[1], sys.argv[2], sys.argv[3]

# (model file, row as it stands, broken row, whether the message names the row's line, words)
CASES = [
    ("texts/Spanish.json", '[12, "Foco"]', '[12, "Foco %0"]', True, ["id 12", "placeholders"]),
    ("texts/German.json", '[2, "UB %0 [%1]"]', '[2, "UB %0"]', True, ["id 2", "placeholders"]),
    ("texts/Chinese.json", '[2, "UB %0 [%1]"]', '[2, ""]', True, ["id 2", "placeholders"]),
    ("texts/Chinese.json", '    [13, "光圈"],\n', '', False, ["id 13", "missing here"]),
    ("texts/Chinese.json", '[2, "UB %0 [%1]"],', '[2, "UB %0 [%1]"],\n    [3, "x"],', True, ["id 3", "only here"]),
    ("texts/German.json", '[1458, "ERROR_TEXT_ARRAY_OVERLOAD"]', '[1458, "FEHLER"]', True, ["id 1458"]),
    ("texts/English.json", '[1, "%0"]', '[1, "%1"]', True, ["id 1"]),
    ("texts/English.json", '[12, "Focus"]', '[12, ""]', True, ["id 12", "empty English"]),
    ("texts/Spanish.json", '[13, "Iris"]', '[11, "Iris"]', True, ["id 11", "does not rise"]),
    ("texts/German.json", '"language": "German"', '"language": "Deutsch"', False, ["Deutsch", "German"]),
    ("gui/enumtypes.json", '[[0, 446], [1, 445]', '[[0, 1459], [1, 445]', True, ["Language", "text id 1459"]),
]


def copy_model(tmp):
    """What the generator reads: the texts and the GUI's enumeration types."""
    model = os.path.join(tmp, "model")
    shutil.copytree(os.path.join(MODEL, "texts"), os.path.join(model, "texts"))
    os.makedirs(os.path.join(model, "gui"))
    shutil.copy(os.path.join(MODEL, "gui", "enumtypes.json"), os.path.join(model, "gui"))
    return model


def run(model, out):
    return subprocess.run([sys.executable, EMIT, "--model", model, "--out", out], capture_output=True, text=True)


class BrokenTexts(unittest.TestCase):
    def test_the_texts_as_they_stand_pass(self):
        with tempfile.TemporaryDirectory() as out:
            result = run(MODEL, out)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "gen", "Texts_gen.cpp"), encoding="utf-8") as f:
                self.assertIn('"Fokus"', f.read())

    def test_the_chars_lines_hold_every_character_beyond_ascii(self):
        result = subprocess.run([sys.executable, EMIT, "--model", MODEL, "--chars"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        chars = "".join(line[len("chars "):] for line in result.stdout.splitlines())
        for c in "焦点∞→…ü“":
            self.assertIn(c, chars)
        self.assertFalse(any(ord(c) < 0x80 for c in chars))

    def test_a_character_that_a_font_list_lacks_stops_the_build(self):
        lists = sorted(os.path.join(FONTS, n) for n in os.listdir(FONTS) if n.startswith("font") and n.endswith(".txt"))
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(subprocess.run([sys.executable, EMIT, "--model", MODEL, "--out", tmp, "--fonts", *lists],
                                            capture_output=True, text=True).returncode, 0)
            model = copy_model(tmp)
            path = os.path.join(model, "texts", "Spanish.json")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace('[12, "Foco"]', '[12, "Foco \u2603"]'))
            result = subprocess.run([sys.executable, EMIT, "--model", model, "--out", tmp, "--fonts", *lists],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            for word in ("U+2603", "Spanish id 12", "--chars"):
                self.assertIn(word, result.stderr)

    def test_each_broken_text_is_refused_and_named(self):
        for file, good, bad, has_line, words in CASES:
            with self.subTest(file=file, bad=bad), tempfile.TemporaryDirectory() as tmp:
                model = copy_model(tmp)
                path = os.path.join(model, file)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                self.assertEqual(text.count(good), 1, good)
                broken = text.replace(good, bad)
                # The line of the broken row: the last line of what was put in.
                needle = bad.strip().splitlines()[-1] if bad else good
                line = broken[:broken.index(needle)].count("\n") + 1 if bad else 0
                with open(path, "w", encoding="utf-8") as f:
                    f.write(broken)
                result = run(model, tmp)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{file}:{line}:" if has_line else f"{file}", result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(tmp, "gen", "Texts_gen.cpp")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
