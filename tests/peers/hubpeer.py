"""An independent peer of the event broker, built from its wire description alone.

The wire: a stream of records, each three little-endian 32-bit words {id, a, b} (id unsigned,
a and b signed), 12 bytes, written whole. A client subscribes with {1,0,0} followed by the
record naming the id (24 bytes in one write), unsubscribes with {2,0,0} and the id, and takes
or drops every id with {3,0,0} / {4,0,0}. Ids run from 0 to 1328. Every other record is routed
to each client subscribed to its id, the sender included.

Rendezvous: the broker listens on "<HU_ROOT>/var/volatile/event-hub.socket" behind a turn that
each client takes, connects and gives back, so clients connect one at a time. On the device the
turn is the POSIX semaphore "/<HU_IPC_PREFIX>event-hub-ready", posted once by the broker when it
listens. Under a root (HU_ROOT set) it is an exclusive flock(2) on the file
"<HU_ROOT>/var/volatile/event-hub.lock", which the broker renames into place locked and unlocks
when it listens; a client that locked a file since replaced by a new broker's opens the new one.
"""

import collections
import ctypes
import fcntl
import itertools
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

RECORD = struct.Struct("<Iii")
SUBSCRIBE, UNSUBSCRIBE, SUBSCRIBE_ALL, UNSUBSCRIBE_ALL = 1, 2, 3, 4
ID_COUNT = 1329

# Records a peer sends to itself to learn that the broker has handled everything it wrote
# before; other peers skip them.
SYNC_MAGIC = 0x53594E43
_sync_ids = itertools.count(1000)


def socket_path():
    root = os.environ.get("HU_ROOT", "").rstrip("/")
    return root + "/var/volatile/event-hub.socket"


def semaphore_name():
    return "/" + os.environ.get("HU_IPC_PREFIX", "") + "event-hub-ready"


def turn_path():
    """The turn's lock file under a root."""
    return os.environ.get("HU_ROOT", "").rstrip("/") + "/var/volatile/event-hub.lock"


# The time stamp in front of each record of a HU_LOG file, as the kernel stamps its log.
_LOG_STAMP = re.compile(r"^\[ *\d+\.\d{6}\] ")


def log_record(line):
    """A HU_LOG line without its time stamp: the 22 characters of the program's name, the
    level (12), the "%20s:%4i " location (26) and the message."""
    return _LOG_STAMP.sub("", line, count=1)


def record_bytes(event_id, a=0, b=0):
    return RECORD.pack(event_id & 0xFFFFFFFF, a, b)


# ---- POSIX named semaphores through the C library -------------------------------------

def _load_libc():
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    if not hasattr(libc, "sem_open"):  # older C libraries keep them in libpthread
        libc = ctypes.CDLL("libpthread.so.0", use_errno=True)
    libc.sem_open.restype = ctypes.c_void_p
    for name in ("sem_wait", "sem_post", "sem_close", "sem_trywait"):
        getattr(libc, name).argtypes = [ctypes.c_void_p]
    libc.sem_getvalue.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
    libc.sem_timedwait.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    libc.sem_unlink.argtypes = [ctypes.c_char_p]
    return libc


_libc = _load_libc()
_prctl = ctypes.CDLL(None).prctl
PR_SET_PDEATHSIG = 1
O_CREAT = 0o100


class _Timespec(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]


def _os_error(what):
    err = ctypes.get_errno()
    return OSError(err, "%s: %s" % (what, os.strerror(err)))


class Semaphore:
    def __init__(self, handle):
        self.handle = handle

    @classmethod
    def open(cls, name):
        handle = _libc.sem_open(name.encode(), 0)
        if handle in (None, 0, ctypes.c_void_p(-1).value):
            raise _os_error("sem_open " + name)
        return cls(handle)

    @classmethod
    def create(cls, name, value):
        handle = _libc.sem_open(name.encode(), O_CREAT, ctypes.c_uint(0o644), ctypes.c_uint(value))
        if handle in (None, 0, ctypes.c_void_p(-1).value):
            raise _os_error("sem_open " + name)
        return cls(handle)

    @staticmethod
    def exists(name):
        try:
            Semaphore.open(name).close()
            return True
        except OSError:
            return False

    @staticmethod
    def unlink(name):
        _libc.sem_unlink(name.encode())

    def wait(self, timeout):
        deadline = time.time() + timeout
        when = _Timespec(int(deadline), int((deadline % 1) * 1e9))
        while _libc.sem_timedwait(self.handle, ctypes.byref(when)) != 0:
            if ctypes.get_errno() != 4:  # EINTR
                raise _os_error("sem_timedwait")

    def post(self):
        if _libc.sem_post(self.handle) != 0:
            raise _os_error("sem_post")

    def value(self):
        v = ctypes.c_int()
        _libc.sem_getvalue(self.handle, ctypes.byref(v))
        return v.value

    def close(self):
        if self.handle:
            _libc.sem_close(self.handle)
            self.handle = None


class LockFile:
    """The broker's turn under a root: an exclusive flock on its lock file."""

    def __init__(self, path, fd):
        self.path = path
        self.fd = fd

    @classmethod
    def open(cls, path):
        return cls(path, os.open(path, os.O_RDONLY | os.O_CLOEXEC))

    def _current(self):
        try:
            opened, named = os.fstat(self.fd), os.stat(self.path)
        except FileNotFoundError:
            return False
        return (opened.st_dev, opened.st_ino) == (named.st_dev, named.st_ino)

    def try_take(self):
        """The turn if it is free now and still the broker's file."""
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        if self._current():
            return True
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        return False

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.try_take():
            if time.monotonic() > deadline:
                raise TimeoutError("the broker's turn %s never came free" % self.path)
            if not self._current():
                os.close(self.fd)
                self.fd = os.open(self.path, os.O_RDONLY | os.O_CLOEXEC)
            time.sleep(0.002)

    def post(self):
        fcntl.flock(self.fd, fcntl.LOCK_UN)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def open_turn():
    """The broker's turn: the lock file under a root, the semaphore on the device."""
    if os.environ.get("HU_ROOT", "").rstrip("/"):
        return LockFile.open(turn_path())
    return Semaphore.open(semaphore_name())


def die_with_parent():
    """For children: end when the test process ends, however it ends."""
    _prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


# ---- a client --------------------------------------------------------------------------

class Peer:
    def __init__(self, sock):
        self.sock = sock
        self.pending = collections.deque()  # records read but not yet taken
        self.partial = b""
        self.sync_id = None

    @classmethod
    def connect(cls, timeout=30):
        """The rendezvous: take the broker's turn, connect, give it back."""
        ready = open_turn()
        try:
            ready.wait(timeout)
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.connect(socket_path())
            finally:
                ready.post()
        finally:
            ready.close()
        return cls(sock)

    # sending

    def send(self, event_id, a=0, b=0):
        self.sock.sendall(record_bytes(event_id, a, b))

    def send_many(self, records):
        self.sock.sendall(b"".join(record_bytes(*r) for r in records))

    def send_raw(self, data):
        self.sock.sendall(data)

    def subscribe(self, event_id, a=0, b=0):
        self.sock.sendall(record_bytes(SUBSCRIBE) + record_bytes(event_id, a, b))

    def unsubscribe(self, event_id):
        self.sock.sendall(record_bytes(UNSUBSCRIBE) + record_bytes(event_id))

    def subscribe_all(self):
        self.send(SUBSCRIBE_ALL)

    def unsubscribe_all(self):
        self.send(UNSUBSCRIBE_ALL)
        self.sync_id = None  # the sync subscription went with the others

    def close(self):
        self.sock.close()

    def shutdown_write(self):
        self.sock.shutdown(socket.SHUT_WR)

    # receiving

    def _read(self, timeout):
        """Reads what is there (waiting up to timeout); False when the broker closed."""
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return True
        data = self.sock.recv(65536)
        if not data:
            return False
        data = self.partial + data
        whole = len(data) - len(data) % RECORD.size
        self.partial = data[whole:]
        for offset in range(0, whole, RECORD.size):
            self.pending.append(RECORD.unpack_from(data, offset))
        return True

    def read_available(self):
        """Takes whatever has arrived so far without waiting."""
        alive = self._read(0)
        while alive and select.select([self.sock], [], [], 0)[0]:
            alive = self._read(0)
        return alive

    def take(self, count, timeout=20, keep_sync=False):
        """The next count records (sync records of other peers skipped)."""
        records = []
        deadline = time.monotonic() + timeout
        while len(records) < count:
            while self.pending and len(records) < count:
                r = self.pending.popleft()
                if keep_sync or r[1] != SYNC_MAGIC:
                    records.append(r)
            if len(records) == count:
                break
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out with %d of %d records: %r" % (len(records), count, records[-5:]))
            if not self._read(left):
                raise AssertionError("broker closed the connection after %d of %d records" % (len(records), count))
        return records

    def take_until(self, event_id, timeout=20):
        """Records up to and including the first one with event_id."""
        records = []
        while not records or records[-1][0] != event_id:
            records += self.take(1, timeout)
        return records

    def sync(self, timeout=20):
        """Returns once the broker has handled everything this peer wrote before."""
        if self.sync_id is None:
            self.sync_id = next(_sync_ids)
            assert self.sync_id < ID_COUNT, "out of sync ids"
            self.subscribe(self.sync_id)
        # Forked peers share the id counter; the token itself tells them apart.
        token = (self.sync_id, SYNC_MAGIC, struct.unpack("<i", os.urandom(4))[0])
        self.send(*token)
        deadline = time.monotonic() + timeout
        kept = collections.deque()
        while True:
            while self.pending:
                r = self.pending.popleft()
                if r == token:
                    self.pending = kept + self.pending
                    return
                kept.append(r)
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                self.pending = kept + self.pending
                raise AssertionError("sync record %r never came back" % (token,))

    def closed_by_broker(self, timeout=20):
        """True once the broker has closed its end (records still arriving are dropped)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if not self._read(max(0.0, deadline - time.monotonic())):
                    return True
            except ConnectionResetError:
                return True
            self.pending.clear()
        return False


# ---- the broker process ----------------------------------------------------------------

def arrived(peer, timeout):
    """The event ids that came within timeout, and False once the broker is gone."""
    alive = peer._read(timeout) and peer.read_available()
    ids = []
    while peer.pending:
        ids.append(peer.pending.popleft()[0])
    return alive, ids


def run_service(peer, service, start):
    """Subscribes the service's events (its by_id), answers the broker's sync, runs start, says
    "ready" and serves until the broker goes."""
    for event in service.by_id:
        peer.subscribe(event)
    peer.sync()
    start()
    print("ready", flush=True)
    while service.serve():
        continue
    return 0


def serve_command(argv, usage):
    """The connected peer of a stand-in started as "NAME.py serve", which SIGTERM ends; None (the
    usage written) for any other command line."""
    if argv[1:] != ["serve"]:
        sys.stderr.write(usage)
        return None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    return Peer.connect()


class Broker:
    """The real event-hub binary in a temporary root with its own IPC prefix."""

    _serial = itertools.count()

    def __init__(self, binary=None):
        self.binary = binary or os.environ["EVENT_HUB"]
        self.root = tempfile.mkdtemp(prefix="hu-hub-")
        os.makedirs(os.path.join(self.root, "var", "volatile"))
        self.prefix = "hubpeer%d.%d." % (os.getpid(), next(self._serial))
        self.log_path = os.path.join(self.root, "event-hub.log")
        self.stderr_path = os.path.join(self.root, "event-hub.stderr")
        self.process = None
        self.returncode = None
        # Peers find the broker through the same environment the broker reads.
        os.environ["HU_ROOT"] = self.root
        os.environ["HU_IPC_PREFIX"] = self.prefix
        os.environ["HU_LOG"] = self.log_path

    def start(self, wait_ready=True):
        command = [self.binary]
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(command, env=dict(os.environ), stdin=subprocess.DEVNULL,
                                            stdout=err, stderr=err, preexec_fn=die_with_parent)
        if wait_ready:
            self.wait_for_log("Ready.")
        return self

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self, timeout=30):
        self.returncode = self.process.wait(timeout)
        return self.returncode

    def stop(self, timeout=30):
        """SIGTERM and the exit status."""
        if self.alive():
            self.signal(signal.SIGTERM)
        return self.wait(timeout)

    def cleanup(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    # what it wrote

    def messages(self):
        """(level, message) of every log record so far."""
        try:
            with open(self.log_path, errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        records = [log_record(line) for line in lines]
        return [(line[22:34].strip(), line[60:]) for line in records if len(line) >= 60]

    def count(self, pattern, level=None):
        import re
        return sum(1 for lv, text in self.messages() if re.search(pattern, text) and (level is None or lv == level))

    def wait_for_log(self, pattern, count=1, timeout=30):
        deadline = time.monotonic() + timeout
        while self.count(pattern) < count:
            if not self.alive() and self.count(pattern) < count:
                raise AssertionError("broker ended (%s) before logging %r:\n%s" % (
                    self.process.poll(), pattern, self.report()))
            if time.monotonic() > deadline:
                raise AssertionError("broker never logged %r:\n%s" % (pattern, self.report()))
            time.sleep(0.01)

    def stderr(self):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def report(self):
        return "log:\n%s\nstderr:\n%s" % ("\n".join("%s %s" % m for m in self.messages()), self.stderr())

    def open_fds(self):
        return len(os.listdir("/proc/%d/fd" % self.pid))

    def wait_for_fds(self, expected, timeout=30):
        deadline = time.monotonic() + timeout
        while self.open_fds() != expected:
            if not self.alive():
                raise AssertionError("broker ended (%s):\n%s" % (self.process.poll(), self.report()))
            if time.monotonic() > deadline:
                raise AssertionError("broker holds %d descriptors, expected %d" % (self.open_fds(), expected))
            time.sleep(0.01)
