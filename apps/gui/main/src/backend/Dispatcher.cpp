// The incoming half of the binding: one walk over the generated steps of the record's case.
// Records carry no values, so each step reads its field from the block as it is now; the GUI
// variable's setter drops an equal value, so a record that comes twice changes nothing more.
#include "backend/BackendHandler.h"
#include "BackendTables.h"

#include "Log.h"
#include "guivars/GuiVariableTable.h"

#include "gen/Backend_gen.h"

#include <array>
#include <cstring>

namespace {

using namespace gen::backend;
using GuiVariables::ArrayId;
using GuiVariables::Var;
using Enum = GuiType::CEnum<int>;

template <typename T>
T fieldAt(const uint8_t* field)
{
    T value;
    std::memcpy(&value, field, sizeof value);
    return value;
}

// Every read of a step hands its value to a variable of the matching kind: checked here once
// for the whole table, so the walk never meets a variable of another kind.
constexpr gen::gui::Kind kindOf(Read read)
{
    switch (read) {
    case Read::Flag:
        return gen::gui::Kind::Flag;
    case Read::Int:
    case Read::Counter:
        return gen::gui::Kind::Int;
    case Read::Float:
        return gen::gui::Kind::Float;
    case Read::Text:
        return gen::gui::Kind::String;
    default:
        return gen::gui::Kind::Enum;
    }
}

constexpr bool stepsMatchTheTable()
{
    for (const Step& s : steps) {
        const bool plain = s.read != Read::Counter && s.read != Read::Cells && s.read != Read::ArrayMask;
        if (plain && gen::gui::plainEntries[s.target].kind != kindOf(s.read))
            return false;
        if (s.read == Read::Cells) {
            const ArrayLayout& layout = arrayLayouts[s.size];
            const auto& shape = gen::gui::arrays[s.target];
            if (shape.columns != layout.columns || shape.rows != layout.rows)
                return false;
            for (unsigned c = 0; c < layout.columns; ++c)
                if (shape.cells[c].kind != kindOf(columns[layout.firstColumn + c].read))
                    return false;
        }
    }
    return true;
}
static_assert(stepsMatchTheTable(), "a step hands its field to a variable of another kind");

// A text field that another program left without its zero is as long as the field or longer:
// the variable, whose storage is never larger than the field, would refuse it, so it is never
// handed over and never measured past the field's end.
bool textFits(const uint8_t* field, unsigned size)
{
    return strnlen(reinterpret_cast<const char*>(field), size) < size;
}

void readPlain(BackendHandler& handler, const Step& s, const uint8_t* field)
{
    const Var id = Var(s.target);
    // What is read is what the variable's write-back compares with (BackendHandler::Taking).
    std::array<uint8_t, largestPlainField> taken;
    const size_t size = s.read == Read::Text ? s.size : s.read == Read::Flag ? 1 : sizeof(int32_t);
    std::memcpy(taken.data(), field, size);
    const BackendHandler::Taking taking(handler, s.target, std::span(taken.data(), size));
    switch (s.read) {
    case Read::Flag:
        // Any byte but 0 is true (a bool holds nothing else); the write-back then finds a field
        // of 2 unequal to 1 and stores the canonical byte, as it would for any other change.
        GuiVariables::variable<bool>(id)->setValue(taken[0] != 0);
        break;
    case Read::Int:
        GuiVariables::variable<int>(id)->setValue(fieldAt<int32_t>(taken.data()));
        break;
    case Read::Float:
        GuiVariables::variable<float>(id)->setValue(fieldAt<float>(taken.data()));
        break;
    case Read::Enum:
        // The field holds the value; the type's table maps it to its entry and refuses a value
        // it lacks (the position and the value differ where a table has a hole).
        GuiVariables::variable<Enum>(id)->setTargetValue(fieldAt<int32_t>(taken.data()));
        break;
    case Read::Text:
        if (textFits(taken.data(), s.size))
            GuiVariables::variable<const char*>(id)->setValue(reinterpret_cast<const char*>(taken.data()));
        break;
    default:
        break;
    }
}

// Whether a cell not made yet would take another value from the field than the one a new cell
// holds (false, 0, an empty text, the raw value 0).
bool differsFromNewCell(const Column& c, const uint8_t* field)
{
    switch (c.read) {
    case Read::Flag:
        return fieldAt<uint8_t>(field) != 0;
    case Read::Text:
        return textFits(field, c.size) && field[0] != 0;
    case Read::Int:
    case Read::Float:
    case Read::Enum:
        return fieldAt<uint32_t>(field) != 0;
    default:
        return false;
    }
}

void readCell(ArrayId array, unsigned column, unsigned row, const Column& c, const uint8_t* field)
{
    // The rows past an array's count are zero: they make no cells.
    if (!GuiVariables::cellMade(array, column, row) && !differsFromNewCell(c, field))
        return;
    switch (c.read) {
    case Read::Flag:
        GuiVariables::cellAt<bool>(array, column, row)->setValue(fieldAt<uint8_t>(field) != 0);
        break;
    case Read::Int:
        GuiVariables::cellAt<int>(array, column, row)->setValue(fieldAt<int32_t>(field));
        break;
    case Read::Float:
        GuiVariables::cellAt<float>(array, column, row)->setValue(fieldAt<float>(field));
        break;
    case Read::Enum:
        GuiVariables::cellAt<Enum>(array, column, row)->setTargetValue(fieldAt<int32_t>(field));
        break;
    case Read::Text:
        if (textFits(field, c.size))
            GuiVariables::cellAt<const char*>(array, column, row)->setValue(reinterpret_cast<const char*>(field));
        break;
    default:
        break;
    }
}

// Every declared row, whatever the current row count, then one notification of the array.
void readCells(const Step& s, const uint8_t* first)
{
    const ArrayLayout& layout = arrayLayouts[s.size];
    const ArrayId array = ArrayId(s.target);
    for (unsigned row = 0; row < layout.rows; ++row) {
        const uint8_t* element = first + size_t(row) * layout.rowSize;
        for (unsigned column = 0; column < layout.columns; ++column) {
            const Column& c = columns[layout.firstColumn + column];
            readCell(array, column, row, c, element + c.offset);
        }
    }
    GuiVariables::array(array)->notifyObserver();
}

void runStep(BackendHandler& handler, const Step& s, const uint8_t* block)
{
    const uint8_t* field = block + s.offset;
    switch (s.read) {
    case Read::Counter:
        // Stored whether or not the size variable took the value.
        GuiVariables::counterWord(ArrayId(s.target)) = fieldAt<uint32_t>(field);
        break;
    case Read::Cells:
        readCells(s, field);
        break;
    case Read::EnumMask: {
        std::memcpy(GuiVariables::flagBytes(Var(s.target)), field, s.size);
        // The value stays as it is: its write-back compares with it, not with its field, which
        // may hold a newer value whose record has not come yet.
        int value = 0;
        GuiVariables::variable<Enum>(Var(s.target))->getTargetValue(value);
        std::array<uint8_t, sizeof(int32_t)> held;
        const int32_t word = value;
        std::memcpy(held.data(), &word, held.size());
        const BackendHandler::Taking taking(handler, s.target, held);
        GuiVariables::variable<Enum>(Var(s.target))->notify();
        break;
    }
    case Read::ArrayMask:
        std::memcpy(GuiVariables::flagBytes(ArrayId(s.target)), field, s.size);
        GuiVariables::array(ArrayId(s.target))->notifyObserver();
        break;
    default:
        readPlain(handler, s, field);
        break;
    }
}

bool textDiffers(const char* held, const uint8_t* field, unsigned size)
{
    return textFits(field, size) && (!held || std::strcmp(held, reinterpret_cast<const char*>(field)) != 0);
}

// Whether a step would hand its variable another value than the one it holds: a reload after
// a lost broker runs the program's hooks only for what changed while it was away.
bool cellDiffers(ArrayId array, unsigned column, unsigned row, const Column& c, const uint8_t* field)
{
    if (!GuiVariables::cellMade(array, column, row))
        return differsFromNewCell(c, field);
    switch (c.read) {
    case Read::Flag:
        return GuiVariables::cellAt<bool>(array, column, row)->value() != (fieldAt<uint8_t>(field) != 0);
    case Read::Int:
        return GuiVariables::cellAt<int>(array, column, row)->value() != fieldAt<int32_t>(field);
    case Read::Float: {
        const float value = GuiVariables::cellAt<float>(array, column, row)->value();
        return std::memcmp(&value, field, sizeof value) != 0;
    }
    case Read::Enum: {
        int value = 0;
        GuiVariables::cellAt<Enum>(array, column, row)->getTargetValue(value);
        return value != fieldAt<int32_t>(field);
    }
    case Read::Text:
        return textDiffers(GuiVariables::cellAt<const char*>(array, column, row)->value(), field, c.size);
    default:
        return false;
    }
}

bool stepDiffers(const Step& s, const uint8_t* block)
{
    const uint8_t* field = block + s.offset;
    switch (s.read) {
    case Read::Flag:
        return GuiVariables::variable<bool>(Var(s.target))->value() != (fieldAt<uint8_t>(field) != 0);
    case Read::Int:
        return GuiVariables::variable<int>(Var(s.target))->value() != fieldAt<int32_t>(field);
    case Read::Float: {
        const float value = GuiVariables::variable<float>(Var(s.target))->value();
        return std::memcmp(&value, field, sizeof value) != 0;
    }
    case Read::Enum: {
        int value = 0;
        GuiVariables::variable<Enum>(Var(s.target))->getTargetValue(value);
        return value != fieldAt<int32_t>(field);
    }
    case Read::Text:
        return textDiffers(GuiVariables::variable<const char*>(Var(s.target))->value(), field, s.size);
    case Read::Counter:
        return GuiVariables::counterWord(ArrayId(s.target)) != fieldAt<uint32_t>(field);
    case Read::EnumMask:
        return std::memcmp(GuiVariables::flagBytes(Var(s.target)), field, s.size) != 0;
    case Read::ArrayMask:
        return std::memcmp(GuiVariables::flagBytes(ArrayId(s.target)), field, s.size) != 0;
    case Read::Cells: {
        const ArrayLayout& layout = arrayLayouts[s.size];
        for (unsigned row = 0; row < layout.rows; ++row)
            for (unsigned column = 0; column < layout.columns; ++column) {
                const Column& c = columns[layout.firstColumn + column];
                if (cellDiffers(ArrayId(s.target), column, row, c, field + size_t(row) * layout.rowSize + c.offset))
                    return true;
            }
        return false;
    }
    }
    return false;
}

} // namespace

void BackendHandler::dispatchEvent(const Notify& record)
{
    const uint32_t index = record.id - firstId;
    const uint16_t c = index < selectionCount ? selection[index] : noCase;
    if (c == noCase) {
        LOG_REPEATED(m_unhandled[record.id], Warn, "Unhandled event: %s", eventName(record));
        return;
    }
    const Case& entry = cases[c];
    for (unsigned i = entry.firstStep; i < unsigned(entry.firstStep) + entry.stepCount; ++i) {
        const Step& s = steps[i];
        runStep(*this, s, static_cast<const uint8_t*>(m_blocks.data(s.block)));
    }
}

bool BackendHandler::differsFromGui(const Notify& record) const
{
    const uint32_t index = record.id - firstId;
    const uint16_t c = index < selectionCount ? selection[index] : noCase;
    if (c == noCase)
        return false;
    const Case& entry = cases[c];
    for (unsigned i = entry.firstStep; i < unsigned(entry.firstStep) + entry.stepCount; ++i) {
        const Step& s = steps[i];
        if (stepDiffers(s, static_cast<const uint8_t*>(m_blocks.data(s.block))))
            return true;
    }
    return false;
}

bool isCoalescedEvent(uint32_t id)
{
    const uint32_t index = id - firstId;
    return index < selectionCount && selection[index] != noCase && cases[selection[index]].coalesced;
}
