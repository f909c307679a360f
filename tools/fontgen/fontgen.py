#!/usr/bin/env python3
"""Rasterises the GUI's fonts into alpha-mask atlases at build time.

Each font is described by a list file (engine/fonts/<name>.txt):

    line-height 74          pixels per text line and per atlas row
    digit-advance 28        advance of the digits 0..9 when drawn with equal advance
    y-offset 7              added to the vertical position of every glyph
    include common.txt      another list file, relative to this one
    U+0041                  one code point
    U+0020..U+007E          a range
    chars 中文              every code point of the text after the blank
    space-after U+2523 3    pixels added to these code points' advance (marks that fill
                            their cell, such as a file tree's, keep apart from the letter after)

Latin, punctuation and symbols come from the Latin face, everything it lacks from the CJK
face; a listed code point that neither holds fails the build. Control characters are blanks
of no advance. The pixel size is the largest at which the Latin face's line fits the line
height and its digits fit the digit advance.

Output, per font: <name>.bin (the atlas, then the glyph tables as little-endian arrays) and
<name>-atlas.png for people to look at; for all fonts: Fonts_gen.cpp, which links each .bin
with .incbin and defines the font records, and widget-engine/Fonts.h.

FreeType is used through ctypes, so the generator runs on the build machine in every build,
the cross build included.
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import os
import struct
import sys
import zlib

# Narrow, so that a glyph's rows lie close together: drawing a glyph makes resident the pages from
# its first row to its last (and the kernel maps their neighbours with them), a few KiB a glyph
# where an atlas 2048 wide made resident a whole row of line height for each.
ATLAS_WIDTH = 256
CODE_LIMIT = 0xFF20
GLYPH_GAP = 1


class FontgenError(Exception):
    pass


# ---- list files -------------------------------------------------------------------------

class FontList:
    def __init__(self, name):
        self.name = name
        self.line_height = None
        self.digit_advance = None
        self.y_offset = None
        self.codes = set()
        self.space_after = {}


def parse_code(text, where):
    if not text.upper().startswith("U+"):
        raise FontgenError(f"{where}: code point must be written U+XXXX: {text!r}")
    try:
        value = int(text[2:], 16)
    except ValueError:
        raise FontgenError(f"{where}: bad code point {text!r}") from None
    if value <= 0 or value >= CODE_LIMIT:
        raise FontgenError(f"{where}: code point {text} outside 1..U+{CODE_LIMIT - 1:04X}")
    return value


def read_list(path, font, seen=()):
    path = os.path.abspath(path)
    if path in seen:
        raise FontgenError(f"{path}: included from itself")
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError) as e:
        raise FontgenError(f"{path}: {e}") from None
    for number, raw in enumerate(lines, 1):
        where = f"{path}:{number}"
        if raw.startswith("chars "):
            for ch in raw[6:]:
                font.codes.add(parse_code(f"U+{ord(ch):04X}", where))
            continue
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        if word in ("line-height", "digit-advance", "y-offset"):
            try:
                value = int(rest)
            except ValueError:
                raise FontgenError(f"{where}: {word} needs a number") from None
            setattr(font, word.replace("-", "_"), value)
        elif word == "space-after":
            codes, _, pixels = rest.rpartition(" ")
            try:
                gap = int(pixels)
            except ValueError:
                raise FontgenError(f"{where}: space-after needs code points and a number of pixels") from None
            first, _, last = codes.strip().partition("..")
            first = parse_code(first.strip(), where)
            last = parse_code(last.strip(), where) if last else first
            if first > last or not 0 < gap < 16:
                raise FontgenError(f"{where}: space-after needs a range and 1..15 pixels")
            font.space_after.update((code, gap) for code in range(first, last + 1))
        elif word == "include":
            read_list(os.path.join(os.path.dirname(path), rest), font, seen + (path,))
        elif ".." in line:
            first, last = (parse_code(part.strip(), where) for part in line.split("..", 1))
            if first > last:
                raise FontgenError(f"{where}: empty range {line}")
            font.codes.update(range(first, last + 1))
        else:
            font.codes.add(parse_code(line, where))


def load_font_list(path):
    font = FontList(os.path.splitext(os.path.basename(path))[0])
    read_list(path, font)
    if font.line_height is None or not 4 <= font.line_height <= 255:
        raise FontgenError(f"{path}: line-height 4..255 is required")
    if font.digit_advance is None or not 1 <= font.digit_advance <= font.line_height:
        raise FontgenError(f"{path}: digit-advance 1..line-height is required")
    if font.y_offset is None or abs(font.y_offset) >= font.line_height:
        raise FontgenError(f"{path}: y-offset smaller than the line height is required")
    return font


# ---- FreeType ---------------------------------------------------------------------------

class Bitmap(ctypes.Structure):
    _fields_ = [("rows", ctypes.c_uint), ("width", ctypes.c_uint), ("pitch", ctypes.c_int),
                ("buffer", ctypes.POINTER(ctypes.c_ubyte)), ("num_grays", ctypes.c_ushort),
                ("pixel_mode", ctypes.c_ubyte), ("palette_mode", ctypes.c_ubyte),
                ("palette", ctypes.c_void_p)]


class Generic(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("finalizer", ctypes.c_void_p)]


class Vector(ctypes.Structure):
    _fields_ = [("x", ctypes.c_long), ("y", ctypes.c_long)]


class GlyphSlot(ctypes.Structure):
    _fields_ = [("library", ctypes.c_void_p), ("face", ctypes.c_void_p), ("next", ctypes.c_void_p),
                ("glyph_index", ctypes.c_uint), ("generic", Generic), ("metrics", ctypes.c_long * 8),
                ("linearHoriAdvance", ctypes.c_long), ("linearVertAdvance", ctypes.c_long),
                ("advance", Vector), ("format", ctypes.c_uint), ("bitmap", Bitmap),
                ("bitmap_left", ctypes.c_int), ("bitmap_top", ctypes.c_int)]


class SizeMetrics(ctypes.Structure):
    _fields_ = [("x_ppem", ctypes.c_ushort), ("y_ppem", ctypes.c_ushort), ("x_scale", ctypes.c_long),
                ("y_scale", ctypes.c_long), ("ascender", ctypes.c_long), ("descender", ctypes.c_long),
                ("height", ctypes.c_long), ("max_advance", ctypes.c_long)]


class Size(ctypes.Structure):
    _fields_ = [("face", ctypes.c_void_p), ("generic", Generic), ("metrics", SizeMetrics)]


class Face(ctypes.Structure):
    _fields_ = [("num_faces", ctypes.c_long), ("face_index", ctypes.c_long), ("face_flags", ctypes.c_long),
                ("style_flags", ctypes.c_long), ("num_glyphs", ctypes.c_long),
                ("family_name", ctypes.c_char_p), ("style_name", ctypes.c_char_p),
                ("num_fixed_sizes", ctypes.c_int), ("available_sizes", ctypes.c_void_p),
                ("num_charmaps", ctypes.c_int), ("charmaps", ctypes.c_void_p), ("generic", Generic),
                ("bbox", ctypes.c_long * 4), ("units_per_EM", ctypes.c_ushort),
                ("ascender", ctypes.c_short), ("descender", ctypes.c_short), ("height", ctypes.c_short),
                ("max_advance_width", ctypes.c_short), ("max_advance_height", ctypes.c_short),
                ("underline_position", ctypes.c_short), ("underline_thickness", ctypes.c_short),
                ("glyph", ctypes.POINTER(GlyphSlot)), ("size", ctypes.POINTER(Size))]


FT_LOAD_RENDER = 1 << 2
FT_PIXEL_MODE_GRAY = 2


def load_freetype():
    for name in ("libfreetype.so.6", ctypes.util.find_library("freetype")):
        if not name:
            continue
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError:
            continue
    else:
        raise FontgenError("the FreeType library (libfreetype.so.6) cannot be loaded")
    lib.FT_Init_FreeType.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    lib.FT_New_Face.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_long,
                                ctypes.POINTER(ctypes.POINTER(Face))]
    lib.FT_Set_Pixel_Sizes.argtypes = [ctypes.POINTER(Face), ctypes.c_uint, ctypes.c_uint]
    lib.FT_Get_Char_Index.argtypes = [ctypes.POINTER(Face), ctypes.c_ulong]
    lib.FT_Get_Char_Index.restype = ctypes.c_uint
    lib.FT_Load_Char.argtypes = [ctypes.POINTER(Face), ctypes.c_ulong, ctypes.c_int32]
    return lib


class Rasteriser:
    def __init__(self, lib, path):
        self.lib = lib
        library = ctypes.c_void_p()
        if lib.FT_Init_FreeType(ctypes.byref(library)):
            raise FontgenError("FreeType does not start")
        self.library = library
        self.face = ctypes.POINTER(Face)()
        if lib.FT_New_Face(library, path.encode(), 0, ctypes.byref(self.face)):
            raise FontgenError(f"{path}: not a font FreeType can open")
        self.path = path

    def has(self, code):
        return self.lib.FT_Get_Char_Index(self.face, code) != 0

    def set_size(self, ppem):
        if self.lib.FT_Set_Pixel_Sizes(self.face, 0, ppem):
            raise FontgenError(f"{self.path}: cannot set {ppem} pixels")
        metrics = self.face.contents.size.contents.metrics
        return metrics.ascender >> 6, -(metrics.descender >> 6)

    def render(self, code):
        """(rows of coverage bytes, width, left, top, advance) of a code point."""
        if self.lib.FT_Load_Char(self.face, code, FT_LOAD_RENDER):
            raise FontgenError(f"{self.path}: cannot render U+{code:04X}")
        slot = self.face.contents.glyph.contents
        bitmap = slot.bitmap
        if bitmap.rows and bitmap.pixel_mode != FT_PIXEL_MODE_GRAY:
            raise FontgenError(f"{self.path}: U+{code:04X} is not an 8-bit grey bitmap")
        rows = []
        for y in range(bitmap.rows):
            start = y * bitmap.pitch
            rows.append(bytes(bitmap.buffer[start:start + bitmap.width]))
        return rows, bitmap.width, slot.bitmap_left, slot.bitmap_top, (slot.advance.x + 32) >> 6


# ---- one font ---------------------------------------------------------------------------

class Glyph:
    def __init__(self, code, rows=(), width=0, left=0, top=0, advance=0):
        self.code = code
        self.rows = list(rows)
        self.width = width if self.rows else 0
        self.left = left
        self.top = top  # distance of the bitmap top above the baseline
        self.advance = advance
        self.x = 0
        self.y = 0  # atlas row top + the bitmap's offset inside the line


def is_control(code):
    return code < 0x20 or 0x7F <= code <= 0x9F


def pick_size(font, latin):
    """Largest pixel size whose line and digits fit; (ppem, ascender, descender)."""
    for ppem in range(font.line_height, 3, -1):
        ascender, descender = latin.set_size(ppem)
        if ascender + descender > font.line_height:
            continue
        if max(latin.render(ord(d))[4] for d in "0123456789") <= font.digit_advance:
            return ppem, ascender, descender
    raise FontgenError(f"{font.name}: no pixel size fits line height {font.line_height}"
                       f" and digit advance {font.digit_advance}")


def placeholder(font, ascender):
    """A hollow box on the baseline for every code point the font lacks."""
    width = max(3, font.line_height // 3)
    height = max(3, min(ascender, font.line_height // 2))
    rows = []
    for y in range(height):
        edge = y in (0, height - 1)
        rows.append(bytes(255 if edge or x in (0, width - 1) else 0 for x in range(width)))
    return Glyph(0, rows, width, 1, height, 0)


def build_font(font, latin, cjk):
    ppem, ascender, descender = pick_size(font, latin)
    cjk.set_size(ppem)
    line = font.line_height
    # Baseline inside an atlas row such that the drawn line (moved by y-offset) is centred.
    baseline = (line - ascender - descender) // 2 + ascender - font.y_offset
    baseline = max(ascender, min(line - descender, baseline))

    glyphs = [placeholder(font, ascender)]
    for code in sorted(font.codes):
        if is_control(code):
            glyphs.append(Glyph(code))
            continue
        face = latin if latin.has(code) else cjk if cjk.has(code) else None
        if face is None:
            raise FontgenError(f"{font.name}: U+{code:04X} is in neither {latin.path} nor {cjk.path}")
        rows, width, left, top, advance = face.render(code)
        glyphs.append(Glyph(code, rows, width, left, top, advance + font.space_after.get(code, 0)))

    # Bitmaps keep their height inside the line; what sticks out of the row is cut off.
    for glyph in glyphs:
        offset = baseline - glyph.top
        if offset < 0:
            glyph.rows = glyph.rows[-offset:]
            offset = 0
        glyph.rows = glyph.rows[:line - offset]
        if not glyph.rows:
            glyph.width = 0
        glyph.offset = offset

    x, row, used = 0, 0, 0
    for glyph in glyphs:
        if not glyph.width:
            continue
        if glyph.width > ATLAS_WIDTH:
            raise FontgenError(f"{font.name}: U+{glyph.code:04X} is wider than the atlas")
        if x + glyph.width > ATLAS_WIDTH:
            x, row = 0, row + 1
        glyph.x = x
        glyph.y = row * line + glyph.offset
        x += glyph.width + GLYPH_GAP
        used = max(used, glyph.x + glyph.width)
    width, height = max(used, 1), (row + 1) * line

    atlas = bytearray(width * height)
    for glyph in glyphs:
        for dy, bits in enumerate(glyph.rows):
            start = (glyph.y + dy) * width + glyph.x
            atlas[start:start + glyph.width] = bits[:glyph.width]
    return glyphs, bytes(atlas), width, height


# ---- output -----------------------------------------------------------------------------

TABLES = [
    # name, C type, struct format, value of a glyph
    ("atlasPos", "Engine::FontData::AtlasPos", "<hh", lambda g: (g.x, 0)),
    ("atlasTop", "int16_t", "<h", lambda g: (g.y if g.width else 0,)),
    ("glyphWidth", "uint16_t", "<H", lambda g: (g.width,)),
    ("glyphHeight", "uint16_t", "<H", lambda g: (len(g.rows) if g.width else 0,)),
    ("advance", "uint16_t", "<H", lambda g: (g.advance,)),
    ("xOffset", "int16_t", "<h", lambda g: (g.left if g.width else 0,)),
    ("codes", "uint16_t", "<H", lambda g: (g.code,)),
]


def font_blob(glyphs, atlas):
    """The .bin contents and the (symbol, offset, size) of each part."""
    parts = [("atlas", atlas + bytes(-len(atlas) % 4))]
    for name, _, fmt, value in TABLES:
        parts.append((name, b"".join(struct.pack(fmt, *value(g)) for g in glyphs)))
    blob, layout = b"", []
    for name, data in parts:
        layout.append((name, len(blob), len(data)))
        blob += data
    return blob, layout


def write_png(path, width, height, grey):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + grey[y * width:(y + 1) * width] for y in range(height))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    write_if_changed(path, png)


def write_if_changed(path, data):
    if isinstance(data, str):
        data = data.encode()
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                # Touched all the same: the build tool compares times, not contents.
                os.utime(path)
                return
    except OSError:
        pass
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def font_source(font, glyphs, width, height, blob, layout, bin_path):
    symbol = f"hu_{font.name}"
    # The hash puts the binary's contents into the compiler's input, so a compiler cache
    # never hands back an object with an older atlas.
    digest = hashlib.sha256(blob).hexdigest()
    asm = [f'    ".section .rodata\\n"', f'    "/* {os.path.basename(bin_path)} sha256 {digest} */\\n"']
    for name, offset, size in layout:
        asm += [f'    ".balign 4\\n"', f'    ".type {symbol}_{name}, %object\\n"',
                f'    "{symbol}_{name}:\\n"',
                f'    ".incbin \\"{bin_path}\\", {offset}, {size}\\n"',
                f'    ".size {symbol}_{name}, {size}\\n"']
    asm.append('    ".previous\\n"')
    decls = [f'extern "C" const uint8_t {symbol}_atlas[];']
    decls += [f'extern "C" const {ctype} {symbol}_{name}[];' for name, ctype, _, _ in TABLES]
    return "\n".join([
        f"// {font.name}: {len(glyphs)} glyphs, atlas {width} x {height}",
        "asm(", *asm, ");",
        *decls,
        f"const Engine::FontData {font.name}Data {{",
        f"    {{ {width * height}u, {width}, {height}, Engine::Image::AlphaMask, {symbol}_atlas }},",
        f"    {len(glyphs)}u, {symbol}_atlasPos, {symbol}_atlasTop, {symbol}_glyphWidth, {symbol}_glyphHeight,",
        f"    {symbol}_advance, {symbol}_xOffset, 0x{CODE_LIMIT:X}u, {symbol}_codes,",
        f"    {font.y_offset}, {font.digit_advance}, {font.line_height}, 0",
        "};",
        "",
    ])


def generate(list_paths, latin_path, cjk_path, out_dir):
    lib = load_freetype()
    latin, cjk = Rasteriser(lib, latin_path), Rasteriser(lib, cjk_path)
    font_lists = [load_font_list(path) for path in list_paths]
    os.makedirs(os.path.join(out_dir, "widget-engine"), exist_ok=True)
    sources = []
    for font in font_lists:
        glyphs, atlas, width, height = build_font(font, latin, cjk)
        blob, layout = font_blob(glyphs, atlas)
        bin_path = os.path.join(os.path.abspath(out_dir), f"{font.name}.bin")
        write_if_changed(bin_path, blob)
        write_png(os.path.join(out_dir, f"{font.name}-atlas.png"), width, height, atlas)
        sources.append(font_source(font, glyphs, width, height, blob, layout, bin_path))

    names = [font.name for font in font_lists]
    header = "\n".join([
        "#pragma once",
        "",
        "// Generated by tools/fontgen from engine/fonts: the GUI's fonts, built before main.",
        "",
        '#include "widget-engine/PreGeneratedFont.h"',
        "",
        "namespace Engine {",
        "",
        *[f"extern PreGeneratedFont {name};" for name in names],
        "",
        "// Every font with its name, in the order above.",
        "struct NamedFont {",
        "    const char* name;",
        "    PreGeneratedFont* font;",
        "};",
        f"extern const NamedFont allFonts[{len(names)}];",
        "",
        "} // namespace Engine",
        "",
    ])
    source = "\n".join([
        "// Generated by tools/fontgen from engine/fonts; the atlases and tables are linked from",
        "// the .bin files beside this one.",
        "",
        '#include "widget-engine/Fonts.h"',
        "",
        "#include <cstdint>",
        "",
        *sources,
        "namespace Engine {",
        "",
        *[f"PreGeneratedFont {name}(&{name}Data);" for name in names],
        "",
        f"const NamedFont allFonts[{len(names)}] = {{",
        *[f'    {{ "{name}", &{name} }},' for name in names],
        "};",
        "",
        "} // namespace Engine",
        "",
    ])
    write_if_changed(os.path.join(out_dir, "widget-engine", "Fonts.h"), header)
    write_if_changed(os.path.join(out_dir, "Fonts_gen.cpp"), source)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--latin", required=True, help="font file of Latin, punctuation and symbols")
    parser.add_argument("--cjk", required=True, help="font file of the ideographs")
    parser.add_argument("--out", required=True, help="folder of the generated files")
    parser.add_argument("lists", nargs="+", help="one list file per font")
    args = parser.parse_args()
    try:
        generate(args.lists, args.latin, args.cjk, args.out)
    except FontgenError as e:
        print(f"fontgen: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
