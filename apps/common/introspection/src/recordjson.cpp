#include "recordjson.h"

#include "introspection.h"
#include "introspection_enum.h"
#include "valuetexts.h"

#include <cstring>

namespace IntrospectionGen {

namespace {

std::string limitText(const char* text)
{
    return text ? text : "";
}

// {"value":"<text>", "type": "<type>" }: the one form with no blank after the value's colon.
void appendTextObject(std::string& out, const std::string& value, const char* type)
{
    out += "{\"value\":\"";
    out += Introspection::escapeJsonString(value);
    out += "\", \"type\": \"";
    out += type;
    out += "\" }";
}

void appendField(std::string& out, const gen::FieldInfo& field, const unsigned char* at)
{
    out += '"';
    out += field.name;
    out += '"';
    switch (field.type) {
    case gen::VariableType::Int:
        out += ": ";
        out += Introspection::describeVariableJson(toTextInt(at, 0), "int", limitText(field.minText),
                                                   limitText(field.maxText));
        return;
    case gen::VariableType::Float:
        out += ": ";
        out += Introspection::describeVariableJson(toTextFloat(at, 0), "float", limitText(field.minText),
                                                   limitText(field.maxText));
        return;
    case gen::VariableType::Bool:
        out += ": ";
        out += Introspection::boolToJson(*at != 0);
        return;
    case gen::VariableType::String: {
        // A text that fills its field without a zero ends at the field's width.
        const auto* text = reinterpret_cast<const char*>(at);
        out += ": ";
        appendTextObject(out, std::string(text, strnlen(text, field.textWidth)), "string");
        return;
    }
    case gen::VariableType::Buffer:
        // No record of the model holds one; its bytes would read as hex like a buffer variable.
        out += ": ";
        appendTextObject(out, bytesToHex(at, field.size), "buffer");
        return;
    case gen::VariableType::Enumeration:
        out += ":  ";
        out += IntrospectionEnum::enumToJson(enumTextFunctions[field.typeIndex](at, 0), field.typeName);
        return;
    case gen::VariableType::Composite: {
        const uint32_t stride = gen::recordTable[field.typeIndex].size;
        const ToTextFunction entryToJson = recordJsonFunctions[field.typeIndex];
        const uint32_t count = field.count ? field.count : 1; // a single nested record: a list of one
        out += ":[";
        for (uint32_t k = 0; k < count; ++k) {
            if (k > 0)
                out += ',';
            out += entryToJson(at + size_t(k) * stride, 0);
        }
        out += ']';
        return;
    }
    }
}

} // namespace

std::string writeRecordJson(const gen::RecordInfo& record, const void* base, unsigned index)
{
    const auto* element = static_cast<const unsigned char*>(base) + size_t(index) * record.size;
    std::string out = "{";
    for (uint32_t i = 0; i < record.fieldCount; ++i) {
        if (i > 0)
            out += ',';
        appendField(out, record.fields[i], element + record.fields[i].offset);
    }
    out += '}';
    return out;
}

} // namespace IntrospectionGen
