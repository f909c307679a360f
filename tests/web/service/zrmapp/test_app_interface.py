"""The app interface through nginx: the real service with the real broker and settings manager
(webservice.WebService from tests/peers), driven with curl as the companion app drives it:
stored files read back with cmp, listings that parse and match their folders, hostile names,
and update uploads with curl -F whose announcements an independent broker peer watches.
"""

import json
import os
import socket
import subprocess
import tempfile
import time
import unittest

import fcgipeer
from hubpeer import Peer
from webservice import WebService, strict_json


def pattern(size):
    block = bytes((i * 7 + i // 251) % 256 for i in range(65536))
    return (block * (size // len(block) + 1))[:size]


class AppTest(unittest.TestCase):
    def setUp(self):
        self.web = WebService()
        self.addCleanup(self.web.cleanup)
        self.web.start()
        self.work = tempfile.mkdtemp(prefix="hu-app-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.work])

    def tearDown(self):
        self.assertTrue(self.web.alive(), self.web.report())
        self.assertEqual(self.web.stop(), 0, self.web.report())

    def path(self, *parts):
        return os.path.join(self.web.root, *parts)

    def curl(self, *args):
        result = subprocess.run(["curl", "-sS", "--max-time", "300", *args], capture_output=True, timeout=320)
        self.assertEqual(result.returncode, 0, result.stderr.decode() + self.web.report())
        return result.stdout

    def app(self, path, version=1):
        return self.web.url("/zrmapp/v%d%s" % (version, path))

    def cmp(self, a, b):
        return subprocess.run(["cmp", "-s", a, b]).returncode == 0


class Files(AppTest):
    def test_stored_files_read_back_identical(self):
        for size in (0, 1, 65528, 65529, 1024 * 1024):
            source = os.path.join(self.work, "source-%d" % size)
            with open(source, "wb") as f:
                f.write(pattern(size))
            answer = self.curl("-T", source, self.app("/lenstables/file/sizes/lens-%d.tab" % size))
            self.assertEqual(strict_json(answer), {"result": "Success"}, size)
            self.assertTrue(self.cmp(source, self.path("home/root/MVR/sizes/lens-%d.tab" % size)), size)
            fetched = os.path.join(self.work, "fetched-%d" % size)
            self.curl("-o", fetched, self.app("/lenstables/file/sizes/lens-%d.tab" % size))
            self.assertTrue(self.cmp(source, fetched), size)
            os.unlink(source)
            os.unlink(fetched)
        # Only the stored files are in the folder: no temporary file stayed behind.
        self.assertEqual(sorted(os.listdir(self.path("home/root/MVR/sizes"))),
                         sorted("lens-%d.tab" % s for s in (0, 1, 65528, 65529, 1024 * 1024)))

    def test_a_file_announced_larger_than_its_type_takes_is_refused_before_its_body(self):
        # The largest file of each type, as the model gives it.
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "model",
                               "paths.json")) as f:
            limits = {p["text"]: p["maxBytes"] for p in json.load(f)["paths"] if "maxBytes" in p}
        for route, folder, extension in [("/focusrings", "RINGS", ".rng"), ("/setups", "SETUPS", ".stp"),
                                         ("/lenstables", "MVR", ".tab")]:
            with self.subTest(route=route):
                limit = limits[extension]
                name = "largest" + extension
                # Only the header: the refusal comes without a byte of the body.
                sock = socket.create_connection(("127.0.0.1", self.web.http_port), timeout=60)
                self.addCleanup(sock.close)
                sock.sendall(b"PUT /zrmapp/v1%s/file/%s HTTP/1.1\r\nHost: unit\r\nContent-Length: %d\r\n\r\n"
                             % (route.encode(), name.encode(), limit + 1))
                answer = b""
                while b"\r\n\r\n" not in answer or not answer.rstrip().endswith(b"}"):
                    data = sock.recv(4096)
                    self.assertTrue(data, answer)
                    answer += data
                status, _, rest = answer.partition(b"\r\n")
                self.assertEqual(status, b"HTTP/1.1 413 Request Entity Too Large")
                self.assertIn(b"\r\nContent-Type: application/json\r\n", rest)
                self.assertEqual(strict_json(rest.partition(b"\r\n\r\n")[2]), {"result": "File too large"})
                self.assertFalse(os.path.exists(self.path("home/root", folder, name)))
                source = os.path.join(self.work, name)
                with open(source, "wb") as f:
                    f.write(pattern(limit))
                self.assertEqual(strict_json(self.curl("-T", source, self.app("%s/file/%s" % (route, name)))),
                                 {"result": "Success"})
                self.assertTrue(self.cmp(source, self.path("home/root", folder, name)))

    def test_stores_that_a_power_cut_ends_leave_nothing_once_the_service_runs_again(self):
        # The web server's side of two uploads whose bodies are still arriving: a stored file
        # and an update file, each with a part written, when the service is killed.
        uploads = [
            ({"PATH_INFO": "/lenstables/file/cut/lens.tab", "REQUEST_METHOD": "PUT"}, pattern(3 * 65535)),
            ({"PATH_INFO": "/device/update", "REQUEST_METHOD": "POST",
              "CONTENT_TYPE": "multipart/form-data; boundary=cut"},
             b"--cut\r\nContent-Disposition: form-data; name=\"file\"; filename=\"u\"\r\n\r\n" + pattern(3 * 65535)),
        ]
        for params, body in uploads:
            peer = fcgipeer.Connection(self.web.port)
            self.addCleanup(peer.close)
            whole = fcgipeer.request_bytes(dict(params, SCRIPT_NAME="/zrmapp/v1"), body)
            peer.send(whole[:len(whole) - 70000])
        folder = self.path("home/root/MVR/cut")

        def written(path):
            return os.path.exists(path) and os.path.getsize(path) > 0

        deadline = time.monotonic() + 30
        while True:
            partials = [os.path.join(folder, name) for name in os.listdir(folder)] if os.path.isdir(folder) else []
            uploads = [self.path("update", name) for name in os.listdir(self.path("update"))]
            if partials and all(map(written, partials)) and uploads and all(map(written, uploads)):
                break
            self.assertLess(time.monotonic(), deadline, self.web.report())
            time.sleep(0.02)
        self.web.processes["service"].kill()
        self.web.processes["service"].wait()
        self.assertEqual(len(partials), 1)
        self.web.start_service()
        self.web.restart_nginx()
        self.assertEqual(os.listdir(self.path("home/root/MVR/cut")), [])
        self.assertEqual(os.listdir(self.path("update")), [])
        self.assertEqual(strict_json(self.curl(self.app("/lenstables/list"))), [])

    def test_delete_removes_a_file_and_a_folder(self):
        for name in ("one.rng", "old/a.rng", "old/deeper/b.rng"):
            self.curl("-X", "PUT", "--data-binary", "x", self.app("/focusrings/file/" + name))
        for name in ("one.rng", "old"):
            answer = self.curl("-X", "DELETE", self.app("/focusrings/file/" + name))
            self.assertEqual(strict_json(answer), {"result": "Success"})
        self.assertEqual(os.listdir(self.path("home/root/RINGS")), [])

    def test_hostile_names_reach_nothing_outside_the_folder(self):
        os.makedirs(self.path("home/root/outside"))
        with open(self.path("home/root/outside/secret"), "w") as f:
            f.write("secret")
        os.makedirs(self.path("home/root/SETUPS"), exist_ok=True)
        os.symlink(self.path("home/root/outside"), self.path("home/root/SETUPS/escape"))
        names = ["", "/", "/.", "/..", "/../x", "/a/../../x", "/%2e%2e/x", "/%2e%2e%2fx", "//etc/passwd",
                 "/escape/secret", "/escape/new", "/sub/%2e%2e", "/%00x"]
        def outside():
            found = []
            for folder, _, files in os.walk(self.web.root):
                if not folder.startswith(self.path("home/root/SETUPS")) and "nginx" not in folder:
                    found += [os.path.join(folder, f) for f in files if not f.endswith((".log", ".stderr"))]
            return sorted(found)

        before = outside()
        for name in names:
            for method in ("GET", "PUT", "DELETE"):
                status, _, body = self.raw(method, "/zrmapp/v1/setups/file" + name)
                self.assertNotIn(b"secret", body, (method, name))
        # nginx may have folded a name into an ordinary one inside the folder; nothing
        # outside it was read, written or removed, and the folder itself is still there.
        self.assertEqual(outside(), before)
        with open(self.path("home/root/outside/secret")) as f:
            self.assertEqual(f.read(), "secret")
        self.assertTrue(os.path.isdir(self.path("home/root/SETUPS")))
        self.assertTrue(os.path.islink(self.path("home/root/SETUPS/escape")))

    def raw(self, method, path):
        connection = self.web.connect()
        try:
            connection.request(method, path, body=b"overwritten" if method == "PUT" else None)
            answer = connection.getresponse()
            return answer.status, answer.headers, answer.read()
        finally:
            connection.close()


class SlowReaders(AppTest):
    """Clients that ask for a large file and never read the answer: real sockets through nginx."""

    def reader(self, path, address="127.0.0.1"):
        sock = socket.socket()
        self.addCleanup(sock.close)
        # As little room as the system gives: what the client does not take stays upstream.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.bind((address, 0))
        sock.connect(("127.0.0.1", self.web.http_port))
        sock.sendall(b"GET /zrmapp/v1%s HTTP/1.1\r\nHost: unit\r\n\r\n" % path.encode())
        return sock

    def test_a_file_leaves_within_a_read_ahead_and_memory_returns_when_the_readers_go(self):
        size = 8 * 1024 * 1024
        os.makedirs(self.path("home/root/MVR"), exist_ok=True)
        with open(self.path("home/root/MVR/big.tab"), "wb") as f:
            f.write(pattern(size))
        self.web.introspect("-sMemApp.AppServiceLogLevel=DebugMost")
        before = self.web.memory_kib()
        # From four addresses: the routes that stream files hold 12 of the service's places,
        # the other readers are refused at once.
        readers = [self.reader("/lenstables/file/big.tab", "127.0.0.%d" % (2 + n % 4)) for n in range(30)]
        self.web.wait_for_request("/zrmapp/v1", 12)
        statuses = []
        for sock in readers:
            sock.settimeout(30)
            statuses.append(sock.recv(12))
        self.assertEqual(sorted(statuses), [b"HTTP/1.1 200"] * 12 + [b"HTTP/1.1 503"] * 18)
        # A short route of the same interface is answered after the thirty: the streams'
        # handlers have run.
        self.assertIn("serialnumber", strict_json(self.curl(self.app("/device/info"))))
        sanitized = self.web.sanitized()
        peak = self.web.memory_kib("VmHWM") - before
        if not sanitized:
            # Thirty whole files would be 240 MiB.
            self.assertLess(peak, 32 * 1024, "the service grew by %d KiB" % peak)
        for sock in readers:
            sock.close()
        # A reader that went is forgotten: the service answers as before and holds nothing of it.
        self.assertEqual(strict_json(self.curl(self.app("/lenstables/list"))), ["big.tab"])
        if not sanitized:
            self.assertLess(self.web.memory_kib() - before, 16 * 1024)


class Listings(AppTest):
    def test_both_versions_parse_and_match_the_folder(self):
        base = self.path("home/root/SETUPS")
        for name in ("a.stp", "old/b.stp", "old/deeper/c.stp", 'odd "name".stp', "back\\slash.stp"):
            os.makedirs(os.path.dirname(os.path.join(base, name)), exist_ok=True)
            with open(os.path.join(base, name), "w") as f:
                f.write(name)
        os.makedirs(os.path.join(base, "new"))
        flat = strict_json(self.curl(self.app("/setups/list", 1)))
        self.assertEqual(sorted(flat), sorted(["a.stp", 'odd "name".stp', "back\\slash.stp"]))

        def tree(folder, name):
            content = []
            for entry in os.listdir(folder):
                full = os.path.join(folder, entry)
                content.append(tree(full, entry) if os.path.isdir(full) else {"name": entry})
            return {"name": name, "content": sorted(content, key=lambda e: e["name"])}

        def ordered(node):
            if "content" in node:
                return {"name": node["name"], "content": sorted((ordered(e) for e in node["content"]),
                                                               key=lambda e: e["name"])}
            return node

        listed = strict_json(self.curl(self.app("/setups/list", 2)))
        self.assertEqual(ordered(listed), tree(base, ""))
        self.assertEqual(strict_json(self.curl(self.app("/lenstables/list", 1))), [])
        self.assertEqual(strict_json(self.curl(self.app("/lenstables/list", 2))), {})

    def test_names_of_any_bytes_list_as_json(self):
        # Control characters and bytes that are no UTF-8 (a stick written elsewhere): each
        # listing still parses, the bytes that are no UTF-8 as U+FFFD.
        base = self.path("home/root/SETUPS")
        names = [(b"tab\tline\nend\x01.stp", "tab\tline\nend\x01.stp"), (b"latin \xe9t\xe9.stp", "latin \ufffdt\ufffd.stp"),
                 (b"cut \xc3.stp", "cut \ufffd.stp"), (b"caf\xc3\xa9.stp", "caf\u00e9.stp"), (b'q"\\\x7f.stp', 'q"\\\x7f.stp')]
        os.makedirs(os.path.join(os.fsencode(base), b"sub \xff\x1b"))
        for raw, _ in names:
            with open(os.path.join(os.fsencode(base), raw), "w") as f:
                f.write("x")
        self.assertEqual(sorted(strict_json(self.curl(self.app("/setups/list", 1)))), sorted(n for _, n in names))
        tree = strict_json(self.curl(self.app("/setups/list", 2)))
        self.assertEqual(sorted(e["name"] for e in tree["content"]), sorted([n for _, n in names] + ["sub \ufffd\x1b"]))


class Upload(AppTest):
    def watch(self, names):
        ids = [self.web.event_id(name) for name in names]
        peer = Peer.connect()
        self.addCleanup(peer.close)
        for event in ids:
            peer.subscribe(event)
        peer.sync()
        return peer, ids

    def upload(self, device, path):
        return strict_json(self.curl("-F", "deviceid=" + device, "-F", "file=@" + path, self.app("/device/update")))

    def test_a_bus_device_file_lands_under_its_name_with_its_events_in_order(self):
        names = ["VarVLinkUpdateStateChanged", "VarVLinkUpdateProgressChanged", "VarVLinkUpdateDeviceSerialChanged",
                 "VarVLinkUpdateDeviceNameChanged", "VarVLinkUpdateFileNameChanged"]
        self.web.introspect("-sMemExternalDevices.VLinkUpdateState=Failed")
        self.web.introspect("-sMemExternalDevices.VLinkUpdateProgress=30")
        peer, ids = self.watch(names)
        source = os.path.join(self.work, "motor.xjq")
        with open(source, "wb") as f:
            f.write(pattern(3 * 1024 * 1024 + 17))
        self.assertEqual(self.upload("motor-12-345", source), {"taskid": "motor-12-345"})
        self.assertTrue(self.cmp(source, self.path("update/client.xjq")))
        seen = [r[0] for r in peer.take_until(ids[4])]
        self.assertEqual([i for i in seen if i in ids], ids)
        self.assertEqual(self.web.get("MemExternalDevices.VLinkUpdateDeviceName"), "motor-12")
        self.assertEqual(self.web.get("MemExternalDevices.VLinkUpdateDeviceSerial"), "345")
        self.assertEqual(self.web.get("MemExternalDevices.VLinkUpdateFileName"), "/update/client.xjq")

        # Again: the file name is emptied and set, so the CAN manager sees it change.
        self.assertEqual(self.upload("motor-12-345", source), {"taskid": "motor-12-345"})
        self.assertEqual([r[0] for r in peer.take(2)], [ids[4], ids[4]])

        # The status starts a file once it is valid.
        self.web.introspect("-sMemExternalDevices.VLinkUpdateState=FileValid")
        status = strict_json(self.curl(self.app("/device/status")))
        self.assertEqual(status, {"status": "FileValid", "progress": 0})
        self.assertEqual(self.web.get("MemExternalDevices.VLinkUpdateStart"), "true")

    def test_an_image_for_the_unit_itself_becomes_the_host_image(self):
        info = strict_json(self.curl(self.app("/device/info")))
        self.assertGreater(info["space_total"], 0)
        self.assertLessEqual(info["space_available"], info["space_total"])
        source = os.path.join(self.work, "host.swu")
        with open(source, "wb") as f:
            f.write(pattern(1024 * 1024 + 3))
        self.assertEqual(self.upload(info["_id"], source), {"taskid": info["_id"]})
        self.assertTrue(self.cmp(source, self.path("update/host.swu")))
        self.assertEqual(self.web.get("MemMedia.HostUpdateFileName"), "/update/host.swu")
        self.web.introspect("-sMemMedia.HostUpdateFileState=FileValid")
        status = strict_json(self.curl(self.app("/device/status")))
        self.assertEqual(status, {"status": "Rebooting", "progress": 0})
        self.assertEqual(self.web.get("MemMedia.HostUpdateStart"), "true")

    def test_a_device_id_of_any_text_comes_back_as_it_was_sent(self):
        source = os.path.join(self.work, "motor.xjq")
        with open(source, "wb") as f:
            f.write(b"data")
        for device in ('a","taskid":"owned-12', 'back\\slash\ttab \x01-3'):
            with self.subTest(device=device):
                answer = self.curl("--form-string", "deviceid=" + device, "-F", "file=@" + source,
                                   self.app("/device/update"))
                self.assertEqual(strict_json(answer), {"taskid": device})

    def test_refused_forms_answer_their_reason(self):
        source = os.path.join(self.work, "f")
        with open(source, "wb") as f:
            f.write(b"data")
        self.assertEqual(self.upload("nohyphen", source),
                         {"result": "'deviceid' has to be in the form DEVICE-SERIAL."})
        answer = strict_json(self.curl("-F", "file=@" + source, self.app("/device/update")))
        self.assertEqual(answer, {"result": "'deviceid' and 'file' are mandatory, but at least one is missing."})
        answer = strict_json(self.curl("--data-binary", "x", self.app("/device/update")))
        self.assertEqual(answer, {"result": "Invalid content type"})
        # A bus-device update file is never larger than 32 MiB (the CAN manager's limit).
        with open(source, "r+b") as f:
            f.truncate((32 << 20) + 1)
        self.assertEqual(self.upload("motor-12-345", source), {"result": "Upload too large"})
        self.assertFalse(os.path.exists(self.path("update/client.xjq")))
        self.assertEqual(self.uploads_left(), [])

    def uploads_left(self):
        return [name for name in os.listdir(self.path("update")) if "file-from-app" in name]

    def test_uploads_that_overlap_each_store_their_own_file_whole(self):
        """A first upload of the unit's image is held midway through nginx while a second one runs
        whole: refused, for the same image, or for a bus device. Each answers for itself, and what
        lands under each name is one upload whole."""
        unit = strict_json(self.curl(self.app("/device/info")))["_id"]
        first = pattern(4 * 1024 * 1024 + 11)
        second = bytes(reversed(pattern(2 * 1024 * 1024 + 5)))
        source = os.path.join(self.work, "second")
        with open(source, "wb") as f:
            f.write(second)
        boundary = b"overlap-5e1d"
        head = (b"--" + boundary + b"\r\nContent-Disposition: form-data; name=\"deviceid\"\r\n\r\n" + unit.encode()
                + b"\r\n--" + boundary + b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"host.swu\"\r\n"
                b"Content-Type: application/octet-stream\r\n\r\n")
        body = head + first + b"\r\n--" + boundary + b"--\r\n"
        held = len(head) + len(first) // 2

        # (case, the second upload's device id, its answer, the files it leaves: name -> content)
        cases = [("refused", "nohyphen", {"result": "'deviceid' has to be in the form DEVICE-SERIAL."}, {}),
                 ("the same image", unit, {"taskid": unit}, {}),
                 ("a bus device", "motor-12-345", {"taskid": "motor-12-345"}, {"update/client.xjq": second})]
        for name, device, answer, lands in cases:
            with self.subTest(name):
                for stale in ("update/host.swu", "update/client.xjq"):
                    if os.path.exists(self.path(stale)):
                        os.unlink(self.path(stale))
                client = socket.create_connection(("127.0.0.1", self.web.http_port), timeout=60)
                self.addCleanup(client.close)
                client.sendall(b"POST /zrmapp/v1/device/update HTTP/1.0\r\nHost: unit\r\n"
                               b"Content-Type: multipart/form-data; boundary=" + boundary
                               + b"\r\nContent-Length: %d\r\n\r\n" % len(body) + body[:held])
                # The first upload's file is being written.
                deadline = time.monotonic() + 60
                while not any(os.path.getsize(self.path("update", n)) > 0 for n in self.uploads_left()):
                    self.assertLess(time.monotonic(), deadline, self.web.report())
                    time.sleep(0.02)
                self.assertEqual(self.upload(device, source), answer)
                if device == unit:
                    self.assertTrue(self.cmp(source, self.path("update/host.swu")))
                client.sendall(body[held:])
                reply = b""
                while True:
                    data = client.recv(65536)
                    if not data:
                        break
                    reply += data
                client.close()
                self.assertTrue(reply.startswith(b"HTTP/1.1 200"), reply)
                self.assertEqual(strict_json(reply.partition(b"\r\n\r\n")[2]), {"taskid": unit})
                with open(self.path("update/host.swu"), "rb") as f:
                    self.assertTrue(f.read() == first, "the unit's image is the first upload whole")
                for path, content in lands.items():
                    with open(self.path(path), "rb") as f:
                        self.assertTrue(f.read() == content, path)
                self.assertEqual(self.uploads_left(), [])


if __name__ == "__main__":
    unittest.main()
