"""scripts/run with the real broker, settings manager, web service and nginx: the URL it
prints serves the v1 interface, the app interface and a capture of the root's framebuffer
file, and Ctrl-C leaves no process, shared-memory name or root behind.
"""

import json
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from pngpeer import decode_png
from webservice import free_port

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
from scriptsrun import running  # noqa: E402
RUN = os.path.normpath(os.path.join(HERE, "..", "..", "..", "..", "scripts", "run"))
PROGRAMS = {"service": "WEB_SERVICE", "event-hub": "EVENT_HUB", "config-keeper": "CONFIG_KEEPER",
            "supervisor": "SUPERVISOR", "await": "AWAIT"}


class HostRun(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.bin = os.path.join(self.tmp.name, "bin")
        os.mkdir(self.bin)
        for name, variable in PROGRAMS.items():
            os.symlink(os.environ[variable], os.path.join(self.bin, name))
        self.output_path = os.path.join(self.tmp.name, "output")

    def output(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode(errors="replace")

    def line(self, pattern):
        match = re.search(pattern, self.output(), re.M)
        return match.group(1) if match else None

    def fetch(self, url):
        with urllib.request.urlopen(url, timeout=60) as answer:
            return answer.headers["Content-Type"], answer.read()

    def test_the_printed_url_serves_the_system_until_ctrl_c(self):
        port = free_port()
        with open(self.output_path, "wb") as out:
            run = subprocess.Popen([RUN, "--no-build", "--bin-dir", self.bin, "--http-port", str(port)],
                                   stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=dict(os.environ, TMPDIR=self.tmp.name), start_new_session=True,
                                   preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.addCleanup(lambda: run.poll() is None and os.killpg(run.pid, signal.SIGKILL))
        deadline = time.monotonic() + 120
        while "Ctrl-C stops them" not in self.output():
            self.assertIsNone(run.poll(), self.output())
            self.assertLess(time.monotonic(), deadline, self.output())
            time.sleep(0.05)
        base = self.line(r"^run: web interface: (http://\S+)/api/v1/all\.cgi")
        self.assertEqual(base, "http://127.0.0.1:%d" % port, self.output())

        kind, data = self.fetch(base + "/api/v1/all.cgi")
        self.assertEqual(kind, "application/json")
        self.assertIn("MemServiceMode", json.loads(data)["variables"])
        kind, data = self.fetch(base + "/zrmapp/v1/device/info")
        self.assertEqual(kind, "application/json")
        self.assertIn("serialnumber", json.loads(data))
        kind, data = self.fetch(base + "/api/v1/screen.cgi")
        self.assertEqual(kind, "image/png")
        image = decode_png(data)
        self.assertEqual((image.width, image.height), (240, 400))
        # The blank screen, opaque black as the display shows it.
        self.assertEqual(set(image.rows), {b"\0\0\0\xff" * 240})

        root = self.line(r"^run: root (\S+)")
        prefix = self.line(r"^run: ipc prefix (\S+)")
        # The service is reached through a socket in the root, for this user only, and on no
        # TCP port that another user of the machine could set variables through past nginx.
        socket_path = os.path.join(root, "service.socket")
        self.assertEqual(self.line(r"^run: web service on FastCGI (\S+)"), "unix:" + socket_path)
        status = os.stat(socket_path)
        self.assertTrue(stat.S_ISSOCK(status.st_mode))
        self.assertEqual(stat.S_IMODE(status.st_mode) & 0o077, 0)
        service_pid = int(self.line(r"^run: started service \(pid (\d+)\)"))
        inodes = {os.readlink("/proc/%d/fd/%s" % (service_pid, fd)) for fd in os.listdir("/proc/%d/fd" % service_pid)}
        listening = set()
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                for row in f.read().splitlines()[1:]:
                    fields = row.split()
                    if fields[3] == "0A":  # LISTEN
                        listening.add("socket:[%s]" % fields[9])
        self.assertEqual(inodes & listening, set())
        pids = [int(pid) for pid in re.findall(r"^run: started \S+ \(pid (\d+)\)", self.output(), re.M)]
        self.assertEqual(len(pids), 4, self.output())
        run.send_signal(signal.SIGINT)
        self.assertEqual(run.wait(60), 0, self.output())
        self.assertIn("run: stopped nginx (status 0)", self.output())
        self.assertIn("run: stopped service (status 0)", self.output())
        self.assertEqual([pid for pid in pids if running(pid)], [])
        self.assertFalse(os.path.exists(root))
        self.assertFalse(os.path.exists(socket_path))
        self.assertEqual([name for name in os.listdir("/dev/shm") if prefix in name], [])


if __name__ == "__main__":
    unittest.main()
