"""An independent FastCGI 1.0 peer (the web server's side), built from the record format alone.

The wire: a stream of records. Each record is an 8-byte header
    version (1), type, requestId (2 bytes, big-endian), contentLength (2 bytes, big-endian),
    paddingLength, reserved
followed by contentLength bytes of content and paddingLength bytes of padding.
Types: 1 BEGIN_REQUEST, 2 ABORT_REQUEST, 3 END_REQUEST, 4 PARAMS, 5 STDIN, 6 STDOUT, 7 STDERR,
8 DATA, 9 GET_VALUES, 10 GET_VALUES_RESULT, 11 UNKNOWN_TYPE.
BEGIN_REQUEST content: role (2 bytes, 1 RESPONDER), flags (bit 0 KEEP_CONN), 5 reserved bytes.
END_REQUEST content: appStatus (4 bytes), protocolStatus (0 REQUEST_COMPLETE), 3 reserved bytes.
PARAMS and STDIN are streams: records with content, closed by one empty record. The PARAMS
stream is a sequence of name-value pairs, each nameLength, valueLength, name, value; a length
below 128 takes one byte, a longer one four bytes big-endian with the top bit set.

The program under test, fcgi-test-server, prints "PORT <n>" once it listens; it runs with its
own HU_ROOT and HU_LOG, and FCGI_TEST_EMULATOR names what runs it in a cross build.
"""

import itertools
import json
import os
import re
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

from hubpeer import Broker, die_with_parent

HEADER = struct.Struct(">BBHHBB")  # version, type, requestId, contentLength, paddingLength, reserved
assert HEADER.size == 8

BEGIN_REQUEST, ABORT_REQUEST, END_REQUEST, PARAMS, STDIN, STDOUT, STDERR = 1, 2, 3, 4, 5, 6, 7
DATA, GET_VALUES, GET_VALUES_RESULT, UNKNOWN_TYPE = 8, 9, 10, 11
RESPONDER, AUTHORIZER, FILTER = 1, 2, 3
KEEP_CONN = 1


# ---- building records -------------------------------------------------------------------

def record(rtype, request_id=1, content=b"", padding=None, version=1, reserved=0):
    """One record; padding defaults to what brings the record to a multiple of 8."""
    if padding is None:
        padding = -len(content) % 8
    return HEADER.pack(version, rtype, request_id, len(content), padding, reserved) + content + b"\0" * padding


def encode_length(n):
    if n < 128:
        return bytes([n])
    return struct.pack(">I", n | 0x80000000)


def encode_pairs(pairs):
    """pairs: a dict or a list of (name, value), as str or bytes."""
    items = pairs.items() if isinstance(pairs, dict) else pairs
    out = b""
    for name, value in items:
        name = name.encode("latin-1") if isinstance(name, str) else name
        value = value.encode("latin-1") if isinstance(value, str) else value
        out += encode_length(len(name)) + encode_length(len(value)) + name + value
    return out


def begin_request(request_id=1, keep=False, role=RESPONDER):
    return record(BEGIN_REQUEST, request_id, struct.pack(">HB5x", role, KEEP_CONN if keep else 0))


def stream(rtype, data, request_id=1, chunk=65535):
    """A whole stream: its data in records of at most chunk bytes, then the empty record."""
    out = b""
    for at in range(0, len(data), chunk):
        out += record(rtype, request_id, data[at:at + chunk])
    return out + record(rtype, request_id)


def request_bytes(params, body=b"", request_id=1, keep=False, role=RESPONDER, params_chunk=65535, body_chunk=65535):
    return (begin_request(request_id, keep, role)
            + stream(PARAMS, encode_pairs(params), request_id, params_chunk)
            + stream(STDIN, body, request_id, body_chunk))


# ---- reading records --------------------------------------------------------------------

class Record:
    def __init__(self, version, rtype, request_id, content, padding, padding_bytes, reserved):
        self.version, self.type, self.request_id = version, rtype, request_id
        self.content, self.padding, self.padding_bytes, self.reserved = content, padding, padding_bytes, reserved

    def __repr__(self):
        return "Record(type=%d, id=%d, length=%d, padding=%d)" % (self.type, self.request_id, len(self.content), self.padding)


class Response:
    def __init__(self, records):
        self.records = records
        self.stdout = b"".join(r.content for r in records if r.type == STDOUT)
        self.stderr = b"".join(r.content for r in records if r.type == STDERR)
        self.end = records[-1] if records and records[-1].type == END_REQUEST else None

    @property
    def app_status(self):
        return struct.unpack(">I", self.end.content[:4])[0]

    @property
    def protocol_status(self):
        return self.end.content[4]

    def split(self):
        """(header text, body bytes) of the CGI answer in STDOUT."""
        head, sep, body = self.stdout.partition(b"\r\n\r\n")
        assert sep, "no end of headers in %r" % self.stdout[:200]
        return head.decode("latin-1"), body

    def json(self):
        head, body = self.split()
        assert "Content-type: application/json" in head, head
        return json.loads(body.decode("latin-1"))


class Connection:
    """One TCP connection to the FastCGI port."""

    def __init__(self, port, host="127.0.0.1", timeout=20):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def send_pieces(self, data, cuts, pause=0.02):
        """Sends data cut at the given offsets, each piece in its own send with a pause, so
        that the pieces arrive in separate reads."""
        at = 0
        for cut in list(cuts) + [len(data)]:
            if cut > at:
                self.sock.sendall(data[at:cut])
                time.sleep(pause)
                at = cut

    def _fill(self, need, deadline):
        while len(self.buffer) < need:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %d bytes (have %d)" % (need, len(self.buffer)))
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            data = self.sock.recv(1 << 20)
            if not data:
                return False
            self.buffer += data
        return True

    def read_record(self, timeout=20):
        """The next record, checked for a sound layout; None at end of stream."""
        deadline = time.monotonic() + timeout
        if not self._fill(HEADER.size, deadline):
            assert not self.buffer, "stream ended inside a record header: %r" % self.buffer
            return None
        version, rtype, request_id, length, padding, reserved = HEADER.unpack_from(self.buffer)
        total = HEADER.size + length + padding
        assert self._fill(total, deadline), "stream ended inside a record"
        content = self.buffer[HEADER.size:HEADER.size + length]
        padding_bytes = self.buffer[HEADER.size + length:total]
        self.buffer = self.buffer[total:]
        return Record(version, rtype, request_id, content, padding, padding_bytes, reserved)

    def read_response(self, timeout=20):
        """Records up to and including END_REQUEST."""
        records = []
        while True:
            r = self.read_record(timeout)
            assert r is not None, "connection closed before END_REQUEST after %r" % records
            records.append(r)
            if r.type == END_REQUEST:
                return Response(records)

    def request(self, params, body=b"", request_id=1, keep=False, **kw):
        self.send(request_bytes(params, body, request_id, keep, **kw))
        return self.read_response()

    def nothing_arrives(self, timeout=0.3):
        """True when the server sends nothing and keeps the connection open meanwhile."""
        ready, _, _ = select.select([self.sock], [], [], timeout)
        return not ready and not self.buffer

    def closed_by_server(self, timeout=20):
        """True once the server has closed its end; what still arrives is dropped."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.sock], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                continue
            try:
                if not self.sock.recv(1 << 20):
                    return True
            except ConnectionResetError:
                return True
        return False

    def close(self):
        self.sock.close()

    def reset(self):
        """Goes away with a TCP reset instead of an orderly close."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()


def echo_params(script="/echo", **extra):
    params = {"SCRIPT_NAME": script, "REQUEST_METHOD": "GET"}
    params.update(extra)
    return params


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def pattern(n):
    """What /big?bytes=n answers with: byte i is i * 7 % 251."""
    period = bytes(i * 7 % 251 for i in range(251))
    return (period * (n // 251 + 1))[:n]


# ---- the program under test -------------------------------------------------------------

class Service:
    """fcgi-test-server in a temporary root, on a port of the system's choosing."""

    _serial = itertools.count()

    def __init__(self, *options, nofile=None):
        self.binary = os.environ["FCGI_TEST_SERVER"]
        self.emulator = os.environ.get("FCGI_TEST_EMULATOR", "").split()
        self.options = [str(o) for o in options]
        self.nofile = nofile
        self.root = tempfile.mkdtemp(prefix="hu-fcgi-%d-" % next(self._serial))
        self.log_path = os.path.join(self.root, "service.log")
        self.stderr_path = os.path.join(self.root, "service.stderr")
        self.process = None
        self.port = None

    def start(self, timeout=60):
        env = dict(os.environ, HU_ROOT=self.root, HU_LOG=self.log_path, HU_IPC_PREFIX="fcgi%d." % os.getpid())
        nofile = self.nofile

        def prepare():
            die_with_parent()
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(self.emulator + [self.binary] + self.options, env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err,
                                            preexec_fn=prepare)
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline().decode() if ready else ""
        match = re.match(r"PORT (\d+)", line)
        if not match:
            raise AssertionError("service did not start (%r):\n%s" % (line, self.report()))
        self.port = int(match.group(1))
        return self

    def connect(self, **kw):
        return Connection(self.port, **kw)

    def request(self, params, body=b"", **kw):
        c = self.connect()
        try:
            return c.request(params, body, **kw)
        finally:
            c.close()

    def status(self):
        return self.request(echo_params("/status")).json()

    def wait_status(self, timeout=20, **expected):
        """Polls /status until each named figure has the expected value."""
        deadline = time.monotonic() + timeout
        seen = None
        while True:
            try:
                status = self.status()
            except (AssertionError, ConnectionError):
                status = None  # refused while the connections being waited for still count
            if status:
                # The status request itself is one live connection and one dispatched request.
                seen = {"connections": status["connections"] - 1, "requests": status["requests"] - 1,
                        "waiting": status["waiting"]}
                if all(seen[k] == v for k, v in expected.items()):
                    return
            if time.monotonic() > deadline:
                raise AssertionError("status %r never reached %r" % (seen, expected))
            time.sleep(0.05)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def stop(self, timeout=30):
        """SIGTERM and the exit status."""
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(timeout)
        self.process.stdout.close()
        return code

    def cleanup(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        if self.process:
            self.process.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # what it wrote

    # The system's log records, read as the broker's peer reads them.
    messages = Broker.messages
    count = Broker.count
    stderr = Broker.stderr

    def wait_for_log(self, pattern_text, level=None, timeout=20):
        self.wait_for_count(pattern_text, 1, level, timeout)

    def wait_for_count(self, pattern_text, count, level=None, timeout=20):
        deadline = time.monotonic() + timeout
        while self.count(pattern_text, level) < count:
            if time.monotonic() > deadline:
                raise AssertionError("service never logged %r:\n%s" % (pattern_text, self.report()))
            time.sleep(0.02)

    def report(self):
        tail = self.messages()[-60:]
        return "log (last lines):\n%s\nstderr:\n%s" % ("\n".join("%s %s" % m for m in tail), self.stderr())

    def listening_addresses(self):
        """Local addresses of the TCP sockets listening on the service's port."""
        found = []
        for table, family in (("/proc/net/tcp", socket.AF_INET), ("/proc/net/tcp6", socket.AF_INET6)):
            try:
                with open(table) as f:
                    rows = f.read().splitlines()[1:]
            except FileNotFoundError:
                continue
            for row in rows:
                local, state = row.split()[1], row.split()[3]
                address, port = local.split(":")
                if int(port, 16) == self.port and state == "0A":  # LISTEN
                    raw = bytes.fromhex(address)
                    if family == socket.AF_INET:
                        raw = raw[::-1]
                    else:
                        raw = b"".join(raw[i:i + 4][::-1] for i in range(0, 16, 4))
                    found.append(socket.inet_ntop(family, raw))
        return found
