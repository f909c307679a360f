"""The host unit as scripts/run starts it with the real programs: it starts without an error,
announces the factory's serial number and the software version, and shows its own log in the
web service's log stream; a lens motor on its CAN bus is driven by the knob, the motor's
position comes back into the motor record and the normalised focus position, and a motor that
leaves the bus is reported removed after the bus's own time.

The motor, the sensors, the broker peer and the blocks are read and driven through peers
written from the protocol descriptions (tests/peers): motordevice, sensorsim's control socket,
hubpeer and blockview.

usage: host_unit_test.py SCRIPTS_RUN NAME=PROGRAM...
"""

import http.client
import json
import math
import mmap
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import blockview  # noqa: E402
import hubpeer  # noqa: E402
import hostrun  # noqa: E402
import motordevice  # noqa: E402

RUN = sys.argv[1]
PROGRAMS = dict(arg.split("=", 1) for arg in sys.argv[2:])
UNIT = os.path.join(os.path.dirname(RUN), "host-unit")
# The core of the system: the broker, the settings manager under its supervisor, the CAN
# manager with the sensor simulator and the CAN hub.
CORE = ["event-hub", "config-keeper", "supervisor", "await", "motor-hub", "can-hub", "boardinfo"]
BOUND = 60  # seconds: a failure bound, not a timing claim


def factory_field(name):
    return hostrun.factory_data()[name]


def factory_version():
    with open(os.path.join(UNIT, "product.info")) as f:
        return f.readline().strip()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HostUnit:
    """scripts/run with the chosen programs, in a temporary folder of its own."""

    def __init__(self, names):
        self.tmp = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.tmp.name, "bin")
        os.mkdir(self.bin)
        for name in names:
            os.symlink(PROGRAMS[name], os.path.join(self.bin, name))
        self.http_port = free_port()
        self.output_path = os.path.join(self.tmp.name, "output")
        env = dict(os.environ, TMPDIR=self.tmp.name)
        with open(self.output_path, "wb") as out:
            self.process = subprocess.Popen(
                [RUN, "--no-build", "--bin-dir", self.bin, "--http-port", str(self.http_port)],
                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env, start_new_session=True,
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        deadline = time.monotonic() + BOUND
        while "Ctrl-C stops them" not in self.output():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("the host run did not start:\n" + self.output())
            time.sleep(0.05)
        self.root = re.search(r"^run: root (\S+)", self.output(), re.M).group(1)
        self.prefix = re.search(r"^run: ipc prefix (\S+)", self.output(), re.M).group(1)
        self.log_path = os.path.join(self.root, "hu.log")
        os.environ["HU_ROOT"] = self.root
        os.environ["HU_IPC_PREFIX"] = self.prefix
        self.blocks = blockview.Blocks(self.prefix)

    def output(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode(errors="replace")

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def knob(self, *angles):
        """The angles the knob's next reads give, one each; the last one stays."""
        control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        control.connect(os.path.join(self.root, "var/volatile/sensorsim.control"))
        control.send(("knob " + " ".join(str(a) for a in angles)).encode())
        reply = control.recv(256).decode()
        control.close()
        assert reply == "ok", reply

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            self.process.wait(BOUND)
        if hasattr(self, "blocks"):
            self.blocks.close()
        self.tmp.cleanup()


class Bench:
    """The motor device on the unit's bus and a broker peer that records every event, served
    in one loop."""

    def __init__(self, unit):
        self.unit = unit
        self.bus = motordevice.CanBus(unit.root)
        self.motor = motordevice.MotorDevice(self.bus)
        self.broker = hubpeer.Peer.connect()
        self.broker.subscribe_all()
        self.events = []  # (time, id, a, b)
        self.serving = True

    def pump(self, seconds):
        self.until(lambda: False, seconds, fail=False)

    def until(self, condition, seconds=BOUND, fail=True, what="the condition"):
        deadline = time.monotonic() + seconds
        while True:
            if self.serving:
                self.motor.serve()
            else:
                self.motor.heard += self.bus.receive()
            self.broker.read_available()
            while self.broker.pending:
                record = self.broker.pending.popleft()
                self.events.append((time.monotonic(),) + record)
            if condition():
                return True
            if time.monotonic() > deadline:
                if fail:
                    raise AssertionError("never came: %s\n%s" % (what, self.unit.log()[-4000:]))
                return False
            time.sleep(0.002)

    def events_of(self, name):
        event_id = self.unit.blocks.model.event_id(name)
        return [e for e in self.events if e[1] == event_id]

    def close(self):
        self.broker.close()
        self.bus.close()


class HostRunTest(unittest.TestCase):
    def test_a_host_run_starts_without_an_error_and_shows_its_own_log(self):
        unit = HostUnit(CORE + ["service", "range-finder", "peripheral-hub", "optics-keeper", "scale-planner",
                                "diopter", "battery-keeper", "pan-link"])
        self.addCleanup(unit.stop)
        bus = motordevice.CanBus(unit.root)
        self.addCleanup(bus.close)
        # The unit announces itself on its bus with the factory's serial number and the
        # software's version.
        heard = []
        deadline = time.monotonic() + BOUND
        while not motordevice.unit_frames(heard, motordevice.ANNOUNCE, 0) and time.monotonic() < deadline:
            heard += bus.receive()
            time.sleep(0.01)
        announces = motordevice.unit_frames(heard, motordevice.ANNOUNCE, 0)
        self.assertTrue(announces, unit.log())
        data = announces[-1].data
        self.assertEqual(int.from_bytes(data[6:8], "little"), int(factory_field("serial")))
        major, minor, patch = (int(n) for n in factory_version().split("."))
        self.assertEqual((data[1] & 0x0F, data[2] >> 4, (data[2] & 0x0F) << 2 | data[3] >> 6), (major, minor, patch))

        self.assertEqual(unit.blocks.read("ProductSerial"), factory_field("serial"))
        self.assertEqual(unit.blocks.read("ProductRevision"), factory_field("revision"))
        self.assertEqual(unit.blocks.read("ProductName"), factory_field("board"))
        self.assertEqual(unit.blocks.read("ProductVersion"), factory_version())
        # The system info shows the software's date from the last commit's text.
        self.assertRegex(unit.blocks.read("ProductLastCommit"), r"^\S+ \d{4}-\d{2}-\d{2}$")

        log = unit.log()
        errors = [line for line in log.splitlines() if re.search(r"\sError\s", line)]
        self.assertEqual(errors, [], log)
        # The sensors found their factory calibrations.
        self.assertNotIn("Boundaries couldn't be read", log)
        # The hardware controller runs with its stand-ins.
        deadline = time.monotonic() + BOUND
        while "peripheral-hub running" not in log and time.monotonic() < deadline:
            time.sleep(0.05)
            log = unit.log()
        self.assertIn("peripheral-hub running", log)
        # The power manager finds the run's pack genuine, on its battery.
        while "Battery is smart" not in log and time.monotonic() < deadline:
            time.sleep(0.05)
            log = unit.log()
        self.assertIn("Battery is smart", log)
        # The Bluetooth manager found the run's adapter on its private bus and set it up.
        while "Adapter plugged in" not in log and time.monotonic() < deadline:
            time.sleep(0.05)
            log = unit.log()
        self.assertIn("Adapter plugged in", log)
        while unit.blocks.read("PowerState") != "SmartBattery" and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(unit.blocks.read("PowerState"), "SmartBattery")
        self.assertEqual([line for line in log.splitlines() if re.search(r"\sError\s", line)], [], log)
        self.assertIn("HW: %s %s %s" % (factory_field("board"), factory_field("serial"), factory_field("revision")),
                      log)

        # The log stream of the web interface is the run's log.
        if "nginx is missing" in unit.output():
            return
        deadline = time.monotonic() + BOUND
        while True:
            connection = http.client.HTTPConnection("127.0.0.1", unit.http_port, timeout=BOUND)
            connection.request("GET", "/api/v1/log.cgi")
            answer = connection.getresponse()
            body = answer.read().decode(errors="replace")
            connection.close()
            self.assertEqual(answer.status, 200, body)
            if "HW: " in body or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertIn("HW: %s %s" % (factory_field("board"), factory_field("serial")), body)
        self.assertIn("Connected after", body)

        # A premarked ring written through the web interface reaches the run's own 1-Wire tool,
        # the one the hardware controller runs too.
        connection = http.client.HTTPConnection("127.0.0.1", unit.http_port, timeout=BOUND)
        connection.request("POST", "/api/v1/premarkeddata.cgi", b'{"ringType": "Iris", "irisValue": "2.8"}')
        answer = connection.getresponse()
        body = answer.read().decode(errors="replace")
        connection.close()
        self.assertEqual((answer.status, json.loads(body)), (200, {"result": 1}), body)
        self.assertIn("Premarked-ring encryption successful", unit.log())


class FocusPullTest(unittest.TestCase):
    def setUp(self):
        self.unit = HostUnit(CORE)
        self.addCleanup(self.unit.stop)
        self.bench = Bench(self.unit)
        self.addCleanup(self.bench.close)
        self.motor = self.bench.motor
        # The unit mounts the motor, takes control and drives it.
        self.bench.until(lambda: self.motor.master == 0 and self.motor.demands, what="the unit driving the motor")

    def focus(self):
        return self.unit.blocks.read("FocusMotor")

    def test_the_knob_drives_the_motor_and_its_position_comes_back(self):
        bench, motor = self.bench, self.motor
        # The knob turns from one end of its calibrated travel to the other, one angle a read.
        low, high = int(factory_field("knob_position_min")), int(factory_field("knob_position_max"))
        angles = list(range(low + 2000, high - 2000, 1500))
        heard_before = len(motor.heard)
        demands_before = len(motor.demands)
        self.unit.knob(*angles)
        bench.until(lambda: len(motor.demands) - demands_before > len(angles) + 20,
                    what="the demands of the turn")
        targets = [d[2] for d in motor.demands[demands_before:]]
        steps = [b - a for a, b in zip(targets, targets[1:])]
        self.assertTrue(all(s >= 0 for s in steps) or all(s <= 0 for s in steps), targets)
        self.assertGreater(abs(targets[-1] - targets[0]), 65535 // 2, targets)

        # One demand a loop tick: the unit announces every 200 ms from the same loop, so
        # between two of its announces lie a dozen ticks (fewer only when ticks are lost).
        heard = motor.heard[heard_before:]
        announces = [i for i, h in enumerate(heard) if h.kind == motordevice.ANNOUNCE and h.source == 0]
        per_cycle = [sum(1 for h in heard[a:b] if h.kind == motordevice.MOTOR_USER and h.subkind == 3)
                     for a, b in zip(announces, announces[1:])]
        self.assertTrue(per_cycle, heard)
        self.assertLessEqual(max(per_cycle), 14, per_cycle)
        self.assertGreaterEqual(sum(per_cycle) / len(per_cycle), 3, per_cycle)

        # The motor runs to the last target; its position is what the unit shows.
        final = targets[-1]
        bench.until(lambda: motor.position == final, what="the motor at its target")
        norm = lambda: self.unit.blocks.read("FocusActPosNorm")  # noqa: E731
        bench.until(lambda: abs(norm() - final / 65535) < 1e-6, what="the normalised position of the target")
        record = self.focus()
        self.assertTrue(record["ActPosValid"])
        self.assertEqual(record["State"], "Present")
        self.assertEqual(record["ConnectState"], "ConnectedToCable")
        self.assertEqual(record["MotorAxis"], "Focus")

        # The record's position follows the motor's: a turn back moves both the other way.
        position_at_target = record["ActPosition"]
        self.unit.knob(angles[len(angles) // 2])
        bench.until(lambda: motor.target is not None and abs(motor.target - final) > 10000, what="the turn back")
        back = motor.target
        bench.until(lambda: motor.position == back and abs(norm() - back / 65535) < 1e-6,
                    what="the motor and the unit at the new target")
        self.assertNotEqual(self.focus()["ActPosition"], position_at_target)
        self.assertEqual(self.focus()["ActPosition"] < position_at_target, back < final)

        # A program on the broker saw the motor record and the position change.
        self.assertTrue(bench.events_of("FocusMotor"))
        self.assertTrue(bench.events_of("FocusActPosNorm"))

    def test_a_motor_that_leaves_is_reported_removed_after_eleven_announce_cycles(self):
        bench, motor = self.bench, self.motor
        bench.until(lambda: self.unit.blocks.read("VLinkDeviceListSize") == 1, what="the motor listed")
        self.assertEqual(self.unit.blocks.read("VLinkDeviceList", 0)["VLinkSerNumber"], motor.serial)
        bench.events = []

        # The motor falls silent; the unit's announces go on.
        bench.serving = False
        silent_from = len(motor.heard)
        bench.until(lambda: self.unit.blocks.read("VLinkDeviceListSize") == 0, what="the motor removed")
        cycles = sum(1 for h in motor.heard[silent_from:] if h.kind == motordevice.ANNOUNCE and h.source == 0)
        # Dropped on the eleventh ageing pass without an announce; one more may have gone out
        # before the removal was read. On a loaded machine the peer reads the unit's frames late,
        # so the ageing may have begun a cycle or two before the peer counts its silence.
        self.assertGreaterEqual(cycles, 8)
        self.assertLessEqual(cycles, 13)
        self.assertFalse(self.unit.blocks.read("VLinkDeviceList", 0)["VLinkDeviceConnected"])
        self.assertTrue(bench.until(lambda: bench.events_of("VLinkDeviceListSize"), what="the list size event"))


def word_sum(text):
    """The little-endian 32-bit words of the characters, summed modulo 2^32."""
    data = text.encode("latin-1")
    return sum(struct.unpack("<%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def update_file(sections, repeats=1):
    """A bus-device update file from its record layout: (id, data line count) per section, every
    data line the same 64 bytes; the first header written repeats times."""
    data = bytes(range(64))
    data_sum = sum(struct.unpack(">16I", data))
    headers, descriptors, bodies = [], [], []
    for index, (ident, count) in enumerate(sections):
        body = "SA%02X10000%s" % (ident, ("Part %d" % index).ljust(29))
        headers += [body + "%08X" % word_sum(body[2:])] * (repeats if index == 0 else 1)
        sums = [(ident + 0x08000000 + 64 * n + data_sum) & 0xFFFFFFFF for n in range(count)]
        lines = ["SB%02X%04X%s%08X" % (ident, n & 0xFFFF, data.hex().upper(), sums[n]) for n in range(count)]
        total = (word_sum(headers[-1][2:38]) + sum(sums)) & 0xFFFFFFFF
        bodies.append("\n".join(lines) + "\nSC%02X%08X\n" % (ident, total))
    at = sum(len(h) + 1 for h in headers) + 67 * len(sections)
    for (ident, count), body in zip(sections, bodies):
        record = "SD%02X%08X%08X%s%s" % (ident, at, count - 1, "ABCDEF", "0" * 32)
        descriptors.append(record + "%08X" % word_sum(record[2:]))
        at += len(body)
    return ("\n".join(headers + descriptors) + "\n" + "".join(bodies)).encode("latin-1")


class UpdateUploadTest(unittest.TestCase):
    """Bus-device update files uploaded through the app interface while a motor runs: the CAN
    manager checks them in slices of its loop, so the motor's demands go on meanwhile."""

    def setUp(self):
        self.unit = HostUnit(CORE + ["service"])
        self.addCleanup(self.unit.stop)
        self.bench = Bench(self.unit)
        self.addCleanup(self.bench.close)
        self.motor = self.bench.motor
        self.bench.until(lambda: self.motor.master == 0 and self.motor.demands, what="the unit driving the motor")

    def upload(self, name, content):
        path = os.path.join(self.unit.tmp.name, name)
        with open(path, "wb") as f:
            f.write(content)
        url = "http://127.0.0.1:%d/zrmapp/v1/device/update" % self.unit.http_port
        curl = subprocess.Popen(["curl", "-sS", "--max-time", "300", "-F", "deviceid=motor-12-345",
                                 "-F", "file=@" + path, url], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.bench.until(lambda: curl.poll() is not None, what="the upload's answer")
        with curl.stdout:
            self.assertIn(b'"taskid"', curl.stdout.read())

    def state(self):
        return self.unit.blocks.read("VLinkUpdateState")

    def test_the_check_of_an_uploaded_file_never_stops_the_motor_demands(self):
        bench, motor = self.bench, self.motor
        # One header repeated: refused as soon as it is read.
        self.upload("crafted.xjq", update_file([(0x31, 4000)], repeats=150))
        bench.until(lambda: self.state() == "FileCorrupt", what="the crafted file refused")

        # The largest kind of file (three parts, 26 MB): checked over many ticks, each of
        # which still sends the motor its demand.
        seen = {}

        def track():
            seen.setdefault(self.state(), len(motor.demands))
            return "FileValid" in seen

        self.upload("large.xjq", update_file([(0x31, 60000), (0x62, 60000), (0x63, 60000)]))
        bench.until(track, what="the large file valid")
        self.assertIn("CheckingFile", seen, seen)
        self.assertGreaterEqual(seen["FileValid"] - seen["CheckingFile"], 5, seen)


# Hostile values, one set per pass: the limits of each kind, enumeration indexes far outside
# their lists, bools other than 0 and 1, texts without their terminating zero.
HOSTILE = [
    {"int": 2**31 - 1, "float": math.inf, "enum": 0x7FFFFFFF, "bool": 0xFF, "text": 0xFF},
    {"int": -2**31, "float": math.nan, "enum": 0xFFFFFFFF, "bool": 0x02, "text": ord("A")},
    {"int": -1, "float": -3.4e38, "enum": 0x80000000, "bool": 0x80, "text": 0xC3},
]


def write_hostile(model, data, offset, kind, size, values):
    """The value of kind at offset replaced by values' one (records field by field)."""
    if kind == "bool":
        data[offset] = values["bool"]
    elif kind == "int":
        struct.pack_into("<i", data, offset, values["int"])
    elif kind == "float":
        struct.pack_into("<f", data, offset, values["float"])
    elif kind in ("string", "buffer"):
        data[offset:offset + size] = bytes([values["text"]]) * size
    elif kind in model.enums:
        struct.pack_into("<I", data, offset, values["enum"])
    elif kind in model.records:
        for field in model.records[kind]["fields"]:
            for element in range(field.get("count", 1)):
                at = offset + field["offset"] + element * field.get("size", 4)
                write_hostile(model, data, at, field["type"], field.get("size", 4), values)
    else:
        raise ValueError("no hostile value for type %s" % kind)


# The 1-Wire manager's own report that its bus failed ends it by design (status 1), and a
# factory-reset request starts the whole system again, as the device's supervisor does.
SWEEP_SKIPS = {"OneWireFailed", "FactoryReset"}


class SharedMemorySweepTest(unittest.TestCase):
    """Any client may store anything in any variable (set.cgi, a broken program): every
    variable of every block gets hostile values and its change event, pass after pass, and
    every program goes on running and the web service answers."""

    PROGRAMS = CORE + ["service", "range-finder", "peripheral-hub", "optics-keeper", "scale-planner", "diopter",
                       "battery-keeper", "pan-link", "tag-reader", "gui"]

    def test_hostile_values_in_every_variable_leave_every_program_running(self):
        unit = HostUnit([name for name in self.PROGRAMS if name in PROGRAMS])
        self.addCleanup(unit.stop)
        started = dict(re.findall(r"^run: started (\S+) \(pid (\d+)\)", unit.output(), re.M))
        self.assertIn("gui", started, unit.output())
        model = unit.blocks.model
        peer = hubpeer.Peer.connect()
        self.addCleanup(peer.close)
        maps = {}
        for block in model.sizes:
            with open("/dev/shm/" + unit.prefix + block, "r+b") as f:
                maps[block] = mmap.mmap(f.fileno(), 0)
        self.addCleanup(lambda: [m.close() for m in maps.values()])
        for values in HOSTILE:
            for name, (block, variable) in sorted(model.variables.items()):
                if name in SWEEP_SKIPS:
                    continue
                data = memoryview(maps[block])[4:]
                size = variable.get("size", 4)
                for element in range(variable.get("count", 1)):
                    write_hostile(model, data, variable["offset"] + element * size, variable["type"], size, values)
                data.release()
                peer.send(variable["id"])
            peer.sync(timeout=BOUND)
        # Every event was routed; the programs have taken them when the broker routes a last one.
        peer.sync(timeout=BOUND)
        # scripts/run reaps and reports every program that ends.
        ended = re.findall(r"run: (\S+) ended by itself", unit.output())
        ended += [name for name, pid in started.items() if not os.path.exists("/proc/" + pid)]
        records = [line for line in unit.log().splitlines() if any(" %s " % name in line[:40] for name in ended)]
        self.assertEqual(ended, [], "\n".join(records[-40:] + [unit.output()]))
        connection = http.client.HTTPConnection("127.0.0.1", unit.http_port, timeout=BOUND)
        connection.request("GET", "/api/v1/all.cgi")
        self.assertEqual(connection.getresponse().status, 200)
        connection.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
