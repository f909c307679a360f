"""The web service as a running system for tests: the real event-hub, the real config-keeper
(under the supervisor stand-in), the real `service` and nginx from Debian configured from the
repository's apps/web/service/nginx/service.conf, all in one temporary root with an IPC prefix
of its own. Tests talk HTTP to the base URL, like the web client does.

Environment (set by CTest): WEB_SERVICE, EVENT_HUB, CONFIG_KEEPER, SUPERVISOR, INTROSPECT (the
programs); optional BOARDINFO (the factory's writer, which gives the unit the host unit's
factory data) and WEB_EVENT_IDS (the generated EventIds.h, for event_id()).

    with WebService() as web:
        status, headers, body = web.fetch("/api/v1/all.cgi")
        answer = web.fetch_json("/api/v1/all.cgi")

Set-up of the root is prepare_root(): whatever a program needs under HU_ROOT goes there.
"""

import http.client
import itertools
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

from hubpeer import die_with_parent, log_record

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import hostrun  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NGINX_CONF = os.path.normpath(os.path.join(HERE, "..", "..", "apps", "web", "service", "nginx"))

# The fixed folders the programs expect under their root, and bin for the kernel-log reader.
ROOT_FOLDERS = hostrun.ROOT_FOLDERS + ("bin",)

# The kernel-log reader of the service: follows the root's kernel.log until the service ends.
DMESG_STUB = """#!/bin/sh
# Stands in for "dmesg --color=always -w": the test appends to kernel.log.
exec tail -n +1 --pid="$PPID" -f "$HU_ROOT/kernel.log"
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def strict_json(data):
    """json.loads that also refuses a key repeated inside one object."""
    def pairs(items):
        keys = [k for k, _ in items]
        duplicated = sorted({k for k in keys if keys.count(k) > 1})
        if duplicated:
            raise ValueError("repeated keys %r" % duplicated)
        return dict(items)
    if isinstance(data, bytes):
        data = data.decode("utf-8")
    return json.loads(data, object_pairs_hook=pairs)


class WebService:
    _serial = itertools.count()
    # The programs from the environment; a run of other programs on the same system names its own.
    PROGRAMS = ("WEB_SERVICE", "EVENT_HUB", "CONFIG_KEEPER", "SUPERVISOR", "INTROSPECT")

    def __init__(self, log_level=None):
        # AppServiceLogLevel from the start, for example "DebugMost" to see each request
        # arrive ("REQUEST handle(...)", see wait_for_request).
        self.log_level = log_level
        self.programs = {name: os.environ[name] for name in self.PROGRAMS}
        # The factory's writer: without it the unit has a blank record, as a host run has
        # before boardinfo is built.
        self.programs["BOARDINFO"] = os.environ.get("BOARDINFO")
        self.root = tempfile.mkdtemp(prefix="hu-web-")
        self.prefix = "web%d.%d." % (os.getpid(), next(self._serial))
        self.log_path = os.path.join(self.root, "hu.log")
        self.env = dict(os.environ, HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix, HU_LOG=self.log_path)
        # Broker peers of the test (hubpeer.Peer) find the broker through the same variables.
        os.environ.update(HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix, HU_LOG=self.log_path)
        self.processes = {}
        self.port = None      # the service's FastCGI port
        self.http_port = None

    # ---- the root ------------------------------------------------------------------------

    def prepare_root(self):
        for folder in ROOT_FOLDERS:
            os.makedirs(os.path.join(self.root, folder), exist_ok=True)
        for name, size in hostrun.HARDWARE_FILES:
            with open(os.path.join(self.root, name), "wb") as f:
                f.truncate(size)
        if self.programs["BOARDINFO"]:
            self.write_factory_data()
        dmesg = os.path.join(self.root, "bin", "dmesg")
        with open(dmesg, "w") as f:
            f.write(DMESG_STUB)
        os.chmod(dmesg, 0o755)
        open(os.path.join(self.root, "kernel.log"), "wb").close()
        hostrun.write_framebuffer(os.path.join(self.root, "dev", "fb0"))

    def write_factory_data(self):
        """The factory's record and product information; the blank record the writer finds
        is noted in its own output, not in the unit's log."""
        writer = subprocess.run([self.programs["BOARDINFO"], "-f", os.path.join(hostrun.HOST_UNIT, "hardware-info")],
                                env=dict(self.env, HU_LOG="-"), capture_output=True, timeout=60)
        if writer.returncode != 0:
            raise AssertionError("the factory data could not be written: %s" % writer.stderr.decode())
        shutil.copy(os.path.join(hostrun.HOST_UNIT, "product.info"), os.path.join(self.root, "product.info"))

    # ---- starting and stopping -----------------------------------------------------------

    def _spawn(self, name, command, **kw):
        err = open(os.path.join(self.root, name + ".stderr"), "wb")
        kw.setdefault("stdout", err)
        self.processes[name] = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stderr=err,
                                                preexec_fn=die_with_parent, **kw)
        err.close()
        return self.processes[name]

    def _wait(self, what, name, ready, timeout=60):
        deadline = time.monotonic() + timeout
        while not ready():
            if self.processes[name].poll() is not None:
                raise AssertionError("%s ended (%s) before %s:\n%s" % (name, self.processes[name].returncode,
                                                                       what, self.report()))
            if time.monotonic() > deadline:
                raise AssertionError("%s: no %s:\n%s" % (name, what, self.report()))
            time.sleep(0.02)

    def start(self):
        self.start_system()
        self.start_service()
        self.start_nginx()
        return self

    def start_system(self):
        """The root, the broker and the settings manager."""
        self.prepare_root()
        self._spawn("event-hub", [self.programs["EVENT_HUB"]])
        socket_path = os.path.join(self.root, "var/volatile/event-hub.socket")
        turn = os.path.join(self.root, "var/volatile/event-hub.lock")
        self._wait("broker socket", "event-hub", lambda: os.path.exists(socket_path) and os.path.exists(turn))
        ready = os.path.join(self.root, ".config-keeper.ready")
        self._spawn("config-keeper", [self.programs["SUPERVISOR"], "--ready-file", ready, "--",
                                      self.programs["CONFIG_KEEPER"]])
        self._wait("readiness", "config-keeper", lambda: os.path.exists(ready))
        if self.log_level:
            self.introspect("-sMemApp.AppServiceLogLevel=" + self.log_level)

    def start_service(self):
        service = self._spawn("service", [self.programs["WEB_SERVICE"], "-p", "0"], stdout=subprocess.PIPE)
        ready, _, _ = select.select([service.stdout], [], [], 60)
        line = service.stdout.readline().decode() if ready else ""
        match = re.match(r"PORT (\d+)", line)
        if not match:
            raise AssertionError("service did not start (%r):\n%s" % (line, self.report()))
        self.port = int(match.group(1))

    def start_nginx(self, attempts=5):
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        if not os.path.exists(binary):
            raise AssertionError("nginx is missing: scripts/install-deps installs nginx-light")
        folder = os.path.join(self.root, "nginx")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(NGINX_CONF, "service.conf")) as f:
            template = self.nginx_config(f.read())
        for _ in range(attempts):
            self.http_port = free_port()
            config = os.path.join(folder, "nginx.conf")
            with open(config, "w") as f:
                f.write(template.replace("@ROOT@", folder).replace("@CONF@", NGINX_CONF)
                        .replace("@LISTEN@", "127.0.0.1:%d" % self.http_port)
                        .replace("@FASTCGI@", "127.0.0.1:%d" % self.port))
            error_log = os.path.join(folder, "nginx-error.log")
            nginx = self._spawn("nginx", [binary, "-e", error_log, "-p", folder, "-c", config])
            deadline = time.monotonic() + 30
            while nginx.poll() is None and time.monotonic() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", self.http_port), timeout=1).close()
                    return
                except OSError:
                    time.sleep(0.02)
            self._stop("nginx")  # most likely the port was taken meanwhile: another one
        raise AssertionError("nginx did not start:\n" + self.report())

    def nginx_config(self, template):
        """The configuration nginx starts with, from the repository's template."""
        return template

    def restart_nginx(self):
        """nginx anew, in front of the service's port as it is now (after start_service)."""
        self._stop("nginx")
        self.start_nginx()

    def _stop(self, name, timeout=30):
        process = self.processes.get(name)
        if process is None:
            return None
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process.stdout:
            process.stdout.close()
        return process.returncode

    def alive(self, name="service"):
        process = self.processes.get(name)
        return process is not None and process.poll() is None

    def stop_service(self):
        """SIGTERM to the service; its exit status."""
        return self._stop("service")

    def stop(self):
        """Everything in the reverse order of starting; the service's exit status."""
        self._stop("nginx")
        status = self._stop("service")
        self._stop("config-keeper")
        self._stop("event-hub")
        return status

    def cleanup(self):
        for name in list(self.processes):
            process = self.processes[name]
            if process.poll() is None:
                process.kill()
                process.wait()
        for entry in os.listdir("/dev/shm"):
            if self.prefix in entry:
                try:
                    os.unlink(os.path.join("/dev/shm", entry))
                except OSError:
                    pass
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.cleanup()
            raise

    def __exit__(self, *exc):
        self.stop()
        self.cleanup()

    # ---- HTTP ----------------------------------------------------------------------------

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.http_port, path)

    def connect(self, timeout=60):
        return http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=timeout)

    def fetch(self, path, body=None, headers=None, timeout=60):
        """(status, headers, body bytes) of one request; POST when there is a body."""
        connection = self.connect(timeout)
        try:
            connection.request("POST" if body is not None else "GET", path, body=body, headers=headers or {})
            answer = connection.getresponse()
            return answer.status, answer.headers, answer.read()
        finally:
            connection.close()

    def fetch_json(self, path, body=None, headers=None, timeout=60):
        status, headers, data = self.fetch(path, body, headers, timeout)
        if status != 200 or headers.get("Content-Type") != "application/json":
            raise AssertionError("%s: %s %s %r\n%s" % (path, status, headers.get("Content-Type"), data[:500],
                                                        self.report()))
        try:
            return strict_json(data)
        except ValueError as error:
            raise AssertionError("%s: not JSON (%s): %r" % (path, error, data[:2000]))

    @staticmethod
    def quote(path):
        return urllib.parse.quote(path, safe="/")

    # ---- the rest of the system ----------------------------------------------------------

    def introspect(self, *args, check=True):
        result = subprocess.run([self.programs["INTROSPECT"], *args], env=self.env, capture_output=True,
                                timeout=60)
        if check and result.returncode != 0:
            raise AssertionError("introspect %s: %s\n%s" % (args, result.returncode, result.stderr.decode()))
        return result.stdout.decode()

    def memory_kib(self, field="VmRSS", program="service"):
        """A figure of the program's /proc status, in KiB: VmRSS now, VmHWM its peak."""
        with open("/proc/%d/status" % self.processes[program].pid) as f:
            return int(re.search(r"^%s:\s+(\d+) kB" % field, f.read(), re.M).group(1))

    def sanitized(self, program="service"):
        """The program runs under AddressSanitizer, whose allocator keeps freed memory a while."""
        with open("/proc/%d/maps" % self.processes[program].pid) as f:
            return "libasan" in f.read()

    def get(self, path):
        """One variable's value text, "Mem.Var"."""
        return self.introspect("-g" + path).strip()

    def feed_kernel_log(self, data):
        """Appends to what the service's kernel-log reader follows."""
        with open(os.path.join(self.root, "kernel.log"), "ab") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def log_lines(self, program="service"):
        try:
            with open(self.log_path, errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        records = [log_record(line) for line in lines]
        return [line[22:] for line in records if line[:20].strip() == program]

    def wait_for_log(self, pattern, count=1, timeout=30, program="service"):
        deadline = time.monotonic() + timeout
        while sum(1 for line in self.log_lines(program) if re.search(pattern, line)) < count:
            if time.monotonic() > deadline or not self.alive():
                raise AssertionError("never logged %r %d times:\n%s" % (pattern, count, self.report()))
            time.sleep(0.02)

    def wait_for_request(self, script, count=1):
        """Until the service has dispatched count requests for the script (needs DebugMost)."""
        self.wait_for_log(r"REQUEST handle\(\d+, \d+, %s\)$" % re.escape(script), count)

    @staticmethod
    def event_id(name):
        """The broker event id of VarNameChanged, from the generated EventIds.h."""
        with open(os.environ["WEB_EVENT_IDS"]) as f:
            match = re.search(r"\b%s = (\d+)," % re.escape(name), f.read())
        if not match:
            raise AssertionError("no event " + name)
        return int(match.group(1))

    def report(self):
        parts = []
        try:
            with open(self.log_path, errors="replace") as f:
                parts.append("log (last lines):\n" + "\n".join(f.read().splitlines()[-60:]))
        except FileNotFoundError:
            pass
        for name in sorted(os.listdir(self.root)) + ["nginx/nginx-error.log"]:
            path = os.path.join(self.root, name)
            if (name.endswith(".stderr") or name.endswith(".log") and "nginx" in name) and os.path.isfile(path):
                with open(path, errors="replace") as f:
                    text = f.read()[-3000:]
                if text:
                    parts.append("%s:\n%s" % (name, text))
        return "\n".join(parts)
