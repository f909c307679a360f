"""The ways between the GUI's pages as the page model (model/pages) holds them, for a walk that
aims at what it has not seen: every page a module navigates to, and for each way the input that
takes it where the model says so plainly (a soft key, a tap on the widget that owns the
reaction, a tap on a list's row once the list is scrolled to an end).

Read through the generator's own reader (tools/gen/pagemodel.py), templates expanded and rows
repeated, so the ways are those the built program has. Positions are upright; a turned screen is
the walk's to map.
"""

import collections
import os
import re
import sys
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools", "gen"))
import model as _model  # noqa: E402
import pagemodel  # noqa: E402

# The soft keys and the other keys whose press event a reaction names.
KEY_EVENTS = {"Event_ButtonSoft%sPressed" % k: k
              for k in ("UL", "UM", "UR", "LL", "LM", "LR", "Page", "User1", "User2", "User3", "Function")}
TOUCH_EVENTS = ("touch", "Event_TouchEnd", "Event_TouchStart", "Event_TouchTouched", "Event_MultisegmentTap")
SELECT = "Event_SelectCurrentEvent"
# The editors' key that confirms what was edited (their "set"), which posts the confirmation.
EDITOR_KEYS = {"Event_EditConfirmed": "LR"}
# The menus' select key: it posts the select event that the selected row answers.
SELECT_KEY = "LR"

Way = collections.namedtuple("Way", "target owner event when")
# A way's target that is the page shown before (the page history's).
BACK = "<back>"
CHANGED = re.compile(r"^Event_([A-Za-z0-9_]+?)Changed(?:Event)?$")
TOKEN = re.compile(r"\s*('[^']*'|[A-Za-z_][A-Za-z_0-9.]*|-?[0-9]+(?:\.[0-9]+)?|==|!=|>=|<=|>|<|\(|\)|,)")


def holds(condition, read):
    """Whether a model condition holds, by read(name) (a variable's value; KeyError for one the
    walk cannot see): True, False, or None when it names what cannot be seen."""
    if not condition:
        return True
    try:
        toks = TOKEN.findall(condition)
        value, rest = _or(toks, read)
        return value if not rest else None
    except (KeyError, ValueError, IndexError, TypeError):
        return None


def _or(toks, read):
    return _joined(toks, read, "or", _and)


def _and(toks, read):
    return _joined(toks, read, "and", _atom)


def _joined(toks, read, word, part):
    """Parts joined by a word (and binds tighter than or), each read, as the engine reads them."""
    values = []
    value, toks = part(toks, read)
    values.append(value)
    while toks and toks[0] == word:
        value, toks = part(toks[1:], read)
        values.append(value)
    return (any(values) if word == "or" else all(values)), toks


def _same(value, token):
    if isinstance(value, bool):
        return value == (token in ("true", "1"))
    if isinstance(value, (int, float)):
        return value == float(token)
    return str(value) == token.strip("'")


def _atom(toks, read):
    if toks[0] == "(":
        value, toks = _or(toks[1:], read)
        return value, toks[1:]
    value, toks = read(toks[0]), toks[1:]
    if toks and toks[0] == "in":
        end = toks.index(")")
        return any(_same(value, t) for t in toks[2:end] if t != ","), toks[end + 1:]
    if toks and toks[0] in ("==", "!="):
        same = _same(value, toks[1])
        return same if toks[0] == "==" else not same, toks[2:]
    if toks and toks[0] in (">", "<", ">=", "<="):
        a, b = float(value), float(toks[1])
        return {">": a > b, "<": a < b, ">=": a >= b, "<=": a <= b}[toks[0]], toks[2:]
    if not isinstance(value, bool):
        raise ValueError(value)
    return value, toks


class Widget:
    def __init__(self, row):
        self.id = row.get("id")
        self.kind = row.get("kind")
        self.parent = row.get("parent", "page")
        rect = row.get("rect") or [0, 0, 0, 0]
        x = rect[0][0] if isinstance(rect[0], list) else rect[0]
        self.rect = [int(v) if isinstance(v, (int, float)) else 0 for v in [x] + list(rect[1:4])]
        self.list_row = bool(row.get("listRow"))


class Page:
    """One page module: its widgets and the ways out of it."""

    def __init__(self, name, widgets):
        self.name = name
        self.widgets = {}
        self.children = collections.defaultdict(list)
        for row in widgets:
            if isinstance(row, dict) and row.get("id"):
                w = Widget(row)
                self.widgets[w.id] = w
                self.children[w.parent].append(w)
        self.ways = []
        self.shown_when = {}  # a widget's visibility condition
        self.disabled_when = {}  # when a widget (a row) takes no input
        self.held = {}  # a flag that a key's press sets and its release clears: that key

    def shown(self, wid, read):
        """A widget's visibility as far as the walk can tell (what it cannot see counts as shown)."""
        return holds(self.shown_when.get(wid), read) is not False

    def enabled(self, wid, read):
        return wid not in self.disabled_when or holds(self.disabled_when[wid], read) is not True

    def place(self, wid, read=lambda name: {}[name]):
        """(x, y, w, h, list) of a widget upright: list is (the list's rect, the widget's offset in
        the list's content, the content's height) when a list holds it, else None."""
        w = self.widgets.get(wid)
        if w is None:
            return None
        x, y, width, height = w.rect
        inside = None
        while w.parent in self.widgets:
            parent = self.widgets[w.parent]
            if parent.kind == "list":
                rows = [r for r in self.children[parent.id] if r.rect[3] > 0 and self.shown(r.id, read)]
                offset = sum(r.rect[3] for r in rows[:rows.index(w)]) if w in rows else 0
                content = sum(r.rect[3] for r in rows)
                inside = (parent.rect, offset + y, content)
                x, y = x + parent.rect[0], y + offset + parent.rect[1]
            else:
                x, y = x + parent.rect[0], y + parent.rect[1]
            w = parent
        return x, y, width, height, inside

    def input_for(self, way, read=lambda name: {}[name], editing=None):
        """The input that posts the way's event to its owner, as a list of steps (upright), or None
        (no input of the walk's hands, or the way is closed now). editing: whether an editor is up
        over the page (only its confirmation leads on then), None for either."""
        owner, event = way.owner, way.event
        if event in EDITOR_KEYS:
            return None if editing is False else [{"key": EDITOR_KEYS[event]}]
        if editing:
            return None
        by_held_key = (way.when or "").strip("()") in self.held
        if (not by_held_key and holds(way.when, read) is False) or \
                (owner not in (None, "page") and not (self.shown(owner, read) and self.enabled(owner, read))):
            return None
        if event in KEY_EVENTS:
            held = self.held.get((way.when or "").strip("()"))
            if held and held != KEY_EVENTS[event]:
                # Open only while another key is held (the main menu's hidden pages).
                return [{"chord": [held, KEY_EVENTS[event]]}]
            if self.in_list(owner):
                # A row's key acts on the row selected: the row is tapped first (its touch often
                # presses the key itself).
                return self.tap(owner, read)
            return [{"key": KEY_EVENTS[event]}]
        if owner in (None, "page"):
            return [{"key": SELECT_KEY}] if event == SELECT else None
        if event not in TOUCH_EVENTS and event != SELECT:
            return None
        return self.tap(owner, read)

    def in_list(self, wid):
        w = self.widgets.get(wid)
        while w is not None and w.parent in self.widgets:
            if self.widgets[w.parent].kind == "list":
                return True
            w = self.widgets[w.parent]
        return False

    def tap(self, owner, read):
        """The steps that tap a widget upright (a list's row once the list is scrolled to an end),
        or None where the walk cannot tell its place."""
        place = self.place(owner, read)
        if place is None or place[2] <= 0 or place[3] <= 0:
            return None
        x, y, width, height, inside = place
        cx = x + width // 2
        if inside is None:
            return [{"tap": [cx, y + min(height, 60) // 2]}]
        (lx, ly, lw, lh), offset, content = inside
        row_h = min(height, 61)
        if offset + row_h <= lh:
            # Near the top: the list dragged to its start first.
            return [{"drag": [lx + lw // 2, ly + 20, lx + lw // 2, min(ly + lh - 1, ly + 20 + 300), 20]},
                    {"tap": [cx, ly + offset + row_h // 2]}]
        # Further down: dragged to its end, where the content's last pixel meets the list's.
        y_end = ly + offset - (content - lh) + row_h // 2
        if not ly <= y_end < ly + lh:
            return None
        return [{"drag": [lx + lw // 2, ly + lh - 20, lx + lw // 2, max(ly, ly + lh - 20 - 300), 20]},
                {"tap": [cx, y_end]}]


def _sections(reader):
    """The module's rows by section, in file order, templates' rows where they are included."""
    out = collections.defaultdict(list)

    def add(section, rows):
        for row in rows:
            if isinstance(row, dict) and "__section" in row:
                add(row["__section"], row["__rows"])
            else:
                out[section].append(row)

    for key, value in reader.src.data.items():
        if key not in ("module", "comment", "page", "behavior") and isinstance(value, list):
            add(key, reader.expand(value, {}))
    return out


def _both(*conditions):
    """Conditions that must all hold, as one (None when there is none)."""
    return " and ".join("(%s)" % c for c in conditions if c) or None


def _navigations(actions, outer=None):
    """(target, condition) of every navigation in actions; a group's condition holds for what it holds."""
    for action in actions if isinstance(actions, list) else []:
        if isinstance(action, dict):
            if "navigate" in action:
                yield action["navigate"], _both(outer, action.get("when"))
            if action.get("back"):
                yield BACK, _both(outer, action.get("when"))
            if "group" in action:
                yield from _navigations(action["group"], _both(outer, action.get("when")))


def _held(reactions):
    """flag -> key, for the flags that a key's press sets."""
    out = {}
    for row in reactions:
        key = KEY_EVENTS.get(row.get("on")) if isinstance(row.get("on"), str) else None
        for action in row.get("actions", []):
            if key and isinstance(action, dict) and action.get("value") is True and "set" in action:
                out[action["set"]] = key
    return out


def _sets(actions, outer=None):
    """(variable, value, condition) of every plain set in actions."""
    for action in actions if isinstance(actions, list) else []:
        if isinstance(action, dict):
            if "set" in action and "value" in action:
                yield action["set"], action["value"], _both(outer, action.get("when"))
            if "group" in action:
                yield from _sets(action["group"], _both(outer, action.get("when")))


def _by_setters(ways, reactions):
    """A way on a variable's change (a category chosen) is taken by what sets the variable on the
    page: a way of the setter's own, unless the value it sets closes the way."""
    setters = collections.defaultdict(list)
    for row in reactions:
        if isinstance(row.get("on"), str):
            for name, value, when in _sets(row.get("actions")):
                setters[name].append((row.get("owner"), row["on"], _both(row.get("when"), when), value))
    out = []
    for way in ways:
        changed = CHANGED.match(way.event or "")
        for owner, event, when, value in setters.get(changed.group(1), ()) if changed else ():
            name = changed.group(1)
            if holds(way.when, lambda n: value if n == name else {}[n]) is not False:
                out.append(Way(way.target, owner, event, when))
    return out


class Navigation:
    """Every page module and the ways between them."""

    def __init__(self, folder=os.path.join(REPO, "model")):
        with warnings.catch_warnings():
            # The generator leaves its table files to the collector: a build's short run ends soon.
            warnings.simplefilter("ignore", ResourceWarning)
            the_model = _model.Model(folder)
            root, readers = pagemodel.load_pages(the_model, pagemodel.GuiTable(the_model))
        self.pages = {}
        anywhere = set()  # what behaviour modules open over any page
        held = {}  # the flags that a key held sets over any page (the function key's)
        for reader in readers:
            data = reader.src.data
            sections = _sections(reader)
            if "page" not in data:
                for section in ("reactions", "timers", "userActions"):
                    for row in sections[section]:
                        for key in ("actions", "press", "release"):
                            anywhere.update(t for t, _ in _navigations(row.get(key)))
                held.update(_held(sections["reactions"]))
                continue
            page = Page(data["module"], sections["widgets"])
            for row in sections["values"]:
                if row.get("property") == "visible" and "when" in row:
                    page.shown_when[row["target"]] = row["when"]
                if row.get("property") == "disabled" and "when" in row:
                    page.disabled_when[row["target"]] = row["when"]
            page.held = _held(sections["reactions"])
            for row in sections["reactions"]:
                for target, when in _navigations(row.get("actions")):
                    page.ways.append(Way(target, row.get("owner"), row.get("on"), _both(row.get("when"), when)))
            for row in sections["timers"]:
                for target, _ in _navigations(row.get("actions")):
                    page.ways.append(Way(target, None, None, None))
            page.ways += _by_setters(page.ways, sections["reactions"])
            self.pages[page.name] = page
        self.anywhere = anywhere & set(self.pages)
        for page in self.pages.values():
            page.held = dict(held, **page.held)

    def targets(self, name):
        page = self.pages.get(name)
        return {w.target for w in page.ways if w.target in self.pages} if page else set()

    def reachable(self, start):
        """The pages some way leads to from start (start included)."""
        seen, todo = {start}, [start]
        while todo:
            for target in self.targets(todo.pop()) | self.anywhere:
                if target not in seen:
                    seen.add(target)
                    todo.append(target)
        return seen


_navigation = None


def navigation():
    """The model's navigation, read once a process."""
    global _navigation
    if _navigation is None:
        _navigation = Navigation()
    return _navigation
