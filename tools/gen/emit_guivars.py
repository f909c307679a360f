"""Emits gen/GuiVariables_gen.h: the GUI variable table (plain entries in creation order, arrays
with their columns, enumeration types with their text ids, limits) as constant tables that the
GUI's one creation loop walks.

Reads model/gui/. Every GUI entry that mirrors a shared variable, or a member of a shared record,
must agree with it (kind, enumeration type, text capacity); a disagreement stops the build.
"""
import os

from cpp import emitter_main, header
from model import Source

KINDS = ("bool", "int", "float", "string", "enum")
KIND_CODE = {"bool": "Flag", "int": "Int", "float": "Float", "string": "String", "enum": "Enum"}
DEFAULT = {"int": ("-2147483648", "2147483647"), "float": ("-1e38", "1e38")}


def load(model):
    folder = os.path.join(model.app, "gui")
    return {name: Source(os.path.join(folder, name + ".json"), f"gui/{name}.json")
            for name in ("variables", "private", "arrays", "enumtypes")}


def byte_key(name):
    return name.encode()


def shared_kind(row):
    """The GUI kind of a shared variable or record field, and its enumeration name."""
    t = row["type"]
    if t in KINDS:
        return t, None
    return "enum", t


def check(model, srcs):
    types = srcs["enumtypes"].data["types"]
    type_index = {}
    for t in types:
        src, needle = srcs["enumtypes"], f'"name": "{t["name"]}"'
        schema = model.enum_by_name.get(t["name"])
        if schema is None:
            src.fail(f"enumeration type {t['name']} is no schema enumeration", needle)
        for value, _ in t["values"]:
            if not 0 <= value < schema["count"]:
                src.fail(f"{t['name']}: value {value} outside the schema's 0..{schema['count'] - 1}", needle)
        type_index[t["name"]] = len(type_index)
    names = set()
    plain = srcs["variables"].data["variables"]
    for prev, row in zip([None] + plain, plain):
        src, needle = srcs["variables"], f'"name": "{row["name"]}"'
        if prev and byte_key(prev["name"]) >= byte_key(row["name"]):
            src.fail(f"{row['name']} is out of byte-wise order after {prev['name']}", needle)
        check_row(model, src, row, needle, type_index)
        names.add(row["name"])
    for row in srcs["private"].data["variables"]:
        if row["name"] in names or row["name"] in model.variable_by_name:
            srcs["private"].fail(f"{row['name']} is no private name", f'"name": "{row["name"]}"')
        names.add(row["name"])
    kinds = {r["name"]: r["kind"] for r in plain}
    arrays = srcs["arrays"].data["arrays"]
    for prev, a in zip([None] + arrays, arrays):
        src, needle = srcs["arrays"], f'"name": "{a["name"]}"'
        if prev and byte_key(prev["name"]) >= byte_key(a["name"]):
            src.fail(f"{a['name']} is out of byte-wise order after {prev['name']}", needle)
        if a["name"] in names:
            src.fail(f"{a['name']} is also a plain entry", needle)
        if len(a["cells"]) != a["columns"]:
            src.fail(f"{a['name']}: {len(a['cells'])} column kinds for {a['columns']} columns", needle)
        for c in a["cells"]:
            if c["kind"] == "enum" and c.get("enumType") not in type_index:
                src.fail(f"{a['name']}: an enumeration column needs a known enumType", needle)
            if c["kind"] == "string" and not 0 < c.get("width", 0) < 65536:
                src.fail(f"{a['name']}: a string column needs a width", needle)
        # The counter word is filled from the shared size, which need not be a GUI entry.
        if "rowCount" in a and kinds.get(a["rowCount"]) != "int" and f"Var{a['rowCount']}Changed" not in model.event_names:
            src.fail(f"{a['name']}: row count {a['rowCount']} is no int entry nor shared variable", needle)
        avail = a.get("availability")
        if avail:
            shared = model.variable_by_name.get(avail["source"])
            if shared is None or shared.get("size", 4) < avail["bytes"]:
                src.fail(f"{a['name']}: availability source {avail['source']} lacks {avail['bytes']} bytes", needle)
    return type_index


def check_row(model, src, row, needle, type_index):
    kind = row["kind"]
    if kind not in KINDS:
        src.fail(f"{row['name']}: kind {kind} unknown", needle)
    if (kind == "enum") != ("enumType" in row) or (kind == "enum" and row["enumType"] not in type_index):
        src.fail(f"{row['name']}: enumerations and only they name a known enumType", needle)
    if (kind == "string") != ("capacity" in row):
        src.fail(f"{row['name']}: strings and only they have a capacity", needle)
    if ("min" in row or "max" in row) and kind not in ("int", "float"):
        src.fail(f"{row['name']}: only scalars have limits", needle)
    shared = model.variable_by_name.get(row["name"])
    if "record" in row:
        record_var = model.variable_by_name.get(row["record"])
        if record_var is None or record_var["type"] not in model.record_by_name:
            src.fail(f"{row['name']}: {row['record']} is no shared record variable", needle)
        member = row["name"][len(row["record"]):]
        fields = {f["name"]: f for f in model.record_by_name[record_var["type"]]["fields"]}
        if not row["name"].startswith(row["record"]) or member not in fields:
            src.fail(f"{row['name']}: {record_var['type']} has no field {member}", needle)
        shared = fields[member]
    if shared is None:
        return
    skind, stype = shared_kind(shared)
    if skind != kind or (stype and row.get("enumType") != stype):
        src.fail(f"{row['name']}: is {kind} {row.get('enumType', '')}, the shared variable "
                 f"{shared['type']}", needle)
    if kind == "string" and row["capacity"] != shared["size"]:
        src.fail(f"{row['name']}: capacity {row['capacity']}, the shared text holds {shared['size']}", needle)


def limit(row, which):
    value = row.get(which)
    if value is None:
        value = DEFAULT.get(row["kind"], ("0", "0"))[0 if which == "min" else 1]
    if isinstance(value, dict):
        return "0"
    return value + ("f" if row["kind"] == "float" and "." in value else "")


def guivars(model):
    srcs = load(model)
    type_index = check(model, srcs)
    plain = srcs["variables"].data["variables"] + srcs["private"].data["variables"]
    index = {r["name"]: i for i, r in enumerate(plain)}
    arrays = srcs["arrays"].data["arrays"]
    types = srcs["enumtypes"].data["types"]
    enum_avail = [r for r in plain if "availability" in r]
    private = {r["name"] for r in srcs["private"].data["variables"]}
    out = ["namespace gen::gui {\n\n",
           "enum class Kind : uint8_t { Flag, Int, Float, String, Enum };\n\n",
           "// Value is the bridge's {value, text key} record, which this header does not see.\n",
           "template <typename Value>\nstruct EnumTable { const char* name; const Value* values; unsigned count; };\n",
           "// limited: int and named float entries. maxVariable: an int entry that is the maximum.\n",
           "struct Plain { const char* name; Kind kind; bool limited; uint16_t capacity; int16_t enumType;\n"
           "               int16_t availability; int16_t maxVariable; double min; double max; };\n",
           "struct Availability { uint16_t bytes; uint8_t kind; };\n",
           "struct Column { Kind kind; uint16_t width; int16_t enumType; };\n",
           "struct ArrayShape { const char* name; unsigned columns; unsigned rows; const Column* cells;\n"
           "                    bool counted; int16_t availability; };\n\n"]
    out.append("template <typename Value>\nstruct EnumTables {\n")
    for t in types:
        values = ", ".join(f"{{{v}, {k}}}" for v, k in t["values"])
        out.append(f"    static constexpr Value {t['name']}[] = {{{values}}};\n")
    out.append("    static constexpr EnumTable<Value> all[] = {\n")
    out += [f"        {{\"{t['name']}\", {t['name']}, {len(t['values'])}}},\n" for t in types]
    out.append("    };\n};\n\ninline constexpr Availability availabilities[] = {\n")
    avails = [r["availability"] for r in enum_avail] + [a["availability"] for a in arrays if "availability" in a]
    out += [f"    {{{a['bytes']}, {a['kind']}}},\n" for a in avails]
    out.append("};\n\n")
    out.append("inline constexpr Plain plainEntries[] = {\n")
    for r in plain:
        av = enum_avail.index(r) if r in enum_avail else -1
        mx = r.get("max")
        mv = index[mx["variable"]] if isinstance(mx, dict) else -1
        # Every int and every named float has a limit pair; the page-private entries have none.
        limited = r["kind"] in ("int", "float") and r["name"] not in private
        cap = r.get("capacity", 0)
        et = type_index[r["enumType"]] if "enumType" in r else -1
        out.append(f"    {{\"{r['name']}\", Kind::{KIND_CODE[r['kind']]}, {str(limited).lower()}, {cap}, {et}, "
                   f"{av}, {mv}, {limit(r, 'min')}, {limit(r, 'max')}}},\n")
    out.append("};\n\n")
    for a in arrays:
        cells = ", ".join(f"{{Kind::{KIND_CODE[c['kind']]}, {c.get('width', 0)}, "
                          f"{type_index[c['enumType']] if 'enumType' in c else -1}}}" for c in a["cells"])
        out.append(f"inline constexpr Column columns{a['name']}[] = {{{cells}}};\n")
    out.append("\ninline constexpr ArrayShape arrays[] = {\n")
    n_av = len(enum_avail)
    for a in arrays:
        av = -1
        if "availability" in a:
            av = n_av
            n_av += 1
        counted = str("rowCount" in a).lower()
        out.append(f"    {{\"{a['name']}\", {a['columns']}, {a['rows']}, columns{a['name']}, {counted}, {av}}},\n")
    out.append("};\n\n")
    out.append(f"inline constexpr unsigned availabilityCount = {len(avails)};\n")
    out.append(f"inline constexpr unsigned plainCount = {len(plain)};\n")
    out.append("// The named entries come first; the page-private ones follow every named entry and array.\n")
    out.append(f"inline constexpr unsigned namedCount = {len(srcs['variables'].data['variables'])};\n")
    out.append(f"inline constexpr unsigned arrayCount = {len(arrays)};\n")
    out.append(f"inline constexpr unsigned cellCount = {sum(a['columns'] * a['rows'] for a in arrays)};\n")
    out.append(f"inline constexpr unsigned readerCount = {len(avails) + sum('rowCount' in a for a in arrays)};\n")
    out.append(f"inline constexpr unsigned enumTypeCount = {len(types)};\n\n")
    trace = next((i for i, a in enumerate(arrays) if a["name"] == "TRACE_INFO_VARIABLE"), -1)
    out.append("// The array of the trace categories, -1 in a model without one.\n")
    out.append(f"inline constexpr int traceInfoArray = {trace};\n\n")
    out.append("// Index of an entry in plainEntries, by name.\nenum class Var : uint16_t {\n")
    out += [f"    {r['name']} = {i},\n" for i, r in enumerate(plain)]
    out.append("};\n\n// Index of an array in arrays, by name.\nenum class ArrayId : uint16_t {\n")
    out += [f"    {a['name']} = {i},\n" for i, a in enumerate(arrays)]
    out.append("};\n\n}  // namespace gen::gui\n")
    return header(["<cstdint>"], "".join(out))


if __name__ == "__main__":
    raise SystemExit(emitter_main(__doc__, guivars, "GuiVariables_gen.h"))
