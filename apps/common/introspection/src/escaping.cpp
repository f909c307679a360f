#include "introspection.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <regex>

namespace Introspection {

namespace {

struct EscapePattern {
    std::regex expression;
    bool set { false };
    // A pattern that is one bracket of plain characters ("[\\\"]") is matched by this table
    // instead of the expression.
    bool isClass { false };
    std::array<bool, 128> inClass {};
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

// The characters of a pattern like "[abc]" or "[\\"\\']": a bracket, no negation or range,
// each member printable ASCII, written as it is or after a backslash when it is not a letter
// or digit. Returns false for every other pattern.
bool parseClass(const std::string& pattern, std::array<bool, 128>& members)
{
    members.fill(false);
    if (pattern.size() < 3 || pattern.front() != '[' || pattern.back() != ']' || pattern[1] == '^')
        return false;
    for (size_t i = 1; i + 1 < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\') {
            if (i + 2 >= pattern.size())
                return false;
            c = pattern[++i];
            if (std::isalnum(static_cast<unsigned char>(c)))
                return false; // \d, \n and the like are classes or codes, not the letter
        } else if (c == '[' || c == ']' || c == '-' || c == '^') {
            return false;
        }
        if (c < 0x20 || c > 0x7e)
            return false;
        members[size_t(c)] = true;
    }
    return true;
}

} // namespace

std::string escapeJsonString(const std::string& text)
{
    if (!escapePattern.set)
        return text;
    if (escapePattern.isClass) {
        std::string out;
        out.reserve(text.size() + 8);
        for (const char c : text) {
            const auto code = static_cast<unsigned char>(c);
            // As the general way below: a match that JSON must escape anyway is escaped as
            // JSON, any other match gets a backslash.
            if (code < 128 && escapePattern.inClass[code] && !needsJsonEscape(c)) {
                out += '\\';
                out += c;
            } else {
                appendJsonEscaped(out, c);
            }
        }
        return out;
    }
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
    escapePattern.isClass = parseClass(pattern, escapePattern.inClass);
}

} // namespace Introspection
