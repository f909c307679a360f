"""Model parts of the value editors and the camera value lists, used by emit_pages.py: the decimal
number editor ("floatEdit": a float converter, its preview variable and fraction digits), the
number editor's format binding, and a list's edit record, index variable and actions.

A floatEdit row takes "preview" (a float variable every change of the entry is written to; the
edited variable is written on commit only), "fractionDigits" and "lengthVariable" (an int that
follows the length of the text shown: 0 for an inline entry emptied); a number editor also "max" (a
limit of its own under its variable's, in the variable's unit). A value {target: number editor,
property: "format", cases: [[condition, "+4.2"], ...]} sets the editor's format (an optional "+",
the integer digit count, "." and the fraction digit count). A list row takes "style",
"commitOnChange" and "selectionDisplay"; a "lists" row {list, array, index} binds the list's index
variable (an int), which a list that commits on change is given its selection at once.
List actions: {selectFromIndex: list}, and on a list {commit}, {rollback}, {reset}.
"""
import json

FLOAT_EDIT = ("Engine::NumberEdit", "float", "Engine::ScalarVariable<float>")
CONVERTERS = {"int": "Engine::NumberEdit::IntegerConverter", "float": "Engine::NumberEdit::FloatConverter"}
# A list's own properties a value may set: (target class, value type, setter).
LIST_PROPS = {"scrollThumb": ("Engine::EditWidget", "Engine::Color", "&Engine::EditWidget::setScrollThumbColor")}
LIST_ACTIONS = {"commit": "Engine::EditCommit", "rollback": "Engine::EditRollback", "reset": "Engine::EditReset",
                "selectFromIndex": "Engine::ListSelectFromIndexVar"}


def converter_class(m, w):
    from emit_pages import EDIT_KINDS
    return CONVERTERS[EDIT_KINDS[w["kind"]][1]]


def fraction_digits(m, w, needle):
    digits = w.get("fractionDigits", 0)
    if not isinstance(digits, int) or not 0 <= digits <= 9:
        m.edit_fail(f"{w['id']}: fractionDigits is a whole number of 0 to 9", f'"fractionDigits": {json.dumps(digits)}')
    return digits


def bind_preview(m, w, converter, needle):
    """The variable a float editor's entry is copied into at every change."""
    if "preview" not in w:
        return
    if w["kind"] != "floatEdit":
        m.fail(f"{w['id']}: only a floatEdit has a preview variable", needle)
    var, row = m.named_variable(w["preview"], needle)
    if row["kind"] != "float":
        m.edit_fail(f"{w['id']}: the preview {var} is no float", f'"preview": {json.dumps(w["preview"])}')
    m.setup.append(f"{converter}.setLiveVariable({m.var_expr(var)});")


def bind_maximum(m, w, needle):
    """A number editor's own upper limit, scaled by its fraction digits."""
    if "max" not in w:
        return
    limit = w["max"]
    if isinstance(limit, bool) or not isinstance(limit, (int, float)):
        m.edit_fail(f"{w['id']}: max is a number", f'"max": {json.dumps(limit)}')
    digits = fraction_digits(m, w, needle)
    m.setup.append(f"{w['id']}.setOwnMaximum({int(round(limit * 10 ** digits))});")


def number_format(m, v):
    """A format binding on a number editor: True when handled here."""
    target = v.get("target")
    if v.get("property") != "format" or m.ids.get(target) not in ("numberEdit", "floatEdit"):
        return False
    where = [f'"target": "{target}", "property": "format"', f'"{target}"']
    for row in v.get("cases", []):
        if not (isinstance(row, list) and len(row) == 2 and isinstance(row[1], str)
                and row[1].lstrip("+").replace(".", "", 1).isdigit()):
            m.fail(f"{target}.format: {json.dumps(row)} is no [condition, \"+digits.digits\"]", where[0])
    seen = []
    p = m.fresh("p")
    out = []
    for cond, fmt in v.get("cases", []):
        tree, c = m.condition(cond, where[-1])
        seen += [x for x in variables_of(tree) if x not in seen]
        r = m.fresh("r")
        m.defs.append(f"Engine::Result<const char*> {r} {{ {json.dumps(fmt)} }};")
        out.append((tree, f"{{ {c}, &{r} }}"))
    if not out or out[-1][0] != ("else",):
        m.fail(f"{target}.format: the last case must be else", where[0])
    m.defs.append(f"const Engine::ConditionalValue<const char*>::Case {p}_cases[] = {{ {', '.join(c for _, c in out)} }};")
    m.defs.append(f"Engine::ConditionalValue<const char*> {p} {{ {p}_cases, {len(out)} }};")
    mod = m.fresh("m")
    t = "Engine::Modifier<Engine::NumberEdit, const char*>"
    m.defs.append(f"{t} {mod} {{ &{target}, &Engine::NumberEdit::setFormat, &{p} }};")
    m.observe(seen, t, mod)
    return True


def variables_of(tree):
    from pagemodel import variables_of as of
    return of(tree)


# --- lists ----------------------------------------------------------------------------------------

def list_edit_record(m, w, needle):
    from emit_pages import EDIT_STYLES
    style = w.get("style", 0)
    if isinstance(style, str):
        if style not in EDIT_STYLES:
            m.fail(f"{w['id']}: unknown edit style {style}", needle)
        style = EDIT_STYLES[style]
    i = w["id"]
    # A scroll indicator is a white thumb of that width on a transparent track (a value or the
    # day rule may colour the thumb: "scrollThumb").
    width = w.get("scrollIndicator", 0)
    if not isinstance(width, int) or isinstance(width, bool) or not 0 <= width <= w["rect"][2]:
        m.fail(f"{i}: scrollIndicator is a width in pixels within the list", needle)
    thumb = "0xffffffffu" if width else "0"
    return (f"const Engine::EditWidget::Descriptor {i}_e {{ &{i}_w, {thumb}, 0, 0, 0, nullptr, {int(style)}, "
            f"{int(w.get('commitOnChange', False))}, {int(w.get('selectionDisplay', 0))}, {width} }};")


def list_index(m, li, lst, needle):
    """The list's index variable; a list that commits every change writes its selection at once.
    Flags named by "first" and "last" say whether no row can be selected before, or after, the
    selected one."""
    for key, setter in (("first", "setAtFirstVariable"), ("last", "setAtLastVariable")):
        if key in li:
            var, row = m.named_variable(li[key], needle)
            if row["kind"] != "bool":
                m.fail(f"{lst}: the {key} variable {var} is no flag", needle)
            m.setup.append(f"{lst}.{setter}({m.var_expr(var)});")
    if "index" not in li:
        return
    var, row = m.named_variable(li["index"], needle)
    if row["kind"] != "int":
        m.fail(f"{lst}: the index variable {var} is no int", needle)
    m.setup.append(f"{lst}.setIndexVariable({m.var_expr(var)});")
    widget = next(w for w in m.sections["widgets"] if w.get("id") == lst)
    if widget.get("commitOnChange"):
        m.setup.append(f"{lst}.writeIndexVariable();")


def action(m, a, n):
    """The list actions: (class) or None."""
    key = next((k for k in LIST_ACTIONS if k in a), None)
    if key is None or m.ids.get(a[key]) != "list":
        if key == "selectFromIndex":
            m.edit_fail(f"selectFromIndex on {a[key]}, which names no list", f'"selectFromIndex": {json.dumps(a[key])}')
        return None
    cls = LIST_ACTIONS[key]
    m.defs.append(f"{cls} {n} {{ &{a[key]} }};")
    if key == "reset":
        m.setup.append(f"{n}.setFlag(Engine::Action::SetRollback, true);")
    return cls
