"""The real event-hub and the real config-keeper under the supervisor stand-in, in a temporary
root and IPC namespace of their own, with the introspect tool as the other programs' hand.
Shared by the Python tests of the settings files and the crash bench."""

import mmap
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import proctable  # noqa: E402

CURRENT = "home/root/.current.stp"
SEMI = "home/root/.semipersistent.stp"


class System:
    def __init__(self, event_hub, keeper, supervisor, introspect):
        self.programs = dict(event_hub=event_hub, keeper=keeper, supervisor=supervisor, introspect=introspect)
        self.root = tempfile.mkdtemp(prefix="keeper-")
        self.prefix = "kr%d_" % os.getpid()
        os.makedirs(self.path("home/root"))
        os.makedirs(self.path("var/volatile"))
        self.env = dict(os.environ, HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix)
        self.broker = None
        self.supervisor = None

    def path(self, relative):
        return os.path.join(self.root, relative)

    def read(self, relative):
        # A log read while its program writes can end inside a character.
        with open(self.path(relative), "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def log(self):
        try:
            return self.read("keeper.log")
        except OSError:
            return ""

    def _wait(self, condition, what, process=None, limit=60):
        deadline = time.monotonic() + limit
        while not condition():
            if process is not None and process.poll() is not None:
                raise RuntimeError("%s ended (status %s):\n%s" % (what, process.returncode, self.log()))
            if time.monotonic() > deadline:
                raise RuntimeError("%s did not get ready:\n%s" % (what, self.log()))
            time.sleep(0.002)

    def start_broker(self):
        log = self.path("hub.log")
        self.broker = subprocess.Popen([self.programs["event_hub"]], env=dict(self.env, HU_LOG=log),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait(lambda: os.path.exists(log) and "Ready." in open(log, errors="replace").read(), "event-hub",
                   self.broker)

    def start_keeper(self, *args, env=None):
        """The keeper under the supervisor, until it is ready; env: variables of its own."""
        ready = self.path("keeper.ready")
        if os.path.exists(ready):
            os.remove(ready)
        command = [self.programs["supervisor"], "--ready-file", ready, "--timeout", "60", "--",
                   self.programs["keeper"], *args]
        self.supervisor = subprocess.Popen(command, env=dict(self.env, HU_LOG=self.path("keeper.log"), **(env or {})),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait(lambda: os.path.exists(ready), "config-keeper", self.supervisor)

    def keeper_pid(self):
        """The settings manager, the supervisor's child."""
        parent = str(self.supervisor.pid)
        return next((pid for pid, fields in proctable.processes() if fields[1] == parent), None)

    def signal_keeper(self, number):
        pid = self.keeper_pid()
        if pid is not None:
            try:
                os.kill(pid, number)
            except ProcessLookupError:
                pass  # it ended (and was reaped) between the look-up and the signal

    def wait_keeper(self):
        try:
            status = self.supervisor.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise RuntimeError("the supervisor did not end; its children:\n%s\nthe keeper's log:\n%s"
                               % (proctable.shown(lambda fields: fields[1] == str(self.supervisor.pid)), self.log()[-3000:])) from None
        self.supervisor = None
        return status

    def stop_keeper(self):
        self.supervisor.send_signal(signal.SIGTERM)
        return self.wait_keeper()

    def introspect(self, *args, wait=True):
        command = [self.programs["introspect"], *args]
        env = dict(self.env, HU_LOG=self.path("introspect.log"))
        if not wait:
            return subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        done = subprocess.run(command, env=env, capture_output=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("introspect %s: %s" % (args, done.stderr.decode(errors="replace")))
        return done.stdout.decode("utf-8")

    def set(self, variable, value):
        self.introspect("-s", "%s=%s" % (variable, value))

    def get(self, variable):
        text = self.introspect("-g", variable)
        return text[:-1] if text.endswith("\n") else text

    def close(self):
        for process in (self.supervisor, self.broker):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for name in os.listdir("/dev/shm"):
            if self.prefix in name:
                os.remove(os.path.join("/dev/shm", name))
        shutil.rmtree(self.root, ignore_errors=True)


class Peer:
    """Another program of the system, written from the wire and the generated layout alone:
    it stores an int field straight into its block and posts the variable's change record
    {id, 0, 0} to the broker, which routes it to the settings manager. Far quicker than a new
    introspect process for every change."""

    RECORD = struct.Struct("<Iii")

    def __init__(self, system, gen_dir):
        self.system = system
        with open(os.path.join(gen_dir, "Blocks.h")) as f:
            self.layout = f.read()
        with open(os.path.join(gen_dir, "EventIds.h")) as f:
            self.events = f.read()
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(system.path("var/volatile/event-hub.socket"))

    def _offset(self, block, name):
        found = re.search(r"offsetof\(%s, %s\) == (\d+)\)" % (block, name), self.layout)
        return int(found.group(1)) + 4  # behind the size word

    def _event(self, name):
        return int(re.search(r"\bVar%sChanged = (\d+)," % name, self.events).group(1))

    def _block(self, block):
        fd = os.open("/dev/shm/" + self.system.prefix + block, os.O_RDWR)
        try:
            return mmap.mmap(fd, 0)
        finally:
            os.close(fd)

    def set_int(self, block, name, value):
        memory = self._block(block)
        struct.pack_into("<i", memory, self._offset(block, name), value)
        memory.close()
        self.sock.sendall(self.RECORD.pack(self._event(name), 0, 0))

    def get_int(self, block, name):
        memory = self._block(block)
        value = struct.unpack_from("<i", memory, self._offset(block, name))[0]
        memory.close()
        return value

    def close(self):
        self.sock.close()
