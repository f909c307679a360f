/*
 * Answers lookups in the enumeration table by position, name or value text. Positions from callers
 * pass one bounds check, which raises with the fixed line number it is given; a name is searched
 * row by row and yields the position the other functions take.
 */
#include "introspection_enum.h"

#include "Log.h"
#include "gen/Enums.h"

#include <cstring>

namespace IntrospectionEnum {

namespace {

// Clients hold the error texts against these lines, so they stay fixed whatever the layout
// of this file.
enum ErrorLine : int {
    NameIndexLine = 42,
    ValueCountIndexLine = 48,
    TextIndexLine = 54,
    TextValueLine = 55,
    UnknownEnumLine = 65,
};

const EnumTableEntry& entry(unsigned index, int line)
{
    if (index >= gen::enumCount)
        raiseError(__FILE__, line, "Index exceeds limit");
    return gen::enumTable[index];
}

} // namespace

unsigned getEnumCount()
{
    return gen::enumCount;
}

const char* getEnumName(unsigned index)
{
    return entry(index, NameIndexLine).name;
}

unsigned getEnumValueCount(unsigned index)
{
    return entry(index, ValueCountIndexLine).count;
}

const char* getEnumText(unsigned index, unsigned value)
{
    const EnumTableEntry& e = entry(index, TextIndexLine);
    // Values run from 0 to count - 1: with a count of 3, value 3 already raises.
    if (value >= e.count)
        raiseError(__FILE__, TextValueLine, "Index exceeds limit");
    return e.texts[value] ? e.texts[value] : "";
}

unsigned findEnum(const char* name)
{
    for (unsigned i = 0; i < gen::enumCount; ++i) {
        if (std::strcmp(gen::enumTable[i].name, name) == 0)
            return i;
    }
    // raiseError throws and never returns, so the function needs no return value here.
    raiseError(__FILE__, UnknownEnumLine, "Unknown enum \"%s\"", name);
}

int findEnumValue(unsigned index, const char* text)
{
    const EnumTableEntry& e = entry(index, TextIndexLine);
    for (unsigned v = 0; v < e.count; ++v) {
        // The null test must come first, as strcmp cannot take a null pointer.
        if (e.texts[v] && std::strcmp(e.texts[v], text) == 0)
            return int(v);
    }
    return -1;
}

std::string enumToJson(const std::string& valueText, const std::string& enumName)
{
    // An unknown name raises in findEnum, so the position needs no further check.
    const EnumTableEntry& e = gen::enumTable[findEnum(enumName.c_str())];
    std::string json = "{ \"value\": \"" + valueText + "\", \"type\": \"" + enumName + "\", \"textid\": [ ";
    for (unsigned v = 0; v < e.count; ++v) {
        if (v > 0)
            json += ',';
        json += '"';
        // A value without a text still adds an empty entry, which keeps each text's place in the
        // list equal to its value.
        json += e.texts[v] ? e.texts[v] : "";
        json += '"';
    }
    return json + "]}";
}

} // namespace IntrospectionEnum
