#pragma once

// Names on the command line: a block (MemLens, Lens, LensM) and a variable path
// MEM.VAR or MEM.VAR[INDEX], each found by exact name first, then by a unique beginning.

#include <string>

namespace Introspect {

struct VariablePath {
    unsigned memory;
    unsigned variable;
    unsigned element;
};

// "Mem" goes in front of a name without it; then the exact name, else the one block whose
// name begins with it (ignoring case). Raises "Multiple names start with %s" or
// "No memory starts with %s".
unsigned findMemory(std::string name);

// Raises "No MEM.VAR pair found.", the errors of findMemory, "Multiple variables start with
// %s: %s", "No variable starts with %s", and "Index exceeds limit" for an index that is no
// element number at all (negative or beyond 32 bits).
VariablePath parseVariablePath(const std::string& text);

} // namespace Introspect
