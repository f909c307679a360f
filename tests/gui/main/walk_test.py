"""The random walk over the real unit (tests/support/unitwalk.py) as CI runs it: a fixed set of
seeds for a bounded number of steps, each seed on a fresh host run with every program, stand-in
and peer, the GUI's frame and contrast checks on (HU_FRAME_CHECK=1); and the replays of faults
that walks found, each a short fixed step list that failed before its mend; and the walk's own
checks, each shown failing on a run spoilt for it.

A failure names the seed, the steps up to the failing one, the reason and the line that replays
it. The seeds, steps and time of the walks go to the file that HU_WALK_SUMMARY names, when it is
set (scripts/test prints it in its summary).

usage: walk_test.py PROGRAM...   (the programs and tools of a host run)
"""

import os
import signal
import sys
import tempfile
import time
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "support"))
import unitwalk  # noqa: E402

PROGRAMS = sys.argv[1:]
# The seeds are the first ones, not chosen: what they find is what CI reports. Each walk aims
# first at what the walks before it did not reach; together they reach at least COVERAGE of the
# pages that a host run can reach (each walk prints those it missed).
SEEDS = (1, 2, 3)
STEPS = 400
COVERAGE = 0.9
# And each seed on its own at least this share: a union can hide seeds that stall behind a way
# closed to them.
SEED_COVERAGE = 0.5
# Faults that the walks find and that are not mended yet, by the beginning of their reasons: each
# is printed with its seed and step, and the walk goes on past it. None is known now.
KNOWN_FAULTS = ()
FAST_FINGERS = (
    ("the factory reset row tapped and the select key 80 ms later: the question was answered yes and the "
     "user's lens files deleted",
     [{"key": "Page"}, {"page": "Menu_Root"}, {"drag": [120, 54, 120, 354, 20]}, {"tap": [120, 308]},
      {"page": "Menu_User_Setups"}, {"burst": [{"tap": [120, 186]}, {"key": "LR"}], "apart": 80},
      {"page": "Menu_User_Setups"}]),
)
# What walks found, each as the short step list that showed it: (what a user saw, steps). A
# {"page": ...} step checks that the steps before it still lead where they were written to.
CAMERA = {"camera": "appear", "type": 0, "state": "Run", "buttons": 0, "medium": 0}
TO_SYSTEM_MENU = [{"key": "Page"}, {"page": "Menu_Root"},
                  {"drag": [120, 380, 120, 80, 20]}, {"tap": [120, 369]}, {"page": "Menu_System"}]
REPLAYS = (
    ("a lens motor plugged while a camera's lens control had the bus stayed dead once the camera was gone",
     [CAMERA, {"motor": "plug", "axis": "Zoom"}, {"camera": "go"}]),
    ("a lens motor that the camera's lens control took stayed dead once the camera was gone",
     [{"motor": "plug", "axis": "Focus"}, CAMERA, {"camera": "go"}]),
    ("upside down, the way home from the lens wizard's cancel question pressed the keys the upright screen "
     "has there and reported a trap",
     TO_SYSTEM_MENU + [{"drag": [120, 54, 120, 351, 20]}, {"tap": [120, 64]}, {"page": "Menu_Settings"},
                       {"tap": [120, 308]}, {"key": "Page"}, {"page": "Home_QXW"},
                       # Upside down: the upper-middle key's place is the lower-middle key's, a row's the
                       # opposite point.
                       {"key": "LM"}, {"page": "Home_Lens"},
                       {"drag": [119, 345, 119, 48, 20]}, {"tap": [119, 274]},
                       {"page": "lens_file_programming_Lens_Programming_2_Select_Brand"}, {"key": "Page"}]),
    ("a lens type typed into the text editor, letter by letter and in a hurry, and set",
     [{"key": "UM"}, {"page": "Home_Lens"},
      {"drag": [120, 54, 120, 351, 20]}, {"tap": [120, 125]},
      {"page": "lens_file_programming_Lens_Programming_2_Select_Brand"},
      {"key": "LR"}, {"page": "lens_file_programming_Lens_Programming_3_Enter_Type"},
      # The keys of the upper key pad's first rows, below the typed line.
      {"tap": [15, 83]}, {"tap": [45, 83]}, {"tap": [75, 113]}, {"burst": [{"tap": [105, 143]}, {"tap": [135, 83]}]},
      {"tap": [165, 113]}, {"key": "LR"}, {"page": "lens_file_programming_Lens_Programming_4_Focal_Length"}]),
    ("after a factory reset the walk read the blocks of before, which the programs started again no longer "
     "write: a motor plugged then was never seen connected",
     [{"key": "Page"}, {"page": "Menu_Root"}, {"drag": [120, 54, 120, 354, 20]}, {"tap": [120, 308]},
      {"page": "Menu_User_Setups"},
      # The reset row, and yes to its question.
      {"tap": [120, 186]}, {"key": "LR"}, {"home": True}, {"motor": "plug", "axis": "Focus"}]),
    ("the clock set by day: its page opened and its wheels turned",
     [{"night": False}] + TO_SYSTEM_MENU +
     [{"drag": [120, 332, 120, 34, 20]}, {"tap": [120, 77]}, {"page": "Menu_Time_Date"},
      {"drag": [120, 54, 120, 351, 20]}, {"tap": [120, 64]}, {"page": "Menu_Time_Set"},
      # The minute wheel turned, the fields moved through, the day wheel turned.
      {"drag": [220, 200, 220, 100, 6]}, {"pad": "y", "raw": 1500, "hold": 0.3},
      {"pad": "x", "raw": 2600, "hold": 0.3}, {"drag": [20, 120, 20, 260, 6]}]),
    ("the ring wizard's next key pressed twice 110 ms apart went past the rotation step",
     [{"key": "UR"}, {"page": "Menu_Rings"}, {"drag": [120, 332, 120, 34, 20]}, {"tap": [120, 321]},
      {"page": "Menu_Ring_Manager"}, {"tap": [226, 26]}, {"key": "LM"}, {"page": "home_lens_File_Browser_Select"},
      # The Default folder opened, its ring file chosen and edited.
      {"drag": [120, 54, 120, 351, 20]}, {"tap": [120, 64]}, {"key": "LM"}, {"drag": [120, 54, 120, 351, 20]},
      {"tap": [120, 124]}, {"key": "LR"}, {"page": "Menu_Custom_Ring_File"}, {"key": "LM"},
      {"page": "ring_programming_Ring_Programming_Knob_Direction"},
      {"burst": [{"key": "LR"}, {"key": "LR"}], "apart": 110}, {"page": "ring_programming_Ring_Programming_Rotation_Mode"}]),
)


class Walks(unittest.TestCase):
    def test_fixed_seeds_walk_the_unit_without_a_failure_and_reach_its_pages(self):
        began = time.monotonic()
        failures = []
        reached = set()
        steps = 0
        stalled = []
        each = []
        noted = []
        for seed in SEEDS:
            try:
                done, pages = unitwalk.walk_seed(PROGRAMS, seed, STEPS, reached=reached, known=KNOWN_FAULTS,
                                                 noted=noted)
            except unitwalk.WalkFailure as failure:
                failures.append(failure.report(unitwalk.replay_line(seed, min(len(failure.steps), STEPS))))
                done, pages = failure.steps, failure.pages
            print("walk: seed %d: %s" % (seed, unitwalk.coverage_line(pages, len(done))))
            got, total, _ = unitwalk.coverage(pages)
            each.append("seed %d %.0f %%" % (seed, 100.0 * got / total))
            if got < SEED_COVERAGE * total:
                stalled.append("seed %d: %s" % (seed, unitwalk.coverage_line(pages, len(done))))
            print("walk: seed %d: not reached: %s" % (seed, " ".join(unitwalk.coverage(pages)[2])))
            reached |= pages
            steps += len(done)
        got, total, missing = unitwalk.coverage(reached)
        summary = "walk: seeds %s, %d steps each, %.0f s, %s; %s" % (
            " ".join(map(str, SEEDS)), STEPS, time.monotonic() - began,
            "%d failed" % len(failures) if failures else "no failure", unitwalk.coverage_line(reached, steps))
        summary += " (%s)" % ", ".join(each)
        if noted:
            summary += "; %d known faults met" % len(noted)
        print(summary)
        for fault in noted:
            print("walk: known fault, " + fault)
        print("walk: not reached by any seed: " + " ".join(missing))
        if os.environ.get("HU_WALK_SUMMARY"):
            with open(os.environ["HU_WALK_SUMMARY"], "w") as f:
                f.write(summary + "\n")
        self.assertEqual(failures, [], "\n\n".join(failures))
        self.assertGreaterEqual(got, COVERAGE * total, "not reached: " + " ".join(missing))
        self.assertEqual(stalled, [], "seeds that reached less than %.0f %% of the pages" % (100 * SEED_COVERAGE))

    def test_the_replays_of_what_walks_found_pass(self):
        for what, steps in REPLAYS:
            with self.subTest(what):
                unit = unitwalk.Unit(PROGRAMS)
                try:
                    unit.walk(steps + [{"home": True}])
                except unitwalk.WalkFailure as failure:
                    self.fail(failure.report())
                finally:
                    unit.close()

    # A question raised by one input takes no other input made within a reaction time of it.
    def test_the_replays_of_a_fast_finger_pass(self):
        failed = []
        for what, steps in FAST_FINGERS:
            unit = unitwalk.Unit(PROGRAMS)
            try:
                unit.walk(steps + [{"home": True}])
            except unitwalk.WalkFailure as failure:
                failed.append(what + ": " + failure.report())
            finally:
                unit.close()
        self.assertEqual(failed, [], "\n\n".join(failed))

    # Two presses of one key that went two pages on fail the walk, unless the GUI says the
    # second page came unasked (of the program, while the second press was kept from the screen).
    def test_a_page_that_came_unasked_is_no_step_of_the_presses(self):
        def record(text, level="LogAll"):
            return "[%12.6f] %20s  %-12s%20s:%4d %s\n" % (1.0, "gui", level, "GuiProgram.cpp", 1, text)

        first = record("USER Page: Lens_Calibrate")
        kept = record("Event_ButtonSoftLRPressed kept from the screen: the same key brought what it shows just before it",
                      "LogLight")
        unasked = record("Motor_Teeth came unasked: keys of its first 250 ms are kept from it", "LogLight")
        other_unasked = record("Other_Page came unasked: keys of its first 250 ms are kept from it", "LogLight")
        second = record("USER Page: Motor_Teeth")
        cases = (
            ("the second page came unasked", [first, kept, unasked, second], ["Lens_Calibrate"]),
            ("the second press took it", [first, second], ["Lens_Calibrate", "Motor_Teeth"]),
            ("another page came unasked", [first, other_unasked, second], ["Lens_Calibrate", "Motor_Teeth"]),
            ("an unasked page entered, then one the press took", [unasked, second, first],
             ["Lens_Calibrate"]),
        )
        for what, lines, entered in cases:
            with self.subTest(what), tempfile.NamedTemporaryFile("w", suffix=".log") as f:
                f.writelines(lines)
                f.flush()
                log = unitwalk.LogReader(f.name)
                log.look()
                self.assertEqual(log.entered, entered)

    # From the page before, the browser's way on to the goal looks open; on the browser itself
    # it is closed (no file to choose), and the shortest way goes back. Each aimed step leads
    # where it should, so only the rounds tell: a few, then the goal is left to the random steps.
    def test_an_aim_whose_ways_go_round_is_given_up(self):
        planner = unitwalk.Planner(5)
        pages = ("Home", "Browser", "Wizard", "Wizard2", "Target")
        planner.navigation = types.SimpleNamespace(pages={p: types.SimpleNamespace(widgets={}) for p in pages})
        planner.goals = {"Target"}

        def ways(page, view, settings=False):
            on = [("Target", [{"key": "LR"}])] if view["page"] != "Browser" else []
            return {"Home": [("Browser", [{"key": "LM"}]), ("Wizard", [{"key": "LL"}])],
                    "Browser": [("Home", [{"key": "UL"}])] + on, "Wizard": [("Wizard2", [{"key": "UR"}])],
                    "Wizard2": [("Target", [{"key": "UR"}])], "Target": []}[page]

        planner.ways = ways
        page, rounds = "Home", 0
        for _ in range(300):
            step = planner.next({"page": page, "overlay": None, "rotated": False, "reached": {page},
                                 "read": lambda name: None})
            if "home" in step:
                page = "Home"
            elif planner.aim:  # the way led where it should
                rounds += (page, planner.aim[1]) == ("Browser", "Home")
                page = planner.aim[1]
        self.assertLessEqual(rounds, unitwalk.GOAL_TRIES)

    def test_the_checks_catch_a_stuck_joystick_an_error_record_and_a_program_that_ends(self):
        unit = unitwalk.Unit(PROGRAMS)
        self.addCleanup(unit.close)
        log = os.path.join(unit.root, "hu.log")

        def error_record():
            with open(log, "a") as f:
                f.write("[%12.6f] %20s  %-12s%20s:%4d %s\n" % (1.0, "range-finder", "Error", "Fake.cpp", 1, "a fault"))

        def program_ends():
            # The run reports an end at its next look at the programs, which the step's check reads.
            os.kill(int(unit.run.line_value("run: started range-finder")[:-1]), signal.SIGKILL)
            unit.run.wait_until(self, lambda output: "range-finder ended by itself" in output)

        cases = (
            ("the joystick left with the GUI at home", lambda: unit.set("JoystickControlsGui=true"),
             "the joystick stays with the GUI on the home screen"),
            ("an Error record", error_record, "an Error record: "),
            ("a program that ends", program_ends, "range-finder ended by itself"),
        )
        for what, spoil, reason in cases:
            with self.subTest(what):
                spoil()
                with self.assertRaises(unitwalk.WalkFailure) as caught:
                    unit.walk([{"key": "Function"}], seed=7)
                self.assertIn(reason, caught.exception.reason)
                self.assertEqual(caught.exception.steps, [{"key": "Function"}])
            unit.set("JoystickControlsGui=false")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
