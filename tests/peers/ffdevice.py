#!/usr/bin/env python3
"""A simulated force-feedback input device: the host's stand-in for an evdev node.

Written from the record layout described in apps/test/haptics/HostForceFeedback.h alone. It
listens on a unix SOCK_SEQPACKET socket at the node's path and answers each request record
with one reply record (integers little-endian):

  request  u8 op, 3 zero bytes, then for op 1 (capabilities) nothing; for op 2 (upload) u16
           type, i16 id, u16 replay length, u16 replay delay, i16 strong and i16 weak
           magnitude; for op 3 (event) u16 type, u16 code, i32 value
  reply    i32 result (a negative errno on failure), then for capabilities the 16 bytes of
           the EV_FF bit field; an upload's result is the effect id assigned, an event's 0

Every request served is appended to the record file as one line:

  capabilities
  upload type=0x50 id=-1 length=1000 delay=0 strong=127 weak=0 -> 3
  event type=0x15 code=0x60 value=65535

  ffdevice.py SOCKET RECORD [--effects N,N,...] [--no-answer] [--refuse-upload] [--id N]

--effects: the bits set in the capability field (numbers as 0x50 or 80; none by default);
--no-answer: the capability request fails with ENOTTY; --refuse-upload: the upload fails with
EINVAL; --id: the id given to an uploaded effect (0 by default). Prints "ready" once it
listens and ends when its standard input ends.
"""

import argparse
import errno
import os
import selectors
import socket
import struct
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("socket")
    parser.add_argument("record")
    parser.add_argument("--effects", default="")
    parser.add_argument("--no-answer", action="store_true")
    parser.add_argument("--refuse-upload", action="store_true")
    parser.add_argument("--id", type=int, default=0)
    options = parser.parse_args()

    bits = bytearray(16)
    for number in filter(None, options.effects.split(",")):
        n = int(number, 0)
        bits[n // 8] |= 1 << (n % 8)

    def note(line):
        with open(options.record, "a") as record:
            record.write(line + "\n")

    def answer(request):
        op = request[0]
        if op == 1:
            note("capabilities")
            if options.no_answer:
                return struct.pack("<i", -errno.ENOTTY)
            return struct.pack("<i", 0) + bytes(bits)
        if op == 2 and len(request) >= 16:
            kind, ident, length, delay, strong, weak = struct.unpack_from("<HhHHhh", request, 4)
            result = -errno.EINVAL if options.refuse_upload else options.id
            note("upload type=0x%02x id=%d length=%d delay=%d strong=%d weak=%d -> %d"
                 % (kind, ident, length, delay, strong, weak, result))
            return struct.pack("<i", result)
        if op == 3 and len(request) >= 12:
            kind, code, value = struct.unpack_from("<HHi", request, 4)
            note("event type=0x%02x code=0x%02x value=%d" % (kind, code, value))
            return struct.pack("<i", 0)
        return struct.pack("<i", -errno.EINVAL)

    if os.path.exists(options.socket):
        os.unlink(options.socket)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    listener.bind(options.socket)
    listener.listen(4)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ, "listener")
    selector.register(sys.stdin, selectors.EVENT_READ, "stdin")
    print("ready", flush=True)
    while True:
        for key, _ in selector.select():
            if key.data == "stdin":
                if not sys.stdin.readline():
                    listener.close()
                    os.unlink(options.socket)
                    return
            elif key.data == "listener":
                connection, _ = listener.accept()
                selector.register(connection, selectors.EVENT_READ, "connection")
            else:
                request = key.fileobj.recv(64)
                if not request:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                else:
                    key.fileobj.send(answer(request))


if __name__ == "__main__":
    main()
