#pragma once
// The file browser's failures as the user reads them: the unit's own texts from the GUI's text
// table, in the language the settings hold. The system's words (an error's text) go to the log
// only, where the code that caught the error writes them.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <system_error>

namespace gen {
enum class Language : uint32_t;
}

namespace failuretext {

// Ids of the GUI's text table (model/texts).
enum Id : unsigned {
    CopyToInternal = 480,
    NameTooLong = 481,
    FavouriteOutside = 482,
    AtMost = 483, // "at most %0"
    NothingCopiedNoTarget = 484,
    NothingMovedNoTarget = 485,
    NothingDoneNoRow = 486,
    NothingCopied = 487,
    NothingMoved = 488,
    NothingErased = 489,
    UnknownOperation = 490,
};

// The text in the language; an unknown language reads English, as in the GUI.
std::string text(unsigned id, gen::Language language);
// The text in English, for the log.
const char* english(unsigned id);
// What the user reads for a file-system error: its kind, never the library's words.
std::string reason(const std::error_code& code, gen::Language language);
// The text in the language with %0, %1, ... replaced by the arguments in turn.
std::string withArguments(unsigned id, gen::Language language, std::initializer_list<std::string> arguments);
// The headline, a colon, a line break and the detail, as the unit's warnings read.
std::string withDetail(unsigned id, gen::Language language, const std::string& detail);

} // namespace failuretext
