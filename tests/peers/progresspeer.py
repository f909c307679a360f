"""The outside updater's end of its progress socket, for tests: listens on the Unix stream socket
where a client follows an update and sends the records a test chooses.

A record is the updater's progress message in the machine's byte order and alignment, 2416
bytes on Linux with the libraries of Debian 12 (amd64 and armhf alike):

    offset  width  field
         0      4  magic
         4      4  status: 0 idle, 1 start, 2 run, 3 success, 4 failure, 5 download,
                   6 done, 7 subprocess, 8 progress
         8      4  percent downloaded
        16      8  bytes to download (8-byte aligned)
        24      4  number of steps
        28      4  current step
        32      4  percent of the current step
        36    256  name of the image being installed
       292     64  name of the running handler
       356      4  source of the update
       360      4  length of the valid part of info
       364   2048  info
      2412      4  padding to the record's 8-byte alignment

The peer runs in the test's own thread: accept() waits for the client, then each call sends at
once.
"""

import os
import socket
import struct

IDLE, START, RUN, SUCCESS, FAILURE, DOWNLOAD, DONE, SUBPROCESS, PROGRESS = range(9)
RECORD = struct.Struct("=IiI4xQIII256s64siI2048s4x")
assert RECORD.size == 2416


def record(status, steps=0, step=0, percent=0, image=b"", handler=b"", info=b""):
    """One progress record; status as the signed word the updater writes."""
    return RECORD.pack(0, status, 0, 0, steps, step, percent, image, handler, 4, len(info), info)


class ProgressPeer:
    def __init__(self, path):
        if os.path.exists(path):
            os.unlink(path)
        self.path = path
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(1)
        self.client = None

    def accept(self, timeout=60.0):
        """Waits for the client to connect; socket.timeout when none comes."""
        self.listener.settimeout(timeout)
        self.client, _ = self.listener.accept()

    def send(self, status, steps=0, step=0, percent=0):
        self.client.sendall(record(status, steps, step, percent))

    def send_short(self, size):
        """The first size bytes of a record, as one write."""
        self.client.sendall(record(RUN, 9, 9, 9)[:size])

    def hang_up(self):
        self.client.close()
        self.client = None

    def close(self):
        if self.client:
            self.client.close()
        self.listener.close()
        if os.path.exists(self.path):
            os.unlink(self.path)
