#!/usr/bin/env python3
"""Runs the GUI table generator on copies of the model with one GUI row broken each and checks
that it refuses them, naming the file, the line and the row.

    broken_gui_model_test.py <emit_guivars.py> <model folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EMIT, MODEL = sys.argv[1], sys.argv[2]

# (model file, row text as it stands, broken text, words the message must hold)
CASES = [
    ("gui/variables.json", '{"name": "DateYear", "kind": "int"', '{"name": "DateYear", "kind": "float"',
     ["DateYear", "shared variable int"]),
    ("gui/variables.json", '{"name": "CamIndex", "kind": "string", "capacity": 3}',
     '{"name": "CamIndex", "kind": "string", "capacity": 4}', ["CamIndex", "capacity 4", "holds 3"]),
    ("gui/variables.json", '{"name": "Language", "kind": "enum", "enumType": "Language"}',
     '{"name": "Language", "kind": "enum", "enumType": "MotorSide"}', ["Language", "shared variable Language"]),
    ("gui/variables.json", '{"name": "AUXMotorCalActive", "kind": "bool", "record": "AUXMotor"}',
     '{"name": "AUXMotorCalActivity", "kind": "bool", "record": "AUXMotor"}', ["AUXMotorCalActivity", "no field"]),
    ("gui/variables.json", '{"name": "AUXMotorCalActive", "kind": "bool", "record": "AUXMotor"}',
     '{"name": "AUXMotorCalActive", "kind": "int", "record": "AUXMotor"}', ["AUXMotorCalActive", "shared variable bool"]),
    ("gui/variables.json", '{"name": "CamIndex", "kind": "string"', '{"name": "AAACamIndex", "kind": "string"',
     ["AAACamIndex", "out of byte-wise order"]),
    ("gui/enumtypes.json", '[3, 447]]', '[4, 447]]', ["Language", "value 4 outside"]),
    ("gui/arrays.json", '"rowCount": "CamShutterListSize"', '"rowCount": "CamShutterListLength"',
     ["CamShutterList", "CamShutterListLength"]),
]


class BrokenGuiModel(unittest.TestCase):
    def test_the_model_as_it_stands_passes(self):
        with tempfile.TemporaryDirectory() as out:
            result = subprocess.run([sys.executable, EMIT, "--model", MODEL, "--out", out],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_broken_row_is_refused_and_named(self):
        for file, good, bad, words in CASES:
            with self.subTest(file=file, bad=bad), tempfile.TemporaryDirectory() as tmp:
                model = os.path.join(tmp, "model")
                shutil.copytree(MODEL, model)
                path = os.path.join(model, file)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                self.assertEqual(text.count(good), 1, good)
                text = text.replace(good, bad)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                line = text[:text.index(bad)].count("\n") + 1
                result = subprocess.run([sys.executable, EMIT, "--model", model, "--out", tmp],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{file}:{line}:", result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(tmp, "gen", "GuiVariables_gen.h")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
