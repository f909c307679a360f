#!/usr/bin/env python3
"""Runs the generator on copies of the model with one row broken each and checks that it
refuses them, naming the file, the line and the row.

    broken_model_test.py <gen.py> <model folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GEN, MODEL = sys.argv[1], sys.argv[2]

# (model file, text of the row as it stands, the broken text, words the message must hold,
#  whether the message names the broken row's line)
CASES = [
    ("blocks/MemPersistent.json", '"offset": 48, "id": 200, "name": "IrisTorque"',
     '"offset": 44, "id": 200, "name": "IrisTorque"', ["IrisTorque", "overlaps FocusTorque"], True),
    ("blocks/MemPersistent.json", '"offset": 48, "id": 200, "name": "IrisTorque"',
     '"offset": 50, "id": 200, "name": "IrisTorque"', ["IrisTorque", "alignment"], True),
    ("blocks/MemMedia.json", '"offset": 20388, "id": 1046', '"offset": 20384, "id": 1046',
     ["PrepareUsbMedium", "gap of 16384 bytes", "not declared unused"], True),
    ("blocks/MemServiceMode.json", '"name": "ServiceModeSystemTimeLabel", "type": "string", "size": 64',
     '"name": "ServiceModeSystemTimeLabel", "type": "string", "size": 60',
     ["ServiceModeSystemTimeLabel", "ends at 2840", "holds 2844 bytes"], True),
    ("blocks.json", '"block": "MemApp", "size": 72, "descriptors": 18',
     '"block": "MemApp", "size": 72, "descriptors": 17', ["MemApp", "17 descriptors"], True),
    ("blocks/MemApp.json", '"offset": 68, "id": 1328,', '"offset": 68, "id": 1327,',
     ["AppDiopterLogLevel", "id 1327 already used by variable AppDofSolverLogLevel"], True),
    ("blocks/MemApp.json", '"id": 1328, "name": "AppDiopterLogLevel"',
     '"id": 1328, "name": "AppGuiLogLevel"', ["AppGuiLogLevel", "also in MemApp"], True),
    ("blocks/MemMotors.json", '"name": "FocusMotor", "type": "Motor", "size": 96',
     '"name": "FocusMotor", "type": "Motor", "size": 92', ["FocusMotor", "Motor is 96 bytes"], True),
    ("blocks/MemPersistent.json", '"name": "KnobAssignment", "type": "Axis"',
     '"name": "KnobAssignment", "type": "Axes"', ["KnobAssignment", 'unknown type "Axes"'], True),
    ("blocks/MemPersistent.json", '"name": "RadioPower", "type": "bool"',
     '"name": "RadioPower", "type": "bool", "min": "0", "max": "1"', ["RadioPower", "no limits"], True),
    ("events.json", '{"from": 1057, "to": 1083', '{"from": 1057, "to": 1082',
     ["ids without an event: [1083]"], False),
    ("events.json", '{"id": 97, "name": "EngravedValue"}', '{"id": 97, "name": "EngravedVal"}',
     ["EngravedVal", "no record has that field"], True),
    ("enums.json", '"name": "EditVariable", "count": 103', '"name": "EditVariable", "count": 102',
     ["EditVariable", "count 102 but 103 values"], True),
    ("enums.json", '"count": 98,', '"count": 99,', ["98 enumerations, expected 99"], False),
    ("records.json", '"name": "Motor", "size": 96', '"name": "Motor", "size": 92',
     ["record Motor", "size is 92"], True),
    ("records.json", '{"offset": 92, "name": "ConnectNew", "type": "bool"}',
     '{"offset": 94, "name": "ConnectNew", "type": "int"}', ["ConnectNew", "alignment"], True),
    ("subscriptions.json", '{"from": 1084, "to": 1310}', '{"from": 1084, "to": 1309}',
     ["cover 1263 ids, expected 1264"], False),
    ("paths.json", '"name": "ringExtension", "maxBytes": 4096', '"name": "ringExtension", "maxBytes": "4096"',
     ["ringExtension", "maxBytes must be a positive number"], True),
]


def run(model, out):
    return subprocess.run([sys.executable, GEN, "--model", model, "--out", out],
                          capture_output=True, text=True)


class BrokenModel(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.model = os.path.join(self.tmp, "model")
        shutil.copytree(MODEL, self.model)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_intact_copy_generates(self):
        result = run(self.model, os.path.join(self.tmp, "out"))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.tmp, "out", "gen", "Blocks.h")))

    def test_each_broken_row_is_refused_and_named(self):
        for file, good, bad, words, names_line in CASES:
            with self.subTest(file=file, row=bad):
                path = os.path.join(self.model, file)
                with open(path, encoding="utf-8") as f:
                    original = f.read()
                self.assertEqual(1, original.count(good), "the case must hit exactly one row")
                line = original[:original.index(good)].count("\n") + 1
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original.replace(good, bad))
                out = os.path.join(self.tmp, "out-broken")
                result = run(self.model, out)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original)
                self.assertEqual(1, result.returncode, result.stderr)
                where = f"model/{file}:{line}:" if names_line else f"model/{file}"
                self.assertIn(where, result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertFalse(os.path.exists(out), "nothing is written for a broken model")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
