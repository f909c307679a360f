#include "flatjsonparser.h"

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
    value += c;
    return Value;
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
