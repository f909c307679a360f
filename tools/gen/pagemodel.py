"""Reads the page model (model/pages/*.json): templates expanded, rows repeated, every condition
parsed and every name checked against the GUI variable table, the GUI event names and the
schema's enumeration texts. A fault names the model file and its line."""
import json
import os
import re

from model import ModelError, Source
import questionparts

WIDGET_KINDS = ("group", "label", "level", "list", "navigator", "enumEdit", "numberEdit", "icon", "keyPad", "floatEdit",
                "stringEdit", "scaleContainer", "pinch")
ALIGN = {"left": 0, "center": 1, "right": 2, "top": 0, "middle": 1, "bottom": 2}
OPERATORS = {"==": 0, ">": 1, "<": 2, ">=": 3, "<=": 4, "!=": 5}
SYSTEM_EVENTS = ["Event_PageEntered", "Event_PageExited", "Event_EditingStarted", "Event_EditingFinished",
                 "Event_EngineStarted", "Event_TouchStart", "Event_TouchEnd", "Event_TouchTouched",
                 "Event_TouchMoved", "Event_SelectionOnTouchChanged", "Event_GotSelection", "Event_SwipeLeft",
                 "Event_SwipeRight", "Event_SwipeUp", "Event_SwipeDown"]
FIRST_USER_EVENT = 128
TOUCH = "touch"


class GuiTable:
    """The GUI variables by name: kind, enumeration texts, arrays and their column kinds."""

    def __init__(self, model):
        folder = os.path.join(model.app, "gui")
        load = lambda n: json.load(open(os.path.join(folder, n + ".json"), encoding="utf-8"))
        self.plain = {}
        for row in load("variables")["variables"]:
            self.plain[row["name"]] = row
        self.private = [row["name"] for row in load("private")["variables"]]
        # Which block keeps a variable (a program's own GUI model has no bindings).
        bindings = os.path.join(folder, "bindings.json")
        self.blocks = {row["name"]: row["block"] for row in load("bindings")["rows"]} if os.path.exists(bindings) else {}
        for row in load("private")["variables"]:
            self.plain[row["name"]] = row
        self.arrays = {a["name"]: a for a in load("arrays")["arrays"]}
        self.enum_texts = {e["name"]: e["texts"] for e in model.enum_by_name.values()}
        # The GUI's entries of each enumeration: the engine sees an entry's position, which
        # differs from its value where the schema leaves a value without a text.
        self.enum_values = {t["name"]: [v for v, _ in t["values"]] for t in load("enumtypes")["types"]}


class Reader:
    """One model file, its templates included and its rows repeated."""

    # The rows of the question box's own template read the shown question's keys.
    box = False

    def __init__(self, folder, path, label):
        self.src = Source(path, label)
        self.templates = os.path.join(folder, "templates")

    def fail(self, message, needle=None):
        self.src.fail(message, needle)

    def expand(self, items, params, depth=0):
        """Widgets and other rows with {name} and {expression} substituted; "include" rows pull in
        a template's rows with parameters, "for" rows copy their rows count times."""
        out = []
        for item in items:
            if not isinstance(item, dict):
                out.append(substitute(self, item, params))
            elif "include" in item:
                # The template's name may be a parameter: a family passes on which cell to build.
                item = dict(item, include=substitute(self, item["include"], params))
                made = questionparts.BOX and questionparts.BOX.template(
                    item["include"], substitute(self, item.get("with", {}), params))
                if made:
                    for key, value in made.items():
                        out.append({"__section": key, "__rows": value})
                    continue
                if depth > 8:
                    self.fail("templates include each other too deep", f'"{item["include"]}"')
                tpath = os.path.join(self.templates, item["include"] + ".json")
                if not os.path.exists(tpath):
                    self.fail(f"no template {item['include']}", f'"{item["include"]}"')
                tsrc = template_source(tpath, f"pages/templates/{item['include']}.json")
                inner = dict(tsrc.data.get("defaults", {}))
                inner.update(substitute(self, item.get("with", {}), params))
                for key in tsrc.data.get("parameters", []):
                    if key not in inner:
                        self.fail(f"template {item['include']} needs the parameter {key}", f'"{item["include"]}"')
                rows = {k: v for k, v in tsrc.data.items() if k not in ("parameters", "defaults", "comment", "questionBox")}
                expanded = Reader.__new__(Reader)
                expanded.src, expanded.templates = tsrc, self.templates
                expanded.box = self.box or bool(questionparts.BOX and questionparts.BOX.src is tsrc)
                for key, value in rows.items():
                    out.append({"__section": key, "__rows": expanded.expand(value, inner, depth + 1)})
            elif item.get("kind") == "pool":
                import poolparts
                out.append(poolparts.expand(self, item, params))
            elif "oneOf" in item:
                out += [self.question_rows(r) for r in one_of(self, substitute(self, item, params))]
            elif "for" in item:
                # count: the index runs from 0; over: it takes each value of the list.
                values = item["over"] if "over" in item else range(item.get("count", 0))
                if not isinstance(values, (list, range)):
                    self.fail(f"for {item['for']}: over needs a list", f'"{item["for"]}"')
                for value in values:
                    inner = dict(params)
                    inner[item["for"]] = value
                    out += self.expand(item["rows"], inner, depth)
            else:
                out.append(self.question_rows(substitute(self, item, params)))
        return out

    def question_rows(self, item):
        box = questionparts.BOX
        if not box or not isinstance(item, dict):
            return item
        box.guard(self, item)
        box.note_closer(item)
        if "on" in item and "actions" in item:
            on = item["on"] if isinstance(item["on"], list) else [item["on"]]
            if any(e in questionparts.ANSWERS for e in on):
                return box.answer_reaction(self, item)
        return box.box_row(item) if self.box else item


def one_of(reader, item):
    """A "oneOf" value row: [[target, condition], ...] in order, the first whose condition holds
    shows and no other (a null target: none shows). A target may stand in several places."""
    rows, before, prop = {}, [], item.get("property", "visible")
    for entry in item["oneOf"]:
        if not (isinstance(entry, list) and len(entry) == 2 and isinstance(entry[1], str)):
            reader.fail("a oneOf entry is [target, condition]", json.dumps(entry, ensure_ascii=False))
        target, cond = entry
        if target is not None:
            first = f"({cond})" + "".join(f" and not ({c})" for c in before)
            rows.setdefault(target, []).append(first)
        before.append(cond)
    return [{"target": t, "property": prop, "when": " or ".join(f"({c})" for c in conds)} for t, conds in rows.items()]


NEGATED = {0: 5, 5: 0, 1: 4, 4: 1, 2: 3, 3: 2}


def negate(tree):
    if tree[0] == "or":
        return ("and", [negate(t) for t in tree[1]])
    if tree[0] == "and":
        return ("or", [negate(t) for t in tree[1]])
    if tree[0] == "cmp":
        return ("cmp", tree[1], NEGATED[tree[2]], tree[3])
    raise ValueError("not needs a comparison, a flag or a condition in parentheses")


# A template is read once however often it is included: its rows are only read, never changed
# (what is included is a substituted copy).
_templates = {}


def template_source(path, label):
    if path not in _templates:
        _templates[path] = Source(path, label)
    return _templates[path]


SUBSTITUTION = re.compile(r"\{([^{}]*)\}")
SUBSTITUTION_TEXT = re.compile(r"[A-Za-z_0-9+\-*/ ()\[\]]+")
WHOLE_NUMBER = re.compile(r"-?[0-9]+")
NO_BUILTINS = {"__builtins__": {}}
# Each substitution's expression compiled once: the same few recur in every row of a family.
_expressions = {}


def substitute(reader, value, params):
    if isinstance(value, dict):
        return {k: substitute(reader, v, params) for k, v in value.items()}
    if isinstance(value, list):
        # Rows inside rows (the actions of a reaction) repeat as the outer ones do.
        return reader.expand(value, params)
    if not isinstance(value, str) or "{" not in value:
        return value

    def one(m):
        expr = m.group(1)
        code = _expressions.get(expr)
        if code is None:
            if not SUBSTITUTION_TEXT.fullmatch(expr):
                reader.fail(f"\"{expr}\" is no substitution", expr)
            try:
                code = _expressions[expr] = compile(expr, "<substitution>", "eval")
            except SyntaxError:
                reader.fail(f"\"{{{expr}}}\" names an unknown parameter", expr)
        try:
            # The expression holds names, numbers and operators only: it cannot change params.
            result = eval(code, NO_BUILTINS, params)
        except Exception:
            reader.fail(f"\"{{{expr}}}\" names an unknown parameter", expr)
        return str(result)

    whole = SUBSTITUTION.fullmatch(value)
    # A parameter that is a number or a flag keeps its kind where it stands alone.
    if whole and isinstance(params.get(whole.group(1)), (bool, float)):
        return params[whole.group(1)]
    text = SUBSTITUTION.sub(one, value)
    if whole and WHOLE_NUMBER.fullmatch(text):
        return int(text)
    return text


# The condition language: or, and, parentheses; NAME op VALUE, NAME changes, NAME in (v, ...),
# NAME alone (a flag that is set), "else". A value is a number, true or false, a quoted text or
# a text of the variable's enumeration.
TOKEN = re.compile(r"\s*(>=|<=|==|!=|>|<|\(|\)|,|'[^']*'|[A-Za-z_][A-Za-z0-9_.]*(?:\[[0-9]+\]\[[0-9]+\])?"
                   r"|-?[0-9]+(?:\.[0-9]+)?)")
# A cell of an array in a condition: Array[column][row].
CELL = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\[([0-9]+)\]\[([0-9]+)\]")


def observed_name(var):
    """The GUI variable or array whose changes a condition over var must see."""
    m = CELL.fullmatch(var)
    return m.group(1) if m else var


def tokens(text):
    pos, out = 0, []
    text = text.strip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError(f"cannot read \"{text[pos:]}\"")
        out.append(m.group(1))
        pos = m.end()
    return out


class Conditions:
    """Parses condition texts into trees: ("or", [..]), ("and", [..]), ("cmp", var, op, value),
    ("changes", var), ("else",)."""

    def __init__(self, table):
        self.table = table

    def variable(self, name):
        """The GUI variable row of a name; Record.Field names the record's member, Array[c][r] a
        cell of an array (a row with its kind and "cell": (array, column, row))."""
        cell = CELL.fullmatch(name)
        if cell:
            array = self.table.arrays.get(cell.group(1))
            column, row = int(cell.group(2)), int(cell.group(3))
            if array is None:
                raise ValueError(f"unknown array {cell.group(1)}")
            if not (0 <= column < array["columns"] and 0 <= row < array["rows"]):
                raise ValueError(f"{cell.group(1)}: no cell ({column}, {row})")
            kind = array["cells"][column]["kind"]
            if kind not in ("int", "float", "string"):
                raise ValueError(f"{name}: a condition reads an int, float or string cell")
            return name, {"kind": kind, "cell": (cell.group(1), column, row)}
        flat = name.replace(".", "")
        row = self.table.plain.get(flat)
        if row is None:
            raise ValueError(f"unknown variable {name}")
        if "." in name and row.get("record") != name.split(".")[0]:
            raise ValueError(f"{name} is no member of a record {name.split('.')[0]}")
        return flat, row

    def value(self, row, token, name):
        kind = row["kind"]
        if kind == "enum":
            texts = self.table.enum_texts[row["enumType"]]
            if re.fullmatch(r"-?[0-9]+", token):
                if not 0 <= int(token) < len(texts):
                    raise ValueError(f"{name}: value {token} outside {row['enumType']}")
                value = int(token)
            elif token not in texts:
                raise ValueError(f"{name}: unknown enumeration text {token} of {row['enumType']}")
            else:
                value = texts.index(token)
            entries = self.table.enum_values[row["enumType"]]
            if value not in entries:
                raise ValueError(f"{name}: value {token} of {row['enumType']} has no GUI entry")
            return entries.index(value)
        if kind == "bool":
            if token in ("true", "1"):
                return True
            if token in ("false", "0"):
                return False
            raise ValueError(f"{name}: {token} is no flag value")
        if kind == "string":
            if not (token.startswith("'") and token.endswith("'")):
                raise ValueError(f"{name}: a text is compared with a quoted text")
            return token[1:-1]
        if not re.fullmatch(r"-?[0-9]+(\.[0-9]+)?", token) or (kind == "int" and "." in token):
            raise ValueError(f"{name}: {token} is no {kind} value")
        return float(token) if kind == "float" else int(token)

    def parse(self, text):
        if text.startswith(questionparts.MARK):
            return questionparts.reads(self, text)
        if text.strip() == "else":
            return ("else",)
        toks = tokens(text)
        tree, rest = self.expr(toks)
        if rest:
            raise ValueError(f"unexpected \"{rest[0]}\"")
        return tree

    def expr(self, toks):
        left, toks = self.term(toks)
        items = [left]
        while toks and toks[0] == "or":
            right, toks = self.term(toks[1:])
            items.append(right)
        return (items[0] if len(items) == 1 else ("or", items)), toks

    def term(self, toks):
        left, toks = self.atom(toks)
        items = [left]
        while toks and toks[0] == "and":
            right, toks = self.atom(toks[1:])
            items.append(right)
        return (items[0] if len(items) == 1 else ("and", items)), toks

    def atom(self, toks):
        if not toks:
            raise ValueError("condition ends early")
        if toks[0] == "not":
            tree, toks = self.atom(toks[1:])
            return negate(tree), toks
        if toks[0] == "(":
            tree, toks = self.expr(toks[1:])
            if not toks or toks[0] != ")":
                raise ValueError("missing )")
            return tree, toks[1:]
        name, toks = toks[0], toks[1:]
        var, row = self.variable(name)
        if toks and toks[0] == "changes":
            if "cell" in row:
                raise ValueError(f"{name}: a cell cannot be asked whether it changes")
            return ("changes", var), toks[1:]
        if toks and toks[0] == "in":
            if len(toks) < 2 or toks[1] != "(":
                raise ValueError("in needs a list in parentheses")
            toks, values = toks[2:], []
            while toks and toks[0] != ")":
                if toks[0] != ",":
                    values.append(self.value(row, toks[0], name))
                toks = toks[1:]
            if not toks:
                raise ValueError("missing )")
            return ("or", [("cmp", var, 0, v) for v in values]), toks[1:]
        if toks and toks[0] in OPERATORS:
            if len(toks) < 2:
                raise ValueError(f"{name} {toks[0]} needs a value")
            return ("cmp", var, OPERATORS[toks[0]], self.value(row, toks[1], name)), toks[2:]
        if row["kind"] != "bool":
            raise ValueError(f"{name} alone needs a flag")
        return ("cmp", var, 0, True), toks


def variables_of(tree):
    if tree[0] in ("or", "and"):
        out = []
        for t in tree[1]:
            for v in variables_of(t):
                if v not in out:
                    out.append(v)
        return out
    if tree[0] == "else":
        return []
    return [observed_name(tree[1])]


def pages_folder(model):
    """The page modules' folder: the model's pages, or the one a test gives."""
    return getattr(model, "pages", None) or os.path.join(model.app, "pages")


def load_pages(model, table):
    """The root module and every page or behaviour module, in byte-wise order of their names."""
    folder = pages_folder(model)
    modules, root = [], None
    for name in sorted(os.listdir(folder), key=lambda n: n.encode()):
        if not name.endswith(".json"):
            continue
        reader = Reader(folder, os.path.join(folder, name), f"pages/{name}")
        data = reader.src.data
        if data.get("module") != name[:-5]:
            reader.fail(f"module must be named as its file ({name[:-5]})")
        if name == "Root.json":
            root = reader
        else:
            modules.append(reader)
    if root is None:
        raise ModelError("pages: Root.json missing")
    questionparts.load(folder, Conditions(table))
    return root, modules
