#include "Printing.h"

#include "introspection.h"

#include <cstdio>
#include <cstdlib>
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

} // namespace

void printVariable(unsigned memory, unsigned variable, PrintMode mode)
{
    std::string text = valueText(memory, variable);
    // Nothing inside is escaped: the -j form is for reading, not strict JSON.
    if (Introspection::getVariableType(memory, variable) == StringType)
        text = '"' + text + '"';
    if (mode == PrintMode::Brief && text.size() > briefLimit)
        text = text.substr(0, briefKept) + "...";
    const char* name = Introspection::getVariableName(memory, variable);
    if (mode == PrintMode::Json)
        std::printf("    \"%s\": %s", name, text.c_str());
    else
        std::printf("  %30s = %s\n", name, text.c_str());
}

void printAll(PrintMode mode)
{
    const bool json = mode == PrintMode::Json;
    for (unsigned m = 0; m < Introspection::getMemoryCount(); ++m) {
        if (json)
            std::printf("%s\"%s\" : {", m == 0 ? "" : ",\n", Introspection::getMemoryName(m));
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
