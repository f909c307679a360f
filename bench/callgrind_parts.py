"""Instructions of each part of a benchmark under callgrind: the benchmark dumps its statistics at
the end of each part (CALLGRIND_DUMP_STATS_AT(name)), and each dump's total is read by that name."""

import glob
import os
import re
import shutil
import subprocess
import tempfile


def instructions(command):
    """{part name: instructions}, or {} with a message when valgrind is missing. A part dumped more
    than once counts its dearest dump."""
    parts = {}
    for name, total in dumps(command):
        parts[name] = max(parts.get(name, 0), total)
    return parts


def dumps(command):
    """[(part name, instructions)] of each dump, or [] with a message when valgrind is missing."""
    if not shutil.which("valgrind"):
        print("valgrind is missing (scripts/install-deps installs it): no instruction counts")
        return []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command, check=True,
                       capture_output=True)
        found = []
        for dump in glob.glob(out + ".*"):
            with open(dump) as f:
                text = f.read()
            name = re.search(r"^desc: Trigger: Client Request: (\w+)", text, re.M)
            total = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
            if name and total:
                found.append((name.group(1), int(total.group(1))))
        return found
