"""The size of the GUI's generated page units, printed for reading, never passed or failed: the
bytes of every page unit of one build (the largest ones by name), the gui binary's size and, with
--build-seconds, the seconds each page unit takes to compile alone (without the compiler cache,
with the build's own command), beside a unit that includes only what every page unit includes;
the text, data and bss of the gui binary and its relocation records (and those of the armhf
build's beside this build, where there is one), and the resident size of the gui program's
library once every page was drawn.
The anchor is a module of 999 pooled rows of five children each (the generator's test model of
row pools): the last line is the largest unit against it.

usage: pages_bench.py BUILD_DIR EMIT_PAGES MODEL KEYS_PAGES [--build-seconds] [--top N]
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

RESIDENT_TARGET_MIB = 14


def page_units(gen):
    folder = os.path.join(gen, "gen", "pages")
    return {n: os.path.getsize(os.path.join(folder, n)) for n in sorted(os.listdir(folder)) if n.endswith(".cpp")}


def anchor_bytes(emit, model, keys):
    """The generated unit of the test model's two pools of 500 and 499 rows."""
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, emit, "--model", model, "--pages", keys, "--out", out], check=True)
        return os.path.getsize(os.path.join(out, "gen", "pages", "Keys_Pool_gen.cpp"))


def compile_commands(build):
    """The build's command line of each page unit, by file name."""
    text = subprocess.run(["ninja", "-C", build, "-t", "commands", "guiobservers"], check=True,
                          capture_output=True, text=True).stdout
    out = {}
    for line in text.splitlines():
        words = shlex.split(line)
        source = words[-1] if words else ""
        if "/gen/pages/" in source and source.endswith(".cpp"):
            # Without the cache: the time is the compiler's.
            while words and (words[0] == "env" or "=" in words[0] or words[0].endswith("ccache")):
                words = words[1:]
            out[os.path.basename(source)] = words
    return out


def seconds(words, source, obj):
    args = list(words)
    args[args.index("-o") + 1] = obj
    args = [a for a in args if a not in ("-MD",)]
    if "-MF" in args:
        i = args.index("-MF")
        del args[i:i + 2]
    if "-MT" in args:
        i = args.index("-MT")
        del args[i:i + 2]
    args[-1] = source
    start = time.monotonic()
    subprocess.run(args, check=True, cwd=BUILD)
    return time.monotonic() - start


def relocation_bytes(binary):
    """The dynamic relocation records, read whole at every start (a part of text as size counts it)."""
    sections = subprocess.run(["size", "-A", binary], check=True, capture_output=True, text=True).stdout
    return sum(int(m) for m in re.findall(r"^\.(?:rel|rela|relr)\.dyn\s+(\d+)", sections, re.M))


def page_names(build):
    """Every page of the build's root module, in its order."""
    with open(os.path.join(build, "apps", "gui", "main", "gen", "gen", "pages", "Root_gen.cpp")) as f:
        return re.findall(r'^    \{ "(\w+)", &\w+::page \},$', f.read(), re.M)


def walked_kib(build):
    """The pages drawn and {VmRSS, VmHWM: KiB} of gui-pages-walk once every page was drawn; None
    when it is not built."""
    walker = os.path.join(build, "bench", "gui-pages", "gui-pages-walk")
    if not os.path.exists(walker):
        return None
    pages = page_names(build)
    text = subprocess.run([walker] + pages, check=True, capture_output=True, text=True,
                          env=dict(os.environ, HU_LOG="-")).stdout
    return pages, {m[0]: int(m[1]) for m in re.findall(r"^(VmRSS|VmHWM):\s+(\d+) kB", text, re.M)}


def walk(build):
    """The resident size of the gui program's library once every page was drawn."""
    walked = walked_kib(build)
    if walked is None:
        print("gui-pages-walk: not built")
        return
    pages, kib = walked
    print(f"resident after a walk through {len(pages)} pages: {kib['VmRSS'] / 1024:.1f} MiB "
          f"(peak {kib['VmHWM'] / 1024:.1f} MiB), target <= {RESIDENT_TARGET_MIB} MiB")


def main():
    global BUILD
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("emit")
    parser.add_argument("model")
    parser.add_argument("keys")
    parser.add_argument("--build-seconds", action="store_true", help="compile every page unit (minutes)")
    parser.add_argument("--top", type=int, default=5)
    args = parser.parse_args()
    BUILD = args.build
    gen = os.path.join(args.build, "apps", "gui", "main", "gen")
    units = page_units(gen)
    total = sum(units.values())
    print(f"generated page units: {len(units)}, {total} bytes")
    for name, size in sorted(units.items(), key=lambda u: -u[1])[:args.top]:
        print(f"  {name:40s} {size:10d} bytes")
    # The device build beside this one, where there is one.
    for stage, build in (("native", args.build), ("armhf", os.path.join(os.path.dirname(os.path.abspath(args.build)), "armhf"))):
        gui = os.path.join(build, "apps", "gui", "main", "gui")
        if os.path.exists(gui):
            sized = subprocess.run(["size", gui], capture_output=True, text=True)
            if sized.returncode != 0:
                # The device build beside may be linking it right now.
                print(f"gui binary ({stage}): not readable: {sized.stderr.strip()}")
                continue
            fields = sized.stdout.splitlines()[1].split()
            print(f"gui binary ({stage}): {os.path.getsize(gui)} bytes; text {fields[0]}, data {fields[1]}, bss {fields[2]}; "
                  f"relocation records {relocation_bytes(gui)} bytes")
        elif stage == "native":
            print("gui binary: not built")
    walk(args.build)
    if args.build_seconds:
        commands = compile_commands(args.build)
        with tempfile.TemporaryDirectory() as tmp:
            obj = os.path.join(tmp, "unit.o")
            floor_source = os.path.join(tmp, "floor.cpp")
            with open(floor_source, "w") as f:
                f.write('#include "gen/Pages_gen.h"\n#include "pages/PageSupport.h"\n')
            any_words = next(iter(commands.values()))
            floor = seconds(any_words, floor_source, obj)
            times = {n: seconds(w, os.path.join(gen, "gen", "pages", n), obj) for n, w in commands.items()}
        print(f"build seconds of the page units, one at a time: {sum(times.values()):.1f} s "
              f"({len(times)} units, the headers alone {floor:.2f} s each)")
        for name, t in sorted(times.items(), key=lambda u: -u[1])[:args.top]:
            print(f"  {name:40s} {t:10.2f} s")
    pool = anchor_bytes(args.emit, args.model, args.keys)
    largest = max(units.values())
    print(f"anchor: a module of 999 pooled rows of 5 children, {pool} bytes")
    print(f"largest page unit / pooled module: {largest / pool:.1f}")


if __name__ == "__main__":
    main()
