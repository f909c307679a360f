"""The random walk over the real unit (tests/support/unitwalk.py) for longer than CI walks it,
printed for reading, never passed or failed: seed after seed, each on a fresh host run with the
GUI's frame checks on, until the steps asked for are walked; a seed's walk ends at its first
failure and the next seed starts afresh. It prints the steps walked a second (the time of the
walks alone, without the runs' start and stop), the pages each seed reached of those a host run
can reach, and every failure found with its seed, its step and the line that replays it.

The anchor is the GUI's own pace: plain key presses through gui-inject on a fresh run, each
awaited until the GUI logs the key, a second. A walk's step does more than that (it waits
until the screen is still, and a step may be a hold, a camera's arrival or a motor's), so the
ratio, the last line, is the walk's steps a second against the presses a second.

usage: monkey_bench.py [--steps N] [--per-seed N] [--first-seed N] -- PROGRAM...
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
import unitwalk  # noqa: E402

PRESSES = 200
PRESSED = "USER Key: Event_ButtonSoftFunctionReleased"


def presses_a_second(programs):
    """Function-key clicks on the home screen, each awaited in the log, a second."""
    unit = unitwalk.Unit(programs)
    try:
        log = unitwalk.Lines(unit.log.path)
        log.new()
        began = time.monotonic()
        for _ in range(PRESSES):
            seen = []
            unit.inject("key", unitwalk.KEYS["Function"], "click")
            unit.until(lambda: seen.extend(line for line in log.new() if PRESSED in line) or seen,
                       "the gui's record of the key")
        return PRESSES / (time.monotonic() - began)
    finally:
        unit.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--steps", type=int, default=10000)
    parser.add_argument("--per-seed", type=int, default=500)
    parser.add_argument("--first-seed", type=int, default=1000)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    walked = steps = 0
    seeds = []
    failures = []
    reached = set()
    seed = args.first_seed
    began = time.monotonic()
    while steps < args.steps:
        count = min(args.per_seed, args.steps - steps)
        unit = unitwalk.Unit(args.programs)
        start = time.monotonic()
        try:
            done = len(unit.explore(unitwalk.Planner(seed, unitwalk.pagenav.navigation()), count, seed))
        except unitwalk.WalkFailure as failure:
            done = len(failure.steps)
            failures.append((seed, failure))
            print("seed %d failed at step %d: %s" % (seed, done, failure.reason), flush=True)
        finally:
            walked += time.monotonic() - start
            reached |= unit.log.pages
            pages = set(unit.log.pages)
            unit.close()
        print("seed %d: %d steps in %.0f s, %s" % (seed, done, time.monotonic() - start,
                                                   unitwalk.coverage_line(pages, done)), flush=True)
        seeds.append(seed)
        steps += done
        seed += 1
    total = time.monotonic() - began
    anchor = presses_a_second(args.programs)

    rate = steps / walked
    print("walk: %d steps over %d seeds (%d to %d), %.0f s walking, %.0f s with the runs' start and stop"
          % (steps, len(seeds), seeds[0], seeds[-1], walked, total))
    print("walk: %.2f steps a second" % rate)
    print("walk: all seeds together: " + unitwalk.coverage_line(reached, steps))
    print("failures found: %d" % len(failures))
    for seed, failure in failures:
        print("  seed %d, step %d: %s" % (seed, len(failure.steps), failure.reason))
        print("    replay: %s" % unitwalk.replay_line(seed, min(len(failure.steps), args.per_seed)))
    print("plain gui-inject key presses answered by the gui: %.1f a second (%d presses)" % (anchor, PRESSES))
    print("ratio: %.3f" % (rate / anchor))


if __name__ == "__main__":
    main()
