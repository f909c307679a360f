#!/usr/bin/env python3
"""Requests per second and latency of all.cgi and a small set.cgi through nginx, measured with
wrk, next to a second nginx of the same build serving static files of the same sizes in the
same run, so the table shows what the web service adds to the web server's own cost.

The system is the tests' one (tests/peers/webservice.py): the real broker, settings manager
and service in a temporary root. Run it through the web-bench launcher in the build folder,
which names the programs:
    build/native/bench/web/web-bench [--duration SECONDS] [--connections N] [--threads N]
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "peers"))

from webservice import WebService, free_port  # noqa: E402

SET_BODY = '{"MemPersistent": {"ButtonBrightness": 3}}'

STATIC_CONFIG = """
daemon off;
master_process off;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/nginx-error.log;
events {{ worker_connections 256; }}
http {{
    access_log {folder}/nginx-access.log;
    client_body_temp_path {folder}/body;
    server {{
        listen 127.0.0.1:{port};
        root {folder}/files;
        default_type application/json;
    }}
}}
"""

POST_SCRIPT = """wrk.method = "POST"
wrk.body = '{body}'
wrk.headers["Content-Type"] = "application/json"
"""

UNITS = {"us": 0.001, "ms": 1.0, "s": 1000.0}


class StaticNginx:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(os.path.join(folder, "files"), exist_ok=True)
        self.port = free_port()
        self.config = os.path.join(folder, "nginx.conf")
        with open(self.config, "w") as f:
            f.write(STATIC_CONFIG.format(folder=folder, port=self.port))
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen([binary, "-e", os.path.join(folder, "nginx-error.log"), "-p", folder,
                                         "-c", self.config], stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit("web-bench: the static nginx did not start")
                time.sleep(0.02)

    def publish(self, name, data):
        with open(os.path.join(self.folder, "files", name), "wb") as f:
            f.write(data)
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)


def wrk(url, args, script=None):
    """(requests per second, p50 ms, p99 ms, non-2xx answers) of one wrk run."""
    command = ["wrk", "-t%d" % args.threads, "-c%d" % args.connections, "-d%ds" % args.duration, "--latency"]
    if script:
        command += ["-s", script]
    output = subprocess.run(command + [url], capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))

    def percentile(p):
        found = re.search(r"^\s*%d%%\s+([\d.]+)(us|ms|s)\s*$" % p, output, re.M)
        if not found:
            raise SystemExit("web-bench: no %d%% latency in wrk's output:\n%s" % (p, output))
        value, unit = found.groups()
        return float(value) * UNITS[unit]

    bad = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", output)
    return rate, percentile(50), percentile(99), int(bad.group(1)) if bad else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--duration", type=int, default=3, help="seconds per measurement (3)")
    parser.add_argument("--connections", type=int, default=8, help="open connections (8)")
    parser.add_argument("--threads", type=int, default=2, help="wrk threads (2)")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        raise SystemExit("web-bench: wrk is missing (scripts/install-deps installs it)")

    with WebService() as web, tempfile.TemporaryDirectory(dir=web.root) as folder:
        static = StaticNginx(folder)
        try:
            post = os.path.join(folder, "post.lua")
            with open(post, "w") as f:
                f.write(POST_SCRIPT.format(body=SET_BODY))
            _, _, all_body = web.fetch("/api/v1/all.cgi")
            _, _, set_body = web.fetch("/api/v1/set.cgi", SET_BODY.encode())
            rows = [
                ("all.cgi", len(all_body), wrk(web.url("/api/v1/all.cgi"), args),
                 wrk(static.publish("all.json", all_body), args)),
                ("set.cgi (small)", len(set_body), wrk(web.url("/api/v1/set.cgi"), args, post),
                 wrk(static.publish("set.json", set_body), args)),
            ]
        finally:
            static.stop()
        alive = web.alive()

    print("web service through nginx vs. nginx serving a static file of the same size")
    print("wrk: %d threads, %d connections, %d s each" % (args.threads, args.connections, args.duration))
    header = ("route", "bytes", "req/s", "p50 ms", "p99 ms", "static req/s", "static p50", "static p99")
    print("%-16s %8s %10s %8s %8s %13s %11s %11s" % header)
    for name, size, (rate, p50, p99, bad), (srate, sp50, sp99, sbad) in rows:
        print("%-16s %8d %10.0f %8.2f %8.2f %13.0f %11.2f %11.2f" % (name, size, rate, p50, p99, srate, sp50, sp99))
        if bad or sbad:
            print("  %s: %d answers of the service and %d static ones were not 2xx" % (name, bad, sbad))
    if not alive:
        raise SystemExit("web-bench: the service ended during the run")


if __name__ == "__main__":
    main()
