"""Loads the variable model (model/*.json) and checks it.

Every problem is reported as a ModelError naming the file, the line and the row, so a wrong
row of the model stops the build with a message a reviewer can follow back to that row.
"""
import json
import os
import re

EVENT_COUNT = 1329          # broker event ids 0..1328
INT_LIMITS = ("-2147483648", "2147483647")
FLOAT_LIMITS = ("-1e+38", "1e+38")
SCALARS = {"int": 4, "float": 4, "bool": 1}
SIZED = ("string", "buffer")

CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register reinterpret_cast
requires return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
wchar_t while xor xor_eq""".split())


class ModelError(Exception):
    pass


class Source:
    """One model file: its parsed content and its lines, to name the line of a row."""

    def __init__(self, path, label):
        self.path = path
        self.label = label
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.lines = text.split("\n")
        try:
            self.data = json.loads(text)
        except json.JSONDecodeError as e:
            raise ModelError(f"{label}:{e.lineno}: not valid JSON: {e.msg}")

    def line_of(self, needle, start=0):
        for i in range(start, len(self.lines)):
            if needle in self.lines[i]:
                return i + 1
        return 0

    def fail(self, message, needle=None, start=0):
        line = self.line_of(needle, start) if needle else 0
        raise ModelError(f"{self.label}:{line}: {message}" if line else f"{self.label}: {message}")


def need(src, row, keys, optional, what):
    """Checks a row's keys: all of keys present, nothing outside keys and optional."""
    needle = '"name": "%s"' % row["name"] if "name" in row else None
    for k in keys:
        if k not in row:
            src.fail(f"{what}: key \"{k}\" missing", needle)
    extra = set(row) - set(keys) - set(optional)
    if extra:
        src.fail(f"{what}: unknown key(s) {sorted(extra)}", needle)


def identifier(src, name, what, needle=None, start=0):
    if not isinstance(name, str) or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name) \
            or name in CPP_KEYWORDS:
        src.fail(f"{what}: \"{name}\" is no usable name", needle or f'"{name}"', start)


class Model:
    def __init__(self, folder, app=None):
        """folder: the shared schema. app: the root of a program's own GUI model (gui/, texts/,
        pages/, and enums.json for enumerations of its own); the schema's folder by default."""
        self.folder = folder
        self.app = app or folder
        self.load()
        self.check_enums()
        self.add_app_enums()
        self.check_records()
        self.check_blocks()
        self.check_events()
        self.check_subscriptions()
        self.check_paths()

    # ---------------------------------------------------------------- loading
    def source(self, rel):
        return Source(os.path.join(self.folder, rel), os.path.join("model", rel))

    def load(self):
        self.enums_src = self.source("enums.json")
        self.records_src = self.source("records.json")
        self.layout_src = self.source("blocks.json")
        self.events_src = self.source("events.json")
        self.subs_src = self.source("subscriptions.json")
        self.paths_src = self.source("paths.json")
        self.block_srcs = {}
        folder = os.path.join(self.folder, "blocks")
        for file in sorted(os.listdir(folder)):
            if file.endswith(".json"):
                self.block_srcs[file[:-5]] = self.source(os.path.join("blocks", file))

    # ---------------------------------------------------------------- enumerations
    def check_enums(self):
        src = self.enums_src
        self.enums = src.data["enumerations"]
        self.enum_by_name = {}
        for pos, e in enumerate(self.enums):
            need(src, e, ("index", "name", "count", "texts"), (), "enumeration")
            what = f"enumeration {e['name']}"
            needle = f'"name": "{e["name"]}"'
            identifier(src, e["name"], what, needle)
            if e["index"] != pos:
                src.fail(f"{what}: index {e['index']} but it is entry {pos}", needle)
            if e["name"] in self.enum_by_name:
                src.fail(f"{what}: name used twice", needle)
            if len(e["texts"]) != e["count"]:
                src.fail(f"{what}: count {e['count']} but {len(e['texts'])} values", needle)
            named = [t for t in e["texts"] if t is not None]
            if len(set(named)) != len(named):
                src.fail(f"{what}: a text is used twice", needle)
            if e["texts"] and e["texts"][-1] is None:
                src.fail(f"{what}: the last value has no text", needle)
            for t in named:
                identifier(src, t, f"{what}: text", needle)
            e["position"] = pos
            self.enum_by_name[e["name"]] = e
        if len(self.enums) != src.data["count"]:
            src.fail(f"{len(self.enums)} enumerations, expected {src.data['count']}")

    def add_app_enums(self):
        """A program's own enumerations, known to its GUI model beside the schema's."""
        path = os.path.join(self.app, "enums.json")
        if self.app == self.folder or not os.path.exists(path):
            return
        src = Source(path, os.path.relpath(path, os.path.dirname(self.folder)))
        for e in src.data["enumerations"]:
            need(src, e, ("name", "count", "texts"), (), "enumeration")
            needle = f'"name": "{e["name"]}"'
            if e["name"] in self.enum_by_name:
                src.fail(f"enumeration {e['name']}: the schema has one of that name", needle)
            if len(e["texts"]) != e["count"]:
                src.fail(f"enumeration {e['name']}: count {e['count']} but {len(e['texts'])} values", needle)
            self.enum_by_name[e["name"]] = dict(e, position=None)

    # ---------------------------------------------------------------- types
    def type_of(self, src, row, what, needle, start=0):
        """Kind, bytes taken and alignment of a row's type (variable or record field)."""
        t = row["type"]
        count = row.get("count")
        if count is not None and (not isinstance(count, int) or count < 1):
            src.fail(f"{what}: count must be a positive number", needle, start)
        if t in SCALARS or t in self.enum_by_name:
            if "size" in row or count is not None:
                src.fail(f"{what}: a {t} takes neither size nor count", needle, start)
            kind = t if t in SCALARS else "enum"
            return kind, SCALARS.get(t, 4), SCALARS.get(t, 4)
        if t in SIZED:
            if not isinstance(row.get("size"), int) or row["size"] < 1 or count is not None:
                src.fail(f"{what}: a {t} needs a positive size and no count", needle, start)
            return t, row["size"], 1
        rec = self.record_by_name.get(t)
        if rec is None:
            src.fail(f"{what}: unknown type \"{t}\"", needle, start)
        if "size" in row and row["size"] != rec["size"]:
            src.fail(f"{what}: size {row['size']} but {t} is {rec['size']} bytes", needle, start)
        return "record", rec["size"] * (count or 1), rec["align"]

    def limits(self, src, row, kind, what, needle, start=0):
        has = "min" in row or "max" in row
        if has and not (isinstance(row.get("min"), str) and isinstance(row.get("max"), str)):
            src.fail(f"{what}: min and max are texts and come together", needle, start)
        if has and kind not in ("int", "float", "buffer"):
            src.fail(f"{what}: a {kind} carries no limits", needle, start)

    def layout(self, src, rows, what, start=0, unused=()):
        """Walks rows in offset order; checks alignment, overlap and gaps. Returns the end."""
        end, widest = 0, 1
        used = set()
        prev = None
        for row in rows:
            rw = f"{what}: {row['name']}"
            needle = f'"name": "{row["name"]}"'
            kind, size, align = self.type_of(src, row, rw, needle, start)
            row["kind"], row["bytes"], row["align"] = kind, size, align
            widest = max(widest, align)
            off = row["offset"]
            if not isinstance(off, int) or off < 0:
                src.fail(f"{rw}: offset must be a number", needle, start)
            if off % align:
                src.fail(f"{rw}: offset {off} breaks the {align}-byte alignment", needle, start)
            if off < end:
                src.fail(f"{rw}: offset {off} overlaps {prev} (ends at {end})", needle, start)
            padded = end + (-end) % align
            if off > padded:
                if (end, off) in unused:
                    used.add((end, off))
                else:
                    src.fail(f"{rw}: offset {off} leaves a gap of {off - end} bytes after "
                             f"{prev}, more than alignment and not declared unused", needle, start)
            end = off + size
            prev = row["name"]
        for gap in unused:
            if gap not in used:
                src.fail(f"{what}: declared unused range {gap[0]}..{gap[1]} matches no gap",
                         f'"from": {gap[0]}')
        return end, widest

    # ---------------------------------------------------------------- records
    def check_records(self):
        src = self.records_src
        self.records = src.data["records"]
        self.record_by_name = {}
        for pos, rec in enumerate(self.records):
            need(src, rec, ("index", "name", "size", "fields"), (), "record")
            what = f"record {rec['name']}"
            head = src.line_of(f'"name": "{rec["name"]}", "size"')
            needle = f'"name": "{rec["name"]}", "size"'
            identifier(src, rec["name"], what, needle)
            if rec["index"] != pos + 1:
                src.fail(f"{what}: index {rec['index']} but it is entry {pos + 1}", needle)
            if rec["name"] in self.record_by_name or rec["name"] in self.enum_by_name:
                src.fail(f"{what}: name used twice", needle)
            names = set()
            for f in rec["fields"]:
                need(src, f, ("offset", "name", "type"), ("count", "size", "min", "max"), what)
                identifier(src, f["name"], f"{what}: field", f'"name": "{f["name"]}"', head)
                if f["name"] in names:
                    src.fail(f"{what}: field {f['name']} used twice", f'"name": "{f["name"]}"', head)
                names.add(f["name"])
            end, align = self.layout(src, rec["fields"], what, head)
            for f in rec["fields"]:
                self.limits(src, f, f["kind"], f"{what}: {f['name']}", f'"name": "{f["name"]}"', head)
            size = end + (-end) % align
            if size != rec["size"]:
                src.fail(f"{what}: fields end at {end} ({size} with padding) but size is "
                         f"{rec['size']}", needle)
            rec["align"] = align
            rec["position"] = pos
            self.record_by_name[rec["name"]] = rec
        self.field_names = {f["name"] for r in self.records for f in r["fields"]}

    # ---------------------------------------------------------------- blocks
    def check_blocks(self):
        lay = self.layout_src
        memory = lay.data["memoryTable"]
        gui = lay.data["guiOrder"]
        self.memory_order = [m["block"] for m in memory]
        self.gui_order = [g["block"] for g in gui]
        for pos, m in enumerate(memory):
            if m["index"] != pos:
                lay.fail(f"memory table: {m['block']} has index {m['index']}, is entry {pos}",
                         f'"block": "{m["block"]}"')
        for pos, g in enumerate(gui):
            if g["number"] != pos + 1:
                lay.fail(f"GUI order: {g['block']} has number {g['number']}, is entry {pos + 1}",
                         f'"block": "{g["block"]}"', lay.line_of('"guiOrder"'))
        for order, label in ((self.memory_order, "memory table"), (self.gui_order, "GUI order")):
            if len(set(order)) != len(order):
                lay.fail(f"{label}: a block is listed twice")
            if set(order) != set(self.block_srcs):
                lay.fail(f"{label}: blocks {sorted(set(order) ^ set(self.block_srcs))} "
                         f"differ from the files under model/blocks")
        # Blocks, records and enumerations are all types of one namespace.
        for clash in sorted(set(self.memory_order) & (set(self.enum_by_name) | set(self.record_by_name))):
            lay.fail(f"block {clash} is named as a record or enumeration", f'"block": "{clash}"')
        self.blocks = {}
        self.variables = []
        names = {}
        for mem_index, name in enumerate(self.memory_order):
            src = self.block_srcs[name]
            b = src.data
            need(src, b, ("block", "size", "descriptors", "unused", "variables"), (), "block")
            if b["block"] != name:
                src.fail(f"file holds block {b['block']}, expected {name}", '"block"')
            for table, label, start in ((memory, "memory table", 0),
                                        (gui, "GUI order", lay.line_of('"guiOrder"'))):
                entry = next(e for e in table if e["block"] == name)
                if entry["size"] != b["size"]:
                    lay.fail(f"{label}: {name} has size {entry['size']}, its block file "
                             f"{b['size']}", f'"block": "{name}"', start)
            if memory[mem_index]["descriptors"] != b["descriptors"]:
                lay.fail(f"memory table: {name} has {memory[mem_index]['descriptors']} "
                         f"descriptors, its block file {b['descriptors']}", f'"block": "{name}"')
            rows = b["variables"]
            for row in rows:
                need(src, row, ("offset", "id", "name", "type"),
                     ("count", "size", "min", "max", "descriptor", "default"), f"block {name}")
                identifier(src, row["name"], f"{name}: variable", f'"name": "{row["name"]}"')
                if row["name"] in names:
                    needle = f'"name": "{row["name"]}"'
                    first = src.line_of(needle) if names[row["name"]] == name else 0
                    src.fail(f"{name}: variable {row['name']} also in {names[row['name']]}",
                             needle, first)
                names[row["name"]] = name
            unused = {(gap["from"], gap["to"]) for gap in b["unused"]}
            end, align = self.layout(src, rows, name, unused=unused)
            size = end + (-end) % 4 if align == 4 else end
            if size != b["size"]:
                last = rows[-1]["name"] if rows else "(no variable)"
                src.fail(f"{name}: {last}: last variable ends at {end} ({size} rounded) but the "
                         f"block holds {b['size']} bytes", f'"name": "{last}"')
            described = 0
            for row in rows:
                needle = f'"name": "{row["name"]}"'
                self.limits(src, row, row["kind"], f"{name}: {row['name']}", needle)
                row["described"] = row.get("descriptor", True)
                if row.get("descriptor") not in (None, False):
                    src.fail(f"{name}: {row['name']}: descriptor is only ever false", needle)
                if row["kind"] == "buffer" and row["described"] and \
                        (row.get("min"), row.get("max")) != ("0", str(row["size"])):
                    src.fail(f"{name}: {row['name']}: a buffer's limits are \"0\" and its size", needle)
                described += row["described"]
                row["block"] = name
                row["memory"] = mem_index
                self.variables.append(row)
            if described != b["descriptors"]:
                src.fail(f"{name}: {described} variables with descriptor, expected {b['descriptors']}")
            self.blocks[name] = {"name": name, "size": b["size"], "rows": rows,
                                 "descriptors": b["descriptors"], "memory": mem_index}
        self.variable_by_name = {v["name"]: v for v in self.variables}

    # ---------------------------------------------------------------- events
    def check_events(self):
        src = self.events_src
        ev = src.data
        self.event_names = [None] * EVENT_COUNT
        owner = [None] * EVENT_COUNT

        def claim(event_id, event_name, who, file, needle):
            if not isinstance(event_id, int) or not 0 <= event_id < EVENT_COUNT:
                file.fail(f"{who}: id {event_id} outside 0..{EVENT_COUNT - 1}", needle)
            if owner[event_id]:
                file.fail(f"{who}: id {event_id} already used by {owner[event_id]}", needle)
            owner[event_id] = who
            self.event_names[event_id] = event_name

        for c in ev["control"]:
            claim(c["id"], c["name"], f"control event {c['name']}", src, f'"name": "{c["name"]}"')
        for v in self.variables:
            claim(v["id"], f"Var{v['name']}Changed", f"variable {v['name']}",
                  self.block_srcs[v["block"]], f'"name": "{v["name"]}"')
        start = src.line_of('"fields"')
        for f in ev["fields"]:
            needle = f'"name": "{f["name"]}"'
            if f["name"] not in self.field_names:
                src.fail(f"field event {f['name']}: no record has that field", needle, start)
            if f["name"] in self.variable_by_name:
                src.fail(f"field event {f['name']}: the field shares the variable's id", needle, start)
            claim(f["id"], f"Var{f['name']}Changed", f"field {f['name']}", src, needle)
        for m in ev["modelOnly"]:
            claim(m["id"], f"Var{m['name']}Changed", f"model variable {m['name']}", src,
                  f'"name": "{m["name"]}"', )
        for r in ev["unnamed"]:
            for i in range(r["from"], r["to"] + 1):
                claim(i, f"{r['prefix']}{i}", "unnamed range", src, f'"from": {r["from"]}')
        with_event = {f["name"] for f in ev["fields"]}
        for rec in self.records:
            for f in rec["fields"]:
                if f["name"] not in with_event and f["name"] not in self.variable_by_name:
                    self.records_src.fail(f"record {rec['name']}: field {f['name']} has no event",
                                          f'"name": "{f["name"]}"')
        holes = [i for i in range(EVENT_COUNT) if owner[i] is None]
        if holes:
            src.fail(f"ids without an event: {holes[:10]}{' ...' if len(holes) > 10 else ''}")
        seen = {}
        types = set(self.blocks) | set(self.enum_by_name) | set(self.record_by_name)
        for i, n in enumerate(self.event_names):
            identifier(src, n, f"event {i}")
            if n in types:
                src.fail(f"event name {n} (id {i}) is also a type's name")
            if n in seen:
                src.fail(f"event name {n} used by ids {seen[n]} and {i}")
            seen[n] = i

    # ---------------------------------------------------------------- subscriptions
    def check_subscriptions(self):
        src = self.subs_src
        self.subscriptions = []
        covered = set()
        for r in src.data["ranges"]:
            needle = f'"from": {r["from"]}'
            if not 0 <= r["from"] <= r["to"] < EVENT_COUNT:
                src.fail(f"range {r['from']}..{r['to']} is empty or outside the ids", needle)
            ids = set(range(r["from"], r["to"] + 1))
            if ids & covered:
                src.fail(f"range {r['from']}..{r['to']} overlaps an earlier one", needle)
            covered |= ids
            self.subscriptions.append((r["from"], r["to"]))
        if len(covered) != src.data["expectedCount"]:
            src.fail(f"ranges cover {len(covered)} ids, expected {src.data['expectedCount']}")
        self.subscription_count = len(covered)

    # ---------------------------------------------------------------- paths
    def check_paths(self):
        src = self.paths_src
        self.paths = src.data["paths"]
        names = set()
        for pos, p in enumerate(self.paths):
            need(src, p, ("index", "name", "text", "role"), ("maxBytes",), "path")
            needle = f'"name": "{p["name"]}"'
            identifier(src, p["name"], "path", needle)
            limit = p.get("maxBytes", 1)
            if not isinstance(limit, int) or isinstance(limit, bool) or limit <= 0:
                src.fail(f"path {p['name']}: maxBytes must be a positive number of bytes", needle)
            if p["index"] != pos + 1:
                src.fail(f"path {p['name']}: index {p['index']} but it is entry {pos + 1}", needle)
            if p["name"] in names:
                src.fail(f"path {p['name']}: name used twice", needle)
            if not p["text"] or "\\" in p["text"] or '"' in p["text"]:
                src.fail(f"path {p['name']}: text must be plain and not empty", needle)
            names.add(p["name"])
        if len(self.paths) != src.data["count"]:
            src.fail(f"{len(self.paths)} paths, expected {src.data['count']}")
