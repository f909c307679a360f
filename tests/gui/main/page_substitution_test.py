#!/usr/bin/env python3
"""Template parameters in the page model: a parameter standing alone keeps its kind (a whole
number, a decimal, a flag); inside a text, or as an expression, it becomes text.

    page_substitution_test.py <tools/gen>
"""
import os
import sys
import unittest

sys.path.insert(0, sys.argv[1])
import pagemodel  # noqa: E402


class Reader:
    def fail(self, message, needle=None):
        raise AssertionError(message)

    def expand(self, items, params):
        return [pagemodel.substitute(self, item, params) for item in items]


class Substitution(unittest.TestCase):
    def test_kinds(self):
        params = {"n": 3, "step": 0.1, "shown": False, "name": "Focus"}
        cases = [
            ("{n}", 3), ("{step}", 0.1), ("{shown}", False), ("{name}", "Focus"), ("{n + 1}", 4),
            ("row{n}", "row3"), ("{step}mm", "0.1mm"), ("when {shown}", "when False"), ("plain", "plain"),
        ]
        for text, want in cases:
            with self.subTest(text):
                got = pagemodel.substitute(Reader(), text, params)
                self.assertEqual(got, want)
                self.assertIs(type(got), type(want))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
