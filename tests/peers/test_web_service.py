"""The web service's v1 interface through nginx: the real service with the real broker and
settings manager (webservice.WebService), driven over HTTP like the web client, with
introspect and an independent broker peer on the side. Every JSON answer must parse, with no
key repeated inside an object.
"""

import http.client
import json
import os
import re
import select
import socket
import struct
import subprocess
import threading
import time
import unittest

from blockview import Model
from hubpeer import Peer
from webservice import NGINX_CONF, WebService, strict_json

BLOCKS = ["MemPersistent", "MemSemiPersistent", "MemDynamic", "MemDistanceMeasure", "MemCamera", "MemStatic",
          "MemLens", "MemLensMarkers", "MemExternalDevices", "MemMotors", "MemHwControl", "MemBluetooth",
          "MemGuiLocal", "MemServiceMode", "MemDeviceState", "MemMedia", "MemUserSetups", "MemLensProgramming",
          "MemTestautomation", "MemDebug", "MemScalePlanner", "MemDiopter", "MemApp"]


def nginx_locations():
    """The locations of the HTTP server in the repository's nginx configuration, with the
    bounds each names itself: [(pattern, {zone: bound})], nested ones too."""
    with open(os.path.join(NGINX_CONF, "service.conf")) as f:
        lines = f.read().splitlines()
    found, open_ = [], []
    for line in lines:
        line = line.split("#", 1)[0].strip()
        match = re.match(r"location\s+(?:~\s+)?(\S+)\s*\{$", line)
        if match:
            found.append((match.group(1), {}))
            open_.append(len(found) - 1)
        elif line.endswith("{"):
            open_.append(None)
        elif line == "}" and open_:
            open_.pop()
        elif open_ and open_[-1] is not None:
            limit = re.match(r"limit_conn\s+(\w+)\s+(\d+);$", line)
            if limit:
                found[open_[-1]][1][limit.group(1)] = int(limit.group(2))
    return found


def route_samples(pattern):
    """Paths that a location's pattern takes, one for each of its alternatives; none for a
    named or internal one."""
    if pattern.startswith(("@", "/.")):
        return []
    if not pattern.startswith("^"):
        return [pattern + "storm"]
    path = pattern.strip("^$")
    path = re.sub(r"\(\?<script>([^)]*)\)", r"\1", path)
    path = path.replace("(?<path>/.*)?", "/storm")
    path = re.sub(r"v\[[^]]*\]\+?", "v1", path).replace("\\.", ".")
    alternatives = re.search(r"\(([^()]*\|[^()]*)\)", path)
    if alternatives:
        return [path[:alternatives.start()] + word + path[alternatives.end():]
                for word in alternatives.group(1).split("|")]
    return [path + "/storm.tab" if path.endswith("/file") else path]


class ServiceTest(unittest.TestCase):
    # The groups that follow requests as they arrive see them in the service's log.
    log_level = None

    def setUp(self):
        self.web = WebService(self.log_level)
        self.addCleanup(self.web.cleanup)
        self.web.start()

    def tearDown(self):
        # Whatever a test sent, the service is still there and stops cleanly.
        self.assertTrue(self.web.alive(), self.web.report())
        self.assertEqual(self.web.stop(), 0, self.web.report())

    def all_variables(self):
        return self.web.fetch_json("/api/v1/all.cgi")["variables"]

    def set_variable(self, body):
        return self.web.fetch_json("/api/v1/set.cgi", body.encode() if isinstance(body, str) else body)

    def brightness(self):
        return self.all_variables()["MemPersistent"]["ButtonBrightness"]

    def send_waiting(self, path, count=1, seen=0):
        """count connections, each with a request that the service holds; seen: how many of
        these requests the service has dispatched before."""
        connections = []
        for _ in range(count):
            connection = self.web.connect()
            self.addCleanup(connection.close)
            connection.request("GET", path)
            connections.append(connection)
        self.web.wait_for_request(path.split("?")[0], seen + count)
        return connections

    @staticmethod
    def answer(connection):
        response = connection.getresponse()
        return response.status, response.headers, response.read()

    def update_answer(self, connection):
        status, headers, data = self.answer(connection)
        self.assertEqual((status, headers["Content-Type"]), (200, "application/json"), data)
        return strict_json(data)


class AllVariables(ServiceTest):
    def test_every_block_with_every_variable(self):
        answer = self.web.fetch_json("/api/v1/all.cgi", headers={"User-Agent": "peer/1"})
        self.assertIsInstance(answer["id"], int)
        variables = answer["variables"]
        self.assertEqual(list(variables), BLOCKS)
        for block in BLOCKS:
            listed = re.findall(r"^\s*(\w+) = ", self.web.introspect("-v" + block), re.M)
            self.assertEqual(sorted(variables[block]), sorted(listed), block)
        self.assertEqual(variables["MemApp"]["AppServiceLogLevel"]["type"], "LogLevel")
        self.assertIn("Warn", variables["MemApp"]["AppServiceLogLevel"]["textid"])
        devices = variables["MemExternalDevices"]["VLinkDeviceList"]
        self.assertEqual(len(devices), 16)
        self.assertIn("VLinkSerNumber", devices[0])
        # Clients poll this route: its line is a debug one (written before the answer).
        client_line = r"Request .* from 127\.0\.0\.1 to 127\.0\.0\.1 by peer/1"
        self.assertEqual([line for line in self.web.log_lines() if re.search(client_line, line)], [])
        self.web.introspect("-sMemApp.AppServiceLogLevel=DebugLight")
        self.web.fetch_json("/api/v1/all.cgi", headers={"User-Agent": "peer/1"})
        self.web.wait_for_log(r"^DebugLight .*" + client_line)

    def test_texts_of_variables_arrive_escaped(self):
        # A double quote, a backslash and a tab in a string variable and in a text field of a
        # record; the body's parser takes a backslash as "the next character as it is".
        text = 'say "hi" \\ now\ttab'
        body = '{"MemPersistent": {"ActiveRingFileName": "%s"}}' % text.replace("\\", "\\\\").replace('"', '\\"')
        self.assertEqual(self.set_variable(body), {"result": 1})
        answer = self.set_variable('{"MemExternalDevices": {"Index": 2, "VLinkDeviceList": '
                                   '{"VLinkDeviceName": "lens \\"A\\" \\\\ 1"}}}')
        self.assertEqual(answer, {"result": 1})
        variables = self.all_variables()
        self.assertEqual(variables["MemPersistent"]["ActiveRingFileName"]["value"], text)
        device = variables["MemExternalDevices"]["VLinkDeviceList"][2]
        self.assertEqual(device["VLinkDeviceName"]["value"], 'lens "A" \\ 1')


    @staticmethod
    def new_value(variable):
        """A value other than the variable's own in introspect's form, or None."""
        if not isinstance(variable, dict):
            return None
        kind, value = variable.get("type"), variable.get("value")
        if "textid" in variable and kind != "bool":
            others = [text for text in variable["textid"] if text and text != value]
            return others[0] if others else None
        if kind == "int" and int(variable["max"]) > int(variable["min"]):
            return str(int(variable["min"]) if int(value) != int(variable["min"]) else int(variable["min"]) + 1)
        if kind == "float":
            return "%f" % (float(value) + 1.5)
        if kind == "bool":
            return "false" if value == "true" else "true"
        if kind == "string":  # a buffer reads as hex, so the text is hex too
            return "cafe" if value != "cafe" else "beef"
        return None

    def change_one_variable(self, block, variables, taken_back=()):
        """Sets a variable of the block that takes a new value and keeps it; its name and value.
        A name in taken_back was seen to go back (a request that its program answers)."""
        for name, variable in variables.items():
            value = self.new_value(variable)
            if value is None or name == "AppServiceLogLevel" or name in taken_back:
                continue
            self.web.introspect("-s%s.%s=%s" % (block, name, value), check=False)
            if self.web.introspect("-g%s.%s" % (block, name), check=False).strip() == value:
                return name, value
        raise AssertionError("no variable of %s could be changed" % block)

    @staticmethod
    def differences(one, other):
        """The variables (block, name) whose fields two answers of all.cgi give apart."""
        one, other = strict_json(one)["variables"], strict_json(other)["variables"]
        return {(block, name) for block in set(one) | set(other)
                for name in set(one.get(block, {})) | set(other.get(block, {}))
                if one.get(block, {}).get(name) != other.get(block, {}).get(name)}

    def test_a_change_of_each_block_shows_and_the_answer_equals_one_built_afresh(self):
        # all.cgi answers from texts kept per block: a change made by another program reaches
        # the answer through its event, and what comes out is what a full rebuild gives (a
        # failed set.cgi makes every text stale).
        def without_id(data):
            return re.sub(rb'^\{\r\n"id": \d+,', b"", data)

        variables = self.all_variables()
        # What the test set and what it set them to: a request that its program answers and takes
        # back may go back at any time, in a later block's turn too.
        set_by_test = {}
        for block in BLOCKS:
            with self.subTest(block=block):
                taken_back = set()
                name, value = self.change_one_variable(block, variables[block])
                set_by_test[(block, name)] = value
                deadline = time.monotonic() + 30
                while True:
                    self.assertLess(time.monotonic(), deadline, "%s.%s never showed %s" % (block, name, value))
                    cached = self.web.fetch("/api/v1/all.cgi")[2]
                    shown = strict_json(cached)["variables"][block][name]["value"] == value
                    if shown:
                        self.assertEqual(self.set_variable("{}")["result"], 0)
                        fresh = self.web.fetch("/api/v1/all.cgi")[2]
                        apart = self.differences(cached, fresh)
                        # Apart only where a program took back what the test set between the two
                        # answers: once more.
                        if not apart or not all(key in set_by_test and self.went_back(key, set_by_test[key])
                                                for key in apart):
                            break
                    if self.went_back((block, name), value):
                        # Its program answered the request and took it back: another one.
                        taken_back.add(name)
                        name, value = self.change_one_variable(block, variables[block], taken_back)
                        set_by_test[(block, name)] = value
                    elif not shown:
                        time.sleep(0.05)
                self.assertEqual(without_id(cached), without_id(fresh), sorted(apart))

    def went_back(self, key, value):
        """Whether the variable (block, name) holds another value than the one the test set."""
        return self.web.introspect("-g%s.%s" % key, check=False).strip() != value

    def test_values_written_without_an_event_show(self):
        # Some programs write a variable and post nothing: all.cgi answers what the block
        # holds now, not the text it made before.
        model = Model()
        for name, value in [("ButtonBrightness", 9), ("CamClipList1Size", 4711)]:
            with self.subTest(name=name):
                block, variable = model.variables[name]
                self.assertNotEqual(self.all_variables()[block][name]["value"], str(value))
                with open("/dev/shm/" + self.web.prefix + block, "r+b") as f:
                    f.seek(4 + variable["offset"])
                    f.write(struct.pack("<i", value))
                self.assertEqual(self.all_variables()[block][name]["value"], str(value))

    def test_json_escapes_in_set_texts_are_decoded(self):
        for sent, stored in [(r"Caf\u00e9 \ud83c\udfa5", "Caf\u00e9 \U0001f3a5"), (r"a\/b\\c\"d\te", 'a/b\\c"d\te'),
                             (r"half \ud83c alone \udfa5", "half \ufffd alone \ufffd")]:
            with self.subTest(sent=sent):
                self.assertEqual(self.set_variable('{"MemPersistent": {"ActiveRingFileName": "%s"}}' % sent), {"result": 1})
                self.assertEqual(self.all_variables()["MemPersistent"]["ActiveRingFileName"]["value"], stored)
        self.assertEqual(self.set_variable('{"MemExternalDevices": {"Index": 1, "VLinkDeviceList": '
                                           '{"VLinkDeviceName": "Caf\\u00e9"}}}'), {"result": 1})
        device = self.all_variables()["MemExternalDevices"]["VLinkDeviceList"][1]
        self.assertEqual(device["VLinkDeviceName"]["value"], "Caf\u00e9")

    def test_bytes_that_are_no_utf8_arrive_as_replacement_characters_in_every_text(self):
        self.assertEqual(self.set_variable(b'{"MemPersistent": {"ActiveRingFileName": "a\xffb\xc3"}}'), {"result": 1})
        self.assertEqual(self.set_variable(b'{"MemExternalDevices": {"Index": 3, "VLinkDeviceList": '
                                           b'{"VLinkDeviceName": "a\xffb\xc3"}}}'), {"result": 1})
        status, headers, data = self.web.fetch("/api/v1/all.cgi")
        self.assertEqual(status, 200)
        variables = strict_json(data)["variables"]  # the whole answer is UTF-8
        self.assertEqual(variables["MemPersistent"]["ActiveRingFileName"]["value"], "a\ufffdb\ufffd")
        device = variables["MemExternalDevices"]["VLinkDeviceList"][3]
        self.assertEqual(device["VLinkDeviceName"]["value"], "a\ufffdb\ufffd")

class Routing(ServiceTest):
    def test_unknown_scripts_answer_their_name_and_the_service_goes_on(self):
        for path, script in [("/api/v1/nothing.cgi", "/api/v1/nothing.cgi"),
                             ("/api/v1/all.cgi/", "/api/v1/all.cgi/"),
                             ("/api/v1/ALL.cgi", "/api/v1/ALL.cgi"),
                             ("/api/v2/all.cgi", "/api/v2/all.cgi"),
                             ("/api/v1/%22q%5c.cgi", '/api/v1/"q\\.cgi'),
                             ("/api/v1/tab%09cr%0d.cgi", "/api/v1/tab\tcr\r.cgi"),
                             ("/api/v1/%01%7f.cgi", "/api/v1/\x01\x7f.cgi"),
                             ("/api/v1/%c3%a9t%c3%a9.cgi", "/api/v1/\u00e9t\u00e9.cgi"),
                             ("/api/v1/%ff.cgi", "/api/v1/\ufffd.cgi")]:
            with self.subTest(path=path):
                answer = self.web.fetch_json(path)
                self.assertEqual(answer, {"result": 0, "error": "Unknown script: '%s'" % script})
        self.assertEqual(list(self.all_variables()), BLOCKS)

    def test_a_request_that_fails_answers_its_error_and_the_service_goes_on(self):
        status, headers, data = self.web.fetch("/api/v1/screen.cgi")
        self.assertEqual((status, headers["Content-Type"], data[:4]), (200, "image/png", b"\x89PNG"))
        # The framebuffer file now claims a pixel format the capture does not take.
        with open(os.path.join(self.web.root, "dev", "fb0"), "r+b") as f:
            f.seek(4)
            f.write(struct.pack("<3I", 240, 400, 16))
        answer = self.web.fetch_json("/api/v1/screen.cgi")
        self.assertEqual(answer["result"], 0)
        self.assertRegex(answer["error"], "16 bits per pixel")
        self.assertEqual(list(self.all_variables()), BLOCKS)

    def test_unknown_app_routes_and_paths_that_leave_their_folder_are_not_found(self):
        # As nginx passes them on: an unknown folder or route, and ".." pieces spelled out or
        # encoded; each is told by its status and in the interface's JSON.
        for path in ("/zrmapp/v1/other/list", "/zrmapp/v2/lenstables/lists", "/zrmapp/v1/device",
                     "/zrmapp/v1/lenstables/file/..%2F..%2Fetc%2Fpasswd", "/zrmapp/v1/setups/file/..%2fsecret",
                     "/zrmapp/v1/lenstables/file/a/%2e%2e/%2e%2e/x.tab", "/zrmapp/v1/lenstables/file/"):
            with self.subTest(path=path):
                status, headers, data = self.web.fetch(path)
                self.assertEqual((status, headers["Content-Type"]), (404, "application/json"), data[:200])
                self.assertEqual(strict_json(data), {"result": "Unknown request"})

    def test_the_zrmapp_and_one_wire_routes_reach_their_handlers(self):
        # The app interface's information takes no body; the one-wire routes take one.
        for path, body in (("/zrmapp/v1/device/info", None), ("/zrmapp/v2/device/info", None),
                           ("/api/v1/modemdata.cgi", b"{}"), ("/api/v1/premarkeddata.cgi", b"{}")):
            with self.subTest(path=path):
                status, headers, data = self.web.fetch(path, body)
                self.assertEqual(status, 200, data)
                self.assertNotIn(b"Unknown script", data)

    def test_what_nginx_refuses_itself_is_answered_in_json_with_its_status(self):
        web = {"result": 0, "error": "Bad request"}
        app = {"result": "Bad request"}
        for request, status, answer in (
                (b"\x01\x02junk\r\n\r\n", 400, web),
                (b"get /api/v1/all.cgi http/1.1\r\nHost: unit\r\n\r\n", 400, web),
                (b"GET /api/v1/%00x HTTP/1.1\r\nHost: unit\r\n\r\n", 400, web),
                (b"GET /zrmapp/v1/setups/file/%00 HTTP/1.1\r\nHost: unit\r\n\r\n", 400, web),
                (b"GET /api/v1/" + b"a" * 9000 + b" HTTP/1.1\r\nHost: unit\r\n\r\n", 414, web),
                (b"GET /api/v1/all.cgi HTTP/1.1\r\nHost: unit\r\nX-Long: " + b"a" * 20000 + b"\r\n\r\n", 400, web),
                (b"GET /api/v1/all.cgi HTTP/2.0\r\nHost: unit\r\n\r\n", 505, web),
                (b"PUT /zrmapp/v1/setups/file/a.stp HTTP/1.1\r\nHost: unit\r\nTransfer-Encoding: chunked\r\n\r\n"
                 b"zz\r\n", 400, app),
                (b"GET /zrmapp/v01/device/info HTTP/1.1\r\nHost: unit\r\n\r\n", 404, {"result": "Unknown request"}),
                (b"GET /zrmapp/v3/device/info HTTP/1.1\r\nHost: unit\r\n\r\n", 404, {"result": "Unknown request"}),
                (b"GET /zrmapp/v1/nothing HTTP/1.1\r\nHost: unit\r\n\r\n", 404, {"result": "Unknown request"})):
            with self.subTest(request=request[:40]):
                sock = socket.create_connection(("127.0.0.1", self.web.http_port), timeout=10)
                self.addCleanup(sock.close)
                sock.sendall(request)
                data = b""
                while b"\r\n\r\n" not in data or len(data.split(b"\r\n\r\n", 1)[1]) < len(json.dumps(answer)) - 4:
                    piece = sock.recv(4096)
                    if not piece:
                        break
                    data += piece
                head, _, body = data.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 %d" % status), head[:200])
                self.assertIn(b"Content-Type: application/json", head)
                if b"Transfer-Encoding: chunked" in head:
                    body = body.split(b"\r\n", 1)[1].rsplit(b"\r\n0\r\n", 1)[0]
                self.assertEqual(strict_json(body.strip()), answer)
                sock.close()

    def test_a_body_for_an_app_route_that_takes_none_is_refused_before_it_is_waited_for(self):
        # A body announced, never sent: answered at once, in the app interface's JSON.
        for path in ("/zrmapp/v1/device/info", "/zrmapp/v1/device/status", "/zrmapp/v2/setups/list",
                     "/zrmapp/v1/setups/current"):
            for announced in (b"Content-Length: 100000\r\n", b"Transfer-Encoding: chunked\r\n"):
                with self.subTest(path=path, announced=announced):
                    sock = socket.create_connection(("127.0.0.1", self.web.http_port), timeout=10)
                    self.addCleanup(sock.close)
                    sock.sendall(b"PUT %s HTTP/1.1\r\nHost: unit\r\n%s\r\n" % (path.encode(), announced))
                    answer = sock.recv(4096)
                    self.assertTrue(answer.startswith(b"HTTP/1.1 413"), answer[:200])
                    self.assertEqual(strict_json(answer.split(b"\r\n\r\n", 1)[1]), {"result": "Request too large"})
                    sock.close()


class Updates(ServiceTest):
    log_level = "DebugMost"

    def test_two_waiting_clients_both_get_the_change(self):
        value = int(self.brightness()["value"]) % 5 + 1
        clients = self.send_waiting("/api/v1/update.cgi", 2)
        self.web.introspect("-sMemPersistent.ButtonBrightness=%d" % value)
        answers = [self.update_answer(c) for c in clients]
        for answer in answers:
            self.assertEqual(answer["errors"], [])
            self.assertEqual(answer["variables"]["MemPersistent"]["ButtonBrightness"]["value"], str(value))
        self.assertEqual(answers[0]["variables"], answers[1]["variables"])

    def test_a_record_element_change_reports_the_whole_array(self):
        client, = self.send_waiting("/api/v1/update.cgi")
        self.assertEqual(self.set_variable('{"MemExternalDevices": {"Index": 5, "VLinkDeviceList": '
                                           '{"VLinkSerNumber": 4711}}}'), {"result": 1})
        devices = self.update_answer(client)["variables"]["MemExternalDevices"]["VLinkDeviceList"]
        self.assertEqual(len(devices), 16)
        self.assertEqual(devices[5]["VLinkSerNumber"]["value"], "4711")

    def test_an_answered_request_on_a_kept_connection_is_not_answered_again(self):
        # nginx keeps its FastCGI connection: the next requests travel on the same one.
        client, = self.send_waiting("/api/v1/update.cgi")
        self.web.introspect("-sMemPersistent.ButtonBrightness=2")
        self.update_answer(client)
        for _ in range(2):
            self.assertEqual(list(self.all_variables()), BLOCKS)
        client, = self.send_waiting("/api/v1/update.cgi", seen=1)
        self.web.introspect("-sMemApp.AppGuiLogLevel=Warn")
        answer = self.update_answer(client)
        self.assertEqual(list(answer["variables"]), ["MemApp"])
        self.assertEqual(answer["variables"]["MemApp"]["AppGuiLogLevel"]["value"], "Warn")

    def test_long_polls_of_one_address_leave_the_service_room_for_others(self):
        def poll(address):
            connection = http.client.HTTPConnection("127.0.0.1", self.web.http_port, timeout=60,
                                                    source_address=(address, 0))
            self.addCleanup(connection.close)
            connection.request("GET", "/api/v1/update.cgi")
            return connection

        # Three addresses ask for 20 each: as many as an address may hold of each wait, up to
        # the bound of all addresses together.
        bounds = {zone: bound for _, limits in nginx_locations() for zone, bound in limits.items()}
        waiting = min(3 * bounds["pollsperaddress"], bounds["polls"])
        polls = [poll("127.0.0.%d" % n) for n in (2, 3, 4) for _ in range(20)]
        self.web.wait_for_request("/api/v1/update.cgi", waiting)
        # A fourth address finds no place for a poll, but the service still answers it.
        polls.append(poll("127.0.0.5"))
        other = http.client.HTTPConnection("127.0.0.1", self.web.http_port, timeout=60, source_address=("127.0.0.5", 0))
        self.addCleanup(other.close)
        other.request("GET", "/api/v1/all.cgi")
        self.assertIn("MemApp", self.update_answer(other)["variables"])
        self.web.introspect("-sMemPersistent.ButtonBrightness=%d" % (int(self.brightness()["value"]) % 5 + 1))
        statuses = sorted(self.answer(connection)[0] for connection in polls)
        self.assertEqual(statuses, [200] * waiting + [503] * (len(polls) - waiting))

    def test_variable_logging_logs_each_change_with_its_value(self):
        self.web.introspect("-sMemStatic.VariableLogging=true")
        self.web.introspect("-sMemPersistent.ButtonBrightness=3")
        # The switch itself is logged: it is on when its own event arrives.
        self.web.wait_for_log(r"^LogLight .* MemStatic\.VariableLogging: \{ \"value\": \"true\"")
        self.web.wait_for_log(r"^LogLight .* MemPersistent\.ButtonBrightness: \{.*\"value\":\"3\"\}$")


class Setting(ServiceTest):
    def test_a_set_value_is_stored_posted_and_shown(self):
        peer = Peer.connect()
        self.addCleanup(peer.close)
        event = WebService.event_id("VarButtonBrightnessChanged")
        peer.subscribe(event)
        peer.sync()
        value = int(self.brightness()["value"]) % 5 + 1
        body = '{"MemPersistent": {"ButtonBrightness": %d}}' % value
        self.assertEqual(self.set_variable(body), {"result": 1})
        self.assertEqual(peer.take(1), [(event, 0, 0)])
        self.assertEqual(self.brightness()["value"], str(value))
        self.assertEqual(self.web.get("MemPersistent.ButtonBrightness"), str(value))
        # The same value again: stored already, so no event.
        self.assertEqual(self.set_variable(body), {"result": 1})
        peer.sync()
        self.assertEqual(list(peer.pending), [])

    def test_refused_values_are_failures_and_change_nothing(self):
        limits = self.brightness()
        before = limits["value"]
        persistent_before = self.all_variables()["MemPersistent"]
        radio_before = self.all_variables()["MemPersistent"]["RadioModuleList"][0]["Channel"]["value"]
        above, below = int(limits["max"]) + 1, int(limits["min"]) - 1
        cases = [
            ('{"MemPersistent": {"ButtonBrightness": %d}}' % above, r"%d is outside" % above),
            ('{"MemPersistent": {"ButtonBrightness": %d}}' % below, r"%d is outside" % below),
            ('{"MemPersistent": {"ButtonBrightness": "abc"}}', r"^Can't convert"),
            ('{"MemApp": {"AppGuiLogLevel": "Loud"}}', r"^Loud is not part of enum"),
            ('x{"MemApp": 1}', r"^JSON parse error at 0\.\r\n$"),
            ('{"MemApp": {"AppGuiLogLevel" "Warn"}}', r"^JSON parse error at 18\.\r\n$"),
            ("", r"^Nothing to set"),
            ('{"MemApp": {}}', r"^Nothing to set in MemApp$"),
            ('{"MemApp": 5}', r"^The value of MemApp must be an object of its variables$"),
            ('{"MemNothing": {"AppGuiLogLevel": "Warn"}}', r'^Unknown memory "MemNothing"$'),
            ('{"MemApp": {"NoSuchVariable": "Warn"}}', r'^Unknown variable "NoSuchVariable" in MemApp$'),
            # A number is one whole number of its type; record fields keep their limits.
            ('{"MemPersistent": {"ButtonBrightness": "3abc"}}', r"^Can't convert"),
            ('{"MemPersistent": {"ButtonBrightness": 2.9}}', r"^Can't convert"),
            ('{"MemPersistent": {"ButtonBrightness": 1e308}}', r"^Can't convert"),
            # The circle of confusion in millimetres: a lens has one, never of a metre or none.
            ('{"MemPersistent": {"CircleofConfusion": 1e38}}', r"^Value 1e\+?38 is outside 0\.001 to 0\.1$"),
            ('{"MemPersistent": {"CircleofConfusion": -0}}', r"^Value -0 is outside 0\.001 to 0\.1$"),
            ('{"MemPersistent": {"CircleofConfusion": -5}}', r"^Value -5 is outside 0\.001 to 0\.1$"),
            ('{"MemPersistent": {"Index": 0, "RadioModuleList": {"Channel": -5}}}', r"^Value -5 is outside 0 to 99$"),
            ('{"MemPersistent": {"Index": 0, "RadioModuleList": {"Channel": "3abc"}}}', r"^Can't convert 3abc to int$"),
            ('{"MemExternalDevices": {"VLinkDeviceList": {"VLinkSerNumber": 2.9}}}', r"^Can't convert 2\.9 to int$"),
            # Deep nesting is refused at once, not parsed level by level.
            ('{"MemApp": {"AppGuiLogLevel": %s%s}}' % ("[" * 400, "]" * 400), r"^JSON nesting deeper than 32 at "),
            ('{"MemApp": {"Index": "x", "AppGuiLogLevel": "Warn"}}', r'^Index "x" is no element number$'),
            ('{"MemExternalDevices": {"Index": 16, "VLinkDeviceList": {"VLinkSerNumber": 1}}}',
             r"^Index 16 is outside 0 to 15 of VLinkDeviceList$"),
            ('{"MemExternalDevices": {"Index": -1, "VLinkDeviceList": {"VLinkSerNumber": 1}}}', r"^Index -1 is outside"),
            # A value of the wrong JSON kind, a malformed index, an unknown field, a bad escape.
            ('{"MemPersistent": {"ButtonBrightness": {"a": 3}}}', r"^The value of ButtonBrightness must be a number or a text$"),
            ('{"MemPersistent": {"ButtonBrightness": [3]}}', r"^The value of ButtonBrightness must be a number or a text$"),
            ('{"MemExternalDevices": {"VLinkDeviceList": 5}}', r"^The value of VLinkDeviceList must be an object of its fields$"),
            ('{"MemExternalDevices": {"VLinkDeviceList": {"VLinkSerNumber": {"x": 1}}}}',
             r"^The value of VLinkSerNumber must be a number or a text$"),
            ('{"MemExternalDevices": {"Index": "1e3", "VLinkDeviceList": {"VLinkSerNumber": 1}}}', r'^Index "1e3" is no element number$'),
            ('{"MemExternalDevices": {"Index": 1.5, "VLinkDeviceList": {"VLinkSerNumber": 1}}}', r'^Index "1\.5" is no element number$'),
            ('{"MemExternalDevices": {"Index": 1, "VLinkDeviceList": {"NoSuchField": 1}}}', r'^Unknown field "NoSuchField" in VLinkDeviceList$'),
            ('{"MemPersistent": {"ButtonBrightness": "\\q"}}', r"^JSON parse error at 23\.\r\n$"),
            ('{"MemPersistent": {"ButtonBrightness": "\\u00g1"}}', r"^JSON parse error at 26\.\r\n$"),
            ('{"MemExternalDevices": {"VLinkDeviceList": {"VLinkSerNumber": "many"}}}', r"^Can't convert many"),
            # A value is one of its type as a client writes it: what the setters would take
            # besides (another base, a sign or blank in front, what follows a zero byte) is not.
            ('{"MemPersistent": {"ButtonBrightness": "0x3"}}', r"^Can't convert 0x3 to int$"),
            ('{"MemPersistent": {"ButtonBrightness": "+3"}}', r"^Can't convert \+3 to int$"),
            ('{"MemPersistent": {"ButtonBrightness": " 3"}}', r"^Can't convert  3 to int$"),
            ('{"MemPersistent": {"ButtonBrightness": "03"}}', r"^Can't convert 03 to int$"),
            ('{"MemPersistent": {"ButtonBrightness": "3\\u0000"}}', r"^Can't convert 3\x00 to int$"),
            ('{"MemPersistent": {"Language": "German\\u0000x"}}', r"^German\x00x is not part of enum Language$"),
            ('{"MemPersistent": {"StealthMode": "true\\u0000"}}', r"^Value has to be 'true' or 'false'$"),
            ('{"MemPersistent": {"CircleofConfusion": "0x1p-5"}}', r"^Can't convert 0x1p-5 to float$"),
            ('{"MemPersistent": {"CircleofConfusion": "inf"}}', r"^Can't convert inf to float$"),
            ('{"MemPersistent": {"CircleofConfusion": " 0.5"}}', r"^Can't convert  0.5 to float$"),
            ('{"MemPersistent": {"ActiveRingFileName": "a\\u0000b"}}', r"^Can't convert a\x00b to string$"),
            ('{"MemPersistent": {"Index": 0, "RadioModuleList": {"Channel": "+5"}}}', r"^Can't convert \+5 to int$"),
            ('{"MemPersistent": {"Index": 0, "RadioModuleList": {"Region": "World\\u0000x"}}}',
             r"^World\x00x is not part of enum RadioRegion$"),
            ('{"MemPersistent": {"Index": "+1", "RadioModuleList": {"Channel": 5}}}', r'^Index "\+1" is no element number$'),
        ]
        for body, error in cases:
            with self.subTest(body=body):
                answer = self.set_variable(body)
                self.assertEqual(answer["result"], 0)
                self.assertRegex(answer["error"], error)
        variables = self.all_variables()
        self.assertEqual(variables["MemPersistent"]["ButtonBrightness"]["value"], before)
        self.assertEqual(variables["MemApp"]["AppGuiLogLevel"]["value"], "LogAll")
        for device in variables["MemExternalDevices"]["VLinkDeviceList"][:2]:
            self.assertEqual(device["VLinkSerNumber"]["value"], "0")
        self.assertEqual(variables["MemPersistent"]["RadioModuleList"][0]["Channel"]["value"], radio_before)
        self.assertEqual(variables["MemPersistent"], persistent_before)


    def test_the_largest_variable_is_set_and_what_is_larger_is_refused_in_json(self):
        # The longest text a variable holds, as it stands and with every letter escaped (six
        # bytes each): set and shown whole. A body beyond what any variable takes is refused
        # by the server before the service, in the interface's JSON.
        label = "".join(chr(ord("a") + n % 26) for n in range(2047))
        for case, text in [("plain", label), ("escaped", "".join("\\u%04x" % ord(c) for c in label))]:
            with self.subTest(case=case):
                body = '{"MemServiceMode": {"ServiceModeKnobLinLabel": "%s"}}' % text
                self.assertEqual(self.set_variable(body), {"result": 1})
                self.assertEqual(self.all_variables()["MemServiceMode"]["ServiceModeKnobLinLabel"]["value"], label)
        for path, answer in [("/api/v1/set.cgi", {"result": 0, "error": "Request too large"}),
                             ("/zrmapp/v1/device/info", {"result": "Request too large"})]:
            with self.subTest(path=path):
                status, headers, data = self.web.fetch(path, b"x" * (2 << 20))
                self.assertEqual((status, headers["Content-Type"]), (413, "application/json"), data[:200])
                self.assertEqual(strict_json(data), answer)

    def test_sixty_four_clients_setting_at_once_through_nginx_all_get_answers(self):
        # As many clients as the web server takes upstream connections: none may be refused.
        errors = []
        start = threading.Barrier(64, timeout=60)

        def client(index):
            try:
                connection = self.web.connect()
                start.wait()
                for round_ in range(10):
                    body = '{"MemPersistent": {"ButtonBrightness": %d}}' % ((index + round_) % 10)
                    connection.request("POST", "/api/v1/set.cgi", body=body,
                                       headers={"Content-Type": "application/json"})
                    response = connection.getresponse()
                    data = response.read()
                    if response.status != 200 or strict_json(data) != {"result": 1}:
                        errors.append((index, response.status, data[:200]))
                connection.close()
            except Exception as error:  # a refused or dropped connection
                errors.append((index, repr(error)))

        threads = [threading.Thread(target=client, args=(i,)) for i in range(64)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        self.assertEqual(errors, [])
        self.assertEqual([line for line in self.web.log_lines() if "Refusing connections" in line], [])

class SlowClients(ServiceTest):
    """Clients that open connections and trickle their requests, as an intruder on the
    network would: the others are still served."""

    def open_raw(self, count, data):
        sockets = []
        for _ in range(count):
            sock = socket.create_connection(("127.0.0.1", self.web.http_port), timeout=60)
            self.addCleanup(sock.close)
            sock.sendall(data)
            sockets.append(sock)
        return sockets

    def test_unfinished_headers_are_dropped_after_their_time(self):
        # As many as nginx has connections for, each with half a header.
        sockets = self.open_raw(250, b"GET /api/v1/all.cgi HTTP/1.1\r\nHost: unit\r\n")
        deadline = time.monotonic() + 40
        for sock in sockets:
            sock.settimeout(max(deadline - time.monotonic(), 0.1))
            try:
                self.assertEqual(sock.recv(100), b"", "nginx keeps an unfinished header")
            except ConnectionResetError:
                pass  # closed with a reset: dropped as well
        self.assertIn("variables", self.web.fetch_json("/api/v1/all.cgi"))

    def test_one_address_holds_a_bounded_number_of_requests(self):
        # Requests whose bodies never come: past the limit, the next is refused at once.
        head = b"POST /api/v1/set.cgi HTTP/1.1\r\nHost: unit\r\nContent-Length: 100\r\n\r\n"
        waiting = self.open_raw(96, head)
        refused = 0
        deadline = time.monotonic() + 20
        while waiting and refused < 32 and time.monotonic() < deadline:
            readable, _, _ = select.select(waiting, [], [], 0.5)
            for sock in readable:
                waiting.remove(sock)
                if sock.recv(100).startswith(b"HTTP/1.1 503"):
                    refused += 1
        self.assertEqual(refused, 32)

    def open_from(self, address, count, data):
        sockets = []
        for _ in range(count):
            sock = socket.socket()
            self.addCleanup(sock.close)
            sock.settimeout(60)
            sock.bind((address, 0))
            sock.connect(("127.0.0.1", self.web.http_port))
            sock.sendall(data)
            sockets.append(sock)
        return sockets

    @staticmethod
    def held(sock):
        """Still open and unanswered."""
        readable, _, _ = select.select([sock], [], [], 0)
        return not readable

    def test_clients_that_hold_connections_leave_room_for_others(self):
        header = b"GET /api/v1/all.cgi HTTP/1.1\r\nHost: unit\r\n"
        body = b"POST /api/v1/set.cgi HTTP/1.1\r\nHost: unit\r\nContent-Length: 100\r\n\r\n"
        for case, slow in [("unfinished headers from one address", [("127.0.0.2", 300, header)]),
                           ("unfinished bodies from four addresses", [("127.0.0.%d" % n, 64, body) for n in range(3, 7)])]:
            with self.subTest(case=case):
                holding = [sock for address, count, data in slow for sock in self.open_from(address, count, data)]
                other = http.client.HTTPConnection("127.0.0.1", self.web.http_port, timeout=60,
                                                   source_address=("127.0.0.9", 0))
                self.addCleanup(other.close)
                other.request("GET", "/api/v1/all.cgi")
                self.assertIn("MemApp", self.update_answer(other)["variables"])
                # Served while every slow connection is still held, not once they were dropped.
                self.assertEqual(sum(1 for sock in holding if self.held(sock)), len(holding))
                for sock in holding:
                    sock.close()

    def app_request_from(self, address, method, path, length=0, begun=b""):
        """A request of the app interface from address, its body (of length bytes) begun only."""
        head = b"%s /zrmapp/v1%s HTTP/1.1\r\nHost: unit\r\n" % (method, path.encode())
        if length:
            head += b"Content-Length: %d\r\n" % length
        return self.open_from(address, 1, head + b"\r\n" + begun)[0]

    def answered_from(self, address, within=1):
        """The status of all.cgi asked from address, its answer read within a bound."""
        other = http.client.HTTPConnection("127.0.0.1", self.web.http_port, timeout=within,
                                           source_address=(address, 0))
        self.addCleanup(other.close)
        other.request("GET", "/api/v1/all.cgi")
        response = other.getresponse()
        response.read()
        return response.status

    def refusals(self, sockets, expected, seconds=20):
        """How many of the sockets were answered 503 within a bound, waiting for expected."""
        waiting, refused = list(sockets), 0
        deadline = time.monotonic() + seconds
        while waiting and refused < expected and time.monotonic() < deadline:
            readable, _, _ = select.select(waiting, [], [], 0.5)
            for sock in readable:
                waiting.remove(sock)
                refused += sock.recv(100).startswith(b"HTTP/1.1 503")
        return refused

    def test_one_address_trickling_bodies_holds_a_few_places_and_others_are_served(self):
        # 64 uploads of the app interface from one address, each body begun, never finished:
        # past its few places the address is refused at once, and another is served meanwhile.
        uploads = [self.app_request_from("127.0.0.2", b"PUT", "/lenstables/file/slow-%d.tab" % n, 100000, b"x")
                   for n in range(64)]
        self.assertEqual(self.refusals(uploads, 56), 56)
        self.assertEqual(self.answered_from("127.0.0.9"), 200)

    def test_slow_readers_from_several_addresses_leave_the_service_to_others(self):
        # Readers of a large file that never read their answer, thirty from each of three
        # addresses: each holds a place of the service while its answer waits.
        os.makedirs(os.path.join(self.web.root, "home/root/MVR"), exist_ok=True)
        with open(os.path.join(self.web.root, "home/root/MVR/big.tab"), "wb") as f:
            f.truncate(8 * 1024 * 1024)
        readers = []
        for n in range(3):
            for _ in range(30):
                sock = socket.socket()
                self.addCleanup(sock.close)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                sock.bind(("127.0.0.%d" % (3 + n), 0))
                sock.connect(("127.0.0.1", self.web.http_port))
                sock.sendall(b"GET /zrmapp/v1/lenstables/file/big.tab HTTP/1.1\r\nHost: unit\r\n\r\n")
                readers.append(sock)
        # Each address holds 8 at most, all together 12: the rest are refused at once.
        self.assertEqual(self.refusals(readers, 3 * 30 - 12), 3 * 30 - 12)
        self.assertEqual(self.answered_from("127.0.0.9"), 200)

    def test_requests_beyond_the_places_wait_for_one_and_are_answered(self):
        # Thirty clients from each of three addresses ask for every variable at once, and one
        # from a fourth sets one: more than the service's places, none is refused.
        clients = [("127.0.0.%d" % (2 + n // 30), "GET", "/api/v1/all.cgi", None) for n in range(90)]
        clients.append(("127.0.0.9", "POST", "/api/v1/set.cgi", b'{"MemPersistent": {"ButtonBrightness": 4}}'))
        start = threading.Barrier(len(clients), timeout=60)
        statuses = [None] * len(clients)

        def client(index, address, method, path, body):
            connection = http.client.HTTPConnection("127.0.0.1", self.web.http_port, timeout=60,
                                                   source_address=(address, 0))
            try:
                connection.connect()
                start.wait()
                connection.request(method, path, body=body)
                response = connection.getresponse()
                response.read()
                statuses[index] = response.status
            except Exception as error:  # a refused or dropped connection
                statuses[index] = repr(error)
            finally:
                connection.close()

        threads = [threading.Thread(target=client, args=(i, *c)) for i, c in enumerate(clients)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        self.assertEqual([s for s in statuses if s != 200], [], self.web.report())
        self.assertEqual(self.brightness()["value"], "4")

    def test_slow_uploads_from_many_addresses_leave_places_for_everyone_else(self):
        # Eight uploads of the app interface from each of 8 and of 14 addresses, each body
        # begun with enough for the service's first window: past the streamed routes' bound
        # the rest are refused at once in the interface's JSON, none gets 502, and all.cgi
        # from another address is answered meanwhile.
        for addresses in (8, 14):
            with self.subTest(addresses=addresses):
                if addresses != 8:
                    # A fresh service: the last case's uploads hold no place of this one.
                    self.assertEqual(self.web.stop(), 0, self.web.report())
                    self.web = WebService(self.log_level)
                    self.addCleanup(self.web.cleanup)
                    self.web.start()
                uploads = [self.app_request_from("127.0.0.%d" % (2 + a), b"PUT",
                                                 "/lenstables/file/slow-%d-%d.tab" % (a, n), 100000, b"x" * 9000)
                           for a in range(addresses) for n in range(8)]
                # The answers that come, until those beyond the bound have theirs.
                waiting, answers = list(uploads), []
                deadline = time.monotonic() + 20
                while waiting and len(answers) < len(uploads) - 12 and time.monotonic() < deadline:
                    for sock in select.select(waiting, [], [], 0.5)[0]:
                        waiting.remove(sock)
                        answers.append(sock.recv(4096))
                self.assertEqual(self.answered_from("127.0.0.99"), 200)
                self.assertEqual([a[:40] for a in answers if not a.startswith(b"HTTP/1.1 503")], [])
                self.assertEqual(len(answers), len(uploads) - 12)
                for answer in answers:
                    self.assertIn(b"Content-Type: application/json", answer)
                    self.assertEqual(strict_json(answer.split(b"\r\n\r\n", 1)[1]), {"result": "Busy, try again"})
                # The uploads that were let through are still streaming.
                self.assertEqual(sum(1 for sock in waiting if self.held(sock)), 12)
                for sock in uploads:
                    sock.close()

    def storm(self, path, addresses, each):
        """Slow requests from each address, each with a body begun at 2,000 B/s that would
        take far longer than a test: [(address, socket)]."""
        head = (b"POST %s HTTP/1.1\r\nHost: unit\r\nContent-Length: 100000\r\n"
                b"Content-Type: multipart/form-data; boundary=storm\r\n\r\n" % path.encode())
        return [(address, sock) for address in addresses for sock in self.open_from(address, each, head + b"x" * 250)]

    def trickle(self, sockets, stop):
        """Keeps every socket's body coming at 2,000 B/s until stop is set (bounded: the
        bodies end before 50 s)."""
        deadline = time.monotonic() + 45
        while not stop.wait(0.125) and time.monotonic() < deadline:
            for _, sock in sockets:
                try:
                    sock.send(b"x" * 250, socket.MSG_DONTWAIT)
                except OSError:
                    pass  # answered and closed, or its buffer full

    def short_answers(self, address):
        """The statuses of the web interface's and the app interface's short requests from
        address, each answered within a bound."""
        statuses = {}
        for method, path, body in (("GET", "/api/v1/all.cgi", None),
                                   ("POST", "/api/v1/set.cgi", b'{"MemPersistent": {"ButtonBrightness": 3}}'),
                                   ("GET", "/zrmapp/v1/device/info", None), ("GET", "/zrmapp/v1/lenstables/list", None)):
            connection = http.client.HTTPConnection("127.0.0.1", self.web.http_port, timeout=10,
                                                    source_address=(address, 0))
            try:
                connection.request(method, path, body=body)
                response = connection.getresponse()
                response.read()
                statuses[path] = response.status
            except OSError as error:
                statuses[path] = repr(error)
            finally:
                connection.close()
        return statuses

    def test_a_slow_body_storm_on_any_route_leaves_everyone_their_short_requests(self):
        # Every route of the configuration, eight slow requests from each of 14 addresses: what
        # nginx refuses it refuses at once in JSON, none gets 502, and short requests of both
        # interfaces are answered meanwhile, from another address and from a storming one.
        served = {path: 200 for path in ("/api/v1/all.cgi", "/api/v1/set.cgi", "/zrmapp/v1/device/info",
                                         "/zrmapp/v1/lenstables/list")}
        routes = [(path, limits) for pattern, limits in nginx_locations() for path in route_samples(pattern)]
        self.assertIn("/zrmapp/v1/device/update", [path for path, _ in routes])
        for path, limits in routes:
            with self.subTest(route=path):
                sockets = self.storm(path, ["127.0.0.%d" % (2 + a) for a in range(14)], 8)
                stop = threading.Event()
                trickler = threading.Thread(target=self.trickle, args=(sockets, stop))
                trickler.start()
                try:
                    # The bounded ones are held by now, or nginx would have refused them.
                    self.assertEqual(self.short_answers("127.0.0.99"), served, limits)
                    self.assertEqual(self.short_answers("127.0.0.2"), served, limits)
                    answers = [sock.recv(4096) for _, sock in sockets if not self.held(sock)]
                finally:
                    stop.set()
                    trickler.join()
                    for _, sock in sockets:
                        sock.close()
                for answer in answers:
                    if answer:
                        self.assertNotIn(b" 502 ", answer.split(b"\r\n", 1)[0])
                        self.assertIn(b"Content-Type: application/json", answer, answer[:300])

    def test_an_addresss_long_polls_and_uploads_never_refuse_its_short_requests(self):
        # From one address: every long poll and every slow upload it may hold.
        bounds = {zone: bound for _, limits in nginx_locations() for zone, bound in limits.items()}
        self.web.introspect("-sMemApp.AppServiceLogLevel=DebugMost")
        polls = []
        for _ in range(bounds["pollsperaddress"]):
            connection = http.client.HTTPConnection("127.0.0.1", self.web.http_port, timeout=60,
                                                    source_address=("127.0.0.2", 0))
            self.addCleanup(connection.close)
            connection.request("GET", "/api/v1/update.cgi")
            polls.append(connection)
        self.web.wait_for_request("/api/v1/update.cgi", len(polls))
        uploads = self.storm("/zrmapp/v1/device/update", ["127.0.0.2"], bounds["uploadsperaddress"])
        files = self.storm("/zrmapp/v1/lenstables/file/storm.tab", ["127.0.0.2"], bounds["filesperaddress"])
        stop = threading.Event()
        trickler = threading.Thread(target=self.trickle, args=(uploads + files, stop))
        trickler.start()
        try:
            self.assertEqual(self.short_answers("127.0.0.2"),
                             {path: 200 for path in ("/api/v1/all.cgi", "/api/v1/set.cgi", "/zrmapp/v1/device/info",
                                                     "/zrmapp/v1/lenstables/list")})
            self.assertEqual([address for address, sock in uploads + files if not self.held(sock)], [])
        finally:
            stop.set()
            trickler.join()

    def test_a_body_that_brings_too_little_for_too_long_is_ended(self):
        # Pieces every half second, each read well within nginx's time between reads: a byte,
        # and 150 bytes (300 B/s, a 1 MB file in 55 minutes), far less than an upload brings.
        for size in (1, 150):
            with self.subTest(bytes_per_half_second=size):
                name = "trickle-%d.tab" % size
                upload = self.app_request_from("127.0.0.2", b"PUT", "/lenstables/file/" + name, 1000000, b"x" * size)
                deadline = time.monotonic() + 30
                answered = False
                while not answered and time.monotonic() < deadline:
                    answered = bool(select.select([upload], [], [], 0.5)[0])
                    if not answered:
                        try:
                            upload.sendall(b"x" * size)
                        except (BrokenPipeError, ConnectionResetError):
                            answered = True
                self.assertTrue(answered, "a body of %d bytes each half second was kept for 30 s" % size)
                upload.close()
                self.assertFalse(os.path.exists(os.path.join(self.web.root, "home/root/MVR", name)))
        self.web.wait_for_log(r"REQUEST   drop\(\d+, request slower than 8192 bytes in 5000 ms\)", count=2)


class FairAnswers(ServiceTest):
    @staticmethod
    def wrk(url, seconds, timeout=None):
        """wrk's output and its p50 and p99 in ms of a run at 64 connections."""
        command = ["wrk", "-t2", "-c64", "-d%ds" % seconds, "--latency"]
        if timeout:
            command.append("--timeout=%ds" % timeout)
        output = subprocess.run(command + [url], capture_output=True, text=True, check=True).stdout
        latency = {percent: float(value) * {"us": 0.001, "ms": 1, "s": 1000}[unit]
                   for percent, value, unit in re.findall(r"^\s+(50|99)%\s+([\d.]+)(us|ms|s)\s*$", output, re.M)}
        return output, latency["50"], latency["99"]

    def test_sixty_four_concurrent_large_answers_are_answered_evenly(self):
        # As many connections as the service takes, each asking for every variable (1.3 MB)
        # again as soon as its last answer came, through nginx (wrk): none is left behind, the
        # slowest answers (p99) take at most twice the median. The best of three runs counts, as other load
        # on the machine can stall one; answers that wait rounds fail them all.
        # An answer counts as lost (a socket error) only after ten times the median answer of
        # the first run, which connects upstream: a machine slower or busier than this one
        # gives slower answers, not unfair ones. A run lasts longer than that time, so that an
        # answer that never comes is counted.
        url = self.web.url("/api/v1/all.cgi")
        _, median, _ = self.wrk(url, 1)
        timeout = max(2, int(10 * median / 1000) + 1)
        ratios = []
        while len(ratios) < 3 and (not ratios or min(ratios) > 2):
            output, p50, p99 = self.wrk(url, timeout + 2, timeout)
            self.assertNotIn("Non-2xx", output)
            self.assertNotIn("Socket errors", output)
            ratios.append(p99 / p50)
        self.assertLessEqual(min(ratios), 2.0, "p99 / p50 of the runs: %s" % ratios)


class LogStream(ServiceTest):
    log_level = "DebugMost"

    def log(self, query=""):
        status, headers, data = self.web.fetch("/api/v1/log.cgi" + query)
        self.assertEqual((status, headers["Content-Type"]), (200, "text/html"), data)
        size, _, text = data.partition(b"\r\n")
        return int(size), text.decode()

    def log_grown_to(self, length):
        while True:
            size, text = self.log()
            if size >= length:
                return size, text

    def test_the_log_arrives_escaped_and_coloured(self):
        self.web.feed_kernel_log("boot \x1b[31mred <b> & 'q'\x1b[0m\n")
        html = "boot <span style='color: #AA0000'>red &lt;b&gt; &amp; &#39;q&#39;</span>\n"
        self.assertEqual(self.log_grown_to(len(html)), (len(html), html))

    def test_offsets(self):
        self.web.feed_kernel_log("0123456789abcdefghij\n")
        length, text = self.log_grown_to(21)
        self.assertEqual(text, "0123456789abcdefghij\n")
        for query, part in [("?offset=5", text[5:]), ("?offset=12abc", text[12:]), ("?offset=0", text),
                            ("?offset=-5", text), ("?offset=abc", text), ("?offset=", text),
                            ("?offset=99999", text), ("?offset=99999999999999999999", text),
                            ("?x=1&offset=5", text), ("?", text)]:
            with self.subTest(query=query):
                self.assertEqual(self.log(query), (length, part))

    def resident_kib(self):
        with open("/proc/%d/status" % self.web.processes["service"].pid) as f:
            return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1))

    def test_a_long_log_keeps_its_newest_part_and_says_where_it_starts(self):
        # Ten times what the service keeps: its memory stays bounded, the offsets stay those of
        # the whole log, and an answer that cannot start where it was asked says where it does.
        kept_at_most = 1024 * 1024
        log = "".join("kernel line %07d, some text to fill the log\n" % i for i in range(240000)) + "the end\n"
        self.web.feed_kernel_log(log)
        size, _ = self.log_grown_to(len(log))
        self.assertEqual(size, len(log))
        for query in ("", "?offset=5"):
            with self.subTest(query=query):
                status, headers, data = self.web.fetch("/api/v1/log.cgi" + query)
                head, _, text = data.partition(b"\r\n")
                first = int(headers["X-Log-Kept-From"])
                self.assertEqual((status, int(head)), (200, len(log)))
                self.assertEqual(text.decode(), log[first:])
                self.assertLessEqual(len(text), kept_at_most)
                self.assertEqual(log[first - 1], "\n")
        status, headers, data = self.web.fetch("/api/v1/log.cgi?offset=%d" % (len(log) - 8))
        self.assertEqual((headers["X-Log-Kept-From"], data), (None, b"%d\r\nthe end\n" % len(log)))
        with open("/proc/%d/maps" % self.web.processes["service"].pid) as f:
            sanitized = "libasan" in f.read()  # its allocator keeps freed memory a while
        if not sanitized:
            self.assertLess(self.resident_kib(), 16 * 1024)

    def test_a_client_at_the_end_waits_for_more(self):
        self.web.feed_kernel_log("first line\n")
        length, _ = self.log_grown_to(11)
        client, = self.send_waiting("/api/v1/log.cgi?offset=%d" % length,
                                    seen=sum(1 for line in self.web.log_lines() if "log.cgi" in line))
        self.web.feed_kernel_log("more <text>\n")
        status, _, data = self.answer(client)
        self.assertEqual(data, b"%d\r\nmore &lt;text&gt;\n" % length)
