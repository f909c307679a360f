#include "VariablePath.h"

#include "Log.h"
#include "introspection.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace Introspect {

namespace {

bool beginsWithIgnoringCase(const char* name, const std::string& beginning)
{
    return strncasecmp(name, beginning.c_str(), beginning.size()) == 0;
}

// The element number after "[": decimal, no digits meaning 0. A text that names no element
// at all would otherwise wrap around to a valid one.
unsigned elementIndex(const char* text)
{
    errno = 0;
    const long long index = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || index < 0 || index > static_cast<long long>(UINT32_MAX))
        RAISE_ERROR("Index exceeds limit");
    return unsigned(index);
}

} // namespace

unsigned findMemory(std::string name)
{
    if (name.compare(0, 3, "Mem") != 0)
        name = "Mem" + name;
    try {
        return Introspection::getMemoryIndex(name);
    } catch (const std::runtime_error&) {
        // Logged by the exact lookup; a unique beginning will do as well.
    }
    const unsigned none = Introspection::getMemoryCount();
    unsigned found = none;
    for (unsigned m = 0; m < Introspection::getMemoryCount(); ++m) {
        if (!beginsWithIgnoringCase(Introspection::getMemoryName(m), name))
            continue;
        if (found != none)
            RAISE_ERROR("Multiple names start with %s", name.c_str());
        found = m;
    }
    if (found == none)
        RAISE_ERROR("No memory starts with %s", name.c_str());
    return found;
}

VariablePath parseVariablePath(const std::string& text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        RAISE_ERROR("No MEM.VAR pair found.");
    // The brackets are cut off as string ends, as if the text were taken apart in place.
    std::string part = text.substr(dot + 1);
    unsigned element = 0;
    const size_t open = part.find('[');
    const size_t close = part.find(']');
    if (open != std::string::npos && close != std::string::npos) {
        part[open] = '\0';
        part[close] = '\0';
        element = elementIndex(part.c_str() + open + 1);
    }
    const std::string variableText = part.c_str();

    VariablePath path { findMemory(text.substr(0, dot)), 0, element };
    std::string candidates;
    unsigned count = 0;
    for (unsigned v = 0; v < Introspection::getVariableCount(path.memory); ++v) {
        const char* name = Introspection::getVariableName(path.memory, v);
        if (!beginsWithIgnoringCase(name, variableText))
            continue;
        if (name[variableText.size()] == '\0') {
            path.variable = v;
            return path;
        }
        candidates += count++ ? ", " : "";
        candidates += name;
        path.variable = v;
    }
    if (count > 1)
        RAISE_ERROR("Multiple variables start with %s: %s", variableText.c_str(), candidates.c_str());
    if (count == 0)
        RAISE_ERROR("No variable starts with %s", variableText.c_str());
    return path;
}

} // namespace Introspect
