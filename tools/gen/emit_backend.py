"""Emits gen/Backend_gen.h: the GUI's binding to shared memory as constant tables.

    emit_backend.py --model <model folder> --out <output folder>

The binding table (one row per shared variable, model/gui/bindings.json) decides which variables
the GUI mirrors and in which direction; the shared schema (model/) gives their places and the GUI
variable table (model/gui/) the variables they feed. From these follow:
  - the selection: for every event id from 7 to 1310 the case that handles it, or none;
  - the cases: each a run of steps, one field read from a block and handed to one GUI variable
    (a whole array, a row counter, an availability mask), in the order the dispatcher runs them;
  - the write-backs: one per GUI variable the GUI may change, with its field and event;
  - the loads of the registration pass: every handled id, ascending, the masks last, each with
    the write-backs registered right after it.
The counts bindings.json expects are checked, and the GUI's subscriptions (model/subscriptions.json)
against the handled ids; any disagreement stops the build naming the file and line.
"""
import os

import emit_guivars
from cpp import emitter_main, header
from model import Source

FIRST_ID, LAST_ID = 7, 1310
DIRECTIONS = ("both", "in", "none")
SCALAR_READ = {"bool": "Flag", "int": "Int", "float": "Float", "enum": "Enum", "string": "Text"}
# How a write-back stores its kind; the fields of a Motor record compare floats by value.
SCALAR_STORE = {"bool": "Flag", "int": "Int", "float": "FloatBits", "enum": "Enum", "string": "Text"}
RECORD_STORE = {"bool": "Flag", "int": "Int", "float": "FloatValue", "enum": "Enum"}


def schema_kind(v):
    """bool, int, float, enum, string, buffer, composite or array: the row kinds the counts use."""
    if v["kind"] == "record":
        return "array" if "count" in v else "composite"
    return v["kind"]


class Binder:
    def __init__(self, model):
        self.model = model
        self.srcs = emit_guivars.load(model)
        emit_guivars.check(model, self.srcs)
        self.src = Source(os.path.join(model.folder, "gui", "bindings.json"), "model/gui/bindings.json")
        self.plain = {r["name"]: r for r in self.srcs["variables"].data["variables"]}
        self.arrays = {a["name"]: a for a in self.srcs["arrays"].data["arrays"]}
        self.counted_by = {a["rowCount"]: a["name"] for a in self.arrays.values() if "rowCount" in a}
        self.partner_of = {}
        for name, entry in list(self.plain.items()) + list(self.arrays.items()):
            if "availability" in entry:
                self.partner_of[entry["availability"]["source"]] = entry
        self.columns, self.layouts, self.steps, self.cases = [], [], [], []
        self.write_backs, self.loads = [], []

    def fail(self, name, message):
        self.src.fail(message, f'"name": "{name}"', self.src.line_of('"rows": ['))

    # ------------------------------------------------------------------ rows
    def read_rows(self):
        rows = self.src.data["rows"]
        described = {v["name"]: v for v in self.model.variables if v["described"]}
        seen = {}
        order = {b: i for i, b in enumerate(self.model.gui_order)}
        prev = None
        for row in rows:
            name = row.get("name")
            v = described.get(name)
            if v is None:
                self.fail(name, f"{name} is no shared variable with a descriptor")
            if name in seen:
                self.fail(name, f"{name} has two rows")
            if row.get("block") != v["block"]:
                self.fail(name, f"{name} lies in {v['block']}, the row says {row.get('block')}")
            if row.get("direction") not in DIRECTIONS:
                self.fail(name, f"{name}: direction must be one of {', '.join(DIRECTIONS)}")
            if prev and (order[prev["block"]], prev["id"]) > (order[v["block"]], v["id"]):
                self.fail(name, f"{name} is out of order: blocks in the GUI's order, ids ascending")
            seen[name] = row["direction"]
            prev = v
        for name, v in described.items():
            if name not in seen:
                self.src.fail(f"{v['block']}: {name} (id {v['id']}) has no row", '"rows": [')
        self.rows = sorted(((described[r["name"]], r["direction"]) for r in rows), key=lambda x: x[0]["id"])

    # ------------------------------------------------------------------ cases
    def gui_plain(self, name, row_name, kind):
        entry = self.plain.get(name)
        if entry is None:
            self.fail(row_name, f"{row_name}: the GUI variable table has no {name}")
        if entry["kind"] != kind:
            self.fail(row_name, f"{row_name}: {name} is a GUI {entry['kind']}, the field a {kind}")
        return entry

    def gui_array(self, name, row_name, record, rows):
        a = self.arrays.get(name)
        if a is None:
            self.fail(row_name, f"{row_name}: the GUI variable table has no array {name}")
        fields = record["fields"]
        if a["columns"] != len(fields) or a["rows"] != rows:
            self.fail(row_name, f"{row_name}: GUI array {name} is {a['rows']} x {a['columns']}, "
                                f"the shared one {rows} x {len(fields)}")
        return a

    def step(self, read, block, target, offset, size=0):
        self.steps.append((read, block, target, offset, size))

    def scalar_step(self, row_name, gui_name, kind, block, offset, size, arrays):
        """Reads one field into its variable; a size that counts one of `arrays` also becomes that
        array's row count. Returns whether it does."""
        self.gui_plain(gui_name, row_name, kind)
        self.step(SCALAR_READ[kind], block, f"Var::{gui_name}", offset, size)
        counted = self.counted_by.get(gui_name)
        if kind == "int" and counted in arrays:
            self.step("Counter", block, f"ArrayId::{counted}", offset)
            return True
        return False

    def cells_step(self, row_name, gui_name, record, rows, block, offset):
        a = self.gui_array(gui_name, row_name, record, rows)
        first = len(self.columns)
        for f, cell in zip(record["fields"], a["cells"]):
            kind = f["kind"]
            if kind not in SCALAR_READ:
                self.fail(row_name, f"{row_name}: field {f['name']} of an array row must be a scalar or a text")
            if cell["kind"] != kind:
                self.fail(row_name, f"{row_name}: column {f['name']} is a GUI {cell['kind']}, the field a {kind}")
            self.columns.append((SCALAR_READ[kind], f["offset"], f.get("size", 0)))
        self.layouts.append((rows, record["size"], first, len(record["fields"])))
        self.step("Cells", block, f"ArrayId::{gui_name}", offset, len(self.layouts) - 1)

    def bind(self, v, direction):
        """The case of one bound row and its write-backs; returns the row's write-backs."""
        kind, name, block, offset = schema_kind(v), v["name"], v["block"], v["offset"]
        first_step = len(self.steps)
        write_backs = []
        sizes = 0
        if kind in SCALAR_READ:
            # The 27 sizes of shared arrays; a record's size field counts its own array.
            sizes += self.scalar_step(name, name, kind, block, offset, v.get("size", 0), self.model.variable_by_name)
            if direction == "both":
                write_backs.append((SCALAR_STORE[kind], block, name, offset, v.get("size", 0), v["id"], kind))
        elif kind == "composite":
            record = self.model.record_by_name[v["type"]]
            own_arrays = {name + f["name"] for f in record["fields"] if f["kind"] == "record"}
            for f in record["fields"]:
                field_name = name + f["name"]
                at = offset + f["offset"]
                if f["kind"] == "record":
                    self.cells_step(name, field_name, self.model.record_by_name[f["type"]], f.get("count", 1), block, at)
                    if direction == "both":
                        self.fail(name, f"{name}: a record holding an array is never written back")
                    continue
                self.scalar_step(name, field_name, f["kind"], block, at, f.get("size", 0), own_arrays)
                if direction == "both":
                    if f["kind"] not in RECORD_STORE:
                        self.fail(name, f"{name}: its {f['kind']} field {f['name']} cannot be written back")
                    write_backs.append((RECORD_STORE[f["kind"]], block, field_name, at, 0, v["id"], f["kind"]))
        elif kind == "array":
            if direction == "both":
                self.fail(name, f"{name}: an array is never written back")
            self.cells_step(name, name, self.model.record_by_name[v["type"]], v["count"], block, offset)
        else:  # buffer
            if direction == "both":
                self.fail(name, f"{name}: a byte buffer is never written back")
            partner = self.partner_of.get(name)
            if partner is None:
                self.fail(name, f"{name}: no GUI variable takes its bytes as availability")
            if partner["availability"]["bytes"] != v["size"]:
                self.fail(name, f"{name}: {v['size']} bytes, {partner['name']} takes {partner['availability']['bytes']}")
            read = "ArrayMask" if partner["name"] in self.arrays else "EnumMask"
            target = ("ArrayId::" if read == "ArrayMask" else "Var::") + partner["name"]
            self.step(read, block, target, offset, v["size"])
        coalesced = any(s[0] == "Cells" for s in self.steps[first_step:])
        self.cases.append((v["id"], first_step, len(self.steps) - first_step, coalesced))
        return write_backs, sizes

    # ------------------------------------------------------------------ the pass
    def build(self):
        self.read_rows()
        masks = self.src.data["masksLast"]
        bound = [(v, d) for v, d in self.rows if d != "none"]
        buffers = [v["name"] for v, _ in bound if schema_kind(v) == "buffer"]
        if sorted(masks) != sorted(buffers):
            self.src.fail(f"masksLast names {sorted(set(masks) ^ set(buffers))} that are no bound buffer, "
                          f"or leaves one out", '"masksLast"')
        per_row = {}
        self.size_cases = 0
        for v, d in bound:
            if not FIRST_ID <= v["id"] <= LAST_ID:
                self.fail(v["name"], f"{v['name']}: id {v['id']} lies outside {FIRST_ID}..{LAST_ID}")
            write_backs, sizes = self.bind(v, d)
            per_row[v["name"]] = write_backs
            self.size_cases += sizes
            if d == "both" and not write_backs:
                self.fail(v["name"], f"{v['name']} is bound both ways but has nothing to write back")
        order = [v for v, _ in bound if v["name"] not in masks] + \
                [self.model.variable_by_name[m] for m in masks]
        for v in order:
            self.loads.append((v["id"], len(self.write_backs), len(per_row[v["name"]])))
            self.write_backs += per_row[v["name"]]

    # ------------------------------------------------------------------ checks
    def check_counts(self):
        """By block and by type first, so a changed row is named by its group; then the totals."""
        src, exp = self.src, self.src.data["expected"]
        callbacks_of = {}
        for _, block, *_ in self.write_backs:
            callbacks_of[block] = callbacks_of.get(block, 0) + 1
        for table, key_of, extra in (("blocks", lambda v: v["block"], "callbacks"), ("types", schema_kind, None)):
            start = src.line_of(f'"{table}"')
            listed = {e[table[:-1]]: e for e in src.data[table]}
            for group in sorted({key_of(v) for v, _ in self.rows} | set(listed)):
                entry = listed.get(group)
                if entry is None:
                    src.fail(f"{table}: {group} has no line", f'"{table}"')
                members = [(v, d) for v, d in self.rows if key_of(v) == group]
                found = {"rows": len(members)}
                for d in DIRECTIONS:
                    found[d] = sum(1 for _, dd in members if dd == d)
                if extra:
                    found[extra] = callbacks_of.get(group, 0)
                for key, value in found.items():
                    if entry.get(key) != value:
                        last = [v["name"] for v, d in members if key in ("rows", extra) or d == key]
                        hint = f" (the last of them: {last[-1]})" if last else ""
                        src.fail(f"{group}: {value} {key}{hint}, the line expects {entry.get(key)}",
                                 f'"{table[:-1]}": "{group}"', start)
        kinds = {}
        for *_, kind in self.write_backs:
            kinds[kind] = kinds.get(kind, 0) + 1
        if kinds != src.data["callbackKinds"]:
            src.fail(f"write-backs by kind {kinds}, expected {src.data['callbackKinds']}", '"callbackKinds"')
        directions = [d for _, d in self.rows]
        totals = {"rows": len(self.rows), "both": directions.count("both"), "in": directions.count("in"),
                  "none": directions.count("none"), "callbacks": len(self.write_backs), "loads": len(self.loads),
                  "selection": LAST_ID - FIRST_ID + 1, "sizeCases": self.size_cases}
        for key, value in totals.items():
            if exp.get(key) != value:
                src.fail(f"expected {key} {exp.get(key)}, the rows give {value}", f'"{key}"',
                         src.line_of('"expected"') - 1)

    def check_subscriptions(self):
        model, src = self.model, self.model.subs_src
        ids = [i for a, b in model.subscriptions for i in range(a, b + 1)]
        handled = {c[0] for c in self.cases}
        unbound = {v["id"]: v["name"] for v, d in self.rows if d == "none"}
        without_row = {v["id"]: v["name"] for v in model.variables if not v["described"]}
        unnamed = {i for r in model.events_src.data["unnamed"] for i in range(r["from"], r["to"] + 1)}
        extra = []
        for i in ids:
            if i in unbound or i in without_row:
                src.fail(f"subscribes to {i} ({unbound.get(i) or without_row.get(i)}), which the GUI does not handle",
                         '"ranges"')
            if not FIRST_ID <= i <= LAST_ID or i in unnamed:
                src.fail(f"subscribes to {i} ({model.event_names[i]}), which names no variable of the GUI", '"ranges"')
            if i not in handled:
                extra.append(i)
        for v, d in self.rows:
            if d != "none" and v["id"] not in ids:
                src.fail(f"the handled event {v['id']} of {v['name']} is not subscribed", '"ranges"')
        exp = self.src.data["expected"]
        if len(ids) != exp["subscriptions"] or len(extra) != exp["subscribedWithoutCase"]:
            self.src.fail(f"{len(ids)} subscriptions, {len(extra)} of them without a case; expected "
                          f"{exp['subscriptions']} and {exp['subscribedWithoutCase']}", '"subscriptions"')
        masks = [model.variable_by_name[m]["id"] for m in self.src.data["masksLast"]]
        if ids[-len(masks):] != masks:
            src.fail(f"the last subscriptions are {ids[-len(masks):]}, the masks in their load order {masks}",
                     '"ranges"')


# ---------------------------------------------------------------------- output
def emit(b):
    model = b.model
    out = ["namespace gen::backend {\n\n",
           "using gui::ArrayId;\nusing gui::Var;\n\n",
           "// The memory index of each block.\nnamespace block {\nenum : uint8_t {\n"]
    out += [f"    {n} = ::gen::BlockTraits<::gen::{n}>::memoryIndex,\n" for n in model.memory_order]
    out.append("};\n}  // namespace block\n\n")
    out.append(
        "// What a step reads and where it goes: a scalar or a text into a plain variable, a row\n"
        "// count into an array's counter word, every cell of an array, or the bytes of an\n"
        "// availability mask into an enumeration's or an array's flags.\n"
        "enum class Read : uint8_t { Flag, Int, Float, Enum, Text, Counter, Cells, EnumMask, ArrayMask };\n\n"
        "// target: a Var or an ArrayId; size: a text's or a mask's bytes, the layout of Cells.\n"
        "struct Step { Read read; uint8_t block; uint16_t target; uint32_t offset; uint16_t size; };\n"
        "// One column of an array's rows: the field's place in the row and a text's bytes.\n"
        "struct Column { Read read; uint16_t offset; uint16_t size; };\n"
        "struct ArrayLayout { uint16_t rows; uint16_t rowSize; uint16_t firstColumn; uint16_t columns; };\n"
        "// coalesced: the case copies a whole array, so records of it that arrive together are\n"
        "// handled once.\n"
        "struct Case { uint16_t firstStep; uint16_t stepCount; bool coalesced; };\n\n")
    out.append("inline constexpr Column columns[] = {\n")
    out += [f"    {{Read::{r}, {o}, {s}}},\n" for r, o, s in b.columns]
    out.append("};\n\ninline constexpr ArrayLayout arrayLayouts[] = {\n")
    out += [f"    {{{r}, {s}, {f}, {c}}},\n" for r, s, f, c in b.layouts]
    out.append("};\n\ninline constexpr Step steps[] = {\n")
    out += [f"    {{Read::{r}, block::{bl}, uint16_t({t}), {o}, {s}}},\n" for r, bl, t, o, s in b.steps]
    out.append("};\n\n// By id, ascending.\ninline constexpr Case cases[] = {\n")
    names = model.event_names
    out += [f"    {{{f}, {n}, {str(c).lower()}}},  // {i} {names[i]}\n" for i, f, n, c in b.cases]
    index = {c[0]: k for k, c in enumerate(b.cases)}
    out.append(f"}};\n\ninline constexpr uint32_t firstId = {FIRST_ID};\n")
    out.append(f"inline constexpr uint32_t selectionCount = {LAST_ID - FIRST_ID + 1};\n")
    out.append("inline constexpr uint16_t noCase = 0xffff;\n")
    out.append("// The case of id firstId + i, or noCase.\ninline constexpr uint16_t selection[selectionCount] = {\n")
    sel = [str(index.get(i, "noCase")) for i in range(FIRST_ID, LAST_ID + 1)]
    for i in range(0, len(sel), 16):
        out.append("    " + ", ".join(sel[i:i + 16]) + ",\n")
    out.append("};\n\n")
    out.append(
        "// How a write-back compares and stores: a flag's byte as a number against 0 or 1; ints,\n"
        "// enumerations and floats as their four bytes; the floats of a Motor record by value; a\n"
        "// text cut to its field.\n"
        "enum class Store : uint8_t { Flag, Int, Enum, FloatBits, FloatValue, Text };\n\n"
        "struct WriteBack { Store store; uint8_t block; uint16_t variable; uint32_t offset; uint16_t size; uint16_t event; };\n\n"
        "// In the order of registration.\ninline constexpr WriteBack writeBacks[] = {\n")
    out += [f"    {{Store::{s}, block::{bl}, uint16_t(Var::{v}), {o}, {sz}, {e}}},\n"
            for s, bl, v, o, sz, e, _ in b.write_backs]
    out.append("};\n\n// The registration pass: each load, then the write-backs of the variables it fed.\n")
    out.append("struct Load { uint16_t id; uint16_t firstWriteBack; uint16_t writeBackCount; };\n")
    out.append("inline constexpr Load loads[] = {\n")
    out += [f"    {{{i}, {f}, {n}}},\n" for i, f, n in b.loads]
    out.append("};\n\n")
    out.append(f"inline constexpr unsigned caseCount = {len(b.cases)};\n")
    out.append(f"inline constexpr unsigned stepCount = {len(b.steps)};\n")
    out.append(f"inline constexpr unsigned writeBackCount = {len(b.write_backs)};\n")
    out.append(f"inline constexpr unsigned loadCount = {len(b.loads)};\n")
    largest = max([4] + [st[4] for st in b.steps if st[0] == "Text"] + [w[4] for w in b.write_backs if w[0] == "Text"])
    out.append("// The bytes of the largest field a step hands a variable or a write-back stores.\n")
    out.append(f"inline constexpr unsigned largestPlainField = {largest};\n\n")
    out.append("}  // namespace gen::backend\n")
    return header(['"gen/BlockSet.h"', '"gen/GuiVariables_gen.h"', "<cstdint>"], "".join(out))


def backend(model):
    b = Binder(model)
    b.build()
    b.check_counts()
    b.check_subscriptions()
    return emit(b)


if __name__ == "__main__":
    raise SystemExit(emitter_main(__doc__, backend, "Backend_gen.h"))
