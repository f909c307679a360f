#pragma once

// The escapes of JSON strings in a settings text, resolved before the flat parser reads it.
// The parser keeps the character after a backslash as it is, which restores quotes and
// backslashes but would turn "\n" into "n"; the writer escapes control characters as JSON
// does, and other JSON writers escape non-ASCII text as \uXXXX.

#include <string>
#include <vector>

namespace jsontext {

struct Decoded {
    std::string text;
    // For each character of text, the index of the character in the original it came from.
    std::vector<size_t> origin;

    // Where a position of the decoded text lies in the original; its end maps to the end.
    size_t originalPosition(size_t position) const;
};

// \n, \t, \r, \b, \f, \/ and \uXXXX (surrogate pairs joined) become the characters they
// stand for, in UTF-8. A quote or backslash that a \u sequence stands for keeps a backslash
// before it, as do \" and \\ themselves, so the parser still reads them as text; nested
// values keep them for the parser that reads them in turn. Anything else stays as it is.
Decoded decodeEscapes(const std::string& text);

} // namespace jsontext
