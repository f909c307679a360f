#pragma once

// Reads one level of a JSON-like text: an object ({key: value, ...}) or an array
// ([value, ...]) document. Nested objects and arrays are kept as raw text, brackets included,
// for a second parser to read; brackets inside their quoted strings are text. Problems are
// reported through the result only.

#include <cstdint>
#include <string>
#include <vector>

// Appends the UTF-8 bytes of a code point (at most 0x10FFFF).
void appendUtf8(std::string& out, uint32_t code);

class FlatJsonParser {
public:
    struct Entry {
        std::string key;   // empty for the values of an array document
        std::string value; // strings without quotes and backslashes; nested values raw
        bool isStructured; // the value began with { or [
    };

    enum State {
        Start = 0,
        KeyStart = 1,
        Key = 2,
        Colon = 3,
        ValueStart = 4,
        Value = 5,
        AfterValue = 6,
        End = 7,
        Error = 8,
    };

    // Brackets a nested value may open inside each other; a deeper one is an error, so that
    // reading it level by level stays linear in the text.
    static constexpr size_t maxDepth = 32;

    FlatJsonParser() = default;

    // Appends the entries of `text` to those of earlier calls. False at a character that is
    // not allowed where it stands, and also when the text ends before its document does;
    // errorPosition is then that character's index, or the text's length; tooDeep tells
    // when the character opened a bracket beyond maxDepth. An empty text or
    // one of blanks only is no document and gives true.
    bool parse(const std::string& text);

    State readStart(char c);
    State startKey(char c);
    State readKeyChar(char c);
    State readColon(char c);
    State startValue(char c);
    State readValueChar(char c);
    State readAfterValue(char c);
    State readEnd(char c);

    static bool isBlank(char c);
    static bool isQuote(char c);
    static bool isEscape(char c);
    static char closingBracket(char c);

    // Quoted values are JSON strings: their escapes (\n, \uXXXX with surrogate pairs, ...)
    // are decoded and an unknown one is an error. Unset, a backslash keeps the next
    // character as it is, as the settings files were written.
    bool jsonStrings { false };

    std::vector<Entry> entries;
    std::string key;
    char keyQuote { 0 };
    std::string value;
    bool isStructured { false };
    char openChar { 0 };
    char closeChar { 0 };
    int depth { 0 };
    char documentClose { 0 };
    bool isArray { false };
    bool escape { false };
    int errorPosition { -1 };
    bool tooDeep { false };

private:
    // Set by the opening bracket until the first key or value starts, so that {} and []
    // close at once instead of taking the bracket as a key or value.
    bool m_emptySoFar { false };
    // Inside a nested value: the closing brackets still owed, innermost last, and the quote
    // of the string being read (0 outside strings).
    std::string m_closers;
    char m_innerQuote { 0 };

    State readStructuredChar(char c);
    State readJsonEscape(char c);
    void appendCodeUnit(uint32_t unit);
    void endSurrogate();

    // Of a \uXXXX escape: the digits still to come and the code read so far; a high
    // surrogate waiting for its low half.
    int m_hexLeft { 0 };
    uint32_t m_code { 0 };
    uint32_t m_highSurrogate { 0 };
};
