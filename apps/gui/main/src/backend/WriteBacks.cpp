// The outgoing half of the binding: one write-back per GUI variable the GUI may change, run by
// the variable's Subject after its observers whenever its value changed. Each compares the
// value with its field and, only when they differ, stores it and posts the field's event, so a
// value that came in from shared memory never goes back out: while the value comes in, it is
// compared with what came (BackendHandler::Taking), as the field may hold a newer one by then.
#include "backend/BackendHandler.h"

#include "SetAndPost.h"
#include "guivars/GuiVariableTable.h"

#include "gen/Backend_gen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

using namespace gen::backend;
using GuiVariables::Var;
using Enum = GuiType::CEnum<int>;

// Compared and stored as its bytes: +0 and -0 differ, the same NaN bits do not.
template <typename T>
bool storeBytes(uint8_t* field, T value)
{
    return storeChanged(*reinterpret_cast<T*>(field), value);
}

bool store(const WriteBack& w, uint8_t* field)
{
    const Var id = Var(w.variable);
    switch (w.store) {
    case Store::Flag: {
        // The byte as a number: another writer's 2 is neither false nor true.
        const uint8_t value = GuiVariables::variable<bool>(id)->value() ? 1 : 0;
        if (*field == value)
            return false;
        *field = value;
        return true;
    }
    case Store::Int:
        return storeBytes<int32_t>(field, GuiVariables::variable<int>(id)->value());
    case Store::Enum: {
        int value = 0;
        // The value of the current entry, not its position.
        GuiVariables::variable<Enum>(id)->getTargetValue(value);
        return storeBytes<int32_t>(field, value);
    }
    case Store::FloatBits:
        return storeBytes<float>(field, GuiVariables::variable<float>(id)->value());
    case Store::FloatValue: {
        // A Motor record's floats compare as numbers: +0 equals -0, a NaN equals nothing.
        const float value = GuiVariables::variable<float>(id)->value();
        float stored;
        std::memcpy(&stored, field, sizeof stored);
        if (stored == value)
            return false;
        std::memcpy(field, &value, sizeof value);
        return true;
    }
    case Store::Text:
        return storeTextChanged(reinterpret_cast<char*>(field), w.size, GuiVariables::variable<const char*>(id)->value());
    }
    return false;
}

void runWriteBack(const WriteBack& w)
{
    BackendHandler* handler = BackendHandler::current();
    if (!handler)
        return;
    if (const auto taken = handler->takenFor(w.variable)) {
        // Only an observer that changed the value it was handed makes a change of the GUI's.
        std::array<uint8_t, largestPlainField> scratch {};
        std::memcpy(scratch.data(), taken->data(), std::min(taken->size(), scratch.size()));
        if (!store(w, scratch.data()))
            return;
    }
    auto* field = static_cast<uint8_t*>(handler->blocks().data(w.block)) + w.offset;
    // The store comes before the event: readers re-read the field when it arrives.
    if (store(w, field))
        handler->post(w.event);
}

// Plain functions, as the Subject takes them: each one knows its entry of the table.
template <unsigned I>
void writeBackAt()
{
    runWriteBack(writeBacks[I]);
}

template <size_t... I>
constexpr std::array<void (*)(), sizeof...(I)> makeWriteBacks(std::index_sequence<I...>)
{
    return { &writeBackAt<I>... };
}
constexpr auto callbacks = makeWriteBacks(std::make_index_sequence<writeBackCount>());

Backend::Variable::Subject* subjectOf(Var id)
{
    switch (gen::gui::plainEntries[unsigned(id)].kind) {
    case gen::gui::Kind::Flag:
        return GuiVariables::variable<bool>(id);
    case gen::gui::Kind::Int:
        return GuiVariables::variable<int>(id);
    case gen::gui::Kind::Float:
        return GuiVariables::variable<float>(id);
    case gen::gui::Kind::String:
        return GuiVariables::variable<const char*>(id);
    case gen::gui::Kind::Enum:
        return GuiVariables::variable<Enum>(id);
    }
    return nullptr;
}

} // namespace

void BackendHandler::registerCallbacks()
{
    for (const Load& load : loads) {
        handleEvent(Notify { load.id, 0, 0 });
        for (unsigned i = load.firstWriteBack; i < unsigned(load.firstWriteBack) + load.writeBackCount; ++i)
            subjectOf(Var(writeBacks[i].variable))->setCallback(callbacks[i]);
    }
}

void BackendHandler::reloadAll()
{
    // The hooks act on changes: a value the GUI already holds must not act again.
    for (const Load& load : loads)
        if (const Notify record { load.id, 0, 0 }; differsFromGui(record))
            handleEvent(record);
}
