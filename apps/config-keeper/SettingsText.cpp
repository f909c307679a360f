// The text of a settings file: written whole through the schema, read back entry by entry,
// each checked against its variable's limits.

#include "SettingsText.h"

#include "JsonText.h"
#include "Log.h"
#include "introspection.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

constexpr std::string_view productPrefix = "Product";

int findVariable(unsigned block, const std::string& name)
{
    const unsigned count = Introspection::getVariableCount(block);
    for (unsigned variable = 0; variable < count; ++variable) {
        if (name == Introspection::getVariableName(block, variable))
            return int(variable);
    }
    return -1;
}

bool isRecordArray(unsigned block, unsigned variable)
{
    return Introspection::getVariableType(block, variable) == CompositeType && Introspection::isArray(block, variable);
}

std::string quoted(const std::string& text)
{
    return '"' + Introspection::escapeJsonString(text) + '"';
}

// A value as the file holds it: numbers and flags as they are, texts, buffers and enumeration
// values quoted, a record array as the list of its elements' JSON objects. (The schema forms
// arrays of records only; text variables, sized as they are, are one value.)
std::string valueText(unsigned block, unsigned variable)
{
    switch (Introspection::getVariableType(block, variable)) {
    case StringType:
    case BufferType:
    case EnumType: return quoted(Introspection::getValueAsText(block, variable, 0));
    case CompositeType: {
        if (!Introspection::isArray(block, variable))
            return Introspection::getValueAsText(block, variable, 0);
        const unsigned count = unsigned(std::strtoul(Introspection::getVariableArraySize(block, variable), nullptr, 10));
        std::string text = "[";
        for (unsigned element = 0; element < count; ++element) {
            if (element > 0)
                text += ',';
            text += Introspection::getValueAsText(block, variable, element);
        }
        return text + ']';
    }
    default: return Introspection::getValueAsText(block, variable, 0);
    }
}

// Where the text broke, by line and column, with the part of that line around it and a caret
// under the place: a whole file in one record tells nothing, and its caret line is cut short.
void reportParseError(int position, const std::string& text)
{
    constexpr size_t before = 40, shown = 80;
    const size_t at = std::min(size_t(std::max(position, 0)), text.size());
    const size_t lineStart = at == 0 ? 0 : text.rfind('\n', at - 1) + 1; // npos + 1 is 0
    const size_t lineEnd = std::min(text.find('\n', at), text.size());
    const size_t line = size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(lineStart), '\n')) + 1;
    LOG(Error, "JSON parse error at %d (line %zu, column %zu)", position, line, at - lineStart + 1);
    const size_t from = at - lineStart > before ? at - before : lineStart;
    const std::string excerpt = text.substr(from, std::min(lineEnd - from, shown));
    LOG(Error, "%s", excerpt.c_str());
    LOG(Error, "%s^ here", std::string(at - from, ' ').c_str());
}

// [{"Field": {"value": ...}, ...}, ...]: one object per element, numbered from 0, each field
// set from the "value" of its description.
void applyRecordArray(const FlatJsonParser::Entry& entry, unsigned block, unsigned variable, std::string& errors)
{
    FlatJsonParser elements;
    if (!elements.parse(entry.value)) {
        reportParseError(elements.errorPosition, entry.value);
        return;
    }
    const unsigned count = unsigned(std::strtoul(Introspection::getVariableArraySize(block, variable), nullptr, 10));
    for (unsigned element = 0; element < elements.entries.size(); ++element) {
        const std::string& elementText = elements.entries[element].value;
        if (element >= count) {
            errors += "Index exceeds limit";
            return;
        }
        FlatJsonParser members;
        if (!members.parse(elementText)) {
            reportParseError(members.errorPosition, elementText);
            continue;
        }
        for (const FlatJsonParser::Entry& member : members.entries) {
            FlatJsonParser description;
            if (!description.parse(member.value)) {
                reportParseError(description.errorPosition, member.value);
                continue;
            }
            const FlatJsonParser::Entry* value = nullptr;
            for (const FlatJsonParser::Entry& part : description.entries) {
                if (part.key == "value")
                    value = &part;
            }
            if (!value) {
                LOG(Error, "Parse error: %s: %s", member.value.c_str(), "Not found");
                continue;
            }
            // The schema sets the field named by the last entry of a parser.
            FlatJsonParser field;
            field.entries.push_back(FlatJsonParser::Entry { member.key, value->value, false });
            errors += Introspection::setValueFromText(block, variable, field, element);
        }
    }
}

// Whether the entry's value was taken (or is none of the block's to take).
bool applyEntry(const FlatJsonParser::Entry& entry, unsigned block)
{
    if (std::string_view(entry.key).starts_with(productPrefix))
        return true;
    const int found = findVariable(block, entry.key);
    if (found < 0)
        return true;
    const unsigned variable = unsigned(found);
    std::string errors;
    try {
        std::string conversion;
        if (!Introspection::isInRange(block, variable, entry.value.c_str(), &conversion)) {
            LOG(Error, "The value of variable: %s is out of range!", entry.key.c_str());
            if (!conversion.empty())
                LOG(Error, "%s", conversion.c_str());
            else
                LOG(Error, "Value must be between min: %s and max: %s, but is: %s",
                    Introspection::getMinAsText(block, variable).c_str(),
                    Introspection::getMaxAsText(block, variable).c_str(), entry.value.c_str());
            return false;
        }
        if (isRecordArray(block, variable))
            applyRecordArray(entry, block, variable, errors);
        else
            errors = Introspection::setValueRaw(block, variable, entry.value.c_str());
    } catch (const std::exception& error) {
        // Raised (and logged) by the schema for a value it cannot take, such as an element
        // beyond the array; the other entries still apply.
        errors += error.what();
    }
    if (!errors.empty())
        LOG(Warn, "Could not set %s to %s : %s", entry.key.c_str(), entry.value.c_str(), errors.c_str());
    return errors.empty();
}

} // namespace

namespace settingstext {

std::string write(unsigned block)
{
    std::string text = "{\n";
    const unsigned count = Introspection::getVariableCount(block);
    for (unsigned variable = 0; variable < count; ++variable) {
        text += '"';
        text += Introspection::getVariableName(block, variable);
        text += "\": ";
        text += valueText(block, variable);
        text += variable + 1 < count ? ",\n" : "\n";
    }
    return text + '}';
}

bool parse(const std::string& fileText, FlatJsonParser& parser)
{
    // An editor may have put a byte-order mark in front.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    const size_t start = std::string_view(fileText).starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
    const std::string text = fileText.substr(start);
    // The parser keeps only the character after a backslash; the JSON escapes of control
    // characters and \u sequences are resolved first, so that every text comes back as it was.
    const jsontext::Decoded decoded = jsontext::decodeEscapes(text);
    if (!parser.parse(decoded.text)) {
        reportParseError(int(decoded.originalPosition(size_t(parser.errorPosition))), text);
        return false;
    }
    // Blanks alone are no settings; a file of ours always holds the braces.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        LOG(Error, "Settings text is empty");
        return false;
    }
    if (parser.isArray) {
        LOG(Error, "Settings text is no object of settings");
        return false;
    }
    return true;
}

std::vector<std::string> apply(const FlatJsonParser& parser, unsigned block)
{
    std::vector<std::string> refused;
    for (const FlatJsonParser::Entry& entry : parser.entries)
        if (!applyEntry(entry, block))
            refused.push_back(entry.key);
    return refused;
}

} // namespace settingstext
