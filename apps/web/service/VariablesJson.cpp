#include "VariablesJson.h"

#include "introspection.h"
#include "introspection_enum.h"

#include "Event.h"
#include "StartupContext.h"
#include "gen/Blocks.h"

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

namespace variablesjson {

namespace {

// Printable ASCII that JSON takes as it stands: no escaping, no UTF-8 check.
bool isPlain(std::string_view text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// What never changes in the JSON of one variable, built on its first use.
struct Form {
    enum Kind : uint8_t { Unbuilt, Slow, Describe, Enum, Bool, Composite };
    Kind kind { Unbuilt };
    int elements { -1 }; // a list of that many elements; -1: one value
    // Describe: {"max":"..","min":"..","type":"..","value":"  Enum: ", "type": "..", "textid": [..]}
    std::string text;
};

std::vector<std::vector<Form>> forms;

// The slow, general way, which every form below must match byte for byte.
void appendValueGeneral(std::string& out, unsigned memory, unsigned variable, unsigned element)
{
    try {
        const unsigned type = Introspection::getVariableType(memory, variable);
        const std::string value = Introspection::getValueAsText(memory, variable, element);
        switch (type) {
        case CompositeType:
            out += validUtf8(value);
            break;
        case EnumType:
            out += IntrospectionEnum::enumToJson(value, Introspection::getVariableTypeName(memory, variable));
            break;
        case BoolType:
            out += Introspection::boolToJson(value == "true");
            break;
        default: {
            const std::string typeText = type == BufferType ? "string" : Introspection::getVariableTypeName(memory, variable);
            out += Introspection::describeVariableJson(value, typeText, Introspection::getMinAsText(memory, variable),
                                                       Introspection::getMaxAsText(memory, variable));
        }
        }
    } catch (const std::exception& e) {
        // Stands where the value would, so the answer stays one JSON document.
        out += "{\"ERROR\": \"";
        out += jsonEscape(e.what());
        out += "\"}";
    }
}

int elementsOf(unsigned memory, unsigned variable)
{
    const unsigned type = Introspection::getVariableType(memory, variable);
    if (Introspection::isArray(memory, variable) && type != StringType && type != BufferType)
        return std::stoi(Introspection::getVariableArraySize(memory, variable));
    return -1;
}

Form buildForm(unsigned memory, unsigned variable)
{
    Form form;
    form.kind = Form::Slow;
    try {
        form.elements = elementsOf(memory, variable);
        const unsigned type = Introspection::getVariableType(memory, variable);
        const char* typeName = Introspection::getVariableTypeName(memory, variable);
        switch (type) {
        case CompositeType:
            form.kind = Form::Composite;
            break;
        case BoolType:
            form.kind = Form::Bool;
            break;
        case EnumType: {
            // The enumeration's part after the value, cut from its JSON around a marker value.
            const std::string marker = "\x01";
            const std::string json = IntrospectionEnum::enumToJson(marker, typeName);
            const size_t at = json.find(marker);
            if (at == std::string::npos || json.find(marker, at + 1) != std::string::npos ||
                json.compare(0, at, "{ \"value\": \"") != 0)
                break;
            form.text = json.substr(at + marker.size());
            form.kind = Form::Enum;
            break;
        }
        default: {
            const std::string typeText = type == BufferType ? "string" : typeName;
            const std::string min = Introspection::getMinAsText(memory, variable);
            const std::string max = Introspection::getMaxAsText(memory, variable);
            if (!isPlain(typeText) || !isPlain(min) || !isPlain(max))
                break;
            // The keys in the order the JSON library writes them: sorted.
            form.text = "{\"max\":\"" + max + "\",\"min\":\"" + min + "\",\"type\":\"" + typeText + "\",\"value\":\"";
            form.kind = Form::Describe;
        }
        }
    } catch (const std::exception&) {
        form = Form {};
        form.kind = Form::Slow; // the general way writes the error where it arises
    }
    return form;
}

const Form& formOf(unsigned memory, unsigned variable)
{
    if (forms.empty())
        forms.resize(Introspection::getMemoryCount());
    std::vector<Form>& row = forms[memory];
    if (row.empty())
        row.resize(Introspection::getVariableCount(memory));
    Form& form = row[variable];
    if (form.kind == Form::Unbuilt)
        form = buildForm(memory, variable);
    return form;
}

bool isKnown(unsigned memory, unsigned variable)
{
    return memory < Introspection::getMemoryCount() && variable < Introspection::getVariableCount(memory);
}

void appendValueFast(std::string& out, const Form& form, unsigned memory, unsigned variable, unsigned element)
{
    std::string value;
    try {
        value = Introspection::getValueAsText(memory, variable, element);
    } catch (const std::exception&) {
        appendValueGeneral(out, memory, variable, element);
        return;
    }
    switch (form.kind) {
    case Form::Composite:
        // A record's texts may hold bytes that are no UTF-8; ASCII needs no check.
        if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            out += value;
        else
            out += validUtf8(value);
        return;
    case Form::Bool:
        out += value == "true" ? "{ \"value\": \"true\", \"type\": \"bool\", \"textid\": [ \"false\", \"true\" ]}"
                               : "{ \"value\": \"false\", \"type\": \"bool\", \"textid\": [ \"false\", \"true\" ]}";
        return;
    case Form::Enum:
        out += "{ \"value\": \"";
        out += value;
        out += form.text;
        return;
    case Form::Describe:
        if (!isPlain(value))
            break;
        out += form.text;
        out += value;
        out += "\"}";
        return;
    default:
        break;
    }
    appendValueGeneral(out, memory, variable, element);
}

} // namespace

void appendValue(std::string& out, unsigned memory, unsigned variable, unsigned element)
{
    if (!isKnown(memory, variable)) {
        appendValueGeneral(out, memory, variable, element);
        return;
    }
    const Form& form = formOf(memory, variable);
    if (form.kind == Form::Slow)
        appendValueGeneral(out, memory, variable, element);
    else
        appendValueFast(out, form, memory, variable, element);
}

void appendVariable(std::string& out, unsigned memory, unsigned variable)
{
    const int count = isKnown(memory, variable) ? formOf(memory, variable).elements : elementsOf(memory, variable);
    if (count >= 0) {
        out += '[';
        for (int element = 0; element < count; ++element) {
            if (element > 0)
                out += ',';
            appendValue(out, memory, variable, unsigned(element));
        }
        out += ']';
        return;
    }
    appendValue(out, memory, variable, 0);
}

void appendMemory(std::string& out, unsigned memory)
{
    // The writer's bytes all at once: one coding for the kept texts and the written ones.
    MemoryWriter writer(memory);
    while (writer.append(out, SIZE_MAX)) {
    }
}

void writeValue(unsigned memory, unsigned variable, std::ostream& out, unsigned element)
{
    std::string text;
    appendValue(text, memory, variable, element);
    out << text;
}

void writeVariable(unsigned memory, unsigned variable, std::ostream& out)
{
    std::string text;
    appendVariable(text, memory, variable);
    out << text;
}

void writeAll(std::ostream& out)
{
    const unsigned memories = Introspection::getMemoryCount();
    std::string text;
    for (unsigned memory = 0; memory < memories; ++memory) {
        text.clear();
        appendMemory(text, memory);
        if (memory + 1 < memories)
            text += ',';
        out << text;
    }
}

void MemoryTexts::changed(uint32_t id)
{
    int memory = 0;
    int variable = 0;
    if (id < Notify::idCount && Introspection::findVariableById(int(id), memory, variable)) {
        if (size_t(memory) < m_valid.size())
            m_valid[size_t(memory)] = 0;
        return;
    }
    // A control or record-field id: what it touched is not known.
    changedAll();
}

void MemoryTexts::changedAll()
{
    std::fill(m_valid.begin(), m_valid.end(), 0);
}

void MemoryTexts::nextTurn()
{
    std::fill(m_lookedAt.begin(), m_lookedAt.end(), 0);
}

const MemoryTexts::Text* MemoryTexts::text(unsigned memory)
{
    if (m_texts.empty()) {
        m_texts.resize(Introspection::getMemoryCount());
        m_valid.resize(m_texts.size(), 0);
        m_lookedAt.resize(m_texts.size(), 0);
        m_bytes.resize(m_texts.size());
    }
    if (memory >= m_texts.size())
        Introspection::getMemoryName(memory); // raises the index error
    Text& text = m_texts[memory];
    if (m_lookedAt[memory] && text)
        return &text;
    const auto* data = static_cast<const unsigned char*>(startupBlocks().data(memory));
    const size_t size = data ? gen::blocksInMemoryOrder[memory].dataSize : 0;
    std::vector<unsigned char>& bytes = m_bytes[memory];
    if (bytes.size() != size || (size && std::memcmp(bytes.data(), data, size) != 0))
        m_valid[memory] = 0;
    if (!m_valid[memory]) {
        if (text && text.use_count() > 1)
            return nullptr;
        // Taken before the text: a write in between makes the next look build it again.
        bytes.assign(data, data + size);
        auto fresh = std::make_shared<std::string>();
        // The new text is about as long as the old one: built without growing.
        fresh->reserve(text ? text->size() + 256 : 0);
        appendMemory(*fresh, memory);
        text = std::move(fresh);
        m_valid[memory] = 1;
    }
    m_lookedAt[memory] = 1;
    return &text;
}

MemoryWriter::MemoryWriter(unsigned memory)
    : m_memory(memory)
    , m_variables(Introspection::getVariableCount(memory))
{
}

bool MemoryWriter::append(std::string& out, size_t room)
{
    const size_t start = out.size();
    if (!m_begun) {
        out += '"';
        out += Introspection::getMemoryName(m_memory);
        out += "\" : {";
        m_begun = true;
    }
    while (!m_ended && out.size() - start < room) {
        if (m_variable == m_variables) {
            out += '}';
            m_ended = true;
            break;
        }
        if (m_element < 0) {
            m_count = isKnown(m_memory, m_variable) ? formOf(m_memory, m_variable).elements
                                                    : elementsOf(m_memory, m_variable);
            out += '"';
            out += Introspection::getVariableName(m_memory, m_variable);
            out += "\" : ";
            if (m_count >= 0) {
                out += '[';
                m_element = 0;
                continue;
            }
            appendValue(out, m_memory, m_variable, 0);
        } else if (m_element < m_count) {
            if (m_element > 0)
                out += ',';
            appendValue(out, m_memory, m_variable, unsigned(m_element++));
            continue;
        } else {
            out += ']';
        }
        if (m_variable + 1 < m_variables)
            out += ',';
        ++m_variable;
        m_element = -1;
    }
    return out.size() > start;
}

} // namespace variablesjson
