#!/usr/bin/env python3
"""Runs the page generator on the model and on copies whose row pools hold fewer rows, and checks
that every observer table and every page unit's row objects stay as they were: a value that every
row of a list shows is observed once for the list, and a list holds the row objects it can show,
however many rows its data may hold.

    pool_tables_test.py <emit_pages.py> <model folder> <keys' test pages folder>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

EMIT, MODEL, KEYS = sys.argv[1], sys.argv[2], sys.argv[3]

# (file under the model or, with "keys/", the keys' pages; the pool's count as it stands; a smaller one)
POOLS = [
    ("pages/Menu_Cliplist.json", '"count": 500', '"count": 40'),
    ("pages/templates/fileBrowserPage.json", '"count": 256', '"count": 30'),
    ("pages/templates/favouritePage.json", '"count": 100', '"count": 12'),
    ("keys/Keys_Pool.json", '"count": "{500 - n}"', '"count": "{50 - n}"'),
]

TABLE = re.compile(r"\{ GuiVariables::ObservedVariable::Kind::(\w+), uint16_t\(GuiVariables::\w+::(\w+)\), "
                   r"\d+, \d+, table\d+, (\d+) \}")
ROWS = re.compile(r"^(\w+_Row) (\w+)\[(\d+)\];$", re.M)


def generate(model, pages, out):
    args = [sys.executable, EMIT, "--model", model, "--out", out] + (["--pages", pages] if pages else [])
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    folder = os.path.join(out, "gen", "pages")
    with open(os.path.join(folder, "Root_gen.cpp"), encoding="utf-8") as f:
        tables = {(kind, name): int(count) for kind, name, count in TABLE.findall(f.read())}
    rows = {}
    for unit in os.listdir(folder):
        with open(os.path.join(folder, unit), encoding="utf-8") as f:
            rows.update({(unit, name): int(count) for _, name, count in ROWS.findall(f.read())})
    return tables, rows


class PoolTables(unittest.TestCase):
    def test_tables_and_row_objects_do_not_follow_the_pools_counts(self):
        for keys in (False, True):
            with self.subTest(keys=keys), tempfile.TemporaryDirectory() as tmp:
                model, pages = os.path.join(tmp, "model"), os.path.join(tmp, "keys") if keys else None
                shutil.copytree(MODEL, model)
                if keys:
                    shutil.copytree(KEYS, pages)
                before = generate(model, pages, os.path.join(tmp, "before"))
                for file, count, fewer in POOLS:
                    if file.startswith("keys/") != keys:
                        continue
                    path = os.path.join(tmp, file) if keys else os.path.join(model, file)
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                    self.assertGreater(text.count(count), 0, file)
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text.replace(count, fewer))
                after = generate(model, pages, os.path.join(tmp, "after"))
                self.assertTrue(before[0])
                self.assertEqual(before[0], after[0], "an observer table followed a pool's count")
                self.assertTrue(before[1])
                self.assertEqual(before[1], after[1], "a window of row objects followed a pool's count")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
