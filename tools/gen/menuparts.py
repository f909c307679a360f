"""Model parts first needed by the menu pages, used by emit_pages.py: a list's sync mappings and
its mapping actions, text parts of an array cell whose row is an int variable, label elision,
a value's caption, the nine-patch border, the increment action and the names the generator keeps for itself."""
import json
import re

from pageparts import fail_at, image

# A label's "elide": which part of an over-long line stays (the engine's elision modes).
ELIDE = {"none": 0, "keepEnd": 1, "keepStart": 2, "keepBothEnds": 3}
# The cell kinds a sync mapping or a row-chosen cell reads, and the engine's value type.
SYNC_KINDS = {"string": "const char*", "int": "int"}
CELL_KINDS = {"string": "const char*", "int": "int", "float": "float"}


# --- names --------------------------------------------------------------------------------------

# Names the generator makes for its own objects: numbered helpers, the tables of a holder and the
# suffixes of a widget's parts. An id that is one of them, or one of another id's parts, would
# declare a name twice in the generated source.
FRESH = re.compile(r"(?:a|c|f|m|p|r|s|t|x|reaction|timer|trigger|actions|button)[0-9]+")
FIXED = {"yes", "no", "reactions", "reactionWidgets", "timers", "userActions", "userButtons", "setupLevels",
         "behaviorContainers"}
# The suffixes of a widget's parts: descriptors, border, children table, mappings, relations, pool.
SUFFIX = re.compile(r"_w|_d|_e|_border|_children|_widget|_relations|_converter|_cases|_items|_ids|_pixels|_start"
                    r"|_stop|_on|_press|_release|_observer|_mappings|_rows|_Row|_mapping[0-9]+|_r[0-9]+"
                    r"|_on[0-9]+(?:_Observer|_observer)?|_lv[0-9]+(?:_Observer|_observer)?|_Levels|_levels|_[A-Za-z0-9]+_at")


def part_cuts(ident):
    """Where ident splits into an id and the suffix of one of that id's parts."""
    return [k for k, ch in enumerate(ident) if ch == "_" and k > 0 and SUFFIX.fullmatch(ident[k:])]


def reserved(ident, ids, parts):
    """Why an id cannot be used as a C++ name beside the generated ones and the ids before it
    (widget a and widget a_w), or None. parts: the ids before it by the id each would be a part
    of (note_part keeps it)."""
    if ident in FIXED or FRESH.fullmatch(ident) or ident.startswith(("image_", "ua_", "page_")):
        return f"{ident} is a name the generator makes"
    for cut in part_cuts(ident):
        if ident[:cut] in ids or FRESH.fullmatch(ident[:cut]):
            return f"{ident} is the name of a part of {ident[:cut]}"
    if ident in parts:
        return f"{parts[ident]}, an id above, is the name of a part of {ident}"
    return None


def note_part(ident, parts):
    """Notes a claimed id under each id it would be a part of; the first one stays."""
    for cut in part_cuts(ident):
        parts.setdefault(ident[:cut], ident)


# --- labels and borders -------------------------------------------------------------------------

def elide(m, w, needle):
    mode = w.get("elide", "none")
    if mode not in ELIDE:
        fail_at(m, f"{w['id']}: elide is keepEnd, keepStart, keepBothEnds or none, not {json.dumps(mode)}",
                [f'"elide": {json.dumps(mode)}', needle])
    return ELIDE[mode]


def caption(m, w, needle):
    """A value label's "caption": the label beside it (defined above it) that gives way to its text."""
    if "caption" not in w:
        return
    other = w["caption"]
    if m.ids.get(other) != "label" or other == w["id"]:
        fail_at(m, f"{w['id']}: caption {json.dumps(other)} is no label above it", [f'"caption": {json.dumps(other)}', needle])
    m.setup.append(f"{w['id']}.setCaption(&{other});")


def border(m, w, needle):
    """A widget's border: {width, colour} a line, {image, colour} a nine-patch of a mask image whose
    sides are multiples of 3. The reference for the widget descriptor, or nullptr."""
    from emit_pages import colour
    if "border" not in w:
        return "nullptr"
    b, i = w["border"], w["id"]
    where = ['"border": ' + json.dumps(b, ensure_ascii=False), needle]
    if not isinstance(b, dict) or "colour" not in b:
        fail_at(m, f"{i}: a border needs its colour", where)
    c = colour(m.reader, b["colour"], needle)
    if "image" in b:
        if w["kind"] == "level":
            # A level lives in a unit of its own, apart from the module's images.
            fail_at(m, f"{i}: a level's border is a line border", where)
        ident = image(m, b["image"], where)
        if not any(d.startswith(f"const Engine::Image {ident} ") and d.endswith("Engine::Image::AlphaMask, "
                                                                                 f"{ident}_pixels }};") for d in m.defs):
            fail_at(m, f"{i}: the border image {b['image']} is no text mask", where)
        width, height = image_size(m, ident)
        if width % 3 or height % 3:
            fail_at(m, f"{i}: the border image {b['image']} is {width} x {height}, not cells of a third each way",
                    where)
        m.defs.append(f"Engine::FancyBorder {i}_border {{ &{ident}, {c} }};")
    else:
        if not isinstance(b.get("width"), int) or isinstance(b.get("width"), bool):
            fail_at(m, f"{i}: a line border needs its width", where)
        m.defs.append(f"Engine::LineBorder {i}_border {{ 0, {b['width']}, {c} }};")
    return f"&{i}_border"


def image_size(m, ident):
    line = next(d for d in m.defs if d.startswith(f"const Engine::Image {ident} "))
    _, width, height = re.search(r"\{ (\d+)u?, (\d+), (\d+),", line).groups()
    return int(width), int(height)


# --- lists: sync mappings and their actions -----------------------------------------------------

def list_mappings(m, w, needle):
    """The mappings of a list (its "lists" row's "sync": [{column, variable}]): committing a row
    writes the row's cell of that column into the variable, and selecting from the mapping finds
    the row whose cells equal the variables. The descriptor's mappings field."""
    i = w["id"]
    rows = [li for li in m.sections["lists"] if li.get("list") == i and "sync" in li]
    if not rows:
        return "nullptr, 0"
    li = rows[0]
    name, sync = li.get("array"), li["sync"]
    where = ['"sync": ' + json.dumps(sync, ensure_ascii=False), f'"list": "{i}"']
    array = m.ctx.table.arrays.get(name)
    if array is None:
        fail_at(m, f"{i}: unknown array {name}", where)
    if not isinstance(sync, list) or not sync:
        fail_at(m, f"{i}: sync is a list of {{column, variable}}", where)
    refs = []
    for k, s in enumerate(sync):
        here = [json.dumps(s, ensure_ascii=False)] + where
        column = s.get("column") if isinstance(s, dict) else None
        if not isinstance(column, int) or isinstance(column, bool) or not 0 <= column < array["columns"]:
            fail_at(m, f"{i}: {name} has no column {json.dumps(column)}", here)
        kind = array["cells"][column]["kind"]
        if kind not in SYNC_KINDS:
            fail_at(m, f"{i}: column {column} of {name} is {kind}; a mapping copies a string or an int", here)
        try:
            var, row = m.ctx.conditions.variable(s.get("variable", ""))
        except ValueError as e:
            fail_at(m, f"{i}: {e}", here)
        if row["kind"] != kind:
            fail_at(m, f"{i}: column {column} of {name} is {kind}, {var} is {row['kind']}", here)
        n = f"{i}_mapping{k}"
        t = f"Engine::SyncMapping<{SYNC_KINDS[kind]}>"
        m.defs.append(f"{t} {n} {{ nullptr, {column}, nullptr }};")
        m.setup.append(f"{n}.bind(GuiVariables::array(GuiVariables::ArrayId::{name}), {m.var_expr(var)});")
        m.observe([var], t, n)
        refs.append(f"&{n}")
    m.defs.append(f"Engine::List::SyncMappingBase* const {i}_mappings[] = {{ {', '.join(refs)} }};")
    return f"{i}_mappings, {len(refs)}"


def action(m, a, n):
    """{increment: variable, step, wrap}, {selectFromMapping: list, start}, {syncSelection: list}:
    (class) or None."""
    if "increment" in a:
        needle = f'"increment": {json.dumps(a["increment"])}'
        try:
            var, row = m.ctx.conditions.variable(a["increment"])
        except ValueError as e:
            fail_at(m, str(e), [needle])
        step = a.get("step", 1)
        if row["kind"] not in ("int", "float") or isinstance(step, bool) or not isinstance(step, (int, float)) \
                or (row["kind"] == "int" and not isinstance(step, int)):
            fail_at(m, f"{var} ({row['kind']}) cannot be stepped by {json.dumps(step)}", [needle])
        value = "int" if row["kind"] == "int" else "float"
        cls = f"Engine::VarIncrement<Engine::ScalarVariable<{value}>>"
        m.defs.append(f"{cls} {n} {{ nullptr, {step if value == 'int' else repr(float(step)) + 'f'} }};")
        m.setup.append(f"{n}.setVariable({m.var_expr(var)});")
        return cls
    for key, cls in (("selectFromMapping", "Engine::ListSelectFromMappingVar"), ("syncSelection", "Engine::SyncSelection")):
        if key not in a:
            continue
        target = a[key]
        if m.ids.get(target) != "list":
            fail_at(m, f"{key} on {target}, which names no list", [f'"{key}": {json.dumps(target)}'])
        start = a.get("start", 0)
        if key == "selectFromMapping":
            if not any(li.get("list") == target and "sync" in li for li in m.sections["lists"]):
                fail_at(m, f"{key} on {target}, which has no sync mapping", [f'"{key}": {json.dumps(target)}'])
            m.defs.append(f"{cls} {n} {{ &{target}, {int(start)} }};")
        else:
            m.defs.append(f"{cls} {n} {{ &{target} }};")
        return cls
    return None


# --- a cell whose row is a variable -------------------------------------------------------------

def array_column(m, name, column, refuse):
    """The array of a cell and its column's kind; refuse(message) for an unknown array or column."""
    array = m.ctx.table.arrays.get(name)
    if array is None:
        refuse(f"unknown array {name}")
    if not isinstance(column, int) or isinstance(column, bool) or not 0 <= column < array["columns"]:
        refuse(f"{name} has no column {json.dumps(column)}")
    return array, array["cells"][column]["kind"]


def text_part(m, concat, part, needle):
    """{"cell": [array, column, int variable], format}: the text follows the cell of the row the
    variable names (no text for a row the array lacks). False for the parts emit_pages.py knows."""
    cell = part.get("cell")
    if not (isinstance(cell, list) and len(cell) == 3 and isinstance(cell[2], str)):
        return False
    name, column, rowvar = cell
    where = ['"cell": ' + json.dumps(cell, ensure_ascii=False), needle]
    _, kind = array_column(m, name, column, lambda message: fail_at(m, message, where))
    if kind not in CELL_KINDS:
        fail_at(m, f"column {column} of {name} is {kind}; a text shows a string, int or float cell", where)
    try:
        var, row = m.ctx.conditions.variable(rowvar)
    except ValueError as e:
        fail_at(m, str(e), where)
    if row["kind"] != "int":
        fail_at(m, f"the row of a cell of {name} is an int variable, {var} is {row['kind']}", where)
    st = CELL_KINDS[kind]
    s, f, mod = m.fresh("s"), m.fresh("f"), m.fresh("m")
    pattern = f", nullptr, {json.dumps(part['pattern'])}" if "pattern" in part else ""
    m.defs.append(f"Engine::StringProvider<{st}> {s} {{ {json.dumps(part.get('format', '%s'))}{pattern} }};")
    m.defs.append(f"Engine::ArrayModifierFormat<{st}> {f} {{ nullptr, {column}, &{s} }};")
    t = "Engine::Modifier<Engine::ArrayModifier, int>"
    m.defs.append(f"{t} {mod};")
    m.setup.append(f"{concat}.push(&{s});")
    m.setup.append(f"{f}.setArray(GuiVariables::array(GuiVariables::ArrayId::{name}));")
    m.setup.append(f"{mod}.bind(&{f}, &Engine::ArrayModifier::setRow, {m.var_expr(var)});")
    m.observe([var], t, mod)
    m.observe([name], f"Engine::StringProvider<{st}>", s)
    return True
