"""Reading 8-bit RGB and RGBA PNGs, for the tests that compare screens and renders."""
import struct
import subprocess
import zlib


def read_png(path):
    """Width, height and rows of RGB triples of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", chunk[:10])
            assert depth == 8 and colour in (2, 6), "8-bit RGB or RGBA only"
        elif kind == b"IDAT":
            idat += chunk
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp + 1
    size = width * bpp
    low, high = int.from_bytes(b"\x7f" * size, "big"), int.from_bytes(b"\x80" * size, "big")
    rows, prev = [], bytes(size)
    for y in range(height):
        kind = raw[y * stride]
        line = raw[y * stride + 1:(y + 1) * stride]
        if kind == 2:
            # Up, most rows of a screen: each byte plus the one above, modulo 256, at once.
            a, b = int.from_bytes(line, "big"), int.from_bytes(prev, "big")
            line = (((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(size, "big")
        elif kind != 0:
            line = bytearray(line)
            for i in range(size):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 255
                elif kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            line = bytes(line)
        prev = line
        if bpp == 4:
            rgb = bytearray(width * 3)
            for channel in range(3):
                rgb[channel::3] = line[channel::4]
            line = bytes(rgb)
        rows.append(line)
    return width, height, rows


def screen_matches(fb2png, shot, env, want, tolerance):
    """Whether the screen (fb2png's PNG of it, written to shot) is want's rows within the tolerance
    per colour channel; False when fb2png cannot read it."""
    done = subprocess.run([fb2png, shot], env=env, capture_output=True, timeout=30)
    return done.returncode == 0 and all(abs(p - q) <= tolerance for a, b in zip(read_png(shot)[2], want)
                                        for p, q in zip(a, b))
