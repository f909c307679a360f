#!/usr/bin/env python3
"""The 1-Wire bus master and its chips under a root, as the tag reader meets them.

An independent peer, written from the bus master's description alone. It plays the w1 bus
master's files ("/sys/bus/w1/devices/w1_bus_master1/": w1_master_max_slave_count,
w1_master_search as a FIFO, w1_master_slave_count, w1_master_slaves) and the slaves' folders
("/sys/bus/w1/devices/<name>/" with "eeprom" and "id", the 64-bit ROM id least significant
byte first) of the chips on the branch searched last (a chip keeps what was written to its
"eeprom" while its branch is not selected), and sends the connector messages (netlink header, connector header with the w1
id 3/1, w1 message) to the unix datagram socket "/var/volatile/w1-connector.socket" under the
root. On each search request it reads the branch switch (line 11 of "/dev/gpiochip7": 1 knob,
0 modem, no file: released), lists the chips of that branch and reports the end of the
search (w1 message type 7).

  w1sim.py ROOT [--keys]

With --keys it makes a signing key pair and places the public key at both key paths
("/etc/keys/premarked-keys/premarked-pub.pem", "/etc/keys/modem-keys/modem-pub.pem"). It reads
commands from standard input, one a line, and answers each with "ok [text]" or "error text";
it ends at the end of its input or on SIGTERM, removing the bus master's files. Commands:

  attach BRANCH NAME ID HEX         a chip on the branch ("knob" or "modem") with these bytes
  ring BRANCH NAME ID RECIPE [FLAG...]  a signed ring EEPROM (ringimage.py's recipe and flags)
  modem NAME ID LINE...             a signed modem EEPROM on the modem branch [--crc-high-first]
  detach NAME                       the chip leaves the bus (its folder goes)
  eeprom NAME                       the chip's memory as hex
  searches                          "knob=K modem=M released=R"
  wait-searches N                   waits (bounded) until N searches in all were asked for
  withhold N                        the next N searches end without a report
  garble N                          the next N searches leave a slave count that is no number
  send HEX                          one raw datagram to the tag reader's socket
  message W1TYPE [IDX VAL]          one connector message of that w1 type (and connector id)
  switch                            the switch line's file ("1", "0" or "released")
"""

import json
import os
import select
import shutil
import signal
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ringimage  # noqa: E402

MASTER = "sys/bus/w1/devices/w1_bus_master1"
DEVICES = "sys/bus/w1/devices"
SOCKET = "var/volatile/w1-connector.socket"
SWITCH = "dev/gpiochip7/11"
KEY_PATHS = ("etc/keys/premarked-keys/premarked-pub.pem", "etc/keys/modem-keys/modem-pub.pem")
W1_IDX, W1_VAL = 3, 1
NLMSG_DONE = 3
SEARCH_ENDED = 7
MASTER_ID = 0x0000000000000001
WAIT_BOUND = 60.0


class Bus:
    def __init__(self, root, keys):
        self.root = root
        self.chips = {}  # name -> [branch, id, memory]
        self.counts = {"knob": 0, "modem": 0, "released": 0}
        self.withheld = 0
        self.garbled = 0
        self.seq = 0
        self.private_key = None
        os.makedirs(self.path(MASTER), exist_ok=True)
        for name in ("w1_master_max_slave_count", "w1_master_slave_count", "w1_master_slaves"):
            self.write(os.path.join(MASTER, name), b"0\n" if name != "w1_master_slaves" else b"not found.\n")
        fifo = self.path(os.path.join(MASTER, "w1_master_search"))
        if os.path.exists(fifo):
            os.unlink(fifo)
        os.mkfifo(fifo)
        # Held open for writing too, so the FIFO never reports an end when a writer closes.
        self.search_fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        if keys:
            folder = self.path("w1-keys")
            os.makedirs(folder, exist_ok=True)
            self.private_key, public_key = ringimage.keypair(folder)
            for key_path in KEY_PATHS:
                os.makedirs(os.path.dirname(self.path(key_path)), exist_ok=True)
                shutil.copyfile(public_key, self.path(key_path))

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data):
        with open(self.path(relative), "wb") as f:
            f.write(data)

    # ---- connector messages ---------------------------------------------------------------

    def message(self, w1_type, idx=W1_IDX, val=W1_VAL, chip_id=MASTER_ID):
        self.seq += 1
        w1 = struct.pack("<BBHQ", w1_type, 0, 0, chip_id)
        cn = struct.pack("<IIIIHH", idx, val, self.seq, 0, len(w1), 0) + w1
        return struct.pack("<IHHII", 16 + len(cn), NLMSG_DONE, 0, self.seq, 0) + cn

    def send(self, data):
        try:
            self.sock.sendto(data, self.path(SOCKET))
            return True
        except OSError:
            return False

    # ---- chips ------------------------------------------------------------------------------

    def folder(self, name):
        return self.path(os.path.join(DEVICES, name))

    def show(self, name):
        """The chip's folder as the bus master makes it for a slave it found."""
        _, chip_id, data = self.chips[name]
        folder = self.folder(name)
        if os.path.isdir(folder):
            return
        os.makedirs(folder)
        with open(os.path.join(folder, "eeprom"), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, "id"), "wb") as f:
            f.write(struct.pack("<Q", chip_id))

    def hide(self, name):
        """The folder goes, the chip keeps what was written to it."""
        folder = self.folder(name)
        if not os.path.isdir(folder):
            return
        with open(os.path.join(folder, "eeprom"), "rb") as f:
            self.chips[name][2] = f.read()
        shutil.rmtree(folder, ignore_errors=True)

    def memory(self, name):
        folder = self.folder(name)
        if os.path.isdir(folder):
            with open(os.path.join(folder, "eeprom"), "rb") as f:
                return f.read()
        return self.chips[name][2]

    def attach(self, branch, name, chip_id, data):
        if branch not in ("knob", "modem"):
            raise ValueError("branch is knob or modem")
        self.chips[name] = [branch, chip_id, data]
        if {"1": "knob", "0": "modem"}.get(self.switch()) == branch:
            self.show(name)

    def detach(self, name):
        self.chips.pop(name)
        shutil.rmtree(self.folder(name), ignore_errors=True)

    def switch(self):
        try:
            with open(self.path(SWITCH)) as f:
                return f.read().strip()
        except OSError:
            return "released"

    def search(self):
        line = self.switch()
        branch = {"1": "knob", "0": "modem"}.get(line, "released")
        self.counts[branch] += 1
        names = [name for name, chip in self.chips.items() if chip[0] == branch]
        # The slaves of the other branch are gone from the bus master's view.
        for name in self.chips:
            if name in names:
                self.show(name)
            else:
                self.hide(name)
        count = b"%d\n" % len(names)
        if self.garbled > 0:
            self.garbled -= 1
            count = b"\xff?\n"
        self.write(os.path.join(MASTER, "w1_master_slave_count"), count)
        self.write(os.path.join(MASTER, "w1_master_slaves"),
                   "".join(name + "\n" for name in names).encode() if names else b"not found.\n")
        if self.withheld > 0:
            self.withheld -= 1
            return
        self.send(self.message(SEARCH_ENDED))

    def take_requests(self):
        try:
            data = os.read(self.search_fd, 4096)
        except BlockingIOError:
            return
        for _ in range(data.count(b"1")):
            self.search()

    def total(self):
        return sum(self.counts.values())

    def wait_searches(self, count):
        end = time.monotonic() + WAIT_BOUND
        while self.total() < count and time.monotonic() < end:
            ready, _, _ = select.select([self.search_fd], [], [], 0.1)
            if ready:
                self.take_requests()
        return self.total() >= count

    def close(self):
        os.close(self.search_fd)
        self.sock.close()
        shutil.rmtree(self.path(MASTER), ignore_errors=True)
        for name in list(self.chips):
            self.detach(name)

    # ---- commands ---------------------------------------------------------------------------

    def command(self, words):
        name, args = words[0], words[1:]
        if name == "attach":
            self.attach(args[0], args[1], int(args[2], 0), bytes.fromhex(args[3]))
            return ""
        if name == "ring":
            flags = {a for a in args[4:]}
            data = ringimage.ring_eeprom(self.private_key, int(args[2], 0), json.loads(args[3]),
                                         crc_over_signature="--crc-without-signature" not in flags,
                                         upper_case_id="--upper-case-id" in flags)
            self.attach(args[0], args[1], int(args[2], 0), data)
            return ""
        if name == "modem":
            lines = [a for a in args[2:] if a != "--crc-high-first"]
            data = ringimage.modem_eeprom(self.private_key, int(args[1], 0), lines,
                                          crc_low_first="--crc-high-first" not in args)
            self.attach("modem", args[0], int(args[1], 0), data)
            return ""
        if name == "detach":
            self.detach(args[0])
            return ""
        if name == "eeprom":
            return self.memory(args[0]).hex() or "-"
        if name == "searches":
            return "knob=%d modem=%d released=%d" % (self.counts["knob"], self.counts["modem"], self.counts["released"])
        if name == "wait-searches":
            if not self.wait_searches(int(args[0])):
                raise RuntimeError("only %d searches" % self.total())
            return "%d" % self.total()
        if name == "withhold":
            self.withheld = int(args[0])
            return ""
        if name == "garble":
            self.garbled = int(args[0])
            return ""
        if name == "send":
            return "" if self.send(bytes.fromhex(args[0])) else "unsent"
        if name == "message":
            idx = int(args[1]) if len(args) > 1 else W1_IDX
            val = int(args[2]) if len(args) > 2 else W1_VAL
            return "" if self.send(self.message(int(args[0]), idx, val)) else "unsent"
        if name == "switch":
            return self.switch()
        raise ValueError("unknown command " + name)


def main(argv):
    # A stop signal ends it as the end of input does, its files removed.
    for stop in (signal.SIGTERM, signal.SIGINT):
        signal.signal(stop, lambda *_: sys.exit(0))
    bus = Bus(argv[1], "--keys" in argv[2:])
    print("ready", flush=True)
    pending = b""
    stdin = sys.stdin.buffer.raw
    try:
        while True:
            ready, _, _ = select.select([stdin, bus.search_fd], [], [])
            if bus.search_fd in ready:
                bus.take_requests()
            if stdin not in ready:
                continue
            chunk = os.read(stdin.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                words = line.decode().split()
                if not words:
                    continue
                try:
                    reply = bus.command(words)
                    print("ok " + reply if reply else "ok", flush=True)
                except Exception as e:  # a bad command is answered, never fatal
                    print("error %s" % e, flush=True)
    finally:
        bus.close()


if __name__ == "__main__":
    main(sys.argv)
