#include "VariablesJson.h"

#include "introspection.h"
#include "introspection_enum.h"

#include "Event.h"
#include "StartupContext.h"
#include "gen/Blocks.h"
#include "gen/Variables.h"

#include <algorithm>

#include <cstddef>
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

// The memory's name and opening brace, with the closing one where it has no variables.
void appendMemoryStart(std::string& out, unsigned memory, unsigned variables)
{
    out += '"';
    out += Introspection::getMemoryName(memory);
    out += "\" : {";
    if (variables == 0)
        out += '}';
}

// One variable of the memory as its text holds it: "Name" : value, then the comma, or the
// closing brace after the last.
void appendEntry(std::string& out, unsigned memory, unsigned variable, unsigned variables)
{
    out += '"';
    out += Introspection::getVariableName(memory, variable);
    out += "\" : ";
    appendVariable(out, memory, variable);
    out += variable + 1 < variables ? ',' : '}';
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
    // The pieces' coding: one for the kept texts and the written ones.
    const unsigned variables = Introspection::getVariableCount(memory);
    appendMemoryStart(out, memory, variables);
    for (unsigned variable = 0; variable < variables; ++variable)
        appendEntry(out, memory, variable, variables);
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
        if (size_t(memory) < m_memories.size()) {
            Memory& m = m_memories[size_t(memory)];
            if (size_t(variable) + 1 < m.pieceValid.size())
                m.pieceValid[size_t(variable) + 1] = 0;
        }
        return;
    }
    // A control or record-field id: what it touched is not known.
    changedAll();
}

void MemoryTexts::changedAll()
{
    for (Memory& m : m_memories)
        std::fill(m.pieceValid.begin(), m.pieceValid.end(), 0);
}

void MemoryTexts::nextTurn()
{
    for (Memory& m : m_memories)
        m.lookedAt = false;
}

namespace {

// Each variable's bytes in its block, where the model's table agrees with the introspection's
// variables of the memory; else none.
std::vector<std::pair<uint32_t, uint32_t>> variableRanges(unsigned memory, unsigned variables)
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (memory >= gen::blockCount)
        return ranges;
    const gen::BlockInfo& block = gen::blocksInMemoryOrder[memory];
    if (block.descriptorCount != variables || block.firstVariable + variables > gen::variableCount)
        return ranges;
    for (unsigned variable = 0; variable < variables; ++variable) {
        const gen::VariableInfo& info = gen::variableTable[block.firstVariable + variable];
        if (info.memory != memory || std::strcmp(info.name, Introspection::getVariableName(memory, variable)) != 0
            || info.offset + info.bytes > block.dataSize)
            return {};
        ranges.emplace_back(info.offset, info.bytes);
    }
    return ranges;
}

} // namespace

MemoryTexts::Memory& MemoryTexts::look(unsigned memory)
{
    if (m_memories.empty())
        m_memories.resize(Introspection::getMemoryCount());
    if (memory >= m_memories.size())
        Introspection::getMemoryName(memory); // raises the index error
    Memory& m = m_memories[memory];
    if (m.lookedAt)
        return m;
    const unsigned variables = Introspection::getVariableCount(memory);
    if (m.pieces.empty()) {
        m.pieces.resize(size_t(variables) + 1);
        m.pieceValid.assign(m.pieces.size(), 0);
        m.ranges = variableRanges(memory, variables);
        std::string start;
        appendMemoryStart(start, memory, variables);
        m.pieces[0] = std::make_shared<const std::string>(std::move(start));
    }
    const auto* data = static_cast<const unsigned char*>(startupBlocks().data(memory));
    const size_t size = data ? gen::blocksInMemoryOrder[memory].dataSize : 0;
    // Taken before the pieces: a write in between makes the next look build them again.
    if (m.bytes.size() != size) {
        std::fill(m.pieceValid.begin(), m.pieceValid.end(), 0);
        m.bytes.assign(data, data + size);
    } else if (size && std::memcmp(m.bytes.data(), data, size) != 0) {
        if (m.ranges.empty())
            std::fill(m.pieceValid.begin(), m.pieceValid.end(), 0);
        for (size_t variable = 0; variable < m.ranges.size(); ++variable) {
            const auto [offset, bytes] = m.ranges[variable];
            if (std::memcmp(m.bytes.data() + offset, data + offset, bytes) != 0)
                m.pieceValid[variable + 1] = 0;
        }
        std::memcpy(m.bytes.data(), data, size);
    }
    for (unsigned variable = 0; variable < variables; ++variable) {
        if (m.pieceValid[size_t(variable) + 1])
            continue;
        std::string piece;
        // About as long as the last one: built without growing.
        const Text& last = m.pieces[size_t(variable) + 1];
        piece.reserve(last ? last->size() + 16 : 0);
        appendEntry(piece, memory, variable, variables);
        m.pieceValid[size_t(variable) + 1] = 1;
        // A piece that came out as it was stays, and so does the text made of it.
        if (last && *last == piece)
            continue;
        m.pieces[size_t(variable) + 1] = std::make_shared<const std::string>(std::move(piece));
        m.textValid = false;
    }
    m.lookedAt = true;
    return m;
}

const MemoryTexts::Text* MemoryTexts::text(unsigned memory)
{
    Memory& m = look(memory);
    if (m.textValid && m.text)
        return &m.text;
    if (m.text && m.text.use_count() > 1)
        return nullptr;
    size_t size = 0;
    for (const Text& piece : m.pieces)
        size += piece->size();
    auto fresh = std::make_shared<std::string>();
    fresh->reserve(size);
    for (const Text& piece : m.pieces)
        *fresh += *piece;
    m.text = std::move(fresh);
    m.textValid = true;
    return &m.text;
}

MemoryTexts::Snapshot MemoryTexts::snapshot(unsigned memory)
{
    Snapshot snapshot;
    snapshot.m_pieces = look(memory).pieces;
    return snapshot;
}

size_t MemoryTexts::Snapshot::read(char* into, size_t size)
{
    size_t count = 0;
    while (count < size && m_piece < m_pieces.size()) {
        const std::string& piece = *m_pieces[m_piece];
        const size_t part = std::min(size - count, piece.size() - m_offset);
        std::memcpy(into + count, piece.data() + m_offset, part);
        count += part;
        m_offset += part;
        if (m_offset == piece.size()) {
            // A piece that has left is let go: a stale one is freed with its last reader.
            m_pieces[m_piece++].reset();
            m_offset = 0;
        }
    }
    return count;
}

} // namespace variablesjson
