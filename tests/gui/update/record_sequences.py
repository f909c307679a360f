"""Records what Debian's updater sends on its progress socket and writes to its output for a
few update images, into recorded/<case>.progress (the socket's bytes as read) and
recorded/<case>.output. The goldens of the update screen and the progress fuzz target's seeds
are drawn from them; run it again only to record a new version of the updater.

    record_sequences.py <boardinfo> <hardware-info>
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import updateroot  # noqa: E402

PAYLOAD = 200000


def corrupt(image):
    """Bytes inside the payload turned over: the archive still reads, its hash does not match."""
    middle = len(image) // 2
    return image[:middle] + bytes(b ^ 0xff for b in image[middle:middle + 64]) + image[middle + 64:]


# (case, revision of the image, signed by another key, change to the image's bytes)
CASES = [
    ("success", "1.1", False, None),
    ("signature", "1.1", True, None),
    ("damaged", "1.1", False, corrupt),
    ("short", "1.1", False, lambda image: image[:len(image) // 2]),
    ("hardware", "9.9", False, None),
]


def record(boardinfo, hardware_info, revision, foreign, change):
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        updateroot.make_root(root, boardinfo, hardware_info)
        if foreign:
            updateroot.sign_image(root, os.path.join(tmp, "own"), b"x")
        updateroot.sign_image(root, os.path.join(tmp, "work"), os.urandom(PAYLOAD), revision)
        image = os.path.join(root, "update/host.swu")
        if change:
            with open(image, "rb") as f:
                data = change(f.read())
            with open(image, "wb") as f:
                f.write(data)
        env = {k: v for k, v in os.environ.items() if k != "TMPDIR"}
        env["HU_ROOT"] = root
        updater = subprocess.Popen([os.path.join(root, "usr/bin/swupdate"), "-i", "/update/host.swu", "-L", "-H",
                                    "Jq-6:1.1", "-k", "/etc/swupdate/public.pem"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        path = os.path.join(root, "tmp/swupdateprog")
        while True:
            try:
                client.connect(path)
                break
            except OSError:
                # The updater has not bound its socket yet.
                if updater.poll() is not None:
                    raise
                time.sleep(0.02)
        progress = b""
        while True:
            data = client.recv(65536)
            if not data:
                break
            progress += data
        output = updater.communicate(timeout=60)[0]
        return progress, output


def main():
    boardinfo, hardware_info = sys.argv[1:3]
    folder = os.path.join(HERE, "recorded")
    os.makedirs(folder, exist_ok=True)
    for name, revision, foreign, change in CASES:
        progress, output = record(boardinfo, hardware_info, revision, foreign, change)
        for suffix, data in ((".progress", progress), (".output", output)):
            with open(os.path.join(folder, name + suffix), "wb") as f:
                f.write(data)
        print(f"{name}: {len(progress)} bytes of records, {len(output)} of output")


if __name__ == "__main__":
    main()
