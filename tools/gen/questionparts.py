"""The question box: one question at a time, named by one value.

The template that holds the box declares it with "questionBox": {"text": label, "visible": flag,
"shown": int, "answered": int, "message": int}. Its questions come from the box's own rows: every
case of the label's text that says something of its own (not the text of its "else") and every
title of its "oneOf" that no such case names; an alternative of a case (its parts joined by "or")
is one question, keyed by the variable it names first, and alternatives with one key are one
question. A question is pending while one of its alternatives holds.

- The box's rows see a question's key only while that question is the one shown (the value
  "shown"); otherwise the key reads as at rest (false, 0). So its title, text, colours and keys
  come from the shown question alone, whatever other questions wait.
- A reaction to an answer (Event_EditConfirmed, Event_EditCanceled, Event_EditOverwrite) sees a
  question's key as it was when that question was answered (the value "answered"), else at rest,
  and must name its question: a question's key, EditVariable_Local (an editor's), the message
  box's answered message, or "answered == 0" (any editor's). A reaction that names no question of
  the box takes no answer of the box.
- The templates questionShow (raise), questionClose (every way the box leaves the screen
  unanswered: the shown question's flags dropped), questionAnswer (its "yes" or "no": the answer
  event goes out bound to the question), questionClosed (after either: the next waiting question
  shows) and questionNext (the next one, once a pop-up or the message box has gone) are made
  here; no other row sets the box's visibility or its two values.
"""
import os
import re

import pagemodel

ANSWERS = ("Event_EditConfirmed", "Event_EditCanceled", "Event_EditOverwrite")
CLOSED_EVENT = "Event_QuestionClosed"
GONE_EVENT = "Event_QuestionGone"
WORDS = {"and", "or", "not", "in", "changes", "true", "false", "else", "(", ")", ","}
MARK = "\x01"
# The blocks whose flags a peer acts on.
PEER_REQUESTS = ("MemExternalDevices",)
RAISED = re.compile(r'"set": "([A-Za-z_0-9]+)", "value": true')

BOX = None


class QuestionBox:
    def __init__(self, src, conditions):
        self.src = src
        self.conditions = conditions
        decl = src.data["questionBox"]
        self.visible, self.shown, self.answered = decl["visible"], decl["shown"], decl["answered"]
        self.message = decl["message"]
        values = src.data.get("values", [])
        text = next((v for v in values if v.get("target") == decl["text"] and v.get("property") == "text"), None)
        if text is None:
            src.fail(f"questionBox: no text row of {decl['text']}", '"questionBox"')
        # A malformed row is named by the module's own check.
        titles = [e for e in next((v for v in values if "oneOf" in v), {"oneOf": []})["oneOf"]
                  if isinstance(e, list) and len(e) == 2 and isinstance(e[1], str)]
        order = []
        for _, cond in titles:
            for t in pagemodel.tokens(cond):
                if t not in WORDS and t not in order:
                    order.append(t)
        else_text = next((c[1] for c in text["cases"] if isinstance(c, list) and c and c[0] == "else"), None)
        self.questions = []  # [key, [alternative, ...]]
        for cond, said in (c for c in text["cases"] if isinstance(c, list) and len(c) == 2 and isinstance(c[0], str)):
            if cond == "else" or said == else_text:
                continue
            alts = alternatives(cond)
            alts.sort(key=lambda a: order.index(key_of(a)) if key_of(a) in order else len(order))
            for alt in alts:
                self.add(key_of(alt), alt)
        for widget, cond in titles:
            if widget is None:
                continue
            for alt in alternatives(cond):
                if not any(t in self.keys() for t in pagemodel.tokens(alt)):
                    self.add(key_of(alt), alt)
        self.rest = {}
        self.at_answer = {}
        for key, alts in self.questions:
            _, row = conditions.variable(key)
            self.rest[key] = False if row["kind"] == "bool" else rest_entry(conditions, row)
            tree = conditions.parse(alts[0])
            self.at_answer[key] = first_value(tree, key)
        self.number = {key: n + 1 for n, (key, _) in enumerate(self.questions)}
        self.flag_rows = {key: conditions.variable(key)[1] for key in self.keys()}
        self.raised = set()
        self.closers = []

    def note_closer(self, item):
        """A reaction or timer that closes the box: a way the box leaves the screen."""
        if not ("on" in item or "final" in item) or not self.closes(item):
            return
        if "final" in item:
            entry = ("timer", item.get("id", ""))
        else:
            entry = ("event", tuple(item["on"]) if isinstance(item["on"], list) else (item["on"],), item.get("when", ""))
        if entry not in self.closers:
            self.closers.append(entry)

    def closes(self, item):
        if isinstance(item, list):
            return any(self.closes(x) for x in item)
        if not isinstance(item, dict):
            return False
        if item.get("__made") and item.get("set") == self.visible and item.get("value") is False:
            return True
        return any(self.closes(v) for v in item.values() if isinstance(v, (list, dict)))

    def raising(self, key):
        """The assignments that raise a question alone: its first alternative's parts."""
        out, part = [], []
        for t in pagemodel.tokens(dict(self.questions)[key][0]) + ["and"]:
            if t != "and":
                part.append(t)
                continue
            name = part[0].replace(".", "")
            if len(part) == 1:
                out.append(f"{name}=1")
            elif part[1] == "==":
                out.append(f"{name}={ {'true': 1, 'false': 0}.get(part[2], part[2]) }")
            elif part[1] == "in":
                out.append(f"{name}={part[3]}")
            part = []
        return out

    def header(self, event_id):
        """The questions and the ways the box leaves, for the code and tests that walk them."""
        out = ["namespace QuestionBox {\n",
               "// Every question the box shows, by the number its value takes, the assignments that raise it\n",
               "// alone and whether its end clears its flag (the other programs' states stay theirs).\n",
               "struct Question {\n    const char* key;\n    unsigned number;\n    const char* raise;\n    bool dropped;\n};\n",
               "inline constexpr Question questions[] = {\n"]
        dropped = {d["set"] for d in self.drops()}
        for key in self.keys():
            raise_ = ";".join(self.raising(key))
            out.append(f'    {{ "{key}", {self.number[key]}, "{raise_}", {"true" if key in dropped else "false"} }},\n')
        out.append("};\n// Every reaction (by its events) and timer that takes the box off the screen.\n")
        out.append("struct Closer {\n    uint32_t event;\n    const char* timer;\n    const char* when;\n};\n")
        out.append("inline constexpr Closer closers[] = {\n")
        for c in self.closers:
            if c[0] == "timer":
                out.append(f'    {{ 0, "{c[1]}", "" }},\n')
                continue
            when = c[2].replace(MARK, "").replace('"', "'") if isinstance(c[2], str) else ""
            for e in c[1]:
                out.append(f'    {{ {event_id(e)}, nullptr, "{when}" }}, // {e}\n')
        out.append("};\n} // namespace QuestionBox\n\n")
        return out

    def keys(self):
        return [k for k, _ in self.questions]

    def add(self, key, alt):
        for q in self.questions:
            if q[0] == key:
                q[1].append(alt)
                return
        self.questions.append([key, [alt]])

    def pending(self, key):
        return " or ".join(f"({a})" for a in dict(self.questions)[key])

    def any_pending(self):
        return " or ".join(f"({self.pending(k)})" for k in self.keys())

    def own(self, key):
        """A flag of the GUI's own: kept in its own block or raised by a row of the model. The
        other programs' states (a warning, a transfer) and the requests the GUI hands to a peer
        (an update's start) stay theirs and ask again while they hold."""
        block = self.conditions.table.blocks.get(key, "MemGuiLocal")
        return block == "MemGuiLocal" or (key in self.raised and block not in PEER_REQUESTS)

    def answerable(self, key):
        """A state of another program that its answer ends (a file that exists, a warning seen);
        not a setting (boost) nor a request handed to a peer."""
        return self.conditions.table.blocks.get(key) not in PEER_REQUESTS + ("MemPersistent",)

    def gone_when(self):
        still = " or ".join(f"({self.shown} == {self.number[k]} and ({self.pending(k)}))" for k in self.keys())
        return f"{self.visible} and {self.shown} != 0 and not ({still})"

    def next_when(self):
        # What waits is the GUI's own questions: the other programs' states ask by their own
        # notices (and the message box asks their warnings in its own queue).
        waiting = " or ".join(f"({self.pending(d['set'])})" for d in self.drops())
        return f"PopupSymbolIsVisible_Local == false and MessageIsVisible == false and ({waiting})"

    # The flags a question leaves when it ends: the GUI's own flags among its keys.
    def drops(self, answered=False):
        out = []
        for key in self.keys():
            row = self.flag_rows[key]
            if row["kind"] == "bool" and (self.own(key) or answered and self.answerable(key)):
                out.append({"set": key, "value": False, "when": f"{self.shown} == {self.number[key]}"})
        return out

    def template(self, name, params):
        """The rows of a made template, or None for another name."""
        made = self.made(name, params)
        return made and {k: marked(v, lambda t: t, made=True) for k, v in made.items()}

    def made(self, name, params):
        closed = {"fire": CLOSED_EVENT}
        if name == "questionShow":
            # A question raised while another shows, or while the message box or a pop-up is up,
            # waits: it is shown when they have gone. A request that finds nothing to ask (a
            # question that ended while it waited) shows nothing.
            cases = [[self.pending(k), self.number[k]] for k in self.keys()] + [["else", 0]]
            return {"actions": [{"group": [
                {"fire": "Event_EditErrorShow_Internal"},
                {"set": "PopupSymbolIsVisible_Local", "value": False, "when": "PopupSymbolIsVisible_Local"},
                {"set": self.visible, "value": True},
                {"set": self.shown, "cases": cases}],
                "when": f"({self.visible} == false or {self.shown} == 0) and MessageIsVisible == false"
                        f" and (LastCommandResult != NoResult or {self.any_pending()})"}]}
        if name == "questionClose":
            return {"actions": [{"group": self.drops()}, {"set": self.visible, "value": False},
                                {"set": self.shown, "value": 0}, closed]}
        if name == "questionAnswer":
            answer = [{"fire": params["event"]}] if "event" in params else []
            return {"actions": [{"set": self.answered, "from": self.shown}, {"group": self.drops(answered=True)},
                                {"set": self.visible, "value": False}, {"set": self.shown, "value": 0}]
                    + answer + [closed]}
        if name == "questionNext":
            return {"actions": [{"fire": "Event_EditErrorShow", "when": self.next_when()}]}
        if name == "questionGone":
            # A question whose state ended while it showed (a page cleared its flag, another
            # program ended what it asked) leaves the box.
            return {"triggers": [{"event": GONE_EVENT, "when": self.gone_when()}],
                    "reactions": [{"on": GONE_EVENT, "when": self.gone_when(), "actions": self.made("questionClose", {})["actions"]}]}
        if name == "questionClosed":
            return {"actions": [{"set": self.answered, "value": 0}, {"set": self.message, "value": 0},
                                {"fire": "Event_EditErrorShow", "when": self.next_when()}]}
        return None

    # Conditions: a mark in front of the text says how the parse reads the keys.
    def mark(self, text, mode):
        if not isinstance(text, str) or text == "else" or text.startswith(MARK):
            return text
        if not any(t in self.number for t in pagemodel.tokens(text)):
            return text
        return f"{MARK}{mode}:{text}"

    def mask(self, tree, mode):
        kind = tree[0]
        if kind in ("or", "and"):
            return (kind, [self.mask(t, mode) for t in tree[1]])
        if kind != "cmp" or tree[1] not in self.number:
            return tree
        key, k = tree[1], self.number[tree[1]]
        at_rest = holds(tree, self.rest[key])
        if mode == "box":
            if at_rest:
                return ("or", [("cmp", self.shown, 5, k), tree])
            return ("and", [("cmp", self.shown, 0, k), tree])
        answered = holds(tree, self.at_answer[key])
        this, other = ("cmp", self.answered, 0, k), ("cmp", self.answered, 5, k)
        if answered and at_rest:
            return ("or", [this, other])
        if answered:
            return this
        if at_rest:
            return other
        return ("and", [this, other])

    # The box's own rows: every condition read as the shown question's.
    def box_row(self, item):
        return marked(item, lambda t: self.mark(t, "box"))

    def answer_reaction(self, reader, item):
        """A reaction to an answer: bound to its question, its conditions read as at the answer."""
        when = item.get("when")
        on = item["on"] if isinstance(item["on"], str) else item["on"][0]
        needle = (f'"name": "{item["name"]}"' if "name" in item else
                  f'"owner": "{item["owner"]}", "on": "{on}"' if "owner" in item else f'"on": "{on}"')
        if not reader.src.line_of(needle):
            needle = f'"{on}"'
        if when is None:
            reader.fail("a reaction to an answer names no question it answers (a question's flag, "
                        f"EditVariable_Local, {self.message} or {self.answered} == 0)", needle)
        parts = []
        for alt in alternatives(when):
            try:
                bound = self.bound(self.conditions.parse(alt))
            except ValueError:
                return item  # the module's own check names the fault
            if bound is None:
                at = when if reader.src.line_of(when) else needle
                reader.fail(f"the reaction to an answer when \"{when}\" is not bound to its own question", at)
            # An editor's or a message's answer is no answer of the box, nor an editor's a message's.
            if bound != "box":
                alt = f"({alt}) and {self.answered} == 0" + (f" and {self.message} == 0" if bound == "editor" else "")
            parts.append(alt)
        item = dict(item, when=" or ".join(f"({p})" for p in parts))
        return marked(item, lambda t: self.mark(t, "answer"))

    def bound(self, tree):
        """"box", "editor", "message" or None: what the condition binds the reaction to."""
        kind = tree[0]
        if kind == "and":
            found = [b for b in (self.bound(t) for t in tree[1]) if b]
            return "box" if "box" in found else (found[0] if found else None)
        if kind == "or":
            found = [self.bound(t) for t in tree[1]]
            if None in found:
                return None
            if all(b == "box" for b in found):
                return "box"
            return "message" if "message" in found else "editor"
        if kind != "cmp":
            return None
        _, var, op, value = tree
        if var in self.number:
            if holds(tree, self.at_answer[var]) and not holds(tree, self.rest[var]):
                return "box"
            return None
        if var == "EditVariable_Local" and op == 0:
            return "editor"
        if var == self.message and op == 0 and value != 0:
            return "message"
        if var == self.answered and op == 0 and value == 0:
            return "editor"
        return None

    def guard(self, reader, item):
        """No row but the made ones sets the box's visibility or its values."""
        if item.get("set") and not item.get("__made") and item.get("set") in (self.visible, self.shown, self.answered):
            reader.fail(f"{item['set']} is set only by questionShow, questionClose and questionAnswer",
                        f'"set": "{item["set"]}"')




def alternatives(cond):
    """The parts of a condition joined by "or" outside parentheses, as texts."""
    out, depth, part = [], 0, []
    for t in pagemodel.tokens(cond):
        if t == "(":
            depth += 1
        elif t == ")":
            depth -= 1
        if t == "or" and depth == 0:
            out.append(" ".join(part))
            part = []
        else:
            part.append(t)
    out.append(" ".join(part))
    return [strip_parens(a) for a in out]


def strip_parens(text):
    t = pagemodel.tokens(text)
    while t and t[0] == "(" and t[-1] == ")" and balanced(t[1:-1]):
        t = t[1:-1]
    return " ".join(t)


def balanced(t):
    depth = 0
    for x in t:
        depth += x == "("
        depth -= x == ")"
        if depth < 0:
            return False
    return depth == 0


def key_of(alt):
    return next(t for t in pagemodel.tokens(alt) if t not in WORDS).replace(".", "")


def rest_entry(conditions, row):
    entries = conditions.table.enum_values.get(row.get("enumType"), [0]) if row["kind"] == "enum" else [0]
    return entries.index(0) if 0 in entries else 0


def first_value(tree, key):
    if tree[0] == "cmp" and tree[1] == key:
        return tree[3] if tree[2] == 0 else (not tree[3] if isinstance(tree[3], bool) else tree[3])
    if tree[0] in ("or", "and"):
        for t in tree[1]:
            v = first_value(t, key)
            if v is not None:
                return v
    return None


OPS = {0: lambda a, b: a == b, 1: lambda a, b: a > b, 2: lambda a, b: a < b, 3: lambda a, b: a >= b,
       4: lambda a, b: a <= b, 5: lambda a, b: a != b}


def holds(tree, value):
    return bool(OPS[tree[2]](value, tree[3]))


def marked(item, mark, made=False):
    """A copy of a row with every condition it holds (when, cases) passed through mark; a made
    template's rows say so."""
    if isinstance(item, list):
        return [marked(x, mark, made) for x in item]
    if not isinstance(item, dict):
        return item
    out = {"__made": True} if made else {}
    for k, v in item.items():
        if k == "when":
            out[k] = mark(v)
        elif k == "cases" and isinstance(v, list):
            out[k] = [[mark(c[0]), marked(c[1], mark, made)] if isinstance(c, list) and len(c) == 2 else c for c in v]
        else:
            out[k] = marked(v, mark, made)
    return out


def reads(conditions, text):
    """The parse of a marked condition."""
    mode, _, rest = text[1:].partition(":")
    tree = conditions.parse(rest)
    return BOX.mask(tree, mode) if BOX else tree


def load(folder, conditions):
    """The box of the model's templates, if one declares it."""
    global BOX
    BOX = None
    templates = os.path.join(folder, "templates")
    if not os.path.isdir(templates):
        return None
    for name in sorted(os.listdir(templates)):
        if not name.endswith(".json"):
            continue
        src = pagemodel.template_source(os.path.join(templates, name), f"pages/templates/{name}")
        if "questionBox" in src.data:
            try:
                BOX = QuestionBox(src, conditions)
            except (ValueError, StopIteration):
                # A broken row of the box: the module's own check names it.
                BOX = None
                return None
            BOX.raised = raised_flags(folder)
            BOX.name = name[:-5]
    return BOX


def raised_flags(folder):
    """The flags some row of the model sets true."""
    out = set()
    for sub in (folder, os.path.join(folder, "templates")):
        for name in os.listdir(sub):
            if name.endswith(".json"):
                with open(os.path.join(sub, name), encoding="utf-8") as f:
                    out.update(RAISED.findall(f.read()))
    return out
