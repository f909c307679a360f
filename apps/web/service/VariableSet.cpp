#include "VariableSet.h"

#include "introspection.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

namespace {

bool parseIndex(const std::string& text, int& index)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno != 0 || value < INT_MIN || value > INT_MAX)
        return false;
    index = int(value);
    return true;
}

bool parseInto(FlatJsonParser& parser, const std::string& text, std::stringstream& errors)
{
    if (parser.parse(text))
        return true;
    if (parser.tooDeep)
        errors << "JSON nesting deeper than " << FlatJsonParser::maxDepth << " at " << parser.errorPosition << ".\r\n";
    else
        errors << "JSON parse error at " << parser.errorPosition << ".\r\n";
    return false;
}

} // namespace

bool setVariableFromJson(const std::string& body, std::stringstream& errors)
{
    FlatJsonParser parser;
    if (!parseInto(parser, body, errors))
        return false;
    if (parser.entries.empty())
        return false;
    const std::string memoryName = parser.entries.front().key;
    std::string variableName;
    while (parser.entries.back().isStructured) {
        const size_t before = parser.entries.size();
        const std::string nested = parser.entries.back().value; // the parse appends to the list
        if (!parseInto(parser, nested, errors))
            return false;
        if (parser.entries.size() == before)
            return false;
        if (variableName.empty())
            variableName = parser.entries.back().key;
    }
    int index = 0;
    for (const FlatJsonParser::Entry& entry : parser.entries) {
        if (entry.key == "Index" && !parseIndex(entry.value, index))
            return false;
    }
    try {
        unsigned memory = 0;
        while (memory < Introspection::getMemoryCount() && memoryName != Introspection::getMemoryName(memory))
            ++memory;
        if (memory == Introspection::getMemoryCount()) {
            errors << "Unknown memory \"" << memoryName << "\"";
            return false;
        }
        const unsigned count = Introspection::getVariableCount(memory);
        unsigned variable = 0;
        while (variable < count && variableName != Introspection::getVariableName(memory, variable))
            ++variable;
        if (variable == count) {
            if (!variableName.empty())
                errors << "Unknown variable \"" << variableName << "\" in " << memoryName;
            return false;
        }
        std::string error;
        if (Introspection::getVariableType(memory, variable) == CompositeType) {
            const int elements = Introspection::isArray(memory, variable)
                ? std::stoi(Introspection::getVariableArraySize(memory, variable))
                : 1;
            if (index < 0 || index >= elements)
                return false;
            error = Introspection::setValueFromText(memory, variable, parser, unsigned(index));
        } else {
            const std::string& value = parser.entries.back().value;
            // The value a plain variable is given must lie within its limits.
            const std::string refused = Introspection::rangeError(memory, variable, value);
            if (!refused.empty()) {
                errors << refused;
                return false;
            }
            error = Introspection::setValueRaw(memory, variable, value.c_str());
        }
        // A refused value is a failure, with the setter's reason.
        errors << error;
        return error.empty();
    } catch (const std::exception&) {
        return false;
    }
}
