#include "introspection.h"

#include <cstdio>
#include <regex>

namespace Introspection {

namespace {

struct EscapePattern {
    std::regex expression;
    bool set { false };
};
EscapePattern escapePattern;

void appendJsonEscaped(std::string& out, char c)
{
    switch (c) {
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
        out += code;
        return;
    }
    out += c;
}

bool needsJsonEscape(char c)
{
    return c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

void appendPlain(std::string& out, std::string::const_iterator from, std::string::const_iterator to)
{
    for (; from != to; ++from)
        appendJsonEscaped(out, *from);
}

} // namespace

std::string escapeJsonString(const std::string& text)
{
    if (!escapePattern.set)
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    auto plainFrom = text.begin();
    for (std::sregex_iterator m(text.begin(), text.end(), escapePattern.expression), end; m != end; ++m) {
        if (m->length(0) == 0)
            continue;
        appendPlain(out, plainFrom, (*m)[0].first);
        const std::string match = m->str(0);
        if (match.size() == 1 && needsJsonEscape(match[0]))
            appendJsonEscaped(out, match[0]);
        else
            out += '\\' + match;
        plainFrom = (*m)[0].second;
    }
    appendPlain(out, plainFrom, text.end());
    return out;
}

void setEscapePattern(const std::string& pattern)
{
    std::regex expression(pattern, std::regex::ECMAScript);
    escapePattern.expression = std::move(expression);
    escapePattern.set = !pattern.empty();
}

} // namespace Introspection
