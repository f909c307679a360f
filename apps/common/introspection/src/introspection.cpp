#include "introspection.h"

#include "Log.h"
#include "StartupContext.h"
#include "introspection_enum.h"
#include "setters.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace Introspection {

namespace {

// The lines that "Index exceeds limit" names for each operation: the memory check, then the
// variable check. Clients hold the error texts against them, so they are fixed numbers and
// not wherever the check happens to sit in this file.
struct CheckLines {
    int memory;
    int variable;
};
constexpr int getMemoryNameLine = 67;
constexpr int getVariableCountLine = 73;
constexpr CheckLines getVariableNameLines { 79, 80 };
constexpr CheckLines getValueAsTextLines { 86, 87 };
constexpr CheckLines getVariableTypeNameLines { 95, 96 };
constexpr CheckLines getMinAsTextLines { 102, 103 };
constexpr CheckLines getMaxAsTextLines { 132, 133 };
constexpr CheckLines isArrayLines { 160, 161 };
constexpr CheckLines getVariableArraySizeLines { 173, 174 };
constexpr CheckLines getVariableTypeLines { 181, 182 };
constexpr CheckLines getVariableTypeCodeLines { 193, 194 };
constexpr CheckLines getVariableEventLines { 200, 201 };
constexpr CheckLines setValueRawLines { 207, 208 };
constexpr CheckLines setValueFromTextLines { 216, 217 };
constexpr CheckLines isInRangeLines { 227, 228 };
constexpr int unknownMemoryLine = 307;

const MemoryTableEntry& memoryEntry(unsigned memory, int line)
{
    if (memory >= memoryCount)
        raiseError(__FILE__, line, "Index exceeds limit");
    return memoryTable[memory];
}

VariableDescriptor& descriptor(unsigned memory, unsigned variable, CheckLines lines)
{
    const MemoryTableEntry& entry = memoryEntry(memory, lines.memory);
    if (variable >= entry.count)
        raiseError(__FILE__, lines.variable, "Index exceeds limit");
    return entry.variables[variable];
}

void checkElement(void* blockData, const VariableDescriptor& d, unsigned element)
{
    if (!elementAddress(blockData, d, true, element))
        RAISE_ERROR("Index exceeds limit");
}

// The variable's id index: {memory, variable} per event id, filled on the first lookup.
struct IdSlot {
    int32_t memory;
    int32_t variable;
};
IdSlot idIndex[Notify::idCount];
bool idIndexFilled = false;
bool idDescribed[Notify::idCount];

} // namespace

void* blockData(const VariableDescriptor& d)
{
    return startupBlocks().data(d.memory);
}

uint32_t elementCount(const VariableDescriptor& d)
{
    if (!d.arrayFlag || !d.sizeText)
        return 1;
    return uint32_t(std::strtoul(d.sizeText, nullptr, 10));
}

unsigned char* elementAddress(void* blockData, const VariableDescriptor& d, bool indexed, uint32_t index)
{
    auto* variable = static_cast<unsigned char*>(blockData) + d.offset;
    if (!indexed)
        return variable;
    if (index >= elementCount(d))
        return nullptr;
    size_t width = 0;
    switch (d.type) {
    case IntType:
    case FloatType:
    case EnumType: width = 4; break;
    case BoolType: width = 1; break;
    case CompositeType: width = d.compositeSize; break;
    default: break; // strings and buffers are one value: only index 0 exists
    }
    return variable + size_t(index) * width;
}

unsigned getMemoryCount()
{
    return memoryCount;
}

const char* getMemoryName(unsigned memory)
{
    return memoryEntry(memory, getMemoryNameLine).name;
}

unsigned getVariableCount(unsigned memory)
{
    return memoryEntry(memory, getVariableCountLine).count;
}

const char* getVariableName(unsigned memory, unsigned variable)
{
    return descriptor(memory, variable, getVariableNameLines).name;
}

std::string getValueAsText(unsigned memory, unsigned variable, unsigned element)
{
    const VariableDescriptor& d = descriptor(memory, variable, getValueAsTextLines);
    void* data = blockData(d);
    if (!data)
        return "n/a";
    checkElement(data, d, element);
    if (!d.toText)
        return "n/a";
    const auto* value = static_cast<const unsigned char*>(data) + d.offset;
    if (d.type == StringType) {
        // Another program may have left the text without its zero; it ends at the capacity.
        const auto* text = reinterpret_cast<const char*>(value);
        return std::string(text, strnlen(text, std::strtoul(d.sizeText, nullptr, 10)));
    }
    return d.toText(value, element);
}

const char* getVariableTypeName(unsigned memory, unsigned variable)
{
    return descriptor(memory, variable, getVariableTypeNameLines).typeName;
}

std::string getMinAsText(unsigned memory, unsigned variable)
{
    const VariableDescriptor& d = descriptor(memory, variable, getMinAsTextLines);
    if (d.type == IntType)
        return d.minText ? d.minText : "-2147483648";
    if (d.type == FloatType)
        return d.minText ? d.minText : "-1e38";
    return "0";
}

std::string getMaxAsText(unsigned memory, unsigned variable)
{
    const VariableDescriptor& d = descriptor(memory, variable, getMaxAsTextLines);
    switch (d.type) {
    case IntType: return d.maxText ? d.maxText : "2147483647";
    case FloatType: return d.maxText ? d.maxText : "1e38";
    case BoolType: return "1";
    case StringType:
    case BufferType: return d.maxText ? d.maxText : "0";
    case EnumType: {
        const unsigned count = IntrospectionEnum::getEnumValueCount(IntrospectionEnum::findEnum(d.typeName));
        return std::to_string(count - 1);
    }
    default: return "0";
    }
}

bool isArray(unsigned memory, unsigned variable)
{
    const VariableDescriptor& d = descriptor(memory, variable, isArrayLines);
    if (!d.sized)
        return false;
    return std::stoi(d.sizeText, nullptr, 0) >= 0;
}

const char* getVariableArraySize(unsigned memory, unsigned variable)
{
    return descriptor(memory, variable, getVariableArraySizeLines).sizeText;
}

unsigned getVariableType(unsigned memory, unsigned variable)
{
    return descriptor(memory, variable, getVariableTypeLines).type;
}

unsigned getVariableTypeCode(unsigned memory, unsigned variable)
{
    return descriptor(memory, variable, getVariableTypeCodeLines).type;
}

VariableEvent getVariableEvent(unsigned memory, unsigned variable)
{
    const VariableDescriptor& d = descriptor(memory, variable, getVariableEventLines);
    return VariableEvent { d.eventId, d.arrayFlag, d.elementIndex };
}

std::string setValueRaw(unsigned memory, unsigned variable, const void* value)
{
    const VariableDescriptor& d = descriptor(memory, variable, setValueRawLines);
    void* data = blockData(d);
    if (!data)
        return "n/a";
    if (!value)
        return "No value given";
    return d.setter(data, memory, variable, VariableEvent { d.eventId, d.arrayFlag, d.elementIndex }, value);
}

std::string setValueFromText(unsigned memory, unsigned variable, const FlatJsonParser& parsed, unsigned element)
{
    VariableDescriptor& d = descriptor(memory, variable, setValueFromTextLines);
    void* data = blockData(d);
    if (!data)
        return "n/a";
    checkElement(data, d, element);
    d.elementIndex = element;
    return setCompositeFromEntry(data, memory, variable, VariableEvent { d.eventId, d.arrayFlag, element }, parsed);
}

bool isInRange(unsigned memory, unsigned variable, const char* text, std::string* error)
{
    const VariableDescriptor& d = descriptor(memory, variable, isInRangeLines);
    try {
        switch (d.type) {
        case IntType: {
            if (!d.minText && !d.maxText)
                return true;
            const int lower = d.minText ? std::stoi(d.minText) : INT_MIN;
            const int upper = d.maxText ? std::stoi(d.maxText) : INT_MAX;
            const int v = std::stoi(text);
            return lower <= v && v <= upper;
        }
        case FloatType: {
            if (!d.minText && !d.maxText)
                return true;
            const float lower = d.minText ? std::stof(d.minText) : -FLT_MAX;
            const float upper = d.maxText ? std::stof(d.maxText) : FLT_MAX;
            const float v = std::stof(text);
            return lower <= v && v <= upper;
        }
        case BoolType:
        case StringType:
        case EnumType:
        case CompositeType: return true;
        default: return false;
        }
    } catch (const std::logic_error&) {
        if (error)
            *error = std::string("Can't convert \"") + text + "\"\n";
        return false;
    }
}

std::string rangeError(unsigned memory, unsigned variable, const std::string& text)
{
    const VariableDescriptor& d = descriptor(memory, variable, isInRangeLines);
    if (!d.minText && !d.maxText)
        return "";
    // The text is read as the setter reads it; one it cannot convert is the setter's to refuse.
    bool within = true;
    try {
        if (d.type == IntType) {
            const int v = std::stoi(text, nullptr, 0);
            within = (!d.minText || std::stoi(d.minText) <= v) && (!d.maxText || v <= std::stoi(d.maxText));
        } else if (d.type == FloatType) {
            const float v = std::stof(text);
            within = (!d.minText || std::stof(d.minText) <= v) && (!d.maxText || v <= std::stof(d.maxText));
        }
    } catch (const std::logic_error&) {
        return "";
    }
    if (within)
        return "";
    return "Value " + text + " is outside " + getMinAsText(memory, variable) + " to " + getMaxAsText(memory, variable);
}

namespace {

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, the whole text.
bool isJsonNumber(const std::string& text)
{
    size_t at = text.starts_with('-') ? 1 : 0;
    const auto digits = [&] {
        const size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
        return at - start;
    };
    const size_t integral = at;
    if (digits() == 0 || (text[integral] == '0' && at - integral > 1))
        return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0)
            return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digits() == 0)
            return false;
    }
    return at == text.size();
}

} // namespace

const CompositeFieldDescriptor* findField(const CompositeFieldList* fields, const std::string& name)
{
    if (!fields)
        return nullptr;
    for (const CompositeFieldDescriptor& field : *fields) {
        if (field.nestedFields) {
            if (const CompositeFieldDescriptor* nested = findField(field.nestedFields, name))
                return nested;
        } else if (name == field.name) {
            return &field;
        }
    }
    return nullptr;
}

bool isStrictInt(const std::string& text)
{
    const size_t first = text.starts_with('-') ? 1 : 0;
    return text.size() > first && text.find_first_not_of("0123456789", first) == std::string::npos
        && (text[first] != '0' || text.size() == first + 1);
}

std::string strictValueError(unsigned memory, unsigned variable, const std::string& text, const std::string& field)
{
    const VariableDescriptor& d = descriptor(memory, variable, isInRangeLines);
    uint32_t type = d.type;
    std::string typeName = d.typeName ? d.typeName : "";
    if (!field.empty()) {
        const CompositeFieldDescriptor* found = findField(d.fields, field);
        if (!found)
            return {};
        type = found->type;
        typeName = found->typeName;
    }
    switch (type) {
    case IntType:
        return isStrictInt(text) ? "" : "Can't convert " + text + " to int";
    case FloatType:
        return isJsonNumber(text) ? "" : "Can't convert " + text + " to float";
    case BoolType:
        return text == "true" || text == "false" ? "" : "Value has to be 'true' or 'false'";
    default:
        break;
    }
    // The setters read up to a zero byte: what follows it would be dropped unseen.
    if (text.find('\0') == std::string::npos)
        return {};
    if (type == EnumType)
        return text + " is not part of enum " + typeName;
    return "Can't convert " + text + " to " + (type == BufferType ? "buffer" : "string");
}

unsigned getMemoryIndex(const std::string& name)
{
    for (unsigned m = 0; m < memoryCount; ++m) {
        if (name == memoryTable[m].name)
            return m;
    }
    raiseError(__FILE__, unknownMemoryLine, "Unknown memory \"%s\"", name.c_str());
}

bool findVariableById(const int& id, int& memory, int& variable)
{
    if (id < 0 || uint32_t(id) >= Notify::idCount)
        RAISE_ERROR("Event id %d exceeds limit", id);
    if (!idIndexFilled) {
        for (unsigned m = 0; m < memoryCount; ++m) {
            for (unsigned v = 0; v < memoryTable[m].count; ++v) {
                const uint32_t eventId = memoryTable[m].variables[v].eventId;
                idIndex[eventId] = IdSlot { int32_t(m), int32_t(v) };
                idDescribed[eventId] = true;
            }
        }
        idIndexFilled = true;
    }
    memory = idIndex[id].memory;
    variable = idIndex[id].variable;
    return idDescribed[id];
}

std::string boolToJson(bool value)
{
    return std::string("{ \"value\": \"") + (value ? "true" : "false") +
        "\", \"type\": \"bool\", \"textid\": [ \"false\", \"true\" ]}";
}

namespace {

// Printable ASCII that the JSON library writes as it stands.
bool isPlainJsonText(const std::string& text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return false;
    }
    return true;
}

} // namespace

std::string describeVariableJson(const std::string& value, const std::string& type, const std::string& min,
                                 const std::string& max)
{
    if (isPlainJsonText(value) && isPlainJsonText(type) && isPlainJsonText(min) && isPlainJsonText(max)) {
        // What the library writes for such texts, its keys sorted, without building an object.
        std::string json;
        json.reserve(38 + value.size() + type.size() + min.size() + max.size());
        json += "{\"max\":\"";
        json += max;
        json += "\",\"min\":\"";
        json += min;
        json += "\",\"type\":\"";
        json += type;
        json += "\",\"value\":\"";
        json += value;
        json += "\"}";
        return json;
    }
    const nlohmann::json object = { { "value", value }, { "type", type }, { "min", min }, { "max", max } };
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace Introspection
