"""An independent reader of the PNG files the screen capture writes, and the host's
framebuffer file as the GUI leaves it, for the web service's peer tests.

decode_png() walks the chunks with their CRCs, inflates the image data and undoes the five
row filters: what any PNG reader must accept. It handles the non-interlaced 8-bit RGBA
images of the capture and refuses everything else.
"""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"

# The host's framebuffer file: a header of seven words, the buffers from byte 4096.
HEADER = struct.Struct("<4s6I")
DATA_OFFSET = 4096


class Png:
    def __init__(self, width, height, bit_depth, color_type, interlace, rows):
        self.width, self.height = width, height
        self.bit_depth, self.color_type, self.interlace = bit_depth, color_type, interlace
        self.rows = rows  # one bytes object of width * 4 RGBA bytes per row


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """The one PNG in data (nothing may follow it)."""
    if data[:8] != SIGNATURE:
        raise ValueError("no PNG signature")
    at, header, idat, ended = 8, None, b"", False
    while not ended:
        if at + 12 > len(data):
            raise ValueError("PNG ends inside a chunk")
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack_from(">I", data, at + 8 + length)
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        ended = kind == b"IEND"
        at += 12 + length
    if at != len(data):
        raise ValueError("%d bytes after IEND" % (len(data) - at))
    width, height, depth, color, compression, filtering, interlace = header
    if (depth, color, compression, filtering, interlace) != (8, 6, 0, 0, 0):
        raise ValueError("not a plain 8-bit RGBA image: %r" % (header,))
    raw = zlib.decompress(idat)
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise ValueError("image data of %d bytes for %dx%d" % (len(raw), width, height))
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, corner)) & 0xFF
            elif kind != 0:
                raise ValueError("row %d: filter %d" % (y, kind))
        rows.append(bytes(line))
        previous = line
    return Png(width, height, depth, color, interlace, rows)


def pattern_rgba(width, height, seed):
    """Rows of RGBA bytes that tell every channel, row, column and seed apart."""
    rows = []
    for y in range(height):
        row = bytearray(width * 4)
        for x in range(width):
            row[4 * x:4 * x + 4] = bytes(((x + seed) & 0xFF, y & 0xFF, ((x * 7 + y * 3) ^ seed) & 0xFF,
                                          (255 - (y >> 1)) & 0xFF))
        rows.append(bytes(row))
    return rows


def bgra(rows):
    """The GUI's 32-bit pixels of RGBA rows: blue, green, red, alpha in memory."""
    out = bytearray()
    for row in rows:
        line = bytearray(row)
        line[0::4], line[2::4] = row[2::4], row[0::4]
        out += line
    return bytes(out)


class Framebuffer:
    """The framebuffer file under a root, written as the GUI would."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            magic, self.width, self.height, self.bits, self.virtual_height, _, _ = HEADER.unpack(f.read(HEADER.size))
        if magic != b"HUFB":
            raise ValueError("%s is no framebuffer file" % path)

    def draw(self, buffer, rows):
        with open(self.path, "r+b") as f:
            f.seek(DATA_OFFSET + buffer * self.width * self.height * 4)
            f.write(bgra(rows))

    def show(self, buffer):
        """Pans to the buffer, as a flip of the GUI does."""
        with open(self.path, "r+b") as f:
            magic, w, h, bits, virtual, _, flips = HEADER.unpack(f.read(HEADER.size))
            f.seek(0)
            f.write(HEADER.pack(magic, w, h, bits, virtual, buffer * h, flips + 1))
