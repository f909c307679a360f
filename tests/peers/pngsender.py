#!/usr/bin/env python3
"""A client of the image receiver: builds one PNG stream with zlib and struct and sends it.

Written from the PNG format alone. Pixel (x, y) of every generated image has red
(7 x) mod 256, green (5 y) mod 256 and blue (x + y) mod 256; with alpha, every other pixel
is fully transparent.

  pngsender.py PORT rgb W H          8-bit truecolour
  pngsender.py PORT rgba W H         8-bit truecolour with alpha
  pngsender.py PORT palette W H      8-bit palette, entry i is (i, 255 - i, 7), index (x + y) mod 256
  pngsender.py PORT rgb16 W H        16-bit truecolour, the high byte as above, the low byte 0x5A
  pngsender.py PORT interlaced W H   8-bit truecolour marked Adam7 (the receiver refuses it by
                                     its header)
  pngsender.py PORT stored W H       8-bit truecolour with uncompressed deflate blocks (large)
  pngsender.py PORT truncated W H    the first half of an rgb stream
  pngsender.py PORT garbage N        N bytes that are no PNG
  pngsender.py PORT empty            connects and closes
  pngsender.py PORT silent           connects, sends nothing and waits until the receiver closes

Prints "sent N" once the bytes are out and the sending side is closed.

  pngsender.py save FILE KIND ...    writes the stream of KIND (as above) to FILE instead (a
                                     picture that is no screen of the unit, for the slideshow)
"""

import socket
import struct
import sys
import zlib


def colour(x, y):
    return (7 * x) % 256, (5 * y) % 256, (x + y) % 256


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, rows, interlace=0, palette=None, level=6):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in rows)
    stream = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if palette is not None:
        stream += chunk(b"PLTE", palette)
    return stream + chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b"")


def rgb_rows(width, height, alpha=False):
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(colour(x, y))
            if alpha:
                row.append(0 if (x + y) % 2 else 255)
        yield bytes(row)


def build(kind, args):
    if kind in ("empty", "silent"):
        return b""
    if kind == "garbage":
        return bytes((i * 37 + 11) % 256 for i in range(int(args[0])))
    width, height = int(args[0]), int(args[1])
    if kind in ("rgb", "truncated", "interlaced", "stored"):
        stream = png(width, height, 8, 2, rgb_rows(width, height), interlace=1 if kind == "interlaced" else 0,
                     level=0 if kind == "stored" else 6)
        return stream[: len(stream) // 2] if kind == "truncated" else stream
    if kind == "rgba":
        return png(width, height, 8, 6, rgb_rows(width, height, alpha=True))
    if kind == "palette":
        entries = b"".join(bytes((i, 255 - i, 7)) for i in range(256))
        rows = (bytes((x + y) % 256 for x in range(width)) for y in range(height))
        return png(width, height, 8, 3, rows, palette=entries)
    if kind == "rgb16":
        rows = (b"".join(bytes((c, 0x5A)) for x in range(width) for c in colour(x, y)) for y in range(height))
        return png(width, height, 16, 2, rows)
    raise SystemExit("unknown kind " + kind)


def main():
    if sys.argv[1] == "save":
        with open(sys.argv[2], "wb") as f:
            f.write(build(sys.argv[3], sys.argv[4:]))
        return
    port, kind = int(sys.argv[1]), sys.argv[2]
    data = build(kind, sys.argv[3:])
    with socket.create_connection(("127.0.0.1", port)) as connection:
        if kind == "silent":
            while connection.recv(4096):
                pass
        else:
            try:
                connection.sendall(data)
                connection.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # a receiver that stopped reading at its limit and closed
    print("sent", len(data), flush=True)


if __name__ == "__main__":
    main()
