#include "VariablesJson.h"

#include "introspection.h"
#include "introspection_enum.h"

#include <cstdio>
#include <exception>

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when the bytes there are none.
size_t utf8Length(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The text with `ascii` applied to each ASCII character, valid UTF-8 sequences as they are
// and `replacement` for each byte that starts none.
template <typename Ascii>
std::string replaceInvalidUtf8(const std::string& text, Ascii ascii, const char* replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ascii(out, c);
            ++i;
        } else if (const size_t length = utf8Length(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

// A record's JSON: the bytes of its texts that are no UTF-8 come out as U+FFFD, as those of
// plain texts do.
std::string validUtf8(const std::string& json)
{
    return replaceInvalidUtf8(json, [](std::string& out, unsigned char c) { out += char(c); }, "\xEF\xBF\xBD");
}

} // namespace

std::string jsonEscape(const std::string& text)
{
    const auto escape = [](std::string& out, unsigned char c) {
        if (c < 0x20 || c == '"' || c == '\\') {
            char code[7];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += char(c);
        }
    };
    return replaceInvalidUtf8(text, escape, "\\ufffd");
}

namespace variablesjson {

void writeValue(unsigned memory, unsigned variable, std::ostream& out, unsigned element)
{
    try {
        const unsigned type = Introspection::getVariableType(memory, variable);
        const std::string value = Introspection::getValueAsText(memory, variable, element);
        switch (type) {
        case CompositeType:
            out << validUtf8(value);
            break;
        case EnumType:
            out << IntrospectionEnum::enumToJson(value, Introspection::getVariableTypeName(memory, variable));
            break;
        case BoolType:
            out << Introspection::boolToJson(value == "true");
            break;
        default: {
            const std::string typeText = type == BufferType ? "string" : Introspection::getVariableTypeName(memory, variable);
            out << Introspection::describeVariableJson(value, typeText, Introspection::getMinAsText(memory, variable),
                                                       Introspection::getMaxAsText(memory, variable));
        }
        }
    } catch (const std::exception& e) {
        // Stands where the value would, so the answer stays one JSON document.
        out << "{\"ERROR\": \"" << jsonEscape(e.what()) << "\"}";
    }
}

void writeVariable(unsigned memory, unsigned variable, std::ostream& out)
{
    const unsigned type = Introspection::getVariableType(memory, variable);
    if (Introspection::isArray(memory, variable) && type != StringType && type != BufferType) {
        const int count = std::stoi(Introspection::getVariableArraySize(memory, variable));
        out << "[";
        for (int element = 0; element < count; ++element) {
            if (element > 0)
                out << ",";
            writeValue(memory, variable, out, unsigned(element));
        }
        out << "]";
        return;
    }
    writeValue(memory, variable, out, 0);
}

void writeAll(std::ostream& out)
{
    const unsigned memories = Introspection::getMemoryCount();
    for (unsigned memory = 0; memory < memories; ++memory) {
        out << "\"" << Introspection::getMemoryName(memory) << "\" : {";
        const unsigned variables = Introspection::getVariableCount(memory);
        for (unsigned variable = 0; variable < variables; ++variable) {
            out << "\"" << Introspection::getVariableName(memory, variable) << "\" : ";
            writeVariable(memory, variable, out);
            if (variable + 1 < variables)
                out << ",";
        }
        out << "}";
        if (memory + 1 < memories)
            out << ",";
    }
}

} // namespace variablesjson
