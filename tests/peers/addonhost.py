"""A stand-in for the add-on host, the outside display device on which the unit registers as
an add-on, built from the link's description alone.

The link: a serial line, 8N1, at 115200 baud until host and add-on agree on another speed.
Before every connection comes a handshake of three NUL-terminated tokens: the host sends
"wvx-addon-usb-protocol-test", the add-on answers "wvx-addon-usb-protocol-confirm", the host
ends it with "wvx-addon-usb-protocol-success". After it, everything on the line is a packet:
one JSON object, one after the other with nothing between them, each with an integer "type".

Add-on to host: 0 connection request {"ID"}, 2 authentication response {"auth_response"},
4 registration, 7 instance response {"instance","status"}, 20 speed request {"speed"},
50 property change, 71 resource upload {"resource_ID","resource_type","data"} (one piece of at
most 4000 characters), 72 resource remove, 101 view create, 102 view change, 103 view remove,
104 view info request, 200 heartbeat answer. Host to add-on: 1 connection response
{"response","auth_type","auth_key"}, 3 authentication status {"status"}, 5 registration
response {"response","msg"}, 8/9 instance add/remove {"instance"}, 21 speed response
{"response"}, 70 resource response, 100 view response {"request_ID","response","size","msg"},
105 view info response, 200 heartbeat, 250 error message {"msg"}.

The registration is the one packet with blanks; its layout is exact:
  ' { "type": 4, "name": "N", "icon": I, "max_instances": M, "menu_options":[' nodes '] }'
with the nodes separated by ",", each ' { "node_type": T, "name": "N", "UID": U, ' and a body
by type: 0 '"default_value": true|false }', 1 and 3 '"options": ["a","b"],"default_value": D }',
2 '"min": A, "max": B, "increment": C,"default_value": D }'; a control node (4) has no body and
is ' { "node_type": 4, "name": "N", "UID": U }'. Every packet is strict JSON (RFC 8259): one
that is not is the event "bad json ...".

On the host the line is a pty (see ptypeer.py); a pty has no speed of its own, so the speed
the add-on set is read back from the slave with TCGETS2.

Usage:
  addonhost.py serve LINK [auto]  the host on a pty whose slave LINK names; one command per
                            line (auto: as the command auto at once)
  addonhost.py texts        each input line a view packet; each output line the hex of the
                            UTF-8 of its text as a JSON reader reads it

Commands of serve (each answered "ok ..." or "error <reason>"; waits give up after 20 s):
  auth KEY|-          the next connection responses ask for authentication with KEY, or not
  speed accept|refuse how speed requests are answered (accepted by default)
  ignore N            the next N registrations get no answer (the event "registration ignored")
  failtext N          the next N text changes are refused and not applied ("text refused UID")
  heartbeat MS        heartbeats every MS milliseconds once registered; 0 stops them
  handshake           send the test token, wait for the confirm token with its NUL, send the
                      success token; the packet phase starts
  wait TEXT...        wait for the next event TEXT (after the last one waited for); events
                      include "create UID", "remove UID" and "view info UID"
  events              every event so far, separated by "|"
  count NAME          how many of: heartbeats (answers), views
  waitcount NAME N    wait until count NAME reaches N
  settings            the slave's speed: "ok speed=N"
  waitspeed N         wait until the slave runs at N
  open N / close N    instance add / remove; "ok STATUS" with the add-on's answer
  view UID            the view's model as compact JSON with sorted keys
  views               every view's model, by UID, as one JSON object
  waitview UID PATH VALUE  wait until the view's member at PATH (dots) is the JSON VALUE
  resource ID         the uploaded text of a resource
  registration        the parsed registration: "ok name=N icon=I max=M options=UID:TYPE,..."
  send TEXT...        write the text as it is (malformed JSON, arrays, error messages)
  option UID VALUE    a property change of instance 0 with the JSON VALUE ("true", "25",
                      '{"type":0,"direction":1}')
  bytes HEX           write the bytes as they are
  touch UID TYPE      a touch event of instance 0 on the view, at (0, 0)
  echo MODE           off, whole (every byte read is written back at once) or split (the
                      first 3 bytes at once, the rest half a second later); echoed bytes are
                      not taken as packets
  auto                the host of a host run: test tokens every half second until an add-on
                      confirms, heartbeats every second once registered, instance 0 opened
                      after each registration, and again after every connection ends
  count bytes         also: how many bytes the add-on wrote since the handshake
"""

import json
import os
import select
import struct
import sys
import fcntl
import time

from ptypeer import PtyPeer

TEST = b"wvx-addon-usb-protocol-test\0"
CONFIRM = b"wvx-addon-usb-protocol-confirm\0"
SUCCESS = b"wvx-addon-usb-protocol-success\0"
WAIT_SECONDS = 20.0

TERMIOS2 = struct.Struct("=IIIIB19sII")
TCGETS2 = 0x80000000 | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A


def packet(**members):
    return json.dumps(members, separators=(",", ":")).encode()


def registration_layout(reg):
    """The exact text a registration with these members has."""
    text = ' { "type": 4, "name": "%s", "icon": %d, "max_instances": %d, "menu_options":[' % (
        reg["name"], reg["icon"], reg["max_instances"])
    nodes = []
    for option in reg["menu_options"]:
        kind = option["node_type"]
        node = ' { "node_type": %d, "name": "%s", "UID": %d, ' % (kind, option["name"], option["UID"])
        if kind == 0:
            node += '"default_value": %s }' % ("true" if option["default_value"] else "false")
        elif kind in (1, 3):
            node += '"options": [%s],"default_value": %d }' % (
                ",".join('"%s"' % choice for choice in option["options"]), option["default_value"])
        elif kind == 2:
            node += '"min": %d, "max": %d, "increment": %d,"default_value": %d }' % (
                option["min"], option["max"], option["increment"], option["default_value"])
        elif kind == 4:
            node = node[:-2] + " }"
        else:
            raise ValueError("node type %d" % kind)
        nodes.append(node)
    return text + ",".join(nodes) + "] }"


def object_end(text):
    """The end of the JSON object at the start of text (after blanks), by its braces; None when
    it is not complete yet."""
    depth, in_string, escaped = 0, False, False
    for at, char in enumerate(text):
        if in_string:
            if escaped:
                escaped = False
            elif char == "\\":
                escaped = True
            elif char == '"':
                in_string = False
        elif char == '"':
            in_string = True
        elif char == "{":
            depth += 1
        elif char == "}":
            depth -= 1
            if depth == 0:
                return at + 1
    return None


class AddonHost(PtyPeer):
    def __init__(self, link):
        self.link = link
        self.auth_key = None
        self.accept_speed = True
        self.ignored_registrations = 0
        self.failed_texts = 0
        self.heartbeat_ms = 0
        self.next_heartbeat = None
        self.linked = False  # after the handshake, until the add-on leaves
        self.raw = b""
        self.text = ""
        self.events = []
        self.cursor = 0
        self.counts = {"heartbeats": 0, "views": 0, "bytes": 0}
        self.echo = "off"
        self.auto = False
        self.next_token = 0.0
        self.last_seen = 0.0
        self.views = {}
        self.uploads = {}
        self.registration = None
        self.instance_status = None

    def event(self, text):
        self.events.append(text)

    # The line.
    def pump(self, timeout):
        data = self.read_master(timeout)
        if data and self.echo != "off":
            self.write(data[:3] if self.echo == "split" else data)
            if self.echo == "split" and len(data) > 3:
                time.sleep(0.5)
                self.write(data[3:])
        elif data:
            self.counts["bytes"] += len(data)
            self.last_seen = time.monotonic()
            self.raw += data
            if self.linked:
                self.take_packets()
        if self.auto:
            self.auto_step()
        self.beat()

    def auto_step(self):
        if self.master < 0:
            return
        # An add-on that went quiet (restarted, or gave the connection up) starts over.
        if self.linked and time.monotonic() - self.last_seen > 6:
            self.leave()
        if self.linked:
            return
        if CONFIRM in self.raw:
            self.raw = self.raw[self.raw.index(CONFIRM) + len(CONFIRM):]
            self.linked = True
            self.last_seen = time.monotonic()
            self.text = ""
            self.write(SUCCESS)
            self.take_packets()
        elif time.monotonic() >= self.next_token:
            self.raw = b""
            self.write(TEST)
            self.next_token = time.monotonic() + 0.5

    def beat(self):
        if self.master < 0:
            return
        if self.heartbeat_ms and self.next_heartbeat is not None and time.monotonic() >= self.next_heartbeat:
            self.write(packet(type=200))
            self.next_heartbeat = time.monotonic() + self.heartbeat_ms / 1000.0

    def serve(self):
        print("ready", self.attach(), flush=True)
        pending = b""
        while True:
            readable = [0] + ([self.master] if self.master >= 0 else [])
            ready, _, _ = select.select(readable, [], [], 0.02)
            if self.master in ready:
                self.pump(0)
            if self.auto:
                self.auto_step()
            self.beat()
            if 0 not in ready:
                continue
            data = os.read(0, 65536)
            if not data:
                self.hang_up()
                return
            pending += data
            while b"\n" in pending:
                text, pending = pending.split(b"\n", 1)
                words = text.decode().split(" ")
                if words and words[0]:
                    self.answer(words)

    def until(self, condition, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while not condition():
            if time.monotonic() > deadline:
                raise ValueError("gave up waiting for " + what)
            self.pump(0.02)

    # Packets from the add-on.
    def take_packets(self):
        self.text += self.raw.decode("utf-8", errors="replace")
        self.raw = b""
        decoder = json.JSONDecoder()
        while True:
            # Blanks before a packet are its own: the registration begins with one.
            start = len(self.text) - len(self.text.lstrip())
            if start == len(self.text):
                self.text = ""
                return
            try:
                value, end = decoder.raw_decode(self.text, start)
            except json.JSONDecodeError:
                end = object_end(self.text[start:])
                if end is None:
                    return
                end += start
                self.event("bad json " + self.text[start:end])
                self.text = self.text[end:]
                continue
            text, self.text = self.text[:end], self.text[end:]
            if not isinstance(value, dict) or not isinstance(value.get("type"), int):
                self.event("bad packet")
                continue
            self.handle(value, text)

    def handle(self, p, text):
        kind = p["type"]
        if kind == 0:
            self.event("connection request " + p["ID"])
            if self.auth_key is None:
                self.write(packet(type=1, response=1))
            else:
                self.write(packet(type=1, response=2, auth_type=1, auth_key=self.auth_key))
        elif kind == 2:
            good = p.get("auth_response") == self.auth_key
            self.event("authentication " + ("ok" if good else "bad"))
            self.write(packet(type=3, status=1 if good else 0))
        elif kind == 20:
            self.event("speed request %d" % p["speed"])
            self.write(packet(type=21, response=0 if self.accept_speed else 1))
            if self.accept_speed:
                self.leave()
        elif kind == 71:
            pieces = self.uploads.setdefault(p["resource_ID"], [])
            pieces.append(p["data"])
            self.event("resource %d piece %d" % (p["resource_ID"], len(pieces) - 1))
            self.write(packet(type=70, response=0, resource_ID=p["resource_ID"], msg=""))
        elif kind == 4 and self.ignored_registrations:
            self.ignored_registrations -= 1
            self.event("registration ignored")
        elif kind == 4:
            layout = "ok" if registration_layout(p) == text else "bad"
            self.registration = p
            self.event("registered %s options=%d layout=%s" % (p["name"], len(p["menu_options"]), layout))
            self.write(packet(type=5, response=0, msg="welcome"))
            self.next_heartbeat = time.monotonic()
            if self.auto:
                self.write(packet(type=8, instance=0))
        elif kind == 7:
            self.instance_status = p["status"]
            self.event("instance %d status %d" % (p["instance"], p["status"]))
        elif kind == 200:
            self.counts["heartbeats"] += 1
        elif kind in (101, 102, 103):
            self.view_request(p)
        elif kind == 104:
            self.event("view info %d" % p["view_UID"])
            view = self.views.get(p["view_UID"], {})
            position = view.get("position", {"x": 0, "y": 0})
            self.write(packet(type=105, instance=p["instance"], view_UID=p["view_UID"], size={"x": 1920, "y": 1200},
                              position=position, abs_position=position))
        else:
            self.event("unexpected %d" % kind)

    def view_request(self, p):
        uid, kind = p["view_UID"], p["type"]
        members = {k: v for k, v in p.items() if k not in ("type", "request_ID", "instance", "view_UID")}
        response = 0
        if kind == 101:
            self.event("create %d" % uid)
            self.views[uid] = members
            self.counts["views"] = len(self.views)
        elif uid not in self.views:
            response = 1
        elif kind == 102 and self.failed_texts and "text_properties" in members:
            self.failed_texts -= 1
            self.event("text refused %d" % uid)
            response = 1
        elif kind == 102:
            merge(self.views[uid], members)
        else:
            self.event("remove %d" % uid)
            del self.views[uid]
            self.counts["views"] = len(self.views)
        self.write(packet(type=100, request_ID=p["request_ID"], response=response, size={"x": 10, "y": 10},
                          msg="" if response == 0 else "no such view"))

    def leave(self):
        """The add-on leaves after an accepted speed request or a lost heartbeat."""
        self.linked = False
        self.next_heartbeat = None
        self.text = ""

    def slave_speed(self):
        attributes = TERMIOS2.unpack(fcntl.ioctl(self.keeper, TCGETS2, bytes(TERMIOS2.size)))
        return attributes[6]

    # Commands.
    def command(self, words):
        name, args = words[0], words[1:]
        if name == "auth":
            self.auth_key = None if args[0] == "-" else args[0]
        elif name == "speed":
            self.accept_speed = args[0] == "accept"
        elif name == "ignore":
            self.ignored_registrations = int(args[0])
        elif name == "failtext":
            self.failed_texts = int(args[0])
        elif name == "heartbeat":
            self.heartbeat_ms = int(args[0])
            if not self.heartbeat_ms:
                self.next_heartbeat = None
                self.leave()
        elif name == "handshake":
            # A host that starts over is out of the packet phase until the add-on confirms.
            self.linked = False
            self.counts["bytes"] = 0
            self.raw = b""
            self.write(TEST)
            self.until(lambda: CONFIRM in self.raw, "the confirm token")
            self.raw = self.raw[self.raw.index(CONFIRM) + len(CONFIRM):]
            self.linked = True
            self.text = ""
            self.write(SUCCESS)
            self.take_packets()
        elif name == "wait":
            wanted = " ".join(args)

            def seen():
                for at in range(self.cursor, len(self.events)):
                    if self.events[at] == wanted:
                        self.cursor = at + 1
                        return True
                return False
            self.until(seen, wanted)
        elif name == "events":
            return "|".join(self.events)
        elif name == "count":
            return str(self.counts[args[0]])
        elif name == "waitcount":
            self.until(lambda: self.counts[args[0]] >= int(args[1]), " ".join(words))
        elif name == "settings":
            return "speed=%d" % self.slave_speed()
        elif name == "waitspeed":
            self.until(lambda: self.slave_speed() == int(args[0]), "speed " + args[0])
        elif name in ("open", "close"):
            self.instance_status = None
            self.write(packet(type=8 if name == "open" else 9, instance=int(args[0])))
            self.until(lambda: self.instance_status is not None, "the instance response")
            return str(self.instance_status)
        elif name == "views":
            return json.dumps(self.views, sort_keys=True, separators=(",", ":"))
        elif name == "view":
            if int(args[0]) not in self.views:
                raise ValueError("no view %s" % args[0])
            return json.dumps(self.views[int(args[0])], sort_keys=True, separators=(",", ":"))
        elif name == "waitview":
            uid, path, value = int(args[0]), args[1].split("."), json.loads(" ".join(args[2:]))

            def holds():
                node = self.views.get(uid)
                for key in path:
                    if not isinstance(node, dict) or key not in node:
                        return False
                    node = node[key]
                return node == value
            self.until(holds, " ".join(words))
        elif name == "resource":
            return "".join(self.uploads[int(args[0])])
        elif name == "registration":
            r = self.registration
            return "name=%s icon=%d max=%d options=%s" % (
                r["name"], r["icon"], r["max_instances"],
                ",".join("%d:%d" % (o["UID"], o["node_type"]) for o in r["menu_options"]))
        elif name == "send":
            self.write(" ".join(args).encode())
        elif name == "option":
            self.write(('{"type":50,"instance":0,"UID":%d,"value":%s}' % (int(args[0]), " ".join(args[1:]))).encode())
        elif name == "touch":
            self.write(packet(type=60, instance=0, view_UID=int(args[0]), event_type=int(args[1]),
                              start={"x": 0, "y": 0}, cur={"x": 0, "y": 0}))
        elif name == "bytes":
            self.write(bytes.fromhex(args[0]))
        elif name == "echo":
            self.echo = args[0]
        elif name == "auto":
            self.auto = True
            self.heartbeat_ms = 1000
        else:
            raise ValueError("unknown command " + name)
        return None


def merge(into, members):
    for key, value in members.items():
        if isinstance(value, dict) and isinstance(into.get(key), dict):
            merge(into[key], value)
        else:
            into[key] = value


def texts():
    for line in sys.stdin:
        p = json.loads(line)
        text = p["text_properties"]["text"]
        print(text.encode("utf-8", errors="surrogatepass").hex())


def main():
    if sys.argv[1:2] == ["serve"] and len(sys.argv) in (3, 4) and sys.argv[3:] in ([], ["auto"]):
        host = AddonHost(sys.argv[2])
        if sys.argv[3:]:
            host.command(["auto"])
        host.serve_until_stopped()
    elif sys.argv[1:] == ["texts"]:
        texts()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
