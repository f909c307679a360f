"""Model parts of the axis scales, used by emit_pages.py: scale containers with their elements
(the engraved scale, markers and range bars, whose widgets are rows with the element as parent),
the pinch widget, bindings of their numbers and switches, and the "a / b" shorthand of
positions and alignments that follow the screen's rotation."""
import json

from pagemodel import variables_of
from pageparts import fail_at

ELEMENT_KINDS = {"scale": "Engine::Scale", "marker": "Engine::MarkerIndicator", "range": "Engine::RangeIndicator",
                 "objects": "Engine::ObjectIndicator"}
WIDGET_CLASSES = {"scaleContainer": "Engine::ScaleContainer", "pinch": "Engine::PinchScaleWidget"}
# The widgets an element draws, by the key that names them, in the descriptor's order.
ELEMENT_WIDGETS = {"scale": ("major", "minor", "crowded", "label", "label2"), "marker": ("marker", "above", "below"),
                   "range": ("bar",), "objects": ("marker",)}
# The columns an objects element reads of its array: shown (int), spread (float), fraction (float).
OBJECT_COLUMNS = {0: "int", 3: "float", 4: "float"}
# property -> (kinds it applies to, target class, value type, setter)
PROPS = {"value": (("scaleContainer", "marker"), None, "float", "setValue"),
         "zoom": (("scaleContainer",), "Engine::ScaleContainer", "float", "setZoom"),
         "inverted": (("scaleContainer",), "Engine::ScaleContainer", "bool", "setReversed"),
         "from": (("range",), "Engine::RangeIndicator", "float", "setValue1"),
         "to": (("range",), "Engine::RangeIndicator", "float", "setValue2"),
         "enabled": (tuple(ELEMENT_KINDS), "Engine::ScaleContainerElement", "bool", "setEnabled"),
         "min": (("pinch",), "Engine::PinchScaleWidget", "float", "setMinScale"),
         "max": (("pinch",), "Engine::PinchScaleWidget", "float", "setMaxScale"),
         "align": (None, "Engine::Widget", "int", "setHorizontalAlignment")}
ALIGNS = {"left": 0, "center": 1, "right": 2}


def state(m):
    if not hasattr(m, "scale_state"):
        m.scale_state = {"containers": {}, "elements": {}}
    return m.scale_state


def float_literal(m, value, what, needle):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        m.fail(f"{what}: {json.dumps(value)} is no number", needle)
    return repr(float(value)) + "f"


# --- the "a / b" shorthand ------------------------------------------------------------------------

def rotated(m, w):
    """A widget's x given as [a, b] or its align as [a, b]: a while the screen is upright, b while
    it is turned (GuiRotate); the descriptor holds a, a binding sets the other."""
    rect = w.get("rect")
    if isinstance(rect, list) and rect and isinstance(rect[0], list):
        a, b = rect[0]
        w["rect"] = [a] + rect[1:]
        if a != b:
            m.sections["values"].append({"target": w["id"], "property": "x", "cases": [["GuiRotate", b], ["else", a]]})
    align = w.get("align")
    if isinstance(align, list):
        a, b = align
        w["align"] = a
        if a != b:
            m.sections["values"].append({"target": w["id"], "property": "align",
                                         "cases": [["GuiRotate", b], ["else", a]]})


# --- elements and the widgets they draw -----------------------------------------------------------

def element(m, w, needle, children):
    """An element row of a scale container; its widgets follow as rows with it as parent. True
    when the row was one."""
    kind = w.get("kind")
    if kind not in ELEMENT_KINDS:
        return False
    i, parent = w.get("id"), w.get("parent")
    st = state(m)
    if parent not in st["containers"]:
        m.fail(f"{i}: the {kind} element needs a scale container above it as parent", needle)
    m.claim(i, kind, needle)
    st["elements"][i] = (kind, w, parent)
    st["containers"][parent]["elements"].append(i)
    children[i] = []
    return True


def widget(m, w, needle):
    """The class-specific part of a scale container or a pinch widget (its widget descriptor is
    written): the container is defined once its elements are known."""
    i, kind = w["id"], w["kind"]
    cls = WIDGET_CLASSES[kind]
    m.exports.append(f"extern {cls} {i};")
    if kind == "pinch":
        lo, hi = (float_literal(m, w.get(k, d), f"{i}.{k}", needle) for k, d in (("min", 0), ("max", 0)))
        m.defs.append(f"const Engine::PinchScaleWidget::Descriptor {i}_d {{ &{i}_w, nullptr, nullptr, {lo}, {hi} }};")
        m.defs.append(f"{cls} {i} {{ {i}_d }};")
        var = w.get("variable")
        name, row = m.named_variable(var or "", needle)
        if row["kind"] != "float":
            m.edit_fail(f"{i}: a pinch scales a float variable, {name} is {row['kind']}", f'"id": "{i}", "kind": "pinch"')
        expr = m.var_expr(name)
        m.setup.append(f"{i}.setScaleFunctions([] {{ return {expr}->value(); }}, [](float v) {{ {expr}->setValue(v); }});")
        return
    array = w.get("list")
    if array not in m.ctx.table.arrays:
        m.fail(f"{i}: a scale container needs the array of its points as list, not {array}", needle)
    m.defs.append(f"extern {cls} {i};")
    state(m)["containers"][i] = {"row": w, "elements": []}
    m.setup.append(f"{i}.setPoints(GuiVariables::array(GuiVariables::ArrayId::{array}));")
    m.observe([array], cls, i)
    visible_range(m, w, needle)


def visible_range(m, w, needle):
    """visibleStart, visibleEnd: float variables the container writes the fractions of its upper
    and lower edge into."""
    if "visibleStart" not in w and "visibleEnd" not in w:
        return
    refs = []
    for key in ("visibleStart", "visibleEnd"):
        name, row = m.named_variable(w.get(key, ""), needle)
        if row["kind"] != "float":
            fail_at(m, f"{w['id']}.{key}: {name} is {row['kind']}, not float", [f'"{key}": {json.dumps(name)}', needle])
        refs.append(m.var_expr(name))
    m.setup.append(f"{w['id']}.setVisibleVariables({refs[0]}, {refs[1]});")


def objects(m, i, w, needle):
    """An objects element: one marker per shown row of its array; the spread in pixels."""
    name = w.get("array")
    array = m.ctx.table.arrays.get(name)
    if array is None:
        m.fail(f"{i}: an objects element needs the array of its objects, not {name}", needle)
    for column, kind in OBJECT_COLUMNS.items():
        if column >= array["columns"] or array["cells"][column]["kind"] != kind:
            m.fail(f"{i}: column {column} of {name} must be {kind}", needle)
    spread = w.get("spread", 0)
    if not isinstance(spread, int) or isinstance(spread, bool):
        m.fail(f"{i}: spread is a whole number of pixels", needle)
    m.setup.append(f"{i}.setObjects(GuiVariables::array(GuiVariables::ArrayId::{name}));")
    m.observe([name], "Engine::ObjectIndicator", i)
    return spread


def finish(m, children):
    """After every widget row: the elements with their descriptors, each container's element
    table and the container itself; the element rows leave the children tables."""
    st = state(m)
    for i, (kind, w, parent) in st["elements"].items():
        needle = f'"{i}"'
        kids = children.pop(i)
        named = []
        for key in ELEMENT_WIDGETS[kind]:
            ref = w.get(key)
            if not ref:
                named.append("nullptr")
                continue
            if ref not in kids:
                m.fail(f"{i}: its {key} {ref} is no widget row with {i} as parent", needle)
            named.append(m.widget_refs.get(ref, f"&{ref}"))
        for k in kids:
            if not any(w.get(key) == k for key in ELEMENT_WIDGETS[kind]):
                m.fail(f"{i}: {k} is none of its {', '.join(ELEMENT_WIDGETS[kind])}", f'"{k}"')
        enabled = int(w.get("enabled", True) is not False)
        cls = ELEMENT_KINDS[kind]
        if kind == "scale":
            if w.get("label") and m.ids.get(w["label"]) != "label" or w.get("label2") and m.ids.get(w["label2"]) != "label":
                m.fail(f"{i}: the labels of a scale are label widgets", needle)
            fields = [str(enabled)] + [f"static_cast<Engine::Widget*>({r})" if r != "nullptr" else r for r in named[:3]]
            fields += named[3:] + [str(int(bool(w.get("stack", False))))]
        elif kind == "objects":
            fields = [str(enabled), "nullptr"] + named + [str(objects(m, i, w, needle))]
        elif kind == "marker":
            fields = [str(enabled), float_literal(m, w.get("value", 0.0), f"{i}.value", needle)] + named
        else:
            fields = [str(enabled), float_literal(m, w.get("from", 0.0), f"{i}.from", needle),
                      float_literal(m, w.get("to", 1.0), f"{i}.to", needle)] + named
        m.defs.append(f"const {cls}::Descriptor {i}_d {{ {', '.join(fields)} }};")
        m.defs.append(f"{cls} {i} {{ &{parent}, {i}_d }};")
        m.exports.append(f"extern {cls} {i};")
    for i, c in st["containers"].items():
        w, elements = c["row"], c["elements"]
        needle = f'"{i}"'
        refs = ", ".join(f"&{e}" for e in elements)
        table = f"{i}_elements" if elements else "nullptr"
        if elements:
            m.defs.append(f"Engine::ScaleContainerElement* const {i}_elements[] = {{ {refs} }};")
        m.defs.append(f"const Engine::ScaleContainer::Descriptor {i}_d {{ &{i}_w, "
                      f"{float_literal(m, w.get('value', 0.5), i + '.value', needle)}, {table}, {len(elements)}, "
                      f"{int(w.get('centred', True))}, 0.0f, 1.0f, {float_literal(m, w.get('zoom', 1), i + '.zoom', needle)}, "
                      f"{int(bool(w.get('inverted', False)))}, nullptr, nullptr, nullptr }};")
        m.defs.append(f"Engine::ScaleContainer {i} {{ {i}_d }};")


# --- bindings -------------------------------------------------------------------------------------

def handles_value(m, v):
    """A binding of one of PROPS (True when it was one). Numbers follow a variable ("variable")
    or cases of constants; switches a condition ("when"); an align cases of alignments."""
    prop, target = v.get("property"), v.get("target")
    if prop not in PROPS:
        return False
    kinds, cls, vtype, setter = PROPS[prop]
    needle = f'"{target}"'
    kind = m.ids.get(target)
    if kinds is not None and kind not in kinds:
        m.fail(f"{prop} of {target}, which is no {'/'.join(kinds)}", needle)
    if cls is None:
        cls = ELEMENT_KINDS.get(kind) or WIDGET_CLASSES[kind]
    ref = m.widget_refs.get(target, f"&{target}")
    mod = m.fresh("m")
    t = f"Engine::Modifier<{cls}, {vtype}>"
    setter = f"&{cls}::{setter}"
    if prop == "align":
        t = f"Engine::Modifier<{cls}, int, Engine::Painter::Align>"
        rows = [[c, ALIGNS.get(a, a)] for c, a in v.get("cases", [])]
        if any(not isinstance(a, int) for _, a in rows):
            m.fail(f"{target}.align: the cases give left, center or right", needle)
        p, seen = cases(m, rows, "int", target, prop, needle)
    elif vtype == "bool":
        if "when" not in v:
            m.fail(f"{target}.{prop} takes a condition (when)", needle)
        tree, p = m.flag_provider(v["when"], needle)
        seen = variables_of(tree)
    elif "variable" in v:
        name, row = m.named_variable(v["variable"], needle)
        if row["kind"] != "float":
            m.fail(f"{target}.{prop} follows a float variable, {name} is {row['kind']}", needle)
        m.defs.append(f"{t} {mod} {{ {ref}, {setter}, nullptr }};")
        m.setup.append(f"{mod}.bind({ref}, {setter}, {m.var_expr(name)});")
        m.observe([name], t, mod)
        return True
    else:
        rows = [[c, float_literal(m, x, f"{target}.{prop}", needle)] for c, x in v.get("cases", [])]
        p, seen = cases(m, rows, "float", target, prop, needle)
    m.defs.append(f"{t} {mod} {{ {ref}, {setter}, &{p} }};")
    m.observe(seen, t, mod)
    return True


def cases(m, rows, vtype, target, prop, needle):
    """A first-match choice of constants (already C++ literals or whole numbers)."""
    out, seen, last = [], [], None
    for cond, value in rows:
        last, c = m.condition(cond, needle)
        seen += [x for x in variables_of(last) if x not in seen]
        r = m.fresh("r")
        m.defs.append(f"Engine::Result<{vtype}> {r} {{ {value} }};")
        out.append(f"{{ {c}, &{r} }}")
    if last != ("else",):
        m.fail(f"{target}.{prop}: the last case must be else", needle)
    p = m.fresh("p")
    m.defs.append(f"const Engine::ConditionalValue<{vtype}>::Case {p}_cases[] = {{ {', '.join(out)} }};")
    m.defs.append(f"Engine::ConditionalValue<{vtype}> {p} {{ {p}_cases, {len(out)} }};")
    return p, seen
