#pragma once

// The text of a settings file of MemPersistent or MemSemiPersistent: one flat JSON object,
// each variable "name": value on a line of its own. Whatever the writer wrote reads back.

#include "flatjsonparser.h"

#include <string>
#include <vector>

namespace settingstext {

// Text values go into the files with a backslash before each backslash and quote: the escape
// pattern the settings manager sets for the schema's writers.
constexpr char escapePattern[] = R"([\\"])";

std::string write(unsigned block);
// The file's text into the parser; false, with the reason logged, for a text that is no
// object of settings. A byte-order mark in front is passed over.
bool parse(const std::string& fileText, FlatJsonParser& parser);
// Sets the block's variables from the entries: those of another name or out of their
// limits are logged and left, product names are the settings manager's own. The names of the
// block's variables whose values were not taken, in the file's order.
std::vector<std::string> apply(const FlatJsonParser& parser, unsigned block);

} // namespace settingstext
