#include "flatjsonparser.h"

void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool FlatJsonParser::isBlank(char c)
{
    return c == ' ' || c == '\r' || c == '\t' || c == '\n';
}

bool FlatJsonParser::isQuote(char c)
{
    return c == '"' || c == '\'';
}

bool FlatJsonParser::isEscape(char c)
{
    return c == '\\';
}

char FlatJsonParser::closingBracket(char c)
{
    return c == '[' ? ']' : c == '{' ? '}' : 0;
}

bool FlatJsonParser::parse(const std::string& input)
{
    // The text may be one of our own entries (a nested value parsed again), which the
    // entries appended below would move.
    const std::string copy = entries.empty() ? std::string() : input;
    const std::string& text = entries.empty() ? input : copy;
    errorPosition = -1;
    tooDeep = false;
    State state = Start;
    bool sawDocument = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (state != Key && state != Value && isBlank(c))
            continue;
        sawDocument = true;
        State next = Error;
        switch (state) {
        case Start: next = readStart(c); break;
        case KeyStart: next = startKey(c); break;
        case Key: next = readKeyChar(c); break;
        case Colon: next = readColon(c); break;
        case ValueStart: next = startValue(c); break;
        case Value: next = readValueChar(c); break;
        case AfterValue: next = readAfterValue(c); break;
        case End: next = readEnd(c); break;
        case Error: break;
        }
        if (state == Value && next != Value) {
            entries.push_back(Entry { key, value, isStructured });
            key.clear();
            value.clear();
            isStructured = false;
            closeChar = 0;
            keyQuote = 0;
        }
        if (next == Error) {
            errorPosition = int(i);
            return false;
        }
        state = next;
    }
    // A document cut short would otherwise pass for a complete one that lacks its last
    // members; the position just behind the text is where the rest is missing.
    if (sawDocument && state != End) {
        errorPosition = int(text.size());
        return false;
    }
    return true;
}

FlatJsonParser::State FlatJsonParser::readStart(char c)
{
    if (c == '[') {
        documentClose = ']';
        isArray = true;
        m_emptySoFar = true;
        return ValueStart;
    }
    if (c == '{') {
        documentClose = '}';
        m_emptySoFar = true;
        return isArray ? ValueStart : KeyStart;
    }
    return Error;
}

FlatJsonParser::State FlatJsonParser::startKey(char c)
{
    if (m_emptySoFar && c == documentClose) {
        m_emptySoFar = false;
        return End;
    }
    m_emptySoFar = false;
    if (isQuote(c)) {
        keyQuote = c;
        return Key;
    }
    keyQuote = 0;
    key += c;
    return Key;
}

FlatJsonParser::State FlatJsonParser::readKeyChar(char c)
{
    if (keyQuote == 0) {
        if (c == ':')
            return ValueStart;
        if (isBlank(c))
            return Colon;
    } else if (c == keyQuote) {
        return Colon;
    }
    key += c;
    return Key;
}

FlatJsonParser::State FlatJsonParser::readColon(char c)
{
    return c == ':' ? ValueStart : Error;
}

FlatJsonParser::State FlatJsonParser::startValue(char c)
{
    if (m_emptySoFar && c == documentClose) {
        m_emptySoFar = false;
        return End;
    }
    m_emptySoFar = false;
    if (c == '[' || c == '{') {
        openChar = c;
        closeChar = closingBracket(c);
        depth = 1;
        isStructured = true;
        m_closers.assign(1, closeChar);
        m_innerQuote = 0;
        value += c;
        return Value;
    }
    if (isQuote(c)) {
        closeChar = c;
        openChar = 0;
        depth = 1;
        return Value;
    }
    openChar = 0;
    closeChar = 0;
    value += c;
    return Value;
}

FlatJsonParser::State FlatJsonParser::readValueChar(char c)
{
    if (jsonStrings && !isStructured && closeChar != 0 && (escape || m_hexLeft > 0))
        return readJsonEscape(c);
    if (escape) {
        escape = false;
        value += c;
        return Value;
    }
    if (isStructured)
        return readStructuredChar(c);
    if (openChar != 0 && c == openChar)
        ++depth;
    if (closeChar != 0 && c == closeChar) {
        if (--depth == 0) {
            if (isStructured)
                value += c;
            endSurrogate();
            return AfterValue;
        }
    }
    if (closeChar == 0) {
        if (isBlank(c))
            return AfterValue;
        if (c == ',')
            return isArray ? ValueStart : KeyStart;
        if (c == documentClose)
            return End;
    }
    if (isEscape(c)) {
        escape = true;
        if (isStructured)
            value += c;
        return Value;
    }
    endSurrogate();
    value += c;
    return Value;
}

FlatJsonParser::State FlatJsonParser::readJsonEscape(char c)
{
    if (m_hexLeft > 0) {
        const bool decimal = c >= '0' && c <= '9';
        const char lower = char(c | 0x20);
        if (!decimal && !(lower >= 'a' && lower <= 'f'))
            return Error;
        m_code = m_code * 16 + uint32_t(decimal ? c - '0' : lower - 'a' + 10);
        if (--m_hexLeft == 0)
            appendCodeUnit(m_code);
        return Value;
    }
    escape = false;
    if (c == 'u') {
        m_hexLeft = 4;
        m_code = 0;
        return Value;
    }
    static constexpr char escaped[] = "\"\\/bfnrt";
    static constexpr char meant[] = "\"\\/\b\f\n\r\t";
    for (size_t i = 0; escaped[i]; ++i) {
        if (c == escaped[i]) {
            endSurrogate();
            value += meant[i];
            return Value;
        }
    }
    return Error;
}

void FlatJsonParser::appendCodeUnit(uint32_t unit)
{
    uint32_t code = unit;
    if (m_highSurrogate && unit >= 0xDC00 && unit <= 0xDFFF) {
        code = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
        m_highSurrogate = 0;
    } else {
        endSurrogate();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            m_highSurrogate = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            code = 0xFFFD; // a low half alone stands for nothing
    }
    appendUtf8(value, code);
}

void FlatJsonParser::endSurrogate()
{
    // A high half without its low one.
    if (m_highSurrogate) {
        m_highSurrogate = 0;
        appendCodeUnit(0xFFFD);
    }
}

FlatJsonParser::State FlatJsonParser::readAfterValue(char c)
{
    if (c == ',')
        return isArray ? ValueStart : KeyStart;
    if (c == documentClose)
        return End;
    return Error;
}

FlatJsonParser::State FlatJsonParser::readEnd(char)
{
    return Error;
}

// A nested value is kept whole: its strings are opaque, and it ends where its first bracket
// is closed.
FlatJsonParser::State FlatJsonParser::readStructuredChar(char c)
{
    if (m_innerQuote != 0) {
        if (isEscape(c))
            escape = true;
        else if (c == m_innerQuote)
            m_innerQuote = 0;
    } else if (isEscape(c)) {
        escape = true;
    } else if (isQuote(c)) {
        m_innerQuote = c;
    } else if (const char closer = closingBracket(c)) {
        if (m_closers.size() >= maxDepth) {
            tooDeep = true;
            return Error;
        }
        m_closers += closer;
        ++depth;
    } else if (c == ']' || c == '}') {
        if (c != m_closers.back())
            return Error;
        m_closers.pop_back();
        --depth;
        value += c;
        return m_closers.empty() ? AfterValue : Value;
    }
    value += c;
    return Value;
}
