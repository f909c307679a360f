#!/usr/bin/env python3
"""Generates the C++ tables of the shared variables from the model.

    gen.py --model <model folder> --out <output folder>

Checks the model first; on any inconsistency prints the file, line and row and exits 1,
writing nothing. Output files go to <out>/gen/.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emit_blocks  # noqa: E402
import emit_defaults  # noqa: E402
import emit_introspection  # noqa: E402
import emit_names  # noqa: E402
import emit_types  # noqa: E402
from model import Model, ModelError  # noqa: E402

OUTPUTS = {
    "ModelTypes.h": emit_types.model_types,
    "Enums.h": emit_types.enums,
    "Records.h": emit_types.records,
    "Blocks.h": emit_blocks.blocks,
    "BlockSet.h": emit_blocks.block_set,
    "Variables.h": emit_blocks.variables,
    "EventIds.h": emit_names.event_ids,
    "EventNames.cpp": emit_names.event_names,
    "Paths.h": emit_names.paths,
    "Subscriptions.h": emit_names.subscriptions,
    "Checks.cpp": emit_names.checks,
    "Defaults.h": emit_defaults.defaults_header,
    "Defaults.cpp": emit_defaults.defaults_source,
    "introspection_gen.h": emit_introspection.introspection_header,
    "introspection_gen.cpp": emit_introspection.introspection_source,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", required=True, help="the model folder")
    parser.add_argument("--out", required=True, help="output folder; files go to <out>/gen")
    args = parser.parse_args()
    try:
        model = Model(args.model)
        # Emitters check what only they read (the defaults), so they run before anything is written.
        texts = {name: emit(model) for name, emit in OUTPUTS.items()}
    except ModelError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    folder = os.path.join(args.out, "gen")
    os.makedirs(folder, exist_ok=True)
    for name, content in texts.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main())
