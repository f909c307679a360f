"""The system's Bluetooth service on a private message bus, for tests and the host run: Debian's
dbus-daemon with a system-bus configuration under a root, and dbusmock's template of the
service (bluez_mock.py) on it. Programs reach it through DBUS_SYSTEM_BUS_ADDRESS.

    bus = BluetoothBus(root).start()
    env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address
    bus.add_adapter("hci0")
    bus.calls()          # every request the service got, in order: 'Set ... Powered True', ...

As a program (the host run): bluetoothbus.py ROOT starts the bus with one adapter, writes the
bus address to ROOT/var/run/dbus/address and runs until SIGTERM or SIGINT.
"""

import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.join(HERE, "bluez_mock.py")
# dbusmock is Debian's python3-dbusmock: the system's own interpreter has it.
SYSTEM_PYTHON = "/usr/bin/python3"

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


def gvariant_text(value):
    """A Python value as GVariant text, for gdbus: strings quoted, lists and tuples as such."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return "'" + value.replace("\\", "\\\\").replace("'", "\\'") + "'"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, dict):
        if not value:
            return "@a{sv} {}"
        return "{" + ", ".join("%s: <%s>" % (gvariant_text(k), gvariant_text(v)) for k, v in value.items()) + "}"
    raise TypeError(value)


class BluetoothBus:
    def __init__(self, root):
        self.root = root
        self.folder = os.path.join(root, "var", "run", "dbus")
        self.socket = os.path.join(self.folder, "system_bus_socket")
        self.address = "unix:path=" + self.socket
        self.log_path = os.path.join(self.folder, "bluetooth-service.log")
        self.daemon = None
        self.service = None

    def start(self, timeout=60, adapters=()):
        """adapters: (name, system name) pairs the service holds from its start on."""
        os.makedirs(self.folder, exist_ok=True)
        config = os.path.join(self.folder, "system.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(socket=self.socket))
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                        "--nosyslog"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(self.folder, "dbus-daemon.stderr"), "wb"))
        self._wait(lambda: os.path.exists(self.socket), "the bus socket", self.daemon, timeout)
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        env.pop("PYTHONPATH", None)
        # Ready once the template says it is loaded: the service owns its name then and answers
        # every call from its first on (waiting for its name and a first call, each a gdbus
        # process, took a fifth of the host run's start-up).
        loaded = os.path.join(self.folder, "bluetooth-service.loaded")
        parameters = json.dumps({"adapters": [list(a) for a in adapters], "loaded": loaded})
        self.service = subprocess.Popen([SYSTEM_PYTHON, "-m", "dbusmock", "-t", TEMPLATE, "-l", self.log_path,
                                         "-p", parameters],
                                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.folder, "dbusmock.stderr"), "wb"))
        self._wait(lambda: os.path.exists(loaded), "the Bluetooth service", self.service, timeout)
        return self

    def _wait(self, ready, what, process, timeout):
        deadline = time.monotonic() + timeout
        while not ready():
            if process.poll() is not None:
                raise AssertionError("%s: its process ended (%s)\n%s" % (what, process.returncode, self.report()))
            if time.monotonic() > deadline:
                raise AssertionError("%s did not come\n%s" % (what, self.report()))
            time.sleep(0.005)

    def _gdbus(self, path, method, args, timeout=60):
        command = ["gdbus", "call", "--address", self.address, "--dest", "org.bluez", "--object-path", path,
                   "--method", method, "--timeout", str(timeout), *[gvariant_text(a) for a in args]]
        return subprocess.run(command, capture_output=True, timeout=timeout + 10)

    def call(self, path, method, *args):
        """One method call; its reply as gdbus prints it."""
        result = self._gdbus(path, method, args)
        if result.returncode != 0:
            raise AssertionError("%s on %s: %s" % (method, path, result.stderr.decode()))
        return result.stdout.decode().strip()

    def mock(self, method, *args):
        """A method of the template's control interface on "/"."""
        return self.call("/", "org.bluez.Mock." + method, *args)

    def add_adapter(self, name="hci0", system_name="host-adapter"):
        self.mock("AddAdapter", name, system_name)
        return "/org/bluez/" + name

    @staticmethod
    def device_path(address, adapter="hci0"):
        return "/org/bluez/%s/dev_%s" % (adapter, address.replace(":", "_").upper())

    def add_device(self, address, name, adapter="hci0"):
        self.mock("AddDevice", adapter, address, name)
        return self.device_path(address, adapter)

    def update_properties(self, path, properties, interface="org.bluez.Device1"):
        """Changes the properties and sends one property-change signal with all of them."""
        self.call(path, "org.freedesktop.DBus.Mock.UpdateProperties", interface, properties)

    def replace_method(self, path, interface, name, in_signature, out_signature, code):
        self.call(path, "org.freedesktop.DBus.Mock.AddMethod", interface, name, in_signature, out_signature, code)

    def calls(self):
        """What the service was asked, in order, each as its log line without the time."""
        try:
            with open(self.log_path, errors="replace") as f:
                return [line.split(" ", 1)[1] for line in f.read().splitlines() if " " in line]
        except FileNotFoundError:
            return []

    def report(self):
        parts = []
        for name in ("dbus-daemon.stderr", "dbusmock.stderr", "bluetooth-service.log"):
            try:
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    text = f.read()[-3000:]
            except FileNotFoundError:
                continue
            if text:
                parts.append("%s:\n%s" % (name, text))
        return "\n".join(parts)

    def stop(self):
        for process in (self.service, self.daemon):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.service = self.daemon = None


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: bluetoothbus.py ROOT\n")
        return 2
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    signal.signal(signal.SIGINT, lambda *_: stop.append(True))
    bus = BluetoothBus(sys.argv[1])
    try:
        bus.start(adapters=[("hci0", "host-adapter")])
        with open(os.path.join(bus.folder, "address.tmp"), "w") as f:
            f.write(bus.address + "\n")
        os.rename(os.path.join(bus.folder, "address.tmp"), os.path.join(bus.folder, "address"))
        while not stop and bus.service.poll() is None and bus.daemon.poll() is None:
            # A signal that arrives during the wait is taken by it, not by the handler.
            if signal.sigtimedwait([signal.SIGTERM, signal.SIGINT], 1) is not None:
                stop.append(True)
    finally:
        bus.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
