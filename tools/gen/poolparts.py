"""Row pools, used by pagemodel.py and emit_pages.py: a widget row of kind "pool" holds count
identical rows (a group and the widgets inside it, with their text concatenations). The rows
become one C++ struct, an array of count of them and one loop in setup that binds each row to
its own index, so the source does not grow with the count.

    {"id": "clips", "kind": "pool", "parent": "clipList", "count": 500, "index": "k",
     "widgets": [{"id": "row", "kind": "group", "rect": [0, 0, 240, 61], "listRow": true},
                 {"id": "name", "kind": "label", "parent": "row", "rect": [10, 0, 220, 61]}],
     "texts": [{"label": "name", "parts": [{"format": "%s", "cell": ["CamClipList0", 2, "{k}"]}]}]}

The first widget is the row, a child of the pool's parent; the others name the row or a group
inside it as parent. "{k}" (and expressions such as "{k + 1}") in a cell's row is the row's index.
"""
import json

from menuparts import array_column

KINDS = ("group", "label", "icon", "level")
CELL_TYPES = {"string": "const char*", "int": "int", "float": "float"}
# The name of the row a setup loop binds.
ROW = "o"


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


def widget(m, w, needle, children):
    """A pool row of the widget table (True when it was one): its rows' struct, array and loop."""
    if w.get("kind") != "pool":
        return False
    pool, parent = w.get("id"), w.get("parent")
    index, count = w.get("index", "k"), w.get("count")
    m.claim(pool, "pool", needle)
    if not (isinstance(index, str) and index.isidentifier() and index != ROW):
        fail(m, f"{pool}: index {json.dumps(index)} is no name for the row's index", f'"index": {json.dumps(index)}')
    if parent not in children or parent == "page" and m.is_behavior:
        m.fail(f"{pool}: parent {parent} is no group above it", needle)
    if not isinstance(count, int) or isinstance(count, bool) or not 0 < count <= 4096:
        fail(m, f"{pool}: count is a whole number of 1 to 4096", f'"count": {json.dumps(count)}')
    rows = w.get("widgets")
    if not isinstance(rows, list) or not rows or not all(isinstance(r, dict) for r in rows):
        fail(m, f"{pool}: a pool needs its widgets, the row first")
    local, kids = {}, {}
    members, setup = [], []
    updates = {}   # variable -> member names whose update runs for it
    for k, r in enumerate(rows):
        lid = r.get("id")
        if not isinstance(lid, str) or not lid.isidentifier() or lid in local or lid in (ROW, index):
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
            updates.setdefault("Language", []).append(lid)
    levels = [lid for lid, kind in local.items() if kind == "level"]
    for g, gkids in kids.items():
        if not gkids:
            continue
        if any(c in levels for c in gkids):
            # The levels live in the module's level unit: the row reaches its own there.
            members.append(f"Engine::Widget* {g}_children[{len(gkids)}] {{}};")
            setup += [f"{ROW}.{g}_children[{j}] = " + (f"{pool}_{c}_at({index});" if c in levels else f"&{ROW}.{c};")
                      for j, c in enumerate(gkids)]
        else:
            members.append(f"Engine::Widget* const {g}_children[{len(gkids)}] {{ {', '.join('&' + c for c in gkids)} }};")
        setup += [f"{ROW}.{g}.setChildren({ROW}.{g}_children, {len(gkids)});", f"{ROW}.{g}.refreshState();"]
    texts(m, w, pool, index, count, local, members, setup, updates, needle)
    values(m, w, pool, local, members, updates)
    struct = f"{pool}_Row"
    m.defs.append(f"struct {struct} {{\n" + "".join(f"    {x}\n" for x in members) + "};")
    m.defs.append(f"{struct} {pool}_rows[{count}];")
    observers(m, m.defs, f"{pool}_on", struct, f"{pool}_rows", count, updates)
    level_rows(m, w, pool, index, count, levels)
    m.setup.append(f"for (unsigned {index} = 0; {index} < {count}; ++{index}) {{")
    m.setup.append(f"    {struct}& {ROW} = {pool}_rows[{index}];")
    m.setup += [f"    {line}" for line in setup]
    m.setup.append("}")
    children[parent].append(pool)
    m.pools = getattr(m, "pools", {})
    m.pools[pool] = (count, f"{pool}_rows", rows[0]["id"])
    return True


# The observer kind of a pool's members: a function that writes them into a variable's table.
ROWS = "rows"


def observers(m, defs, prefix, struct, rows, count, updates):
    """The rows' observers of each variable, row by row, as unrolled rows would stand in its
    table: a function writes them there when the tables are first asked for."""
    for n, (var, names) in enumerate(updates.items()):
        fill = f"{prefix}{n}"
        body = " ".join(f"out[n++] = &{ROW}.{x};" for x in names)
        defs.append(f"unsigned {fill}(Engine::Observer** out)\n{{\n    unsigned n = 0;\n"
                    f"    for ({struct}& {ROW} : {rows}) {{ {body} }}\n    return n;\n}}")
        m.observe([var], ROWS, (fill, count * len(names)))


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


def level_rows(m, w, pool, index, count, levels):
    """The pool's levels, one struct per row in the level unit, each with the modifiers its
    "levels" rows give ({level, variable or cell, limits}); the main unit reaches row k's level
    through {pool}_{level}_at(k)."""
    bindings = w.get("levels", [])
    if not levels:
        if bindings:
            fail(m, f"{pool}: levels for a pool without levels", '"levels"')
        return
    members, setup, updates = [f"Engine::Level {lid} {{ {pool}_{lid}_d }};" for lid in levels], [], {}
    for b in bindings:
        lid = b.get("level")
        where = f'"level": {json.dumps(lid)}'
        if lid not in levels:
            fail(m, f"{pool}: {lid} is no level of the pool", where)
        if "cell" in b:
            cell = b["cell"]
            if not (isinstance(cell, list) and len(cell) == 3):
                fail(m, f"{pool}: a cell is [array, column, row]", where)
            array, kind = array_column(m, cell[0], cell[1], lambda message: fail(m, f"{pool}: {message}", where))
            expr, rows = row_index(m, cell[2], index, count, where)
            if not all(0 <= r < array["rows"] for r in rows):
                fail(m, f"{pool}: row {expr} of {cell[0]} runs outside its {array['rows']} rows", where)
            source = f"GuiVariables::cell<{kind}>(GuiVariables::ArrayId::{cell[0]}, {cell[1]}, unsigned({expr}))"
            observed, limits_ok = cell[0], False
        else:
            var, row = m.named_variable(b.get("variable", ""), '"kind": "pool"')
            kind, source, observed = row["kind"], m.var_expr(var), var
            limits_ok = "min" in row and "max" in row
        limits = b.get("limits", False)
        if kind not in ("int", "float") or not isinstance(limits, bool) or limits and not limits_ok:
            fail(m, f"{pool}.{lid}: a level shows an int or a float, over limits only a variable's", where)
        mod = m.fresh("m")
        members.append(f"Engine::MinMaxValueModifier<{kind}> {mod} {{ &{lid}{', nullptr, true' if limits else ''} }};")
        setup += [f"{ROW}.{mod}.setVariable({source});", f"{ROW}.{mod}.update();"]
        updates.setdefault(observed, []).append(mod)
    struct = f"{pool}_Levels"
    m.level_defs.append(f"struct {struct} {{\n" + "".join(f"    {x}\n" for x in members) + "};")
    m.level_defs.append(f"{struct} {pool}_levels[{count}];")
    for lid in levels:
        at = f"Engine::Widget* {pool}_{lid}_at(unsigned row)"
        m.level_defs.append(f"{at} {{ return &{pool}_levels[row].{lid}; }}")
        m.defs.append(f"{at};")
    observers(m, m.level_defs, f"{pool}_lv", struct, f"{pool}_levels", count, updates)
    m.level_setup.append(f"for (unsigned {index} = 0; {index} < {count}; ++{index}) {{")
    m.level_setup.append(f"    {struct}& {ROW} = {pool}_levels[{index}];")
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


def texts(m, w, pool, index, count, local, members, setup, updates, needle):
    """The pool's concatenations: parts of a cell (its row an expression of the index) or of a
    variable (an enumeration shown with "%s" gives its entry's text), formatted per row."""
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
                source = f"GuiVariables::cell<{CELL_TYPES.get(kind, 'int')}>(GuiVariables::ArrayId::{name}, {column}, " \
                         f"unsigned({expr}))"
                observed = name
            elif "variable" in part:
                var, vrow = m.named_variable(part["variable"], needle)
                kind, source, observed = vrow["kind"], m.var_expr(var), var
            else:
                fail(m, f"{pool}: a text part needs a cell or a variable", where)
            fmt = part.get("format", "%s")
            if kind == "enum" and "variable" in part and fits(fmt, "string"):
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
            setup += [f"{ROW}.{c}.push(&{ROW}.{s});", f"{ROW}.{s}.setProvider({source});"]
            for v in (observed, "Language"):
                if s not in updates.setdefault(v, []):
                    updates[v].append(s)


# What a pool's rows may bind beside the widget properties: (target kind or None, class, value
# type, setter, setter's parameter type).
ROW_PROPS = {"x": (None, "Engine::Widget", "int", "&Engine::Widget::setX", "int16_t"),
             "y": (None, "Engine::Widget", "int", "&Engine::Widget::setY", "int16_t"),
             "width": (None, "Engine::Widget", "int", "&Engine::Widget::setWidth", "int16_t"),
             "image": ("icon", "Engine::Icon", "const Engine::Image*", "&Engine::Icon::setImage", None)}


def values(m, w, pool, local, members, updates):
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
    """A children table holding pools: filled in setup, each pool by a loop. False without pools."""
    pools = getattr(m, "pools", {})
    if not any(k in pools for k in kids):
        return False
    total = sum(pools[k][0] if k in pools else 1 for k in kids)
    m.defs.append(f"Engine::Widget* {owner}_children[{total}];")
    m.setup.append("{")
    m.setup.append("    unsigned n = 0;")
    for k in kids:
        if k in pools:
            _, rows, first = pools[k]
            m.setup.append(f"    for (auto& {ROW} : {rows})")
            m.setup.append(f"        {owner}_children[n++] = &{ROW}.{first};")
        else:
            m.setup.append(f"    {owner}_children[n++] = {m.widget_refs.get(k, '&' + k)};")
    m.setup.append("}")
    m.setup.append(f"{owner}.setChildren({owner}_children, {total});")
    if owner != "page" and m.ids[owner] == "group":
        m.setup.append(f"{owner}.refreshState();")
    return True


# --- the observer tables that hold pool rows (Root_gen.cpp) --------------------------------------

def table_size(entries):
    return sum(e[1] if isinstance(e, tuple) else 1 for e in entries)


def filled_table(out, name, entries, filled):
    """A table holding pool rows: written by fillRowTables before the tables are first handed
    out, so its rows need no line each. False for a table without pool rows."""
    if not any(isinstance(e, tuple) for e in entries):
        return False
    out.append(f"Engine::Observer* {name}[{table_size(entries)}] {{}};\n")
    out.append(f"void fill_{name}()\n{{\n    unsigned n = 0;\n")
    out += [f"    n += {e[0]}({name} + n);\n" if isinstance(e, tuple) else f"    {name}[n++] = {e};\n"
            for e in entries]
    out.append("}\n")
    filled.append(name)
    return True


def fill_call(filled):
    """The lines of pageObserverTables that fill the pool rows' tables once."""
    if not filled:
        return []
    calls = " ".join(f"fill_{t}();" for t in filled)
    return [f"    static const bool filled = [] {{ {calls} return true; }}();\n", "    (void)filled;\n"]
