"""The update files on the USB stick, as the service that on the unit lies outside this system
offers them: a broker peer over the shared blocks.

What it does:
- While UsbState is Connected it lists the system update images ("*.swu") of the stick's update
  folder (usbRoot + makerFolder + updateFolder) in HostUpdateFileList and HostUpdateFileListSize
  (at most 10, sorted), and the bus device update files ("*.xjq") of the family folder (usbRoot +
  makerFolder + familyFolder, where the CAN manager loads them) in FirmwareLoaderFileList and
  FirmwareLoaderFileListSize (at most 20); without a stick both lists are empty. The lists are
  read again on every change of UsbState.
- The lists hold UTF-8 texts, as the GUI shows them: a name that is no UTF-8 is shown as
  Latin-1 (what a FAT stick's 8-bit names most likely are), control characters as "?", and a
  name is cut to its field on a character boundary.
- HostUpdateFileName set: the named image is checked, HostUpdateFileState becomes FileValid
  with the version of the name (what follows its first "-", without the extension) in
  HostUpdateFileFirmwareVersion, or FileNotFound (no version) when the list does not hold it;
  an empty name gives NoFileSelected. A name is one the list shows, standing for the file it
  was shown for; one that leaves the folder is not found. The name of the image the app
  uploads (the hostImage path, under the root) stands for that file: it is FileValid with the
  version its description ("sw-description", the first member of the image's cpio archive)
  gives, FileCorrupt when the file is no such image, FileNotFound when there is none.
It neither prepares a stick (PrepareUsbMedium) nor applies an image (HostUpdateStart): on a host
run the software-update program does that from its own root (scripts/run --update).

Usage: updatefiles.py serve   (HU_ROOT and HU_IPC_PREFIX as for every program; prints "ready"
once it listens and runs until the broker goes or SIGTERM comes)
"""

import json
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hubpeer  # noqa: E402
from focusbugvalues import Fields, FocusBugValues  # noqa: E402

PATHS = {p["name"]: p["text"] for p in json.load(open(os.path.join(HERE, "..", "..", "model", "paths.json")))["paths"]}
CONNECTED, FILE_VALID, FILE_NOT_FOUND, FILE_CORRUPT, NO_FILE = 1, 2, 3, 4, 0
LISTS = (("HostUpdateFileList", 10, "updateFolder", ".swu"), ("FirmwareLoaderFileList", 20, "familyFolder", ".xjq"))
WATCHED = ("UsbState", "HostUpdateFileName")


def folder(name, root=None):
    """The stick's folder of that name under the run's root."""
    stick = (os.environ.get("HU_ROOT", "") if root is None else root).rstrip("/") + PATHS["usbRoot"] + PATHS["makerFolder"]
    return os.path.normpath(stick + "/" + PATHS[name])


def version_of(name):
    stem = name.rsplit(".", 1)[0]
    return stem.split("-", 1)[1] if "-" in stem else ""


CPIO_MAGICS = (b"070701", b"070702")
CPIO_HEADER = 110


def image_version(path):
    """The version an update image's description gives ("" when it names none), or None when the
    file is no image: a cpio archive (newc, with or without check sums) led by sw-description."""
    try:
        with open(path, "rb") as f:
            header = f.read(CPIO_HEADER)
            if len(header) != CPIO_HEADER or header[:6] not in CPIO_MAGICS:
                return None
            size, name_size = int(header[54:62], 16), int(header[94:102], 16)
            name = f.read(name_size).rstrip(b"\0")
            if name != b"sw-description" or size > 1 << 20:
                return None
            f.read(-(CPIO_HEADER + name_size) % 4)
            description = f.read(size)
    except (OSError, ValueError):
        return None
    found = re.search(rb'\bversion\s*=\s*"([^"]*)"', description)
    return found.group(1).decode("utf-8", errors="replace") if found else ""


def shown(raw):
    """A file name's bytes as the GUI can show them: UTF-8, or else Latin-1; control characters
    as "?"."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("latin-1")
    return "".join("?" if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 else c for c in text)


def fitted(text, size):
    """The UTF-8 bytes of text cut to size - 1 bytes without splitting a character."""
    raw = text.encode("utf-8")[:size - 1]
    return raw.decode("utf-8", errors="ignore").encode("utf-8")


class UpdateFiles:
    def __init__(self, peer, fields):
        self.peer, self.fields = peer, fields
        self.by_id = {fields.event(name): name for name in WATCHED}
        self.images = {}  # the text listed for each image: its file's name

    # Set if changed, then post.
    write = FocusBugValues.write

    def store_list(self, name, texts):
        """Stores the texts (UTF-8, each cut to its field) and returns them as stored."""
        data, at, _, size = self.fields._place(name)
        stored = []
        for i, text in enumerate(texts):
            raw = fitted(text, size)
            data[at + i * size:at + (i + 1) * size] = raw + b"\0" * (size - len(raw))
            stored.append(raw)
        struct.pack_into("<i", *self.fields._place(name + "Size")[:2], len(texts))
        self.peer.send(self.fields.event(name))
        self.peer.send(self.fields.event(name + "Size"))
        return stored

    def scan(self):
        stick = self.fields.load("UsbState") == CONNECTED
        for name, count, where, extension in LISTS:
            try:
                raws = os.listdir(os.fsencode(folder(where))) if stick else []
                raws = [raw for raw in raws if raw.endswith(extension.encode())]
            except OSError:
                raws = []
            found = sorted((shown(raw), raw) for raw in raws)[:count]
            stored = self.store_list(name, [text for text, _ in found])
            if name == "HostUpdateFileList":
                self.images = {text: raw for text, (_, raw) in zip(stored, found)}

    def text(self, name):
        """A text field's bytes, as the GUI wrote them."""
        data, at, _, size = self.fields._place(name)
        return bytes(data[at:at + size]).split(b"\0", 1)[0]

    def write_text(self, name, text):
        """Set if changed, then post: the UTF-8 text cut to its field."""
        data, at, _, size = self.fields._place(name)
        raw = fitted(text, size)
        if self.text(name) != raw:
            data[at:at + size] = raw + b"\0" * (size - len(raw))
            self.peer.send(self.fields.event(name))

    def check(self):
        name = self.text("HostUpdateFileName")
        raw = self.images.get(name)
        if not name:
            self.write_text("HostUpdateFileFirmwareVersion", "")
            self.write("HostUpdateFileState", NO_FILE)
        elif name == PATHS["hostImage"].encode():
            path = os.environ.get("HU_ROOT", "").rstrip("/") + PATHS["hostImage"]
            version = image_version(path) if os.path.isfile(path) else None
            self.write_text("HostUpdateFileFirmwareVersion", version or "")
            self.write("HostUpdateFileState", FILE_VALID if version is not None
                       else FILE_CORRUPT if os.path.isfile(path) else FILE_NOT_FOUND)
        elif raw is not None and os.path.isfile(os.path.join(os.fsencode(folder("updateFolder")), raw)):
            self.write_text("HostUpdateFileFirmwareVersion", version_of(name.decode("utf-8", errors="replace")))
            self.write("HostUpdateFileState", FILE_VALID)
        else:
            self.write_text("HostUpdateFileFirmwareVersion", "")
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
