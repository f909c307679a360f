#include "VariableSet.h"

#include "introspection.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

namespace {

// A whole decimal number of the int range, written as an int of a variable must be.
bool parseIndex(const FlatJsonParser::Entry& entry, int& index)
{
    const std::string& text = entry.value;
    if (entry.isStructured || !Introspection::isStrictInt(text))
        return false;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end != start + text.size() || errno != 0 || value < INT_MIN || value > INT_MAX)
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
    parser.jsonStrings = true;
    if (!parseInto(parser, body, errors))
        return false;
    if (parser.entries.empty()) {
        errors << "Nothing to set: no block named";
        return false;
    }
    const std::string memoryName = parser.entries.front().key;
    std::string variableName;
    // Objects read below the body: 1 where the variable's value stands, 2 where a record's
    // field value stands; a value of the wrong JSON kind ends at another depth.
    int levels = 0;
    std::string fieldName; // the member whose object was read at depth 3
    while (parser.entries.back().isStructured) {
        const size_t before = parser.entries.size();
        const std::string nested = parser.entries.back().value; // the parse appends to the list
        const std::string owner = parser.entries.back().key;
        if (!parseInto(parser, nested, errors))
            return false;
        if (++levels == 3)
            fieldName = owner;
        if (parser.entries.size() == before) {
            errors << "Nothing to set in " << owner;
            return false;
        }
        if (variableName.empty())
            variableName = parser.entries.back().key;
    }
    if (levels == 0) {
        errors << "The value of " << memoryName << " must be an object of its variables";
        return false;
    }
    int index = 0;
    for (const FlatJsonParser::Entry& entry : parser.entries) {
        if (entry.key == "Index" && !parseIndex(entry, index)) {
            errors << "Index \"" << entry.value << "\" is no element number";
            return false;
        }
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
            errors << "Unknown variable \"" << variableName << "\" in " << memoryName;
            return false;
        }
        const FlatJsonParser::Entry& last = parser.entries.back();
        std::string error;
        if (Introspection::getVariableType(memory, variable) == CompositeType) {
            if (levels != 2) {
                errors << "The value of " << (levels < 2 ? variableName : fieldName)
                       << (levels < 2 ? " must be an object of its fields" : " must be a number or a text");
                return false;
            }
            // A field of a record inside the record is reached by the setter alike.
            if (!Introspection::findField(memoryTable[memory].variables[variable].fields, last.key)) {
                errors << "Unknown field \"" << last.key << "\" in " << variableName;
                return false;
            }
            if (const std::string refused = Introspection::strictValueError(memory, variable, last.value, last.key);
                !refused.empty()) {
                errors << refused;
                return false;
            }
            const int elements = Introspection::isArray(memory, variable)
                ? std::stoi(Introspection::getVariableArraySize(memory, variable))
                : 1;
            if (index < 0 || index >= elements) {
                errors << "Index " << index << " is outside 0 to " << elements - 1 << " of " << variableName;
                return false;
            }
            error = Introspection::setValueFromText(memory, variable, parser, unsigned(index));
        } else {
            if (levels != 1) {
                errors << "The value of " << variableName << " must be a number or a text";
                return false;
            }
            // The value a plain variable is given is one of its type, written strictly, and lies
            // within its limits.
            std::string refused = Introspection::strictValueError(memory, variable, last.value);
            if (refused.empty())
                refused = Introspection::rangeError(memory, variable, last.value);
            if (!refused.empty()) {
                errors << refused;
                return false;
            }
            error = Introspection::setValueRaw(memory, variable, last.value.c_str());
        }
        // A refused value is a failure, with the setter's reason.
        errors << error;
        return error.empty();
    } catch (const std::exception& e) {
        errors << e.what();
        return false;
    }
}
