#!/usr/bin/env python3
"""The ready-signal waiter as scripts/run calls it: a path that appears (also under folders
that do not exist yet), a line that matches, the program that ends first, the time that runs
out, and a path that appears while the waiter is still starting.

    await_test.py AWAIT
"""
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

AWAIT = None


def start(*args):
    return subprocess.Popen([AWAIT, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def later(seconds, action):
    thread = threading.Timer(seconds, action)
    thread.start()
    return thread


class Await(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.root = self.folder.name

    def test_a_socket_under_folders_made_later(self):
        path = os.path.join(self.root, "var/volatile/hub.socket")
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)

        def make():
            os.makedirs(os.path.dirname(path))
            time.sleep(0.05)
            listener.bind(path)
        waiter = start("--timeout", "10", path)
        later(0.1, make).join()
        self.assertEqual(waiter.wait(10), 0)

    def test_a_pattern_waits_for_a_whole_matching_line(self):
        path = os.path.join(self.root, "program.out")
        with open(path, "w") as out:
            out.write("starting\n")
        waiter = start("--timeout", "10", path, "^PORT [0-9]+$")
        with open(path, "a") as out:
            out.write("PORT 12")
            out.flush()
            time.sleep(0.2)
            self.assertIsNone(waiter.poll(), "half a line is no signal")
            out.write("34\n")
        self.assertEqual(waiter.wait(10), 0)

    def test_lines_before_the_offset_are_no_signal(self):
        path = os.path.join(self.root, "run.log")
        with open(path, "w") as out:
            out.write("motor-hub Connected\n")
        offset = os.path.getsize(path)
        waiter = start("--timeout", "10", "--from", str(offset), path, "Connected")
        time.sleep(0.2)
        self.assertIsNone(waiter.poll(), "the old start's line")
        with open(path, "a") as out:
            out.write("motor-hub Connected\n")
        self.assertEqual(waiter.wait(10), 0)
        self.assertEqual(start("--from", "-1", path, "x").wait(10), 2)

    def test_the_program_that_ends_first_and_the_time_that_runs_out(self):
        path = os.path.join(self.root, "never")
        program = subprocess.Popen(["sleep", "0.2"])
        self.assertEqual(start("--pid", str(program.pid), "--timeout", "10", path).wait(10), 1)
        program.wait()
        began = time.monotonic()
        self.assertEqual(start("--timeout", "0.3", path).wait(10), 3)
        self.assertGreaterEqual(time.monotonic() - began, 0.3)

    def test_a_signal_given_before_the_program_ended_is_ready(self):
        # A program that wrote its ready line and ended before the waiter looked (scripts/run
        # then reports it as ended by itself): the signal came, whether a path or a line.
        path = os.path.join(self.root, "program.out")
        program = subprocess.Popen(["sh", "-c", "echo ready > '%s'" % path])
        program.wait()
        for args in ([path], [path, "^ready$"]):
            with self.subTest(args=args):
                self.assertEqual(start("--pid", str(program.pid), "--timeout", "10", *args).wait(10), 0)

    def test_usage(self):
        for args in ([], ["--timeout", "x", "p"], ["--color", "1", "p"], ["p", "(", ]):
            with self.subTest(args=args):
                self.assertEqual(start(*args).wait(10), 2)

    def test_a_path_made_while_the_waiter_starts(self):
        # The path and its folders appear at any moment of the waiter's first look and watch:
        # each time it must see them at once, never sleep to its time limit (60 s) for a
        # change that came before its watch. 10 s is the failure bound.
        for attempt in range(100):
            path = os.path.join(self.root, "r%d/a/b/ready" % attempt)
            waiter = start("--timeout", "60", path)
            end = time.monotonic() + random.uniform(0, 0.004)
            while time.monotonic() < end:
                pass
            os.makedirs(os.path.dirname(path))
            open(path, "w").close()
            try:
                self.assertEqual(waiter.wait(10), 0)
            except subprocess.TimeoutExpired:
                waiter.kill()
                waiter.wait()
                self.fail("attempt %d: the waiter missed the path" % attempt)


if __name__ == "__main__":
    AWAIT = sys.argv.pop(1)
    unittest.main(verbosity=2)
