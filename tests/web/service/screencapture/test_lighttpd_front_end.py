"""The web service behind a second real web server, lighttpd with its FastCGI module, in the
same temporary root as nginx: the main routes answer through it as they do through nginx.
"""

import os
import shutil
import socket
import subprocess
import time
import unittest

from hubpeer import die_with_parent
from pngpeer import decode_png
from webservice import WebService, free_port, strict_json

CONFIG = """
server.document-root = "{root}/lighttpd"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{root}/lighttpd/error.log"
server.upload-dirs = ( "{root}/lighttpd" )
server.modules += ( "mod_fastcgi" )
# A prefix ending in a slash hands the whole path on as SCRIPT_NAME ("/api/v1/all.cgi"); one
# without makes "/zrmapp/v1" the SCRIPT_NAME and the rest PATH_INFO.
fastcgi.server = (
    "/api/v1/" => (( "host" => "127.0.0.1", "port" => {fcgi}, "check-local" => "disable" )),
    "/zrmapp/v1" => (( "host" => "127.0.0.1", "port" => {fcgi}, "check-local" => "disable" )),
)
"""


class LighttpdFrontEnd(unittest.TestCase):
    def setUp(self):
        binary = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
        if not os.path.exists(binary):
            self.fail("lighttpd is missing: scripts/install-deps installs it")
        self.web = WebService()
        self.addCleanup(self.web.cleanup)
        self.web.start()
        folder = os.path.join(self.web.root, "lighttpd")
        os.makedirs(folder, exist_ok=True)
        self.port = free_port()
        config = os.path.join(folder, "lighttpd.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(root=self.web.root, port=self.port, fcgi=self.web.port))
        self.server = subprocess.Popen([binary, "-D", "-f", config], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       preexec_fn=die_with_parent)
        self.addCleanup(self.stop_server)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.server.poll() is not None or time.monotonic() > deadline:
                    self.fail("lighttpd did not start:\n" + self.error_log())
                time.sleep(0.02)

    def stop_server(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait(30)

    def error_log(self):
        try:
            with open(os.path.join(self.web.root, "lighttpd", "error.log"), errors="replace") as f:
                return f.read()[-3000:]
        except FileNotFoundError:
            return ""

    def fetch(self, path, body=None):
        import http.client
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request("POST" if body is not None else "GET", path, body=body)
            answer = connection.getresponse()
            return answer.status, answer.headers, answer.read()
        finally:
            connection.close()

    def test_the_main_routes_answer_through_lighttpd(self):
        status, headers, data = self.fetch("/api/v1/all.cgi")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/json"), data[:300])
        self.assertIn("MemServiceMode", strict_json(data)["variables"])

        status, headers, data = self.fetch("/api/v1/set.cgi", b'{"MemPersistent": {"ButtonBrightness": 3}}')
        self.assertEqual((status, strict_json(data)), (200, {"result": 1}), data)
        self.assertEqual(self.web.get("MemPersistent.ButtonBrightness"), "3")

        status, headers, data = self.fetch("/api/v1/screen.cgi")
        self.assertEqual((status, headers["Content-Type"]), (200, "image/png"))
        image = decode_png(data)
        self.assertEqual((image.width, image.height), (240, 400))

        status, headers, data = self.fetch("/zrmapp/v1/device/info")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/json"), data[:300])
        strict_json(data)

        self.assertTrue(self.web.alive(), self.web.report())
        self.stop_server()
        self.assertEqual(self.web.stop(), 0, self.web.report())


if __name__ == "__main__":
    unittest.main()
