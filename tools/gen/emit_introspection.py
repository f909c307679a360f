"""Emits gen/introspection_gen.h and gen/introspection_gen.cpp: the schema's descriptor tables
and the named conversion functions of every enumeration, record type and byte buffer.

The functions are one-line instances of the templates in apps/common/introspection/src/
families.h; only the names and the tables come from here.
"""
from cpp import BANNER, header, limits, text, type_name
from emit_blocks import described_in_order

SETTER_ARGS = "void* blockData, unsigned memory, unsigned variable, VariableEvent event, const void* value"
TO_TEXT_ARGS = "const void* value, unsigned index"


def functions(model):
    """Every named function: its name, its parameters and the template instance it calls."""
    for e in model.enums:
        yield f"toText{e['name']}", TO_TEXT_ARGS, f"enumToText<gen::{e['name']}>"
        yield f"fromText{e['name']}", SETTER_ARGS, f"enumFromText<gen::{e['name']}>"
    for r in model.records:
        yield f"toJson{r['name']}", TO_TEXT_ARGS, f"recordToJson<gen::{r['name']}>"
        yield f"set{r['name']}", SETTER_ARGS, f"setRecord<gen::{r['name']}>"
    for v in buffers(model):
        yield f"toHex{v['name']}", TO_TEXT_ARGS, f"bufferToHex<{v['size']}>"
        yield f"fromHex{v['name']}", SETTER_ARGS, f"bufferFromHex<{v['size']}>"


def buffers(model):
    return [v for v in described_in_order(model)[0] if v["kind"] == "buffer"]


def call(args):
    """The argument names of a signature, to forward them."""
    return ", ".join(a.split()[-1].lstrip("*") for a in args.split(", "))


def record_to_text(record_name):
    return f"IntrospectionGen::toJson{record_name}"


def conversions(v):
    """The descriptor's to-text function and setter."""
    kind, name, type_ = v["kind"], v["name"], v["type"]
    if kind in ("int", "float", "bool", "string"):
        return f"IntrospectionGen::toText{kind.capitalize()}", f"Introspection::set{kind.capitalize()}FromText"
    if kind == "buffer":
        return f"IntrospectionGen::toHex{name}", f"IntrospectionGen::fromHex{name}"
    if kind == "enum":
        return f"IntrospectionGen::toText{type_}", f"IntrospectionGen::fromText{type_}"
    return record_to_text(type_), f"IntrospectionGen::set{type_}"


TYPE_CODE = {"int": "IntType", "float": "FloatType", "bool": "BoolType", "string": "StringType",
             "buffer": "BufferType", "enum": "EnumType", "record": "CompositeType"}


def descriptor(model, v):
    lo, hi = limits(v)
    is_array = "count" in v
    record = v["kind"] == "record"
    size = str(v["count"]) if is_array else str(v["size"]) if v["kind"] in ("string", "buffer") else None
    sized = 1 if is_array or v["kind"] == "string" else 0
    fields = f"&IntrospectionGen::fields{v['type']}" if record else "nullptr"
    element = model.record_by_name[v["type"]]["size"] if record else 0
    to_text, setter = conversions(v)
    return (f"    {{{v['id']}, {int(is_array)}, 0, \"{v['name']}\", {v['memory']}, "
            f"{v['offset']}, \"{type_name(v)}\", {TYPE_CODE[v['kind']]}, {to_text}, {setter}, "
            f"{text(lo)}, {text(hi)}, {text(size)}, {sized}, {fields}, {element}}},\n")


def introspection_header(model):
    out = ["namespace IntrospectionGen {\n\n"]
    for name, args, _ in functions(model):
        out.append(f"std::string {name}({args});\n")
    out.append("\n// Field lists of the record types, in the schema's order.\n")
    out += [f"extern const CompositeFieldList fields{r['name']};\n" for r in model.records]
    out.append("\n}  // namespace IntrospectionGen\n")
    return header(['"schema.h"', "<string>"], "".join(out))


def introspection_source(model):
    table, first = described_in_order(model)
    out = [BANNER, '#include "gen/introspection_gen.h"\n\n#include "families.h"\n\n',
           "namespace IntrospectionGen {\n\n"]
    for name, args, instance in functions(model):
        out.append(f"std::string {name}({args}) {{ return {instance}({call(args)}); }}\n")
    out.append("\n// The writers of enumeration and nested record fields, by the model's positions.\n")
    out.append("const ToTextFunction enumTextFunctions[gen::enumCount] = {\n")
    out += [f"    toText{e['name']},\n" for e in model.enums]
    out.append("};\n\nconst ToTextFunction recordJsonFunctions[gen::recordCount] = {\n")
    out += [f"    toJson{r['name']},\n" for r in model.records]
    out.append("};\n\n")
    out += [f"const CompositeFieldList fields{r['name']} = fieldList(gen::recordFields::{r['name']});\n"
            for r in model.records]
    out.append("\n}  // namespace IntrospectionGen\n\n")
    out.append("namespace {\n\n")
    for name in model.memory_order:
        count = model.blocks[name]["descriptors"]
        out.append(f"VariableDescriptor descriptors{name}[{count}] = {{\n")
        out += [descriptor(model, v) for v in table[first[name]:first[name] + count]]
        out.append("};\n\n")
    out.append("}  // namespace\n\nconst MemoryTableEntry memoryTable[memoryCount] = {\n")
    out += [f"    {{\"{n}\", descriptors{n}, {model.blocks[n]['descriptors']}}},\n" for n in model.memory_order]
    out.append("};\n")
    return "".join(out)
