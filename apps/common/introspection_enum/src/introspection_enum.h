#pragma once

// The enumerations of the variable model, reached by name and position: code that knows an
// enumeration only by a descriptor's type name finds it here and reads its texts.

#include "gen/ModelTypes.h"

#include <string>

namespace IntrospectionEnum {

// One registry row; its position is the enumeration index of the functions below.
using EnumTableEntry = gen::EnumInfo;

// An index out of range raises "Index exceeds limit".
unsigned getEnumCount();
const char* getEnumName(unsigned index);
unsigned getEnumValueCount(unsigned index);
// The text of a value; "" for the few values that no text names, never null.
const char* getEnumText(unsigned index, unsigned value);

// Exact, case-sensitive lookup; raises "Unknown enum \"<name>\"".
unsigned findEnum(const char* name);

// The value whose text is `text`, or -1. Values that no text names never match.
int findEnumValue(unsigned index, const char* text);

// { "value": "<valueText>", "type": "<enumName>", "textid": [ "A","B"]}: the value text as
// given, then every text of the enumeration in value order.
std::string enumToJson(const std::string& valueText, const std::string& enumName);

} // namespace IntrospectionEnum
