"""Row pools, used by pagemodel.py and emit_pages.py: a widget row of kind "pool" holds count
identical rows of a list (a group and the widgets inside it, with their text concatenations).
The rows become one C++ struct and a window of as many of them as the list can show at once, the
engine's RowWindow: it binds a row object to the row of the data that comes into view
(<pool>_bind points its texts and levels at that row's cells), and what the rows show of each
variable is one observer for the window (<pool>_on<n>), so neither the source nor the objects nor
the observer tables grow with the count.

    {"id": "clips", "kind": "pool", "parent": "clipList", "count": 500, "index": "k",
     "widgets": [{"id": "row", "kind": "group", "rect": [0, 0, 240, 61], "listRow": true},
                 {"id": "name", "kind": "label", "parent": "row", "rect": [10, 0, 220, 61]}],
     "texts": [{"label": "name", "parts": [{"format": "%s", "cell": ["CamClipList0", 2, "{k}"]}]}]}

The first widget is the row, a child of the pool's parent, a list of which the pool is the only
row; the others name the row or a group inside it as parent. "{k}" (and expressions such as
"{k + 1}") in a cell's row is the row's index.
"""
import math
import json

from menuparts import array_column

KINDS = ("group", "label", "icon", "level")
CELL_TYPES = {"string": "const char*", "int": "int", "float": "float"}
# The name of the row object a setup loop or a binding fills.
ROW = "o"
# The parameter of a binding that names the slot.
SLOT = "slot"


class PoolIndex:
    """The index of a pool row inside substitutions: arithmetic on it builds a C++ expression,
    written "$expr" so that the pool can tell it from a variable's name."""

    def __init__(self, expr):
        self.expr = expr

    def _op(self, other, op, swap=False):
        o = other.expr if isinstance(other, PoolIndex) else str(int(other))
        return PoolIndex(f"({o} {op} {self.expr})" if swap else f"({self.expr} {op} {o})")

    __add__ = lambda s, o: s._op(o, "+")
    __radd__ = lambda s, o: s._op(o, "+", True)
    __sub__ = lambda s, o: s._op(o, "-")
    __rsub__ = lambda s, o: s._op(o, "-", True)
    __mul__ = lambda s, o: s._op(o, "*")
    __rmul__ = lambda s, o: s._op(o, "*", True)
    __truediv__ = lambda s, o: s._op(o, "/")

    def __str__(self):
        return "$" + self.expr


def expand(reader, item, params):
    """A pool row as the reader gives it: its own keys substituted as any row's, its rows with
    the index standing for itself."""
    from pagemodel import substitute
    index = item.get("index", "k")
    inner = dict(params)
    if isinstance(index, str) and index.isidentifier():
        inner[index] = PoolIndex(index)
    out = {}
    for key, value in item.items():
        out[key] = substitute(reader, value, inner if key in ("widgets", "texts", "values", "levels") else params)
    return out


def fail(m, message, *candidates):
    """A pool's rows may come from a template with parameters: the fault is named at the first
    candidate text found, else at the pool's own row."""
    from pageparts import fail_at
    fail_at(m, message, [c for c in candidates if c] + ['"kind": "pool"'])


def flat(value):
    """Every scalar inside a row."""
    if isinstance(value, dict):
        for v in value.values():
            yield from flat(v)
    elif isinstance(value, list):
        for v in value:
            yield from flat(v)
    else:
        yield value


def row_index(m, text, index, count, where):
    """The C++ expression of a cell's row and the rows it takes for index 0 .. count-1."""
    if isinstance(text, int) and not isinstance(text, bool):
        return str(text), [text]
    if not (isinstance(text, str) and text.startswith("$")):
        fail(m, f"a pool's cell row is a number or an expression of {index}, not {json.dumps(text)}", where)
    expr = text[1:]
    try:
        rows = [int(eval(expr.replace("/", "//"), {"__builtins__": {}}, {index: k})) for k in range(count)]
    except Exception:
        fail(m, f"{json.dumps(expr)} is no row expression of {index}", where)
    return expr, rows


def window_size(m, w, pool, parent, count):
    """How many row objects the list shows at once, one partly hidden at each end: its height over
    the row's (a row that fits its children is as high as they reach)."""
    lists = [r for r in m.sections["widgets"] if r.get("id") == parent and r.get("kind") == "list"]
    if not lists:
        fail(m, f"{pool}: parent {parent} is no list: a pool's rows are a list's")
    row = w["widgets"][0]
    height = row.get("rect", [0, 0, 0, 0])[3]
    if row.get("layout") == "fit":
        reach = [r["rect"][1] + r["rect"][3] for r in w["widgets"][1:] if r.get("parent") == row["id"] and "rect" in r]
        height = max(reach, default=0) + 2 * int(row.get("margin", 0))
    if not isinstance(height, int) or height <= 0:
        fail(m, f"{pool}: its row needs a height", f'"id": "{row.get("id")}"')
    return min(count, math.ceil(lists[0]["rect"][3] / height) + 1)


def widget(m, w, needle, children):
    """A pool row of the widget table (True when it was one): its rows' struct, window and binding."""
    if w.get("kind") != "pool":
        return False
    pool, parent = w.get("id"), w.get("parent")
    index, count = w.get("index", "k"), w.get("count")
    m.claim(pool, "pool", needle)
    if not (isinstance(index, str) and index.isidentifier() and index not in (ROW, SLOT)):
        fail(m, f"{pool}: index {json.dumps(index)} is no name for the row's index", f'"index": {json.dumps(index)}')
    if parent not in children or parent == "page" and m.is_behavior:
        m.fail(f"{pool}: parent {parent} is no group above it", needle)
    if not isinstance(count, int) or isinstance(count, bool) or not 0 < count <= 4096:
        fail(m, f"{pool}: count is a whole number of 1 to 4096", f'"count": {json.dumps(count)}')
    rows = w.get("widgets")
    if not isinstance(rows, list) or not rows or not all(isinstance(r, dict) for r in rows):
        fail(m, f"{pool}: a pool needs its widgets, the row first")
    local, kids = {}, {}
    members, setup, bind = [], [], []
    updates = {}   # variable -> member names whose update runs for it
    reloads = []   # labels of a text of their own
    for k, r in enumerate(rows):
        lid = r.get("id")
        if not isinstance(lid, str) or not lid.isidentifier() or lid in local or lid in (ROW, SLOT, index):
            fail(m, f"{pool}: {json.dumps(lid)} is no new id of a pool widget", f'"id": {json.dumps(lid)}')
        if any(isinstance(v, str) and v.startswith("$") for v in flat(r)):
            fail(m, f"{pool}.{lid}: the row's index stands only in a cell's row", f'"id": "{lid}"')
        if "border" in r:
            fail(m, f"{pool}.{lid}: a border is drawn for one widget, not for each row of a pool", f'"id": "{lid}"')
        if r.get("kind") not in KINDS:
            fail(m, f"{pool}.{lid}: a pool row holds groups, labels, icons and levels, not {r.get('kind')}",
                 f'"id": "{lid}"')
        if k == 0:
            if r["kind"] != "group" or "parent" in r:
                fail(m, f"{pool}: its first widget is the row, a group without a parent", f'"id": "{lid}"')
            outer = parent
        else:
            if r.get("parent") not in kids:
                fail(m, f"{pool}.{lid}: parent {r.get('parent')} is no group of the row above it", f'"id": "{lid}"')
            kids[r["parent"]].append(lid)
            outer = f"{pool}_{r['parent']}"
        local[lid] = r["kind"]
        if r["kind"] == "group":
            kids[lid] = []
        if r["kind"] == "level":
            emit_level(m, dict(r, id=f"{pool}_{lid}", parent=outer), lid)
        else:
            members.append(emit_widget(m, dict(r, id=f"{pool}_{lid}", parent=outer), lid, f'"{lid}"'))
        if r["kind"] == "label" and r.get("text"):
            reloads.append(lid)
    window = window_size(m, w, pool, parent, count)
    levels = [lid for lid, kind in local.items() if kind == "level"]
    for g, gkids in kids.items():
        if not gkids:
            continue
        if any(c in levels for c in gkids):
            # The levels live in the module's level unit: the row reaches its own there.
            members.append(f"Engine::Widget* {g}_children[{len(gkids)}] {{}};")
            setup += [f"{ROW}.{g}_children[{j}] = " + (f"{pool}_{c}_at({SLOT});" if c in levels else f"&{ROW}.{c};")
                      for j, c in enumerate(gkids)]
        else:
            members.append(f"Engine::Widget* const {g}_children[{len(gkids)}] {{ {', '.join('&' + c for c in gkids)} }};")
        setup += [f"{ROW}.{g}.setChildren({ROW}.{g}_children, {len(gkids)});", f"{ROW}.{g}.refreshState();"]
    # A label whose text a concatenation composes follows the language through its providers.
    composed = {t.get("label") for t in w.get("texts", [])}
    reloads = [lid for lid in reloads if lid not in composed]
    if reloads:
        updates["Language"] = list(reloads)
        bind += [f"{ROW}.{lid}.reloadText();" for lid in reloads]
    texts(m, w, pool, index, count, local, members, setup, bind, updates, needle)
    values(m, w, pool, local, members, bind, updates)
    struct = f"{pool}_Row"
    m.defs.append(f"struct {struct} {{\n" + "".join(f"    {x}\n" for x in members) + "};")
    m.defs.append(f"{struct} {pool}_rows[{window}];")
    if levels:
        m.defs.append(f"void {pool}_bindLevels(unsigned {SLOT}, unsigned {index});")
        bind.append(f"{pool}_bindLevels({SLOT}, {index});")
    m.defs.append(f"void {pool}_bind(unsigned {SLOT}, unsigned {index})\n{{\n    {struct}& {ROW} = {pool}_rows[{SLOT}];\n"
                  + ("" if any(index in line for line in bind) else f"    (void){index};\n")
                  + "".join(f"    {line}\n" for line in bind) + "}")
    slots = ", ".join(f"&{pool}_rows[{i}].{rows[0]['id']}" for i in range(window))
    m.defs.append(f"Engine::Widget* const {pool}_slots[{window}] = {{ {slots} }};")
    m.defs.append(f"Engine::RowWindow {pool}_window {{ {pool}_slots, {window}, {count}, &{pool}_bind }};")
    observers(m, m.defs, f"{pool}_on", struct, f"{pool}_rows", pool, updates)
    level_rows(m, w, pool, index, count, window, levels)
    m.setup.append(f"for (unsigned {SLOT} = 0; {SLOT} < {window}; ++{SLOT}) {{")
    m.setup.append(f"    {struct}& {ROW} = {pool}_rows[{SLOT}];")
    m.setup += [f"    {line}" for line in setup]
    m.setup.append("}")
    children[parent].append(pool)
    m.pools = getattr(m, "pools", {})
    m.pools[pool] = (window, f"{pool}_slots", f"{pool}_window")
    return True


def observers(m, defs, prefix, struct, rows, pool, updates):
    """What the rows show of each variable: one observer of the window in the variable's table,
    whose refresh updates the members that show it in a bound row object."""
    for n, (var, names) in enumerate(updates.items()):
        name = f"{prefix}{n}"
        body = "".join(f"    {ROW}.{x}.update();\n" for x in names)
        defs.append(f"void {name}_refresh(unsigned {SLOT})\n{{\n    {struct}& {ROW} = {rows}[{SLOT}];\n{body}}}")
        defs.append(f"Engine::RowsObserver {name} {{ &{pool}_window, &{name}_refresh }};")
        m.observe([var], "Engine::RowsObserver", name)


def emit_level(m, w, lid):
    """A level of a pool: its descriptors in the module's level unit, where its rows' levels live."""
    i = w["id"]
    m.widget(w, f'"{lid}"')
    for line in (f"Engine::Level {i} {{ {i}_d }};", f"extern Engine::Widget* const {i}_widget = &{i};"):
        m.level_defs.remove(line)
    decl = f"extern Engine::Widget* const {i}_widget;"
    m.defs.remove(decl)
    m.exports.remove(decl)
    del m.widget_refs[i]


def level_rows(m, w, pool, index, count, window, levels):
    """The pool's levels, one struct per row object in the level unit, each with the modifiers its
    "levels" rows give ({level, variable or cell, limits}); the main unit reaches the level of row
    object i through {pool}_{level}_at(i), and binds them to a row of the data through
    {pool}_bindLevels."""
    bindings = w.get("levels", [])
    if not levels:
        if bindings:
            fail(m, f"{pool}: levels for a pool without levels", '"levels"')
        return
    members, setup, bind, updates = [f"Engine::Level {lid} {{ {pool}_{lid}_d }};" for lid in levels], [], [], {}
    for b in bindings:
        lid = b.get("level")
        where = f'"level": {json.dumps(lid)}'
        if lid not in levels:
            fail(m, f"{pool}: {lid} is no level of the pool", where)
        mod = m.fresh("m")
        if "cell" in b:
            cell = b["cell"]
            if not (isinstance(cell, list) and len(cell) == 3):
                fail(m, f"{pool}: a cell is [array, column, row]", where)
            array, kind = array_column(m, cell[0], cell[1], lambda message: fail(m, f"{pool}: {message}", where))
            expr, rows = row_index(m, cell[2], index, count, where)
            if not all(0 <= r < array["rows"] for r in rows):
                fail(m, f"{pool}: row {expr} of {cell[0]} runs outside its {array['rows']} rows", where)
            source = f"GuiVariables::cellAt<{kind}>(GuiVariables::ArrayId::{cell[0]}, {cell[1]}, unsigned({expr}))"
            observed, limits_ok = cell[0], False
            bind += [f"{ROW}.{mod}.setVariable({source});", f"{ROW}.{mod}.update();"]
        else:
            var, row = m.named_variable(b.get("variable", ""), '"kind": "pool"')
            kind, source, observed = row["kind"], m.var_expr(var), var
            limits_ok = "min" in row and "max" in row
            setup.append(f"{ROW}.{mod}.setVariable({source});")
            bind.append(f"{ROW}.{mod}.update();")
        limits = b.get("limits", False)
        if kind not in ("int", "float") or not isinstance(limits, bool) or limits and not limits_ok:
            fail(m, f"{pool}.{lid}: a level shows an int or a float, over limits only a variable's", where)
        members.append(f"Engine::MinMaxValueModifier<{kind}> {mod} {{ &{lid}{', nullptr, true' if limits else ''} }};")
        updates.setdefault(observed, []).append(mod)
    struct = f"{pool}_Levels"
    m.level_defs.append(f"struct {struct} {{\n" + "".join(f"    {x}\n" for x in members) + "};")
    m.level_defs.append(f"{struct} {pool}_levels[{window}];")
    for lid in levels:
        at = f"Engine::Widget* {pool}_{lid}_at(unsigned {SLOT})"
        m.level_defs.append(f"{at} {{ return &{pool}_levels[{SLOT}].{lid}; }}")
        m.defs.append(f"{at};")
    m.level_defs.append(f"void {pool}_bindLevels(unsigned {SLOT}, unsigned {index})\n{{\n"
                        f"    {struct}& {ROW} = {pool}_levels[{SLOT}];\n"
                        + ("" if any(index in line for line in bind) else f"    (void){index};\n")
                        + "".join(f"    {line}\n" for line in bind) + "}")
    m.level_defs.append(f"extern Engine::RowWindow {pool}_window;")
    observers(m, m.level_defs, f"{pool}_lv", struct, f"{pool}_levels", pool, updates)
    if setup:
        m.level_setup.append(f"for (unsigned {SLOT} = 0; {SLOT} < {window}; ++{SLOT}) {{")
        m.level_setup.append(f"    {struct}& {ROW} = {pool}_levels[{SLOT}];")
        m.level_setup += [f"    {line}" for line in setup]
        m.level_setup.append("}")


def emit_widget(m, w, lid, needle):
    """The shared descriptors of one pool widget, and its member line in the row's struct."""
    from emit_pages import CLASS
    i = w["id"]
    before, exports = len(m.defs), len(m.exports)
    m.widget(w, needle)
    own = f"{CLASS[w['kind']]} {i} {{ {i}_d }};"
    if own not in m.defs[before:]:
        fail(m, f"{lid}: this widget cannot stand in a pool", f'"id": "{lid}"')
    m.defs.remove(own)
    del m.exports[exports:]
    # A label's text lookup is observed per row by the pool's observer.
    m.observers = [o for o in m.observers if o[2] != i]
    return f"{CLASS[w['kind']]} {lid} {{ {i}_d }};"


def texts(m, w, pool, index, count, local, members, setup, bind, updates, needle):
    """The pool's concatenations: parts of a cell (its row an expression of the index, pointed at
    when a row object is bound) or of a variable (an enumeration shown with "%s" gives its entry's
    text), formatted per row object."""
    from pageparts import fits
    for t in w.get("texts", []):
        label = t.get("label")
        if local.get(label) != "label":
            fail(m, f"{pool}: text for {label}, which names no label of the pool", f'"label": {json.dumps(label)}')
        c = m.fresh("t")
        members.append(f"Engine::ConcatModifier {c} {{ {int(t.get('template', 1))}, &{label} }};")
        for part in t.get("parts", []):
            cell = part.get("cell")
            where = f'"cell": [{json.dumps(cell[0])}, {json.dumps(cell[1])}' if isinstance(cell, list) and len(cell) > 1 else None
            s = m.fresh("s")
            if "cell" in part:
                cell = part["cell"]
                if not (isinstance(cell, list) and len(cell) == 3):
                    fail(m, f"{pool}: a cell is [array, column, row]", where)
                name, column, row = cell
                array, kind = array_column(m, name, column, lambda message: fail(m, f"{pool}: {message}", where))
                expr, rows = row_index(m, row, index, count, where)
                if not all(0 <= r < array["rows"] for r in rows):
                    fail(m, f"{pool}: row {expr} of {name} runs outside its {array['rows']} rows", where)
                source = f"GuiVariables::cellAt<{CELL_TYPES.get(kind, 'int')}>(GuiVariables::ArrayId::{name}, {column}, " \
                         f"unsigned({expr}))"
                observed = name
            elif "variable" in part:
                var, vrow = m.named_variable(part["variable"], needle)
                kind, source, observed = vrow["kind"], m.var_expr(var), var
            else:
                fail(m, f"{pool}: a text part needs a cell or a variable", where)
            fmt = part.get("format", "%s")
            translated = kind == "enum" and "variable" in part and fits(fmt, "string")
            if translated:
                # The entry's text, looked up at each formatting: it follows the language.
                x = m.fresh("x")
                members.append(f"Engine::Translator<Engine::EnumVariable> {x};")
                setup.append(f"{ROW}.{x}.setVariable({source});")
                kind, source = "string", f"&{ROW}.{x}"
            if kind not in CELL_TYPES:
                fail(m, f"{pool}: a text shows a string, int or float, or an enumeration's text, not {kind}", where)
            st = CELL_TYPES[kind]
            pattern = f", nullptr, {json.dumps(part['pattern'])}" if "pattern" in part else ""
            members.append(f"Engine::StringProvider<{st}> {s} {{ {json.dumps(fmt)}{pattern} }};")
            setup.append(f"{ROW}.{c}.push(&{ROW}.{s});")
            if "cell" in part:
                bind.append(f"{ROW}.{s}.setProvider({source});")
            else:
                setup.append(f"{ROW}.{s}.setProvider({source});")
                bind.append(f"{ROW}.{s}.update();")
            # An entry's text follows the language; the others' texts do not.
            for v in (observed, "Language") if translated else (observed,):
                if s not in updates.setdefault(v, []):
                    updates[v].append(s)
        # The template follows the language.
        updates.setdefault("Language", []).append(c)


# What a pool's rows may bind beside the widget properties: (target kind or None, class, value
# type, setter, setter's parameter type).
ROW_PROPS = {"x": (None, "Engine::Widget", "int", "&Engine::Widget::setX", "int16_t"),
             "y": (None, "Engine::Widget", "int", "&Engine::Widget::setY", "int16_t"),
             "width": (None, "Engine::Widget", "int", "&Engine::Widget::setWidth", "int16_t"),
             "image": ("icon", "Engine::Icon", "const Engine::Image*", "&Engine::Icon::setImage", None)}


def values(m, w, pool, local, members, bind, updates):
    """The pool's bindings of a widget property ({target, property, cases} or {target, property,
    when}, as a module's values): one choice for all rows, one modifier in each row."""
    from emit_pages import WIDGET_PROPS
    from pageparts import cases
    from pagemodel import variables_of
    props = {k: (None,) + v + (None,) for k, v in WIDGET_PROPS.items()}
    props.update(ROW_PROPS)
    for v in w.get("values", []):
        target, prop = v.get("target"), v.get("property")
        where = f'"target": {json.dumps(target)}, "property": {json.dumps(prop)}'
        if target not in local:
            fail(m, f"{pool}: value for {target}, which names no widget of the pool", where)
        if prop not in props or props[prop][0] not in (None, local[target]):
            fail(m, f"{pool}.{target}: a pool's rows bind {', '.join(props)} (an image on an icon), not {prop}", where)
        _, cls, vtype, setter, param = props[prop]
        if any(changes(m, c) for c in conditions(v)):
            # One choice serves every row: the first row to read it would take the change.
            fail(m, f"{pool}.{target}.{prop}: a pool's conditions cannot ask whether a value changes", where)
        if "when" in v:
            if vtype != "bool":
                fail(m, f"{pool}.{target}.{prop} takes cases, not a condition", where)
            tree, p = m.flag_provider(v["when"], '"kind": "pool"')
            seen = variables_of(tree)
        else:
            seen = []
            p = cases(m, v.get("cases"), vtype, prop, target, [where, '"kind": "pool"'], seen)
        mod = m.fresh("m")
        members.append(f"Engine::Modifier<{cls}, {vtype}{', ' + param if param else ''}> {mod} "
                       f"{{ &{target}, {setter}, &{p} }};")
        bind.append(f"{ROW}.{mod}.update();")
        for var in seen:
            updates.setdefault(var, []).append(mod)


def conditions(v):
    """The condition texts of a binding, nested cases included."""
    if "when" in v:
        yield v["when"]
    for case in v.get("cases", []) if isinstance(v.get("cases"), list) else []:
        if isinstance(case, list) and len(case) == 2:
            if isinstance(case[0], str):
                yield case[0]
            if isinstance(case[1], dict):
                yield from conditions(case[1])


def changes(m, text):
    """Whether a condition asks whether a value changes (unreadable ones fail where they are built)."""
    def asks(tree):
        return tree[0] == "changes" or tree[0] in ("or", "and") and any(asks(t) for t in tree[1])
    try:
        return asks(m.ctx.conditions.parse(text))
    except ValueError:
        return False


def children_table(m, owner, kids):
    """A list whose rows are a pool: its children are the window's row objects. False without a pool."""
    pools = getattr(m, "pools", {})
    if not any(k in pools for k in kids):
        return False
    if len(kids) != 1:
        fail(m, f"{owner}: a list whose rows are a pool holds the pool alone")
    window, slots, name = pools[kids[0]]
    m.setup.append(f"{owner}.setChildren({slots}, {window});")
    m.setup.append(f"{owner}.setRowWindow(&{name});")
    return True
