#pragma once

// Shared variables as the JSON of all.cgi and update.cgi.

#include <ostream>
#include <string>

// Escapes a text for a JSON string: tab, line feed, carriage return, double quote and
// backslash as \u00XX, as the web client expects, every other control character the same
// way, and bytes that are not UTF-8 as U+FFFD, so the answer always parses.
std::string jsonEscape(const std::string& text);

namespace variablesjson {

// JSON of one element, of one variable (a list for arrays) and of every memory.
void writeValue(unsigned memory, unsigned variable, std::ostream& out, unsigned element);
void writeVariable(unsigned memory, unsigned variable, std::ostream& out);
void writeAll(std::ostream& out);

} // namespace variablesjson
