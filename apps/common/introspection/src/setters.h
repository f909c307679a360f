#pragma once

// Turning texts into stored values: the shared setters of the int, float, bool and string
// variables, the hex parser behind every byte buffer, and the setter of one field of a
// composite element. Every one stores before it posts the variable's event.

#include "schema.h"

#include <string>

class FlatJsonParser;

namespace Introspection {

std::string setIntFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                           const void* value);
std::string setFloatFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                             const void* value);
std::string setBoolFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                            const void* value);
// Stores and posts on every call, also when the text is the one already stored.
std::string setStringFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                              const void* value);

// Pairs of hex digits into the buffer's first bytes; posts on every call that parses.
std::string setBufferFromHex(void* blockData, unsigned count, unsigned memory, unsigned variable,
                             VariableEvent event, const void* value);

// One field of the element event.elementIndex, chosen by the parser's last entry.
std::string setCompositeFromEntry(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                                  const FlatJsonParser& parsed);
std::string setCompositeFields(unsigned char* element, const CompositeFieldList* fields,
                               const FlatJsonParser& parsed, VariableEvent event);

// 0-9, A-F, a-f and the terminating zero (0); anything else raises.
unsigned hexDigitValue(char digit);

} // namespace Introspection

// Compares four bytes with the stored ones; only when they differ stores them and posts.
void setValueIfChanged(void* storage, VariableEvent event, const void* value);
