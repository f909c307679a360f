"""The FastCGI listener (in fcgi-test-server) behind a real web server, nginx from Debian,
started in the test's temporary root on loopback ports chosen at run time, and driven with
HTTP. nginx buffers request bodies and sends them in records of its own sizes, pads its
records, and with fastcgi_keep_conn keeps one FastCGI connection for many requests.

Run with: FCGI_TEST_SERVER=/path/to/fcgi-test-server python3 -m unittest test_fcgi_webserver
"""

import json
import os
import shutil
import socket
import subprocess
import time
import unittest
import urllib.error
import urllib.request

from fcgipeer import Service, fnv1a, pattern
from hubpeer import die_with_parent


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


PARAMS = """
        fastcgi_param SCRIPT_NAME $fastcgi_script_name;
        fastcgi_param QUERY_STRING $query_string;
        fastcgi_param REQUEST_METHOD $request_method;
        fastcgi_param CONTENT_TYPE $content_type;
        fastcgi_param CONTENT_LENGTH $content_length;
        fastcgi_param REMOTE_ADDR $remote_addr;
        fastcgi_param SERVER_ADDR $server_addr;
"""

CONFIG = """
daemon off;
master_process off;
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/nginx-error.log info;
events {{ worker_connections 256; }}
http {{
    access_log {root}/nginx-access.log;
    client_body_temp_path {root}/nginx/body;
    fastcgi_temp_path {root}/nginx/fastcgi;
    proxy_temp_path {root}/nginx/proxy;
    scgi_temp_path {root}/nginx/scgi;
    uwsgi_temp_path {root}/nginx/uwsgi;
    client_max_body_size 64m;
    fastcgi_read_timeout 60s;
    upstream kept {{
        server 127.0.0.1:{fcgi};
        keepalive 4;
    }}
    # One FastCGI connection per request.
    server {{
        listen 127.0.0.1:{plain};
        location / {{
            fastcgi_pass 127.0.0.1:{fcgi};
{params}
        }}
    }}
    # FastCGI connections kept for the next request.
    server {{
        listen 127.0.0.1:{kept};
        location / {{
            fastcgi_pass kept;
            fastcgi_keep_conn on;
{params}
        }}
    }}
}}
"""


class Nginx:
    def __init__(self, root, fcgi_port):
        self.root = root
        self.binary = shutil.which("nginx") or "/usr/sbin/nginx"
        self.plain = free_port()
        self.kept = free_port()
        self.config = os.path.join(root, "nginx.conf")
        os.makedirs(os.path.join(root, "nginx"), exist_ok=True)
        with open(self.config, "w") as f:
            f.write(CONFIG.format(root=root, fcgi=fcgi_port, plain=self.plain, kept=self.kept, params=PARAMS))
        self.process = None

    def start(self, timeout=30):
        if not os.path.exists(self.binary):
            raise AssertionError("nginx is missing: scripts/install-deps installs nginx-light")
        # -e: the error log from the first line on, before the configuration names it.
        self.process = subprocess.Popen([self.binary, "-e", os.path.join(self.root, "nginx-error.log"),
                                         "-p", self.root, "-c", self.config],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        deadline = time.monotonic() + timeout
        for port in (self.plain, self.kept):
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if self.process.poll() is not None or time.monotonic() > deadline:
                        raise AssertionError("nginx did not start:\n" + self.error_log())
                    time.sleep(0.05)
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def error_log(self):
        try:
            with open(os.path.join(self.root, "nginx-error.log"), errors="replace") as f:
                return f.read()[-4000:]
        except FileNotFoundError:
            return ""

    def url(self, path, kept=False):
        return "http://127.0.0.1:%d%s" % (self.kept if kept else self.plain, path)


class WebServer(unittest.TestCase):
    def setUp(self):
        self.service = Service()
        self.addCleanup(self.service.cleanup)
        self.service.start()
        self.nginx = Nginx(self.service.root, self.service.port)
        self.addCleanup(self.nginx.stop)
        self.nginx.start()

    def tearDown(self):
        self.nginx.stop()
        self.assertTrue(self.service.alive(), self.service.report())
        self.assertEqual(self.service.stop(), 0, self.service.report())

    def fetch(self, path, body=None, kept=False, headers=None):
        request = urllib.request.Request(self.nginx.url(path, kept), data=body, headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def fetch_json(self, path, body=None, kept=False, headers=None):
        status, headers, data = self.fetch(path, body, kept, headers)
        self.assertEqual(status, 200, data[:500] + self.nginx.error_log().encode())
        self.assertEqual(headers["Content-Type"], "application/json")
        return json.loads(data)

    def test_a_get_request_arrives_with_its_cgi_parameters(self):
        for kept in (False, True):
            with self.subTest(kept=kept):
                answer = self.fetch_json("/echo?x=1&y=%22z%22", kept=kept, headers={"User-Agent": "peer/1"})
                params = answer["params"]
                self.assertEqual(params["SCRIPT_NAME"], "/echo")
                self.assertEqual(params["QUERY_STRING"], "x=1&y=%22z%22")
                self.assertEqual(params["REQUEST_METHOD"], "GET")
                self.assertEqual(params["REMOTE_ADDR"], "127.0.0.1")
                self.assertEqual(params["HTTP_USER_AGENT"], "peer/1")
                self.assertEqual(answer["bodyLength"], 0)

    def test_a_large_upload_arrives_whole(self):
        body = os.urandom(5 * 1000 * 1000 + 3)
        for kept in (False, True):
            with self.subTest(kept=kept):
                answer = self.fetch_json("/upload", body, kept, {"Content-Type": "application/octet-stream"})
                self.assertEqual(answer["params"]["CONTENT_LENGTH"], str(len(body)))
                self.assertEqual((answer["bodyLength"], answer["bodyHash"]), (len(body), fnv1a(body)))

    def test_a_large_answer_arrives_whole(self):
        for kept in (False, True):
            with self.subTest(kept=kept):
                status, headers, data = self.fetch("/big?bytes=3000000", kept=kept)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], "application/octet-stream")
                self.assertEqual(data, pattern(3000000))

    def test_kept_connections_serve_request_after_request(self):
        connections = {self.fetch_json("/echo?n=%d" % n, kept=True)["connection"] for n in range(6)}
        self.assertEqual(len(connections), 1, connections)
        # The plain server opens one per request, and the service closes each after its answer.
        plain = {self.fetch_json("/echo?n=%d" % n)["connection"] for n in range(3)}
        self.assertEqual(len(plain), 3)

    def test_a_body_over_the_limit_is_answered_413(self):
        for kept in (False, True):
            with self.subTest(kept=kept):
                status, _, data = self.fetch("/echo", b"z" * (1024 * 1024 + 1), kept)
                self.assertEqual(status, 413)
                self.assertEqual(json.loads(data)["result"], 0)
                self.assertEqual(self.fetch_json("/echo", b"z" * 1000, kept)["bodyLength"], 1000)

    def raw_get(self, path, kept):
        s = socket.create_connection(("127.0.0.1", self.nginx.kept if kept else self.nginx.plain), timeout=60)
        s.sendall(("GET %s HTTP/1.0\r\nHost: test\r\n\r\n" % path).encode())
        return s

    def test_a_waiting_request_is_answered_later_and_one_given_up_is_forgotten(self):
        for kept in (False, True):
            with self.subTest(kept=kept):
                waiting = self.raw_get("/wait", kept)
                given_up = self.raw_get("/wait", kept)
                self.service.wait_status(waiting=2)
                given_up.close()  # nginx closes its FastCGI connection, the service drops the request
                self.service.wait_status(waiting=1)
                self.assertEqual(self.fetch_json("/release")["waiting"], 1)
                data = b""
                while True:
                    piece = waiting.recv(65536)
                    if not piece:
                        break
                    data += piece
                waiting.close()
                head, _, body = data.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 200"), head)
                self.assertEqual(json.loads(body), {"waited": 1})


if __name__ == "__main__":
    unittest.main()
