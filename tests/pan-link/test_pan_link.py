"""pan-link against the Bluetooth service on a private system bus, with the real broker and
settings manager: what it asks of the service, what it lists in MemBluetooth and which events
it posts. Every step takes the next events in order, so an event too many shows in the next
step."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from panlinkrun import ADAPTER_AVAILABLE, LIST, LIST_SIZE, PanLinkRun, host_name

ADAPTER = "/org/bluez/hci0"
SET = "Set %s org.bluez.Adapter1." % ADAPTER


def address(n):
    return "AA:BB:CC:DD:EE:%02X" % n


class Run(unittest.TestCase):
    def start(self, **kw):
        run = PanLinkRun()
        self.addCleanup(run.cleanup)
        run.start(**kw)
        self.addCleanup(self.stop, run)
        return run

    def stop(self, run):
        """Every run ends cleanly on SIGTERM (under the sanitizers: without a leak report)."""
        status = run.stop()
        self.assertEqual(status, run.expected_status, run.report())

    def start_ready(self, **kw):
        """With the adapter there at start: set up and available."""
        run = self.start(**kw)
        run.wait_for_call(r"^NetworkServer1\.Register nap pan0$")
        self.assertEqual(run.events(2), [LIST, ADAPTER_AVAILABLE])
        return run

    def requests_since(self, run, count):
        return run.requests()[count:]

    def connect(self, run, n):
        run.bus.mock("ConnectDevice", "hci0", address(n))

    def disconnect(self, run, n):
        run.bus.mock("DisconnectDevice", "hci0", address(n))

    def add_devices(self, run, names):
        """Devices 1, 2, ... with these names, once pan-link has read each: a connect while it
        still reads a device would reach it twice, in what it reads and as a change."""
        for n, name in enumerate(names, 1):
            run.bus.add_device(address(n), name)
        for n in range(1, len(names) + 1):
            run.wait_for_call(r"^GetAll %s org\.bluez\.Device1$" % run.bus.device_path(address(n)))


class Adapter(Run):
    def test_adapter_at_start_is_named_and_offers_the_network(self):
        run = self.start_ready()
        self.assertEqual(run.requests(), [
            'GetAll %s org.bluez.Adapter1' % ADAPTER,
            SET + 'Alias "%s"' % host_name(),
            SET + "DiscoverableTimeout 4294967295",
            "Register \"nap\" \"pan0\"",
            "NetworkServer1.Register nap pan0",
            # Power as BluetoothPower says (on by default), then discoverable as the block
            # says; the search is off and so is the adapter's, so nothing is sent for it.
            SET + "Powered True",
            SET + "Discoverable False",
        ])
        self.assertTrue(run.bluetooth()["available"])

    def test_adapter_coming_and_going(self):
        run = self.start(adapter=None)
        self.assertEqual(run.events(1), [LIST])
        # Off before any adapter: nothing to address, the list is emptied all the same.
        run.set("MemPersistent.BluetoothPower=false")
        self.assertEqual(run.events(1), [LIST])
        run.wait_for_line(r"^Can't set property Powered, no adapter$")

        run.bus.add_adapter("hci0")
        # Set up even while off, switched off, and available.
        self.assertEqual(run.events(2), [LIST, ADAPTER_AVAILABLE])
        self.assertEqual([r for r in run.requests() if not r.startswith(("GetAll", "Register"))], [
            SET + 'Alias "%s"' % host_name(),
            SET + "DiscoverableTimeout 4294967295",
            "NetworkServer1.Register nap pan0",
            SET + "Powered False",
        ])
        self.assertTrue(run.bluetooth()["available"])

        run.bus.mock("RemoveAdapter", "hci0")
        self.assertEqual(run.events(1), [ADAPTER_AVAILABLE])
        self.assertFalse(run.bluetooth()["available"])

        run.bus.add_adapter("hci0")
        self.assertEqual(run.events(2), [LIST, ADAPTER_AVAILABLE])
        # A second announcement goes through the set-up again but posts no 303.
        run.bus.add_adapter("hci1")
        run.wait_for_call(r"^Set /org/bluez/hci1 org.bluez.Adapter1.Powered False$")
        run.bus.mock("RemoveAdapter", "hci1")
        self.assertEqual(run.events(2), [LIST, ADAPTER_AVAILABLE])
        self.assertFalse(run.bluetooth()["available"])


class Power(Run):
    def test_power_gates_and_reapplies_discoverable_and_search(self):
        run = self.start_ready()
        run.set("MemBluetooth.BluetoothDiscoverable=true")
        run.wait_for_call(r"^%sDiscoverable True$" % SET)
        run.set("MemBluetooth.BluetoothScan=true")
        run.wait_for_call(r"^StartDiscovery$")
        run.wait_for_line(r"^Adapter property Discovering changed to true$")

        before = len(run.requests())
        run.set("MemPersistent.BluetoothPower=false")
        self.assertEqual(run.events(1), [LIST])  # an empty list: no 310
        run.set("MemBluetooth.BluetoothDiscoverable=false")
        run.set("MemBluetooth.BluetoothScan=false")
        run.set("MemPersistent.BluetoothPower=true")
        run.wait_for_call(r"^StopDiscovery$")
        # Nothing while off; on again re-applies both from the block, and the search is
        # stopped because the adapter still searches.
        self.assertEqual(self.requests_since(run, before), [
            SET + "Powered False",
            SET + "Powered True",
            SET + "Discoverable False",
            "StopDiscovery",
        ])
        # The search already as asked: nothing is sent.
        run.wait_for_line(r"^Adapter property Discovering changed to false$")
        before = len(run.requests())
        run.set("MemBluetooth.BluetoothDiscoverable=true")
        run.wait_for_call(r"^%sDiscoverable True$" % SET, count=2)
        run.set("MemPersistent.BluetoothPower=false")
        run.wait_for_call(r"^%sPowered False$" % SET, count=2)
        self.assertEqual(self.requests_since(run, before), [SET + "Discoverable True", SET + "Powered False"])


class DeviceList(Run):
    def test_list_through_connects_and_disconnects(self):
        run = self.start_ready()
        long_name = "N" * 45
        names = ["phone", "", long_name, "four", "five", "six", "seven", "eight", "nine"]
        self.add_devices(run, names)
        for n in range(1, 9):
            self.connect(run, n)
            self.assertEqual(run.events(2), [LIST_SIZE, LIST])
        listed = [(address(n), name or address(n)) for n, name in enumerate(names[:8], 1)]
        listed[2] = (address(3), "N" * 39)
        self.assertEqual(run.listed(), listed)

        self.connect(run, 9)
        run.wait_for_line(r"^Bluetooth device list full, can't add nine\(%s\)$" % address(9))
        # The first of eight goes: the others move forward, entry 7 is zero.
        self.disconnect(run, 1)
        self.assertEqual(run.events(3), [LIST_SIZE, LIST, LIST])
        self.assertEqual(run.listed(), listed[1:])
        # Not listed: the warning and one 311.
        self.disconnect(run, 9)
        self.assertEqual(run.events(1), [LIST])
        run.wait_for_line(r"^Can't find bluetooth device %s in list, ignoring$" % address(9))

        run.bus.update_properties(run.bus.device_path(address(4)), {"Name": "renamed"})
        self.assertEqual(run.events(1), [LIST])
        run.bus.update_properties(run.bus.device_path(address(5)), {"Name": ""})
        self.assertEqual(run.events(1), [LIST])
        self.assertEqual(run.listed()[2:4], [(address(4), "renamed"), (address(5), "")])

        run.set("MemPersistent.BluetoothPower=false")
        self.assertEqual(run.events(2), [LIST_SIZE, LIST])
        self.assertEqual(run.listed(), [])

    def test_a_device_is_listed_once_by_its_whole_address(self):
        run = self.start_ready()
        self.add_devices(run, ["phone", "tablet"])
        # The second report only after the first was taken: the entry stays the one entry,
        # so that the one disconnect empties it.
        self.connect(run, 1)
        self.assertEqual(run.events(2), [LIST_SIZE, LIST])
        self.connect(run, 1)
        self.assertEqual(run.events(1), [LIST])
        self.assertEqual(run.listed(), [(address(1), "phone")])
        # A device whose address is the start of another's is another device; one without an
        # address cannot be told apart from the listed ones and is not listed.
        self.connect(run, 2)
        self.assertEqual(run.events(2), [LIST_SIZE, LIST])
        for path, properties in [(run.bus.device_path(address(2)), {"Address": address(1)[:8]}),
                                 (run.bus.device_path(address(2)), {"Address": ""})]:
            run.bus.update_properties(path, properties)
            self.disconnect(run, 2)
            self.assertEqual(run.events(1), [LIST])
            self.assertIn((address(1), "phone"), run.listed())
        self.disconnect(run, 1)
        self.assertEqual(run.events(3), [LIST_SIZE, LIST, LIST])
        self.assertNotIn(address(1), [entry[0] for entry in run.listed()])

    def test_device_connected_at_start_is_listed(self):
        def connected(run):
            run.bus.add_device(address(7), "tablet")
            self.connect(run, 7)
        run = self.start(before=connected)
        events = run.events(4)
        self.assertEqual(events[0], LIST)
        self.assertEqual(sorted(events[1:]), sorted([LIST_SIZE, LIST, ADAPTER_AVAILABLE]))
        self.assertEqual(run.listed(), [(address(7), "tablet")])


class Trust(Run):
    def test_only_paired_devices_are_trusted(self):
        def paired_at_start(run):
            run.bus.add_device(address(1), "headset")
            run.bus.mock("PairDevice", "hci0", address(1), 0)
        run = self.start_ready(before=paired_at_start)
        trusted = r"^Set %s org.bluez.Device1.Trusted True$"
        run.wait_for_call(trusted % run.bus.device_path(address(1)))

        run.bus.add_device(address(2), "stranger")
        run.wait_for_line(r"^Device stranger as stranger \(%s\) added$" % address(2))
        path = run.bus.device_path(address(2))
        self.assertEqual(run.count_calls(trusted % path), 0)
        run.bus.mock("PairDevice", "hci0", address(2), 0)
        run.wait_for_call(trusted % path)
        run.wait_for_line(r"^Device stranger as stranger \(%s\) trusted$" % address(2))


class Robustness(Run):
    def test_device_without_connected_is_skipped(self):
        run = self.start_ready()
        bare = run.bus.device_path(address(1))
        run.bus.mock("AddBareDevice", "hci0", address(1), "bare")
        run.wait_for_line(r"^Interface org.bluez.Device1 at %s not handled: .*Unknown property Connected$" % bare)
        run.bus.add_device(address(2), "phone")
        self.connect(run, 2)
        self.assertEqual(run.events(2), [LIST_SIZE, LIST])
        self.assertTrue(run.alive())

    def test_property_signals(self):
        run = self.start_ready()
        path = run.bus.add_device(address(1), "phone")
        self.connect(run, 1)
        self.assertEqual(run.events(2), [LIST_SIZE, LIST])
        # The connection's own changes (Connected, Paired) may still be on their way: only the
        # names are counted.
        names = r"^property (Name|Alias) changed to "
        changes = run.count_lines(names)
        run.bus.update_properties(path, {})
        run.bus.update_properties(path, {"Name": "n2", "Alias": "a2"})
        self.assertEqual(run.events(1), [LIST])
        run.wait_for_line(r"\) alias$")
        # The empty signal did nothing; the other called the receiver twice, in its order.
        self.assertEqual(run.count_lines(names) - changes, 2)
        tail = [line for line in run.lines() if line.endswith((") name", ") alias"))]
        self.assertEqual(tail, ["Device n2 as a2 (%s) name" % address(1), "Device n2 as a2 (%s) alias" % address(1)])
        self.assertEqual(run.listed(), [(address(1), "n2")])

    def test_call_without_answer_gives_up_and_events_go_on(self):
        run = self.start_ready()
        # Answers only long after the bounded time-out of pan-link's calls.
        run.bus.replace_method(ADAPTER, "org.bluez.Adapter1", "StartDiscovery", "", "", "time.sleep(8)")
        run.set("MemBluetooth.BluetoothScan=true")
        run.wait_for_call(r"^StartDiscovery$")
        run.set("MemBluetooth.BluetoothDiscoverable=true")
        run.wait_for_line(r"^Failed: Timeout was reached$")
        run.wait_for_call(r"^%sDiscoverable True$" % SET)
        lines = run.lines()
        failed = lines.index("Failed: Timeout was reached")
        asked = [i for i, line in enumerate(lines) if "D-Bus call Set(('org.bluez.Adapter1', 'Discoverable', <true>))"
                 in line]
        self.assertTrue(asked and asked[0] > failed, lines[failed - 2:])
        self.assertTrue(run.alive())


class Lifecycle(Run):
    def test_sigterm_unregisters_and_ends_cleanly(self):
        run = self.start_ready()
        run.signal(signal.SIGTERM)
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.count_calls(r"^NetworkServer1\.Unregister nap$"), 1)


class NoBus(Run):
    def test_no_bus_ends_the_start(self):
        run = self.start(bus=False)
        run.expected_status = 1
        self.assertEqual(run.wait_exit(timeout=90), 1)
        self.assertEqual(run.count_lines(r"^D-Bus connect: "), 1)


class BusPeer(unittest.TestCase):
    """The Bluetooth service as scripts/run starts it: a stop signal ends it with status 0, and
    its bus and service go with it."""

    def test_a_stop_signal_ends_it_and_what_it_started(self):
        peer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "bluetoothbus.py")
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name):
                root = tempfile.mkdtemp(prefix="hu-bus-peer-")
                self.addCleanup(shutil.rmtree, root, ignore_errors=True)
                process = subprocess.Popen(["/usr/bin/python3", "-B", peer, root], stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
                self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
                deadline = time.monotonic() + 60
                while not os.path.exists(os.path.join(root, "var/run/dbus/address")):
                    if process.poll() is not None:
                        self.fail("the peer ended (%s): %s" % (process.returncode, process.stderr.read().decode()))
                    self.assertLess(time.monotonic(), deadline, "the bus address never came")
                    time.sleep(0.05)
                process.send_signal(stop)
                self.assertEqual(process.wait(timeout=20), 0)
                process.stderr.close()
                left = subprocess.run(["pgrep", "-f", root], capture_output=True, text=True).stdout.split()
                self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
