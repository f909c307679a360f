"""Model parts of the main page's centre rows and multi-segment cell, used by emit_pages.py and
pageparts.py: text parts that print a duration,
formats without a conversion, 32-bit ARGB pictures, levels drawn from an image, the touch area
of a touch reaction, an icon's alignment by cases and the wrap-around of an editor step."""
import json
import os
import re

from model import Source
from pagemodel import pages_folder

# A duration field: seconds, minutes, hours (within the next unit or in total) and days.
DURATION_FIELDS = "sSmMhHdD"
MAX_DURATION_FIELDS = 6
TOUCH_EVENTS = ("touch", "Event_TouchTouched", "Event_TouchStart", "Event_TouchEnd")
ALIGNS = {"left": 0, "center": 1, "right": 2}


def register(extra_props):
    """The properties this module adds to pageparts' bindings."""
    extra_props["align"] = ("Engine::Widget", "int", "&Engine::Widget::setHorizontalAlignment",
                            "Engine::Painter::Align")


# --- formats --------------------------------------------------------------------------------------

def format_fits(fmt, kind, convs):
    """Formats pageparts.fits hands over: a duration's fields, or a text without a conversion
    (printed as it stands, "%%" as one percent sign)."""
    if kind == "duration":
        fields = re.findall(r"%[-+ #0]*[0-9]*(?:\.[0-9]+)?([a-zA-Z%])", fmt)
        fields = [f for f in fields if f != "%"]
        return 0 < len(fields) <= MAX_DURATION_FIELDS and all(f in DURATION_FIELDS for f in fields)
    return not convs


# --- text parts -----------------------------------------------------------------------------------

# key -> (variable kind, format kind, provider class, default format)
PART_KINDS = {"duration": ("int", "duration", "Engine::TimeStringProvider", "%02h:%02m:%02s")}


def text_part(m, concat, part, needle):
    """A duration in whole seconds ({"duration": int variable, "format"}); False for the parts
    emit_pages.py knows."""
    from pageparts import fail_at, fits, name_part
    key = next((k for k in PART_KINDS if k in part), None)
    if key is None:
        return False
    kind, fmt_kind, cls, default = PART_KINDS[key]
    # The part's own line, in the module or in a template.
    where = [f'"{key}": {json.dumps(part[key])}', needle]
    var, row = m.named_variable(part[key], needle)
    if row["kind"] != kind:
        fail_at(m, f"{key} of {var}: it is {row['kind']}, not {kind}", where)
    fmt = part.get("format", default)
    if not fits(fmt, fmt_kind):
        fail_at(m, f"{json.dumps(fmt)} is no {key} format", [f'"format": {json.dumps(fmt)}'] + where)
    s = m.fresh("s")
    m.defs.append(f"{cls} {s} {{ {json.dumps(fmt)} }};")
    name_part(m, part, s, fmt_kind, needle)
    source = m.var_expr(var)
    m.setup.append(f"{concat}.push(&{s});")
    m.setup.append(f"{s}.setProvider({source});")
    m.observe([var], cls, s)
    return True


# --- pictures -------------------------------------------------------------------------------------

def picture_path(m, name):
    return os.path.join(pages_folder(m.ctx.model), "images", name + ".json")


def picture(m, name):
    """A 32-bit ARGB picture drawn in its own colours: images/<name>.json holds a palette of one
    character per colour (0xAARRGGBB) and rows of those characters, every row as wide as the first."""
    path = picture_path(m, name)
    src = Source(path, f"pages/images/{name}.json")
    palette, rows = src.data.get("palette"), src.data.get("rows")
    if not isinstance(palette, dict) or not isinstance(rows, list) or not rows:
        src.fail(f"picture {name}: a palette and rows are needed")
    colours = {}
    for key, value in palette.items():
        if len(key) != 1 or not re.fullmatch(r"0x[0-9a-fA-F]{8}", str(value)):
            src.fail(f"picture {name}: {json.dumps(key)}: {json.dumps(value)} is no colour of one character",
                     f'"{key}"')
        colours[key] = int(value, 16)
    pixels = []
    for y, row in enumerate(rows):
        if len(row) != len(rows[0]):
            src.fail(f"picture {name}: row {y + 1} is {len(row)} wide, not {len(rows[0])}", row)
        for ch in row:
            if ch not in colours:
                src.fail(f"picture {name}: row {y + 1} holds {ch!r}, which the palette lacks", row)
            # Little-endian words: the painter reads each pixel as one 32-bit value.
            pixels += list(colours[ch].to_bytes(4, "little"))
    ident = f"image_{name}"
    m.defs.append(f"const uint8_t {ident}_pixels[] = {{ {', '.join(map(str, pixels))} }};")
    m.defs.append(f"const Engine::Image {ident} {{ {len(pixels)}, {len(rows[0])}, {len(rows)}, "
                  f"Engine::Image::Argb8888, {ident}_pixels }};")
    return ident


def level_image(m, w, needle):
    """The image a level is drawn from ("image": a mask or picture name), or nullptr. The level
    lives in the module's second unit, so the image is given external linkage there."""
    from pageparts import image
    name = w.get("image")
    if name is None:
        return "nullptr"
    ident = image(m, name, ['"image": ' + json.dumps(name), needle])
    decl = f"extern const Engine::Image {ident};"
    if decl not in m.defs:
        at = next(k for k, d in enumerate(m.defs) if d.startswith(f"const Engine::Image {ident} "))
        m.defs.insert(at, decl)
        m.level_defs.insert(0, decl)
    return f"&{ident}"


# --- bindings, reactions, actions -----------------------------------------------------------------

def prepare_values(m):
    """Alignment cases name left, center or right: the painter's numbers."""
    def names_to_numbers(cases):
        for case in cases:
            if isinstance(case, list) and len(case) == 2:
                if isinstance(case[1], dict):
                    names_to_numbers(case[1].get("cases", []))
                elif case[1] in ALIGNS:
                    case[1] = ALIGNS[case[1]]
    for v in m.sections["values"]:
        if v.get("property") == "align":
            names_to_numbers(v.get("cases", []))


def touch_area(on, owner_ref):
    """A touch reaction owned by a widget answers only a touch that began inside it."""
    return owner_ref if isinstance(on, str) and on in TOUCH_EVENTS else "nullptr"


def step_flags(m, a, n):
    """An editor step with "wrap": true goes on from the last entry to the first."""
    if a.get("wrap"):
        m.setup.append(f"{n}.setFlag(Engine::Action::Wrap, true);")
