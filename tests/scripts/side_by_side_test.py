"""Two whole host runs side by side on one machine: each on its own root, shared-memory prefix
and HTTP port, each serving its own variables and its own screen, and stopping one leaves the
other whole; a run that does not stop in time is ended whole.

usage: side_by_side_test.py SCRIPTS_RUN GUI_INJECT INTROSPECT PROGRAM...
"""

import http.client
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import guikeys  # noqa: E402
import proctable  # noqa: E402
import scriptsrun  # noqa: E402

RUN, GUI_INJECT, INTROSPECT, PROGRAMS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
BOUND = 60  # seconds: a failure bound, not a timing claim
PNG = b"\x89PNG\r\n\x1a\n"


class Unit:
    """One host run and the hands that reach it: its HTTP port, its tools' environment."""

    def __init__(self, test):
        self.test = test
        self.run = scriptsrun.ScriptsRun(test, RUN, PROGRAMS)

    def wait_ready(self):
        self.run.wait_until(self.test, lambda text: "Ctrl-C stops them" in text, limit=BOUND)
        self.root = self.run.line_value("run: root")
        self.prefix = self.run.line_value("run: ipc prefix")
        self.env = dict(os.environ, HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix,
                        HU_LOG=os.path.join(self.root, "hu.log"))
        self.pids = [int(m) for m in re.findall(r"^run: started \S+ \(pid (\d+)\)$", self.run.output(), re.M)]

    def log(self):
        with open(os.path.join(self.root, "hu.log"), errors="replace") as f:
            return f.read()

    def until(self, condition, what):
        deadline = time.monotonic() + BOUND
        while not condition():
            self.test.assertIsNone(self.run.process.poll(), self.run.output())
            self.test.assertLess(time.monotonic(), deadline, "never came: %s\n%s" % (what, self.log()[-4000:]))
            time.sleep(0.02)

    def get(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.run.http_port, timeout=BOUND)
        connection.request("GET", path)
        answer = connection.getresponse()
        body = answer.read()
        connection.close()
        self.test.assertEqual(answer.status, 200, body[:200])
        return body

    def post(self, path, body):
        connection = http.client.HTTPConnection("127.0.0.1", self.run.http_port, timeout=BOUND)
        connection.request("POST", path, body)
        answer = connection.getresponse().read()
        connection.close()
        return json.loads(answer)

    def value(self, block, variable):
        return json.loads(self.get("/api/v1/all.cgi"))["variables"][block][variable]["value"]

    def introspect(self, *args):
        done = subprocess.run([INTROSPECT, *args], env=self.env, capture_output=True, text=True, timeout=BOUND)
        self.test.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def inject(self, *args):
        """A key once the page takes keys (guikeys.inject)."""
        done = guikeys.inject(GUI_INJECT, self.env, self.log, *args)
        self.test.assertEqual(done.returncode, 0, done.stderr)

    def shm_names(self):
        return sorted(n for n in os.listdir("/dev/shm") if n.startswith(self.prefix) or n.startswith("sem." + self.prefix))

    def running(self):
        return [pid for pid in self.pids if scriptsrun.running(pid)]


class SideBySide(unittest.TestCase):
    def test_two_runs_serve_their_own_unit_and_one_stops_alone(self):
        units = [Unit(self), Unit(self)]
        for unit in units:
            unit.wait_ready()
        a, b = units
        self.assertNotEqual(a.root, b.root)
        self.assertNotEqual(a.prefix, b.prefix)
        self.assertNotEqual(a.run.http_port, b.run.http_port)
        for unit in units:
            unit.until(lambda unit=unit: re.search(r"\bgui\b.*Ready\.", unit.log()), "the gui ready")

        # Each one's HTTP serves its own blocks: a value set through one is not the other's,
        # and what introspect sets in a run's blocks is what that run's web interface shows.
        self.assertEqual(a.post("/api/v1/set.cgi", json.dumps({"MemPersistent": {"FocusTorque": 2}})), {"result": 1})
        self.assertEqual(b.post("/api/v1/set.cgi", json.dumps({"MemPersistent": {"FocusTorque": 4}})), {"result": 1})
        b.introspect("-sMemPersistent.AUXTorque=3")
        self.assertEqual([a.value("MemPersistent", "FocusTorque"), b.value("MemPersistent", "FocusTorque")], ["2", "4"])
        self.assertEqual([a.introspect("-gMemPersistent.FocusTorque"), b.introspect("-gMemPersistent.FocusTorque")],
                         ["2", "4"])
        self.assertEqual(b.value("MemPersistent", "AUXTorque"), "3")
        self.assertNotEqual(a.value("MemPersistent", "AUXTorque"), "3")

        # Each its own screen: the Page key pressed on one opens that one's menu only.
        screens = [unit.get("/api/v1/screen.cgi") for unit in units]
        self.assertTrue(all(s.startswith(PNG) for s in screens))
        menus = [unit.log().count("USER Page: Menu_Root") for unit in units]
        # A key acts on what the screen showed when it came: the main page, once it is on a's screen.
        a.until(lambda: guikeys.screen_shows(a.log(), "Home_QXW"), "a's main page on its screen")
        a.inject("key", "Page")
        a.until(lambda: a.log().count("USER Page: Menu_Root") > menus[0], "a's menu")
        a.until(lambda: a.get("/api/v1/screen.cgi") != screens[0], "a's screen showing the menu")
        self.assertEqual(b.log().count("USER Page: Menu_Root"), menus[1])
        self.assertNotEqual(a.get("/api/v1/screen.cgi"), b.get("/api/v1/screen.cgi"))

        # Stopping one leaves nothing of it and the other whole: every program of it running,
        # its names there, its web interface and screen answering, no report of an end.
        b_names = b.shm_names()
        self.assertTrue(b_names)
        a.run.process.send_signal(signal.SIGTERM)
        a.run.process.wait(BOUND)
        self.assertEqual(a.run.process.returncode, 0, a.run.output())
        self.assertEqual(a.running(), [], a.run.output())
        self.assertEqual(a.shm_names(), [])
        self.assertFalse(os.path.exists(a.root))

        self.assertIsNone(b.run.process.poll(), b.run.output())
        self.assertEqual(b.running(), b.pids, b.run.output())
        self.assertEqual(b.shm_names(), b_names)
        self.assertNotIn("ended by itself", b.run.output())
        self.assertEqual(b.value("MemPersistent", "FocusTorque"), "4")
        b.inject("key", "Page")
        b.until(lambda: b.log().count("USER Page: Menu_Root") > menus[1], "b's menu after a stopped")
        self.assertTrue(b.get("/api/v1/screen.cgi").startswith(PNG))

        b.run.process.send_signal(signal.SIGTERM)
        b.run.process.wait(BOUND)
        self.assertEqual(b.run.process.returncode, 0, b.run.output())
        self.assertEqual(b.shm_names(), [])

    def test_a_run_that_does_not_stop_in_time_is_ended_whole(self):
        # Its programs run in sessions of their own: killing the script's group alone left them.
        unit = Unit(self)
        unit.wait_ready()
        self.assertTrue(proctable.of_root(unit.run.folder))
        self.assertIsNone(unit.run.stop(limit=0), "the run had time to stop by itself")
        deadline = time.monotonic() + BOUND
        while proctable.of_root(unit.run.folder):
            self.assertLess(time.monotonic(), deadline, "left running: %s" % proctable.of_root(unit.run.folder))
            time.sleep(0.05)
        for name in unit.shm_names():
            os.unlink(os.path.join("/dev/shm", name))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
