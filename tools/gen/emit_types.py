"""Emits gen/ModelTypes.h, gen/Enums.h and gen/Records.h."""
from cpp import header, kind_code, limits, struct, text, type_name

MODEL_TYPES = """namespace gen {

// Type codes of shared variables and record fields, as the schema numbers them.
enum class VariableType : uint32_t {
    Int = 0,
    Float = 1,
    Bool = 2,
    String = 3,
    Buffer = 4,
    Enumeration = 5,
    Composite = 6,
};

// One enumeration: texts[value] for every value below count; nullptr where no text names it.
struct EnumInfo {
    const char* name;
    const char* const* texts;
    uint32_t count;
};

// One field of a record type.
struct FieldInfo {
    const char* name;
    uint32_t offset;
    VariableType type;
    const char* typeName;   // "int", "float", "bool", "string", or the enumeration's or record's name
    uint32_t size;          // bytes of the field, a nested array whole
    uint32_t textWidth;     // capacity of a text field (terminating zero included), else 0
    uint32_t count;         // elements of a nested array, else 0
    const char* minText;    // published limits of int and float fields, else nullptr
    const char* maxText;
    int32_t typeIndex;      // enumTable or recordTable position of the field's type, else -1
};

// One record type; recordTable keeps them in the schema's field-list order.
struct RecordInfo {
    const char* name;
    uint32_t size;
    const FieldInfo* fields;
    uint32_t fieldCount;
    bool usedByVariable;    // false for the field lists that no variable's descriptor names
};

// One shared variable: what its schema descriptor is built from.
struct VariableInfo {
    uint32_t id;            // also the id of its change event
    uint32_t memory;        // block's position in the memory table
    uint32_t offset;        // from the start of the block's data
    const char* name;
    VariableType type;
    const char* typeName;
    uint32_t bytes;         // bytes taken in the block, all elements of an array
    uint32_t count;         // elements of a record array, else 0
    uint32_t elementSize;   // bytes of one record (composite size), else 0
    const char* minText;    // limit texts as the schema holds them, nullptr where none
    const char* maxText;
    const char* sizeText;   // element count of an array, capacity of a string, bytes of a buffer
    int32_t typeIndex;      // enumTable or recordTable position of the type, else -1
    bool described;         // false for the few variables the schema gives no descriptor
};

// One shared-memory block.
struct BlockInfo {
    const char* name;
    uint32_t dataSize;      // without the size word in front
    uint32_t descriptorCount;
    uint32_t memoryIndex;
    uint32_t firstVariable; // its descriptors in variableTable: firstVariable .. + descriptorCount
};

}  // namespace gen
"""


def model_types(model):
    return header(["<cstdint>"], MODEL_TYPES)


def enums(model):
    out = ["namespace gen {\n\n"]
    for e in model.enums:
        out.append(f"enum class {e['name']} : uint32_t {{\n")
        gap = False
        for value, t in enumerate(e["texts"]):
            if t is None:
                gap = True
                continue
            out.append(f"    {t} = {value},\n" if gap else f"    {t},\n")
            gap = False
        out.append("};\n\n")
    out.append("namespace enumTexts {\n")
    for e in model.enums:
        items = ", ".join(text(t) for t in e["texts"])
        out.append(f"inline constexpr const char* {e['name']}[{e['count']}] = {{{items}}};\n")
    out.append("}  // namespace enumTexts\n\n")
    out.append(f"inline constexpr uint32_t enumCount = {len(model.enums)};\n\n")
    out.append("// The enumeration registry, in catalogue order.\n")
    out.append("inline constexpr EnumInfo enumTable[enumCount] = {\n")
    for e in model.enums:
        out.append(f"    {{\"{e['name']}\", enumTexts::{e['name']}, {e['count']}}},\n")
    out.append("};\n\n")
    out.append("template <typename E> struct EnumTraits;\n")
    for e in model.enums:
        out.append(f"template <> struct EnumTraits<{e['name']}> "
                   f"{{ static constexpr uint32_t index = {e['position']}; }};\n")
    out.append("""
template <typename E> constexpr const EnumInfo& enumInfo() { return enumTable[EnumTraits<E>::index]; }

// The text of a value, or nullptr for a value that no text names or that lies beyond the count.
template <typename E> constexpr const char* enumText(E value)
{
    const EnumInfo& info = enumInfo<E>();
    const auto v = static_cast<uint32_t>(value);
    return v < info.count ? info.texts[v] : nullptr;
}

}  // namespace gen
""")
    return header(['"gen/ModelTypes.h"', "<cstdint>"], "".join(out))


def type_index(model, row):
    if row["kind"] == "enum":
        return model.enum_by_name[row["type"]]["position"]
    if row["kind"] == "record":
        return model.record_by_name[row["type"]]["position"]
    return -1


def records(model):
    used = {v["type"] for v in model.variables if v["kind"] == "record"}
    for rec in model.records:                      # a record nested in a used one is used too
        if rec["name"] in used:
            used |= {f["type"] for f in rec["fields"] if f["kind"] == "record"}
    out = ["namespace gen {\n\n"]
    for rec in model.records:
        note = "" if rec["name"] in used else "no variable holds this record; its field list is kept"
        out.append(struct(rec["name"], rec["fields"], rec["size"], note))
    out.append("namespace recordFields {\n")
    for rec in model.records:
        out.append(f"inline constexpr FieldInfo {rec['name']}[{len(rec['fields'])}] = {{\n")
        for f in rec["fields"]:
            lo, hi = limits(f)
            width = f["size"] if f["kind"] == "string" else 0
            out.append(f"    {{\"{f['name']}\", {f['offset']}, {kind_code(f['kind'])}, "
                       f"\"{type_name(f)}\", {f['bytes']}, {width}, {f.get('count', 0)}, "
                       f"{text(lo)}, {text(hi)}, {type_index(model, f)}}},\n")
        out.append("};\n")
    out.append("}  // namespace recordFields\n\n")
    out.append(f"inline constexpr uint32_t recordCount = {len(model.records)};\n\n")
    out.append("inline constexpr RecordInfo recordTable[recordCount] = {\n")
    for rec in model.records:
        out.append(f"    {{\"{rec['name']}\", {rec['size']}, recordFields::{rec['name']}, "
                   f"{len(rec['fields'])}, {'true' if rec['name'] in used else 'false'}}},\n")
    out.append("};\n\n")
    out.append("template <typename R> struct RecordTraits;\n")
    for rec in model.records:
        out.append(f"template <> struct RecordTraits<{rec['name']}> "
                   f"{{ static constexpr uint32_t index = {rec['position']}; }};\n")
    out.append("\ntemplate <typename R> constexpr const RecordInfo& recordInfo() "
               "{ return recordTable[RecordTraits<R>::index]; }\n\n}  // namespace gen\n")
    return header(['"gen/Enums.h"', "<cstddef>", "<cstdint>"], "".join(out))
