#!/usr/bin/env python3
"""Runs the generator on copies of the model with one default value broken each and checks
that it refuses them, naming the file, the line and the row, and writes nothing.

    broken_defaults_test.py <gen.py> <model folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GEN, MODEL = sys.argv[1], sys.argv[2]

# (block file, text of the default as it stands, the broken text, words the message must hold)
CASES = [
    ("MemPersistent", '"name": "AUXTorque", "type": "int", "min": "1", "max": "4", "default": 2',
     '"name": "AUXTorque", "type": "int", "min": "1", "max": "4", "default": 5',
     ["AUXTorque", "5 lies outside 1..4"]),
    ("MemPersistent", '"name": "FocusTorque", "type": "int", "min": "1", "max": "4", "default": 2',
     '"name": "FocusTorque", "type": "int", "min": "1", "max": "4", "default": 2.5',
     ["FocusTorque", "2.5 is no int"]),
    ("MemPersistent", '"name": "KnobAssignment", "type": "Axis", "default": "Focus"',
     '"name": "KnobAssignment", "type": "Axis", "default": "Fokus"',
     ["KnobAssignment", '"Fokus" is no text of Axis']),
    ("MemPersistent", '"name": "BluetoothPower", "type": "bool", "default": true',
     '"name": "BluetoothPower", "type": "bool", "default": 1',
     ["BluetoothPower", "neither true nor false"]),
    ("MemCamera", '"name": "CamIndex", "type": "string", "size": 3, "default": "-"',
     '"name": "CamIndex", "type": "string", "size": 3, "default": "---"',
     ["CamIndex", "does not fit 3 bytes"]),
    ("MemDistanceMeasure", '"default": "1f"', '"default": "1f00"',
     ["ZvjTypeFlags", "not 1 bytes of lower-case hexadecimal digits"]),
    ("MemMotors", '"name": "FocusMotor", "type": "Motor", "size": 96, "default": {"GearTeethAuto": true',
     '"name": "FocusMotor", "type": "Motor", "size": 96, "default": {"GearTeethAutomatic": true',
     ["FocusMotor", "names GearTeethAutomatic, which Motor does not have"]),
    ("MemPersistent", '"default": {"Channel": 4, "Region": "Select"}',
     '"default": {"Channel": 4, "Region": "Nowhere"}', ["RadioModuleList", '"Nowhere" is no text of RadioRegion']),
]


def run(model, out):
    return subprocess.run([sys.executable, GEN, "--model", model, "--out", out],
                          capture_output=True, text=True)


class BrokenDefaults(unittest.TestCase):
    def test_the_model_as_it_stands_generates(self):
        with tempfile.TemporaryDirectory() as out:
            result = run(MODEL, out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.exists(os.path.join(out, "gen", "Defaults.cpp")))

    def test_each_broken_default_is_refused_by_its_row(self):
        for block, good, bad, words in CASES:
            with self.subTest(block=block, bad=bad), tempfile.TemporaryDirectory() as tmp:
                model = os.path.join(tmp, "model")
                shutil.copytree(MODEL, model)
                path = os.path.join(model, "blocks", block + ".json")
                with open(path, encoding="utf-8") as f:
                    lines = f.read().split("\n")
                hits = [i for i, line in enumerate(lines) if good in line]
                self.assertEqual(len(hits), 1, f"{good!r} is not one row of {block}")
                lines[hits[0]] = lines[hits[0]].replace(good, bad)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                out = os.path.join(tmp, "out")
                result = run(model, out)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"model/blocks/{block}.json:{hits[0] + 1}:", result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "gen")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
