#!/usr/bin/env python3
"""Runs the backend handler's generator on copies of the model with the binding table or the
subscriptions broken one way each, and checks that it refuses them, naming the file, the line
and the row or count.

    broken_bindings_test.py <emit_backend.py> <model folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EMIT, MODEL = sys.argv[1], sys.argv[2]
BINDINGS, SUBSCRIPTIONS = "gui/bindings.json", "subscriptions.json"


def row(block, name, direction):
    return f'{{"block": "{block}", "name": "{name}", "direction": "{direction}"}}'


# (file, [(text as it stands, broken text)], the text on the line the message names, words it holds)
CASES = [
    # One row's direction: its block's count names it.
    (BINDINGS, [(row("MemDynamic", "FocusOffsetPressed", "both"), row("MemDynamic", "FocusOffsetPressed", "in"))],
     '{"block": "MemDynamic", "rows"', ["MemDynamic: 53 both", "expects 54"]),
    (BINDINGS, [(row("MemCamera", "CamClipList0", "in"), row("MemCamera", "CamClipList0", "both"))],
     row("MemCamera", "CamClipList0", "both"), ["CamClipList0", "array is never written back"]),
    (BINDINGS, [(row("MemLens", "LensTableIris", "in"), row("MemLens", "LensTableIris", "both"))],
     row("MemLens", "LensTableIris", "both"), ["LensTableIris", "holding an array"]),
    (BINDINGS, [(row("MemLens", "LensTableDescription", "in"), row("MemLens", "LensTableDescription", "both"))],
     row("MemLens", "LensTableDescription", "both"), ["LensTableDescription", "string field LensText"]),
    (BINDINGS, [(row("MemGuiLocal", "KnobAssignmentFlags", "in"), row("MemGuiLocal", "KnobAssignmentFlags", "both"))],
     row("MemGuiLocal", "KnobAssignmentFlags", "both"), ["KnobAssignmentFlags", "byte buffer"]),
    (BINDINGS, [(row("MemStatic", "SimulateMotors", "both") + ",\n", "")],
     '"rows": [', ["SimulateMotors (id 13) has no row"]),
    (BINDINGS, [(row("MemStatic", "SimulateMotors", "both"), row("MemStatic", "SimulateMotorz", "both"))],
     row("MemStatic", "SimulateMotorz", "both"), ["SimulateMotorz is no shared variable"]),
    (BINDINGS, [(row("MemStatic", "SimulateMotors", "both"), row("MemDynamic", "SimulateMotors", "both"))],
     row("MemDynamic", "SimulateMotors", "both"), ["lies in MemStatic"]),
    (BINDINGS, [(row("MemStatic", "SimulateMotors", "both"), row("MemStatic", "SimulateMotors", "out"))],
     row("MemStatic", "SimulateMotors", "out"), ["direction must be one of"]),
    (BINDINGS, [('"UserButtonsFlags", "MultiSegmentFlags"', '"MultiSegmentFlags"')], '"masksLast"', ["UserButtonsFlags"]),
    (BINDINGS, [('"bool": 465', '"bool": 464')], '"callbackKinds"', ["write-backs by kind"]),
    (BINDINGS, [('"loads": 1151', '"loads": 1150')], '"loads"', ["expected loads 1150", "give 1151"]),
    # The masks go last, in the registration's order.
    (SUBSCRIPTIONS, [('{"from": 844, "to": 844},\n    {"from": 848, "to": 848}',
                      '{"from": 848, "to": 848},\n    {"from": 844, "to": 844}')],
     '"ranges"', ["last subscriptions"]),
    (SUBSCRIPTIONS, [('    {"from": 393, "to": 393},\n', ""), ('"expectedCount": 1264', '"expectedCount": 1263')],
     '"ranges"', ["handled event 393", "not subscribed"]),
    (SUBSCRIPTIONS, [('{"from": 1084, "to": 1310}', '{"from": 1057, "to": 1310}'),
                     ('"expectedCount": 1264', '"expectedCount": 1291')],
     '"ranges"', ["1057 (Unassigned1057)", "names no variable"]),
    (SUBSCRIPTIONS, [('{"from": 397, "to": 403}', '{"from": 397, "to": 404}'), ('"expectedCount": 1264', '"expectedCount": 1265')],
     '"ranges"', ["404 (ZvjTypeFlags)", "does not handle"]),
]


class BrokenBindings(unittest.TestCase):
    def test_the_model_as_it_stands_passes(self):
        with tempfile.TemporaryDirectory() as out:
            result = subprocess.run([sys.executable, EMIT, "--model", MODEL, "--out", out],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.exists(os.path.join(out, "gen", "Backend_gen.h")))

    def test_each_broken_row_or_count_is_refused_and_named(self):
        for file, changes, where, words in CASES:
            with self.subTest(file=file, change=changes[0][1] or changes[0][0]), \
                    tempfile.TemporaryDirectory() as tmp:
                model = os.path.join(tmp, "model")
                shutil.copytree(MODEL, model)
                path = os.path.join(model, file)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for good, bad in changes:
                    self.assertEqual(text.count(good), 1, good)
                    text = text.replace(good, bad)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                self.assertEqual(text.count(where), 1, where)
                line = text[:text.index(where)].count("\n") + 1
                result = subprocess.run([sys.executable, EMIT, "--model", model, "--out", tmp],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"model/{file}:{line}:", result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(tmp, "gen", "Backend_gen.h")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
