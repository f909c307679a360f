"""pan-link as a running system for tests: the real event-hub and config-keeper (under the
supervisor stand-in), the Bluetooth service on a private system bus (tests/peers/bluetoothbus.py)
and the real pan-link, all in one temporary root; a broker peer records what pan-link posts.

Environment (set by CTest): PAN_LINK, EVENT_HUB, CONFIG_KEEPER, SUPERVISOR, INTROSPECT.
"""

import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))

from bluetoothbus import BluetoothBus  # noqa: E402
from hubpeer import Peer  # noqa: E402
from webservice import WebService  # noqa: E402

ADAPTER_AVAILABLE, LIST_SIZE, LIST = 303, 310, 311


class PanLinkRun(WebService):
    PROGRAMS = ("PAN_LINK", "EVENT_HUB", "CONFIG_KEEPER", "SUPERVISOR", "INTROSPECT")

    def __init__(self):
        super().__init__()
        self.bus = BluetoothBus(self.root)
        self.peer = None
        self.expected_status = 0  # pan-link's at stop

    def start(self, adapter="hci0", bus=True, before=None):
        """The system; the service with an adapter (unless None) and what `before` adds to
        it before pan-link starts."""
        self.start_system()
        self.introspect("-sMemApp.AppPanLinkLogLevel=DebugAll")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.bus.address
        if bus:
            self.bus.start()
            if adapter:
                self.bus.add_adapter(adapter)
        if before:
            before(self)
        self.peer = Peer.connect()
        for event in (ADAPTER_AVAILABLE, LIST_SIZE, LIST):
            self.peer.subscribe(event)
        self.peer.sync()
        self._spawn("pan-link", [self.programs["PAN_LINK"]])
        return self

    def __enter__(self):
        return self

    def stop(self):
        status = self.stop_pan_link()
        if self.peer:
            self.peer.close()
        self.bus.stop()
        self._stop("config-keeper")
        self._stop("event-hub")
        return status

    def stop_pan_link(self):
        return self._stop("pan-link")

    def alive(self, name="pan-link"):
        return super().alive(name)

    def wait_exit(self, timeout=60):
        return self.processes["pan-link"].wait(timeout)

    # ---- what pan-link did ---------------------------------------------------------------

    def lines(self):
        """pan-link's log messages, without level, file and line."""
        return [re.sub(r"^\w+\s+\S+:\s*\d+ ", "", line) for line in self.log_lines("pan-link")]

    def wait_for_line(self, pattern, count=1, timeout=30):
        deadline = time.monotonic() + timeout
        while self.count_lines(pattern) < count:
            if time.monotonic() > deadline:
                raise AssertionError("never logged %r %d times:\n%s" % (pattern, count, self.report()))
            time.sleep(0.02)

    def count_lines(self, pattern):
        return sum(1 for line in self.lines() if re.search(pattern, line))

    def events(self, count):
        """The next count events that pan-link posted, by id."""
        return [record[0] for record in self.peer.take(count, timeout=30)]

    def wait_for_call(self, pattern, count=1, timeout=30):
        """Until the service has been asked count times for something matching pattern."""
        deadline = time.monotonic() + timeout
        while self.count_calls(pattern) < count:
            if time.monotonic() > deadline or not self.alive():
                raise AssertionError("never asked %r %d times:\n%s" % (pattern, count, self.report()))
            time.sleep(0.02)

    def count_calls(self, pattern):
        return sum(1 for call in self.bus.calls() if re.search(pattern, call))

    def requests(self):
        """The requests pan-link made (method calls and property writes), in order."""
        return [call for call in self.bus.calls() if not call.startswith(("emit ", "GetManagedObjects"))
                and not re.match(r"(Add|Remove|Connect|Disconnect|Pair)(Adapter|Device|BareDevice)\b", call)]

    # ---- the unit's variables ------------------------------------------------------------

    def set(self, assignment):
        self.introspect("-s" + assignment)

    def bluetooth(self):
        """MemBluetooth: the flags, the size and all 8 entries as (address, name, state)."""
        text = self.introspect("-vMemBluetooth")
        entries = re.findall(r'"BluetoothDeviceAddress": \{"value":"(.*?)".*?"BluetoothDeviceName": \{"value":"(.*?)"'
                             r'.*?"BluetoothDeviceState":  \{ "value": "(\w+)"', text)
        values = dict(re.findall(r"^\s*(\w+) = (\S+)$", text, re.M))
        return {"available": values["BluetoothAdapterAvailable"] == "true",
                "size": int(values["BluetoothDeviceListSize"]), "entries": entries}

    def listed(self):
        """The used part of the list as (address, name); the rest must be all zero."""
        state = self.bluetooth()
        used = state["entries"][:state["size"]]
        assert all(entry[2] == "Connected" for entry in used), state
        assert all(entry == ("", "", "NotAvailable") for entry in state["entries"][state["size"]:]), state
        return [entry[:2] for entry in used]

    def report(self):
        return super().report() + "\n" + self.bus.report()

    def signal(self, number):
        self.processes["pan-link"].send_signal(number)


def host_name():
    return os.uname().nodename

