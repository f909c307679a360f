// Any text, however hostile, gives a result whose error position lies within the text, and
// every nested value it yields parses again; in both readings of strings (the last byte's
// lowest bit chooses JSON strings).

#include "FuzzCheck.h"
#include "flatjsonparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using fuzzsupport::check;

namespace {

void parseChecked(FlatJsonParser& parser, const std::string& text, int depth, bool jsonStrings)
{
    parser.jsonStrings = jsonStrings;
    const size_t before = parser.entries.size();
    const bool complete = parser.parse(text);
    check(complete ? parser.errorPosition == -1
                   : parser.errorPosition >= 0 && size_t(parser.errorPosition) <= text.size());
    if (depth == 0)
        return;
    for (size_t i = before; i < parser.entries.size(); ++i) {
        if (parser.entries[i].isStructured) {
            FlatJsonParser nested;
            parseChecked(nested, parser.entries[i].value, depth - 1, jsonStrings);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool jsonStrings = size > 0 && (data[size - 1] & 1) != 0;
    FlatJsonParser parser;
    parseChecked(parser, text, 3, jsonStrings);
    // A second text on the same parser appends, also behind an unfinished first one.
    if (!parser.entries.empty()) {
        const std::string last = parser.entries.back().value;
        parseChecked(parser, last, 0, jsonStrings);
    }
    return 0;
}
