#pragma once

// Generic access to every shared variable through the schema: a variable is a memory index
// (row of memoryTable) and a variable index (position in the row, sorted by name), an array
// element an element index besides. A memory or variable index out of range, and an element
// outside the variable, raise "Index exceeds limit"; nothing is read or written then.

#include "flatjsonparser.h"
#include "schema.h"

#include <string>

namespace Introspection {

unsigned getMemoryCount();
const char* getMemoryName(unsigned memory);
unsigned getVariableCount(unsigned memory);
const char* getVariableName(unsigned memory, unsigned variable);
// The value's text; "n/a" while this process has not mapped the block.
std::string getValueAsText(unsigned memory, unsigned variable, unsigned element);
const char* getVariableTypeName(unsigned memory, unsigned variable);
std::string getMinAsText(unsigned memory, unsigned variable);
std::string getMaxAsText(unsigned memory, unsigned variable);
// True for strings as well as for arrays: both are sized.
bool isArray(unsigned memory, unsigned variable);
const char* getVariableArraySize(unsigned memory, unsigned variable);
unsigned getVariableType(unsigned memory, unsigned variable);
unsigned getVariableTypeCode(unsigned memory, unsigned variable);
VariableEvent getVariableEvent(unsigned memory, unsigned variable);

// Hands the value (a text, for a composite one whole record) to the variable's setter with
// the descriptor's event words; returns the setter's error text, "" or "n/a".
std::string setValueRaw(unsigned memory, unsigned variable, const void* value);
// Sets one field of element `element` of a composite from the parser's last entry, and
// keeps `element` in the descriptor's event words for later setValueRaw calls.
std::string setValueFromText(unsigned memory, unsigned variable, const FlatJsonParser& parsed, unsigned element);

// Checks the text against the variable's limits without storing it; a text that does not
// convert sets *error to "Can't convert \"<text>\"\n".
bool isInRange(unsigned memory, unsigned variable, const char* text, std::string* error);
// "Value <text> is outside <min> to <max>" for an int or float text that the setter would
// read as a number beyond the variable's limits, else "" (set.cgi and introspect -s refuse
// with it before the setter sees the value).
std::string rangeError(unsigned memory, unsigned variable, const std::string& text);

// The field of that name in the records, also in a record inside them; null when none is.
const CompositeFieldDescriptor* findField(const CompositeFieldList* fields, const std::string& name);
// A whole decimal int as "%d" writes one: an optional minus sign and digits without a leading
// zero, nothing before or after them.
bool isStrictInt(const std::string& text);
// The refusal, in the setters' words, of a value text that an outside client sent for the
// variable (or, when field is named, for that field of its records); "" when the text is a
// value of the type written strictly: an int as isStrictInt says, a float as a JSON number, a
// bool as true or false, and no text with a zero byte in it. What the setters take besides
// (another base, a plus sign, blanks in front, whatever follows a zero byte) is refused here.
std::string strictValueError(unsigned memory, unsigned variable, const std::string& text,
                             const std::string& field = {});

// Exact lookup; raises "Unknown memory \"<name>\"".
unsigned getMemoryIndex(const std::string& name);
// Fills memory and variable of the variable with that event id, {0, 0} where no variable
// has it (control and record-field ids); returns whether one has. Raises for an id
// outside 0..1328.
bool findVariableById(const int& id, int& memory, int& variable);

// { "value": "true", "type": "bool", "textid": [ "false", "true" ]}
std::string boolToJson(bool value);
// {"max":"..","min":"..","type":"..","value":".."}; bytes that are not UTF-8 come out as
// U+FFFD instead of failing the whole text.
std::string describeVariableJson(const std::string& value, const std::string& type, const std::string& min,
                                 const std::string& max);
// The text unchanged until an escape pattern is set; then every match of the pattern gets
// a backslash before it, and backslashes and control characters are escaped as JSON
// requires, so that the text can stand inside a JSON string.
std::string escapeJsonString(const std::string& text);
// Compiles an ECMAScript pattern; an invalid one throws std::regex_error and keeps the old.
void setEscapePattern(const std::string& pattern);

} // namespace Introspection
