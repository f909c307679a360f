"""The update files on the USB stick, as the service that on the unit lies outside this system
offers them: a broker peer over the shared blocks.

What it does:
- While UsbState is Connected it lists the system update images ("*.swu") of the stick's update
  folder (usbRoot + makerFolder + updateFolder) in HostUpdateFileList and HostUpdateFileListSize
  (at most 10, sorted), and the bus device update files ("*.xjq") of the family folder (usbRoot +
  makerFolder + familyFolder, where the CAN manager loads them) in FirmwareLoaderFileList and
  FirmwareLoaderFileListSize (at most 20); without a stick both lists are empty. The lists are
  read again on every change of UsbState.
- HostUpdateFileName set: the named image is checked, HostUpdateFileState becomes FileValid
  with the version of the name (what follows its first "-", without the extension) in
  HostUpdateFileFirmwareVersion, or FileNotFound (no version) when the list does not hold it;
  an empty name gives NoFileSelected. A name is taken as a plain file name only: one that
  leaves the folder is not found.
It neither prepares a stick (PrepareUsbMedium) nor applies an image (HostUpdateStart): on a host
run the software-update program does that from its own root (scripts/run --update).

Usage: updatefiles.py serve   (HU_ROOT and HU_IPC_PREFIX as for every program; prints "ready"
once it listens and runs until the broker goes or SIGTERM comes)
"""

import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hubpeer  # noqa: E402
from focusbugvalues import Fields, FocusBugValues  # noqa: E402

PATHS = {p["name"]: p["text"] for p in json.load(open(os.path.join(HERE, "..", "..", "model", "paths.json")))["paths"]}
CONNECTED, FILE_VALID, FILE_NOT_FOUND, NO_FILE = 1, 2, 3, 0
LISTS = (("HostUpdateFileList", 10, "updateFolder", ".swu"), ("FirmwareLoaderFileList", 20, "familyFolder", ".xjq"))
WATCHED = ("UsbState", "HostUpdateFileName")


def folder(name, root=None):
    """The stick's folder of that name under the run's root."""
    stick = (os.environ.get("HU_ROOT", "") if root is None else root).rstrip("/") + PATHS["usbRoot"] + PATHS["makerFolder"]
    return os.path.normpath(stick + "/" + PATHS[name])


def version_of(name):
    stem = name.rsplit(".", 1)[0]
    return stem.split("-", 1)[1] if "-" in stem else ""


class UpdateFiles:
    def __init__(self, peer, fields):
        self.peer, self.fields = peer, fields
        self.by_id = {fields.event(name): name for name in WATCHED}
        self.images = []

    # Set if changed, then post.
    write = FocusBugValues.write

    def store_list(self, name, names):
        data, at, _, size = self.fields._place(name)
        for i in range(len(names)):
            raw = names[i].encode("latin-1")[:size - 1]
            data[at + i * size:at + (i + 1) * size] = raw + b"\0" * (size - len(raw))
        struct.pack_into("<i", *self.fields._place(name + "Size")[:2], len(names))
        self.peer.send(self.fields.event(name))
        self.peer.send(self.fields.event(name + "Size"))

    def scan(self):
        stick = self.fields.load("UsbState") == CONNECTED
        for name, count, where, extension in LISTS:
            try:
                found = sorted(f for f in os.listdir(folder(where)) if f.endswith(extension)) if stick else []
            except OSError:
                found = []
            self.store_list(name, found[:count])
            if name == "HostUpdateFileList":
                self.images = found[:count]

    def check(self):
        name = self.fields.load("HostUpdateFileName")
        if not name:
            self.write("HostUpdateFileFirmwareVersion", "")
            self.write("HostUpdateFileState", NO_FILE)
        elif name in self.images and os.path.isfile(os.path.join(folder("updateFolder"), name)):
            self.write("HostUpdateFileFirmwareVersion", version_of(name))
            self.write("HostUpdateFileState", FILE_VALID)
        else:
            self.write("HostUpdateFileFirmwareVersion", "")
            self.write("HostUpdateFileState", FILE_NOT_FOUND)

    def serve(self, timeout=0.5):
        """Answers what has arrived (waiting up to timeout); False once the broker is gone."""
        alive, ids = hubpeer.arrived(self.peer, timeout)
        for name in (self.by_id.get(i) for i in ids):
            if name == "UsbState":
                self.scan()
            elif name == "HostUpdateFileName":
                self.check()
        return alive


def main(argv):
    peer = hubpeer.serve_command(argv, __doc__)
    if peer is None:
        return 2
    service = UpdateFiles(peer, Fields(os.environ.get("HU_IPC_PREFIX", "")))
    return hubpeer.run_service(peer, service, service.scan)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
