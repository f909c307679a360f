"""The page model's later parts, kept beside emit_pages.py's Module: icons with images drawn as
text masks, bindings of positions, widths, text ids, images, fonts and string-provider formats (with
case tables nested in cases), the history-clearing action and the placeholder pages."""
import json
import os
import re

import centreparts
import valuelistparts
from model import Source
from pagemodel import pages_folder, variables_of

# property -> (target class, value type, setter, param type); the target is a widget unless noted.
EXTRA_PROPS = {"x": ("Engine::Widget", "int", "&Engine::Widget::setX", "int16_t"),
               "y": ("Engine::Widget", "int", "&Engine::Widget::setY", "int16_t"),
               "width": ("Engine::Widget", "int", "&Engine::Widget::setWidth", "int16_t"),
               "image": ("Engine::Icon", "const Engine::Image*", "&Engine::Icon::setImage", None),
               "format": ("Engine::StringProviderBase", "const char*", "&Engine::StringProviderBase::setFormat", None),
               "borderColour": ("Engine::Border", "Engine::Color", "&Engine::Border::setColor", None),
               "font": ("Engine::Widget", "Engine::Font*", "&Engine::Widget::setFont", None)}
centreparts.register(EXTRA_PROPS)
# What a printf conversion must end in for a value kind.
FORMAT_ENDS = {"float": "feEgG", "int": "dixXu", "string": "s"}
MASK_LEVELS = ".123456789#"


def fail_at(m, message, candidates):
    """Fails naming the first line, in the module's file or else in a template, that holds one
    of the candidate texts (rows included from templates keep no trace of their file)."""
    for c in candidates:
        if m.reader.src.line_of(c):
            m.fail(message, c)
    folder = os.path.join(pages_folder(m.ctx.model), "templates")
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        src = Source(os.path.join(folder, name), f"pages/templates/{name}")
        for c in candidates:
            if src.line_of(c):
                src.fail(f"{m.name}: {message}", c)
    m.fail(message, candidates[-1] if candidates else None)


def handles_value(v):
    """Whether a binding row is one of these: a new property, or cases nested in cases."""
    return v.get("property") in EXTRA_PROPS or any(isinstance(c, list) and len(c) == 2 and isinstance(c[1], dict)
                                                     for c in v.get("cases", []))


def value(m, v):
    """One binding of a property to an ordered case table, cases nested to any depth."""
    from emit_pages import PAGE_PROPS, WIDGET_PROPS, WIDGET_KINDS
    target, prop = v.get("target"), v.get("property")
    needle = f'"{target}"'
    row = [f'"target": "{target}", "property": "{prop}"', needle]
    if prop in EXTRA_PROPS:
        cls, vtype, setter, param = EXTRA_PROPS[prop]
        kind = m.ids.get(target)
        wanted = {"Engine::Widget": WIDGET_KINDS, "Engine::Label": ("label",), "Engine::Icon": ("icon",),
                  "Engine::StringProviderBase": ("textPart",), "Engine::Border": WIDGET_KINDS}[cls]
        if kind not in wanted:
            fail_at(m, f"{prop} of {target}, which names no {'/'.join(wanted)}", row)
        ref = f"&{target}"
        if cls == "Engine::StringProviderBase":
            ref = f"&{m.part_providers[target][0]}"
        elif cls == "Engine::Border":
            if not any(d.startswith((f"Engine::LineBorder {target}_border ", f"Engine::FancyBorder {target}_border "))
                       for d in m.defs):
                fail_at(m, f"borderColour of {target}, which has no border", row)
            ref = f"&{target}_border"
    else:
        # A level is reached through its pointer, as its widgets live in the level unit.
        props, ref = (PAGE_PROPS, "&page") if target == "page" else (WIDGET_PROPS, m.widget_refs.get(target, f"&{target}"))
        if target != "page" and m.ids.get(target) not in WIDGET_KINDS:
            m.fail(f"value for {target}, which names no widget", needle)
        if m.ids.get(target) == "list":
            props = {**props, **valuelistparts.LIST_PROPS}
        elif m.ids.get(target) == "stringEdit":
            from textparts import EDIT_PROPS
            props = {**props, **EDIT_PROPS}
        if prop not in props:
            m.fail(f"{target}: unknown property {prop}", needle)
        cls, vtype, setter = props[prop]
        param = None
    seen = []
    p = cases(m, v.get("cases"), vtype, prop, target, row, seen)
    mod = m.fresh("m")
    t = f"Engine::Modifier<{cls}, {vtype}{', ' + param if param else ''}>"
    m.defs.append(f"{t} {mod} {{ {ref}, {setter}, &{p} }};")
    m.observe(seen, t, mod)


def cases(m, rows, vtype, prop, target, where, seen):
    """A ConditionalValue over rows; a value {"cases": [...]} is a table of its own. where: the
    texts that may locate the binding in its file."""
    needle = where[-1]
    if not isinstance(rows, list) or not rows:
        fail_at(m, f"{target}.{prop} needs cases", where)
    out, last = [], None
    for row in rows:
        if not (isinstance(row, list) and len(row) == 2):
            fail_at(m, f"{target}.{prop}: a case is [condition, value]", where)
        cond, val = row
        here = [json.dumps(row, ensure_ascii=False)] + where
        last, c = m.condition(cond, needle)
        seen += [x for x in variables_of(last) if x not in seen]
        if isinstance(val, dict):
            inner = cases(m, val.get("cases"), vtype, prop, target, [json.dumps(val, ensure_ascii=False)] + where, seen)
            out.append(f"{{ {c}, &{inner} }}")
            continue
        r = m.fresh("r")
        m.defs.append(f"Engine::Result<{vtype}> {r} {{ {literal(m, vtype, prop, target, val, here)} }};")
        out.append(f"{{ {c}, &{r} }}")
    if last != ("else",):
        fail_at(m, f"{target}.{prop}: the last case must be else", where)
    p = m.fresh("p")
    m.defs.append(f"const Engine::ConditionalValue<{vtype}>::Case {p}_cases[] = {{ {', '.join(out)} }};")
    m.defs.append(f"Engine::ConditionalValue<{vtype}> {p} {{ {p}_cases, {len(out)} }};")
    return p


def literal(m, vtype, prop, target, val, where):
    from emit_pages import colour
    needle = where[-1]
    if vtype == "Engine::Color":
        return colour(m.reader, val, needle)
    if vtype == "bool":
        return "true" if val else "false"
    if vtype == "int":
        if not isinstance(val, int) or isinstance(val, bool):
            fail_at(m, f"{target}.{prop}: {json.dumps(val)} is no whole number", where)
        return str(val)
    if vtype == "const Engine::Image*":
        return f"&{image(m, val, where)}"
    if vtype == "Engine::Font*":
        if val not in m.ctx.fonts:
            fail_at(m, f"{target}.{prop}: {json.dumps(val)} is no font", where)
        return f"&Engine::{val}"
    kind = m.part_providers[target][1]
    if not isinstance(val, str) or not fits(val, kind):
        fail_at(m, f"{target}.format: {json.dumps(val)} is no format for a {kind} value", where)
    return json.dumps(val)


def fits(fmt, kind):
    convs = re.findall(r"%[-+ #0]*[0-9]*(?:\.[0-9]+)?([a-zA-Z%])", fmt)
    convs = [c for c in convs if c != "%"]
    if kind == "duration" or not convs:
        return centreparts.format_fits(fmt, kind, convs)
    return len(convs) == 1 and convs[0] in FORMAT_ENDS[kind]


# --- text parts that a format binding addresses ---------------------------------------------------

def name_part(m, part, provider, kind, needle):
    """A text part with an id: its string provider, for a format binding."""
    if "id" not in part:
        return
    m.claim(part["id"], "textPart", needle)
    if not hasattr(m, "part_providers"):
        m.part_providers = {}
    m.part_providers[part["id"]] = (provider, kind)


# --- icons and their images -----------------------------------------------------------------------

def icon(m, w, needle):
    """An icon's descriptor; its image (a text mask under model/pages/images) comes once per module."""
    name = w.get("image")
    ref = "nullptr"
    if name is not None:
        ref = "&" + image(m, name, ['"image": ' + json.dumps(name), needle])
    i = w["id"]
    m.defs.append(f"const Engine::Icon::Descriptor {i}_d {{ &{i}_w, {ref}, 0, {int(bool(w.get('ninePatch')))}, "
                  f"{int(bool(w.get('decoration')))} }};")


def image(m, name, where):
    """The generated Engine::Image of a text mask: one character per pixel, '.' none, '1'
    to '9' tenths of full coverage, '#' full; every row as wide as the first."""
    if not hasattr(m, "mask_images"):
        m.mask_images = {}
    if name in m.mask_images:
        return m.mask_images[name]
    if not isinstance(name, str) or not name.isidentifier():
        fail_at(m, f"{json.dumps(name)} is no image name", where)
    if os.path.exists(centreparts.picture_path(m, name)):
        m.mask_images[name] = centreparts.picture(m, name)
        return m.mask_images[name]
    path = os.path.join(pages_folder(m.ctx.model), "images", name + ".txt")
    if not os.path.exists(path):
        fail_at(m, f"no image {name}", where)
    src = Source.__new__(Source)
    src.path, src.label = path, f"pages/images/{name}.txt"
    rows = src.lines = open(path, encoding="utf-8").read().rstrip("\n").split("\n")
    pixels = []
    for y, row in enumerate(rows):
        if len(row) != len(rows[0]):
            src.fail(f"image {name}: row {y + 1} is {len(row)} wide, not {len(rows[0])}", row)
        for ch in row:
            if ch not in MASK_LEVELS:
                src.fail(f"image {name}: row {y + 1} holds {ch!r}, no coverage level", row)
            level = MASK_LEVELS.index(ch)
            pixels.append(255 if ch == "#" else level * 255 // 10)
    ident = f"image_{name}"
    width, height = len(rows[0]), len(rows)
    m.defs.append(f"const uint8_t {ident}_pixels[] = {{ {', '.join(map(str, pixels))} }};")
    m.defs.append(f"const Engine::Image {ident} {{ {len(pixels)}, {width}, {height}, Engine::Image::AlphaMask, "
                  f"{ident}_pixels }};")
    m.mask_images[name] = ident
    return ident


# --- actions --------------------------------------------------------------------------------------

def action(m, a, n):
    """The actions emit_pages.py does not know: (class) or None."""
    if a.get("clearHistory") is True:
        m.defs.append(f"Engine::HistoryClear {n};")
        return "Engine::HistoryClear"
    return None


# --- placeholder pages ----------------------------------------------------------------------------

BACK_TEXT = 965


def placeholders(ctx, root, modelled):
    """Pages navigated to before their own issue models them: a title with the module's name and a
    back key. Root.json's "placeholders" lists them; every page a module navigates to is modelled
    or listed, and no module is both."""
    names = root.src.data.get("placeholders", [])
    for n in names:
        if n not in ctx.order:
            root.fail(f"placeholder {n} is no module of the setup order", f'"{n}"')
        if n in modelled:
            root.fail(f"placeholder {n} is modelled: take it off the list", f'"{n}"')
    if len(set(names)) != len(names):
        root.fail("a placeholder appears twice")
    for name, (m, needle) in ctx.pages_needed.items():
        if name not in modelled and name not in names:
            m.fail(f"{name} is neither modelled nor a placeholder of Root.json", needle)
    return sorted(names, key=lambda n: n.encode())


def placeholder_source(n, back_event):
    return (f"namespace {n} {{\n"
            f"const Engine::Page::Descriptor page_d {{ Engine::Color(0xff000000u), 1, 1, 0, 0, {json.dumps(n)}, "
            f"{json.dumps(n)} }};\nEngine::Page page {{ page_d }};\nnamespace {{\n"
            "const Engine::Widget::Descriptor title_w { 0, 0, 240, 33, 0, 0, true, Engine::Color(0xffffffffu), "
            "Engine::Color(0x00000000u), false, Engine::Color(0xff808080u), Engine::Color(0x00000000u), 0, 0, nullptr, "
            "nullptr, &Engine::font21, false, 1, 1, 0, Engine::Color(0xff000000u), 0, nullptr, \"title\" };\n"
            f"const Engine::Label::Descriptor title_d {{ &title_w, 0, {json.dumps(n)}, 0, 0, false }};\n"
            "Engine::Label title { title_d };\n"
            "const Engine::Widget::Descriptor back_w { 0, 351, 80, 49, 0, 0, true, Engine::Color(0xffffffffu), "
            "Engine::Color(0x00000000u), false, Engine::Color(0xff808080u), Engine::Color(0x00000000u), 0, 0, nullptr, "
            "nullptr, &Engine::font21, false, 1, 1, 0, Engine::Color(0xff000000u), 0, nullptr, \"back\" };\n"
            f"const Engine::Label::Descriptor back_d {{ &back_w, {BACK_TEXT}, nullptr, 0, 0, false }};\n"
            "Engine::Label back { back_d };\n"
            "Engine::Widget* const page_children[] = { &title, &back };\n"
            "Engine::HistoryGoBack goBack;\nEngine::Action* const backActions[] = { &goBack };\n"
            f"Engine::SingleEventMatcher backKey {{ {back_event} }};\n"
            "Engine::Reaction backReaction { backActions, 1, &backKey, true, &back, \"back\" };\n"
            "Engine::Reaction* const reactions[] = { &backReaction };\n"
            "Engine::Widget* const reactionWidgets[] = { nullptr };\n"
            "} // namespace\n"
            "void setup()\n{\n    page.setChildren(page_children, 2);\n"
            "    page.setReactions(reactions, reactionWidgets, 1);\n}\n"
            f"}} // namespace {n}\n")
