"""A network client that fills the unit's storage: the real broker, settings manager and service
behind nginx (webservice.WebService), with the data partition (HU_ROOT/home/root, and /update
and nginx's own folder on it) a tmpfs of 24 MiB, so that the storage really runs full. The tmpfs lives in a mount
namespace of the test's own: run as a script, the test starts itself again under
`unshare --map-root-user --mount`, and nothing of the mount outlives it. Where the system
allows no user namespaces the tests are skipped, saying so.

    python3 test_full_storage.py [unittest arguments]
"""

import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from webservice import WebService, strict_json

IN_NAMESPACE = "HU_SMALL_STORAGE"
STORAGE = 24 * 1024 * 1024
# What uploads leave free (apps/web/service/zrmapp/AppParts.h).
RESERVE = 8 * 1024 * 1024


class SmallStorage(WebService):
    """The system with its data partition on a tmpfs of STORAGE bytes."""

    def prepare_root(self):
        super().prepare_root()
        self.storage = os.path.join(self.root, "home", "root")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % STORAGE, "tmpfs", self.storage],
                       check=True)
        # The update uploads go to the same partition.
        os.rmdir(os.path.join(self.root, "update"))
        os.makedirs(os.path.join(self.storage, "update"))
        os.symlink(os.path.join(self.storage, "update"), os.path.join(self.root, "update"))
        # nginx's temporary files as well, as on a unit whose server keeps them on its storage.
        os.makedirs(os.path.join(self.storage, "nginx"))
        os.symlink(os.path.join(self.storage, "nginx"), os.path.join(self.root, "nginx"))

    def nginx_config(self, template):
        # The namespace maps root alone: nginx's folders stay root's, not nobody's.
        return "user root root;\n" + template

    def cleanup(self):
        super().cleanup()
        if getattr(self, "storage", None):
            subprocess.run(["umount", self.storage])
            subprocess.run(["rm", "-rf", self.root])

    def free(self):
        status = os.statvfs(self.storage)
        return status.f_bavail * status.f_frsize


class FullStorage(unittest.TestCase):
    def setUp(self):
        if os.environ.get(IN_NAMESPACE) != "1":
            self.skipTest("no mount namespace of its own: user namespaces are not allowed here")
        self.web = SmallStorage()
        self.addCleanup(self.web.cleanup)
        self.web.start()
        self.work = tempfile.mkdtemp(prefix="hu-storage-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.work])

    def tearDown(self):
        self.assertTrue(self.web.alive(), self.web.report())
        self.assertEqual(self.web.stop(), 0, self.web.report())

    def curl(self, *args):
        result = subprocess.run(["curl", "-sS", "--max-time", "120", *args], capture_output=True, timeout=150)
        self.assertEqual(result.returncode, 0, result.stderr.decode() + self.web.report())
        return strict_json(result.stdout)

    def source(self, size):
        path = os.path.join(self.work, "source-%d" % size)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def set_brightness(self, value):
        answer = self.web.fetch_json("/api/v1/set.cgi", b'{"MemPersistent": {"KnobBrightness": %d}}' % value)
        self.assertEqual(answer, {"result": 1})

    def saved_brightness(self):
        with open(os.path.join(self.web.storage, ".current.stp")) as f:
            return int(re.search(r'^"KnobBrightness": (\d+),$', f.read(), re.M).group(1))

    def wait_for(self, what, condition, timeout=20):
        deadline = time.monotonic() + timeout
        while not condition():
            self.assertLess(time.monotonic(), deadline, "never %s:\n%s" % (what, self.web.report()))
            time.sleep(0.05)

    def test_uploads_leave_a_reserve_in_which_a_changed_setting_is_still_saved(self):
        # Lens tables of the largest size a lens table has.
        part = self.source(1024 * 1024)
        answers = []
        for n in range(STORAGE // (1024 * 1024) + 1):
            answers.append(self.curl("-T", part, self.web.url("/zrmapp/v1/lenstables/file/fill-%d.tab" % n))["result"])
            if answers[-1] != "Success":
                break
        self.assertEqual(answers[-1], "Not enough space", answers)
        self.assertGreaterEqual(self.web.free(), RESERVE)
        # What was refused left nothing behind.
        stored = sorted(os.listdir(os.path.join(self.web.storage, "MVR")))
        self.assertEqual(stored, sorted("fill-%d.tab" % n for n in range(len(answers) - 1)))
        update = self.source(RESERVE)
        answer = self.curl("-F", "deviceid=Jq-6-10342", "-F", "file=@" + update,
                           self.web.url("/zrmapp/v1/device/update"))
        self.assertEqual(answer, {"result": "Not enough space"})
        self.assertEqual(os.listdir(os.path.join(self.web.storage, "update")), [])
        self.set_brightness(3)
        self.wait_for("saved the setting", lambda: self.saved_brightness() == 3)

    def test_a_slow_upload_keeps_the_reserve_while_it_arrives(self):
        # An update upload larger than what the storage has free above its reserve, sent in
        # pieces: the reserve holds at every moment of it, not only once the body is whole.
        boundary = b"b0undary"
        head = (b"--%s\r\nContent-Disposition: form-data; name=\"deviceid\"\r\n\r\nJq-6-10342\r\n"
                b"--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"u.bin\"\r\n"
                b"Content-Type: application/octet-stream\r\n\r\n" % (boundary, boundary))
        tail = b"\r\n--%s--\r\n" % boundary
        size = STORAGE - RESERVE // 2
        sock = socket.create_connection(("127.0.0.1", self.web.http_port), timeout=60)
        self.addCleanup(sock.close)
        sock.sendall(b"POST /zrmapp/v1/device/update HTTP/1.1\r\nHost: unit\r\n"
                     b"Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n%s"
                     % (boundary, len(head) + size + len(tail), head))
        piece = os.urandom(256 * 1024)
        refused = lambda: any("Upload refused: the storage keeps" in line for line in self.web.log_lines())
        sent = 0
        while sent < size and not refused():
            try:
                sock.sendall(piece[:size - sent])
            except (BrokenPipeError, ConnectionResetError):
                break  # answered before the whole body came
            sent += min(len(piece), size - sent)
            self.assertGreaterEqual(self.web.free(), RESERVE, "after %d bytes of the body" % sent)
        self.wait_for("refused the upload", lambda: refused() or self.web.free() < RESERVE)
        self.assertGreaterEqual(self.web.free(), RESERVE)
        sock.close()
        self.wait_for("removed the refused upload", lambda: os.listdir(os.path.join(self.web.storage, "update")) == [])

    def test_a_slow_reader_of_a_large_file_takes_no_storage(self):
        # A file larger than the storage, sparse, so that it takes none of it: a client that
        # reads its answer slowly finds nginx holding it in memory, not in its folder.
        size = 2 * STORAGE
        os.makedirs(os.path.join(self.web.storage, "MVR"), exist_ok=True)
        with open(os.path.join(self.web.storage, "MVR", "large.tab"), "wb") as f:
            f.truncate(size)
        free = self.web.free()
        sock = socket.create_connection(("127.0.0.1", self.web.http_port), timeout=60)
        self.addCleanup(sock.close)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        sock.sendall(b"GET /zrmapp/v1/lenstables/file/large.tab HTTP/1.0\r\nHost: unit\r\n\r\n")
        received = 0
        while True:
            data = sock.recv(64 * 1024)
            if not data:
                break
            received += len(data)
            self.assertGreaterEqual(self.web.free(), free - 1024 * 1024, "after %d bytes of the answer" % received)
            time.sleep(0.002)  # a reader slower than the service
        self.assertGreater(received, size)

    def test_slow_bodies_of_the_web_interface_take_none_of_the_storage(self):
        # Bodies of a MiB each announced to set.cgi from four addresses, most of each sent at
        # once and the rest never: the storage keeps its reserve, and a setting is saved meanwhile.
        head = b"POST /api/v1/set.cgi HTTP/1.1\r\nHost: unit\r\nContent-Length: %d\r\n\r\n" % (1024 * 1024)
        piece = b" " * (1024 * 1024 - 1)
        held = []
        for n in range(40):
            sock = socket.socket()
            self.addCleanup(sock.close)
            sock.settimeout(10)
            sock.bind(("127.0.0.%d" % (2 + n % 4), 0))
            sock.connect(("127.0.0.1", self.web.http_port))
            try:
                sock.sendall(head + piece)
            except (BrokenPipeError, ConnectionResetError, socket.timeout):
                pass  # refused before the body came
            held.append(sock)
        # Until each is answered (refused), the reserve holds while nginx takes in what came.
        waiting = list(held)
        deadline = time.monotonic() + 30
        while waiting and time.monotonic() < deadline:
            self.assertGreaterEqual(self.web.free(), RESERVE, "%d bodies not answered" % len(waiting))
            for sock in select.select(waiting, [], [], 0.1)[0]:
                waiting.remove(sock)
        self.assertEqual(waiting, [], "bodies of a MiB held unanswered")
        self.set_brightness(4)
        self.wait_for("saved the setting", lambda: self.saved_brightness() == 4)
        self.assertGreaterEqual(self.web.free(), RESERVE)

    def test_a_setting_that_cannot_be_saved_is_reported_to_the_user_and_saved_once_there_is_room(self):
        filler = os.path.join(self.web.storage, "filler")
        with open(filler, "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        self.assertEqual(self.web.get("MemGuiLocal.LastCommandResult"), "NoResult")
        self.set_brightness(2)
        self.wait_for("reported the failed save", lambda: self.web.get("MemGuiLocal.LastCommandResult") == "Failure")
        self.assertEqual(self.web.get("MemGuiLocal.LastCommandResultText"),
                         "Could not save the settings (.current): No space left on device.")
        os.unlink(filler)
        self.wait_for("saved the setting", lambda: self.saved_brightness() == 2)


if __name__ == "__main__":
    if IN_NAMESPACE not in os.environ:
        allowed = subprocess.run(["unshare", "--map-root-user", "--mount", "true"], capture_output=True).returncode == 0
        os.environ[IN_NAMESPACE] = "1" if allowed else "0"
        if allowed:
            os.execvp("unshare", ["unshare", "--map-root-user", "--mount", sys.executable, "-B",
                                  os.path.abspath(__file__), *sys.argv[1:]])
    unittest.main()
