#include "Printing.h"

#include "introspection.h"
#include "introspection_enum.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace Introspect {

namespace {

constexpr size_t briefLimit = 35;
constexpr size_t briefKept = 32;

// The value text of the variable; an array of records lists every element.
std::string valueText(unsigned memory, unsigned variable)
{
    const unsigned type = Introspection::getVariableType(memory, variable);
    if (!Introspection::isArray(memory, variable) || type == StringType || type == BufferType)
        return Introspection::getValueAsText(memory, variable, 0);
    const unsigned long count = std::strtoul(Introspection::getVariableArraySize(memory, variable), nullptr, 10);
    std::string text = "[\n";
    for (unsigned long i = 0; i < count; ++i) {
        if (i > 0)
            text += ",\n";
        text += "        ";
        text += Introspection::getValueAsText(memory, variable, unsigned(i));
    }
    text += "\n    ]";
    return text;
}

std::string dump(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// One value as the web service's all.cgi gives it: a plain variable's type, limits and value as
// texts, a flag's and an enumeration's value texts besides, a record as the object of its
// fields in their order; an error stands where the value would.
std::string valueJson(unsigned memory, unsigned variable, unsigned element)
{
    try {
        const unsigned type = Introspection::getVariableType(memory, variable);
        const std::string value = Introspection::getValueAsText(memory, variable, element);
        switch (type) {
        case CompositeType:
            // Read back, so that a text of the record that is no UTF-8 cannot break the document.
            return dump(nlohmann::ordered_json::parse(value));
        case EnumType:
            return IntrospectionEnum::enumToJson(value, Introspection::getVariableTypeName(memory, variable));
        case BoolType:
            return Introspection::boolToJson(value == "true");
        default:
            return Introspection::describeVariableJson(value,
                                                       type == BufferType ? "string"
                                                                          : Introspection::getVariableTypeName(memory, variable),
                                                       Introspection::getMinAsText(memory, variable),
                                                       Introspection::getMaxAsText(memory, variable));
        }
    } catch (const std::exception& e) {
        return dump({ { "ERROR", e.what() } });
    }
}

// A list of records as an array of them, one per line; anything else as its one value.
std::string variableJson(unsigned memory, unsigned variable)
{
    const unsigned type = Introspection::getVariableType(memory, variable);
    if (!Introspection::isArray(memory, variable) || type == StringType || type == BufferType)
        return valueJson(memory, variable, 0);
    const unsigned long count = std::strtoul(Introspection::getVariableArraySize(memory, variable), nullptr, 10);
    std::string text = "[";
    for (unsigned long i = 0; i < count; ++i) {
        text += i > 0 ? ",\n        " : "\n        ";
        text += valueJson(memory, variable, unsigned(i));
    }
    return text + (count > 0 ? "\n    ]" : "]");
}

} // namespace

void printVariable(unsigned memory, unsigned variable, PrintMode mode)
{
    const char* name = Introspection::getVariableName(memory, variable);
    if (mode == PrintMode::Json) {
        std::printf("    \"%s\": %s", name, variableJson(memory, variable).c_str());
        return;
    }
    std::string text = valueText(memory, variable);
    if (Introspection::getVariableType(memory, variable) == StringType)
        text = '"' + text + '"';
    if (mode == PrintMode::Brief && text.size() > briefLimit)
        text = text.substr(0, briefKept) + "...";
    std::printf("  %30s = %s\n", name, text.c_str());
}

void printAll(PrintMode mode)
{
    const bool json = mode == PrintMode::Json;
    if (json)
        std::fputs("{\n", stdout);
    for (unsigned m = 0; m < Introspection::getMemoryCount(); ++m) {
        if (json)
            std::printf("%s\"%s\": {", m == 0 ? "" : ",\n", Introspection::getMemoryName(m));
        else
            std::printf("%s\n", Introspection::getMemoryName(m));
        for (unsigned v = 0; v < Introspection::getVariableCount(m); ++v) {
            if (json)
                std::fputs(v == 0 ? "\n" : ",\n", stdout);
            printVariable(m, v, mode);
        }
        if (json)
            std::fputs("\n}", stdout);
    }
    if (json)
        std::fputs("\n}\n", stdout);
}

void printVariables(unsigned memory)
{
    for (unsigned v = 0; v < Introspection::getVariableCount(memory); ++v)
        printVariable(memory, v, PrintMode::Full);
}

void printMemoryNames()
{
    for (unsigned m = 0; m < Introspection::getMemoryCount(); ++m)
        std::printf("%s\n", Introspection::getMemoryName(m));
}

bool printVariableOfEvent(const Notify& record)
{
    if (record.id >= Notify::idCount)
        return false;
    int memory = 0;
    int variable = 0;
    if (!Introspection::findVariableById(int(record.id), memory, variable))
        return false;
    printVariable(unsigned(memory), unsigned(variable), PrintMode::Brief);
    return true;
}

} // namespace Introspect
