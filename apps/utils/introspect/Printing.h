#pragma once

// The three forms in which the tool shows variables on standard output.

#include "Event.h"

namespace Introspect {

enum class PrintMode {
    Full = 0,  // -v: "  %30s = %s\n"
    Brief = 1, // no option, watched changes: as Full, texts over 35 characters cut to 32 and "..."
    Json = 2,  // -j: "    \"%s\": %s" with the value as all.cgi gives it, no line end
};

void printVariable(unsigned memory, unsigned variable, PrintMode mode);
// Every block in memory-table order with all its variables. In Json one JSON document: an
// object of the blocks by name, each an object of its variables by name, one per line, every
// value with its type and limits as all.cgi gives them.
void printAll(PrintMode mode);
// Every variable of one block, Full.
void printVariables(unsigned memory);
// The block names, one per line.
void printMemoryNames();
// The variable whose event the record is, Brief; false when no variable has its id.
bool printVariableOfEvent(const Notify& record);

} // namespace Introspect
