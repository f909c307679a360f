// The text of an id in the language that the Language variable holds.
#include "gen/Texts_gen.h"
#include "guivars/GuiVariableTable.h"
#include "widget-engine/TextId.h"

namespace {

// Every text key of the enumeration types names a text of the table.
struct KeyOnly {
    int value;
    int32_t textKey;
};

constexpr bool textKeysInTable()
{
    for (const auto& t : gen::gui::EnumTables<KeyOnly>::all)
        for (unsigned i = 0; i < t.count; ++i)
            if (t.values[i].textKey < 0 || unsigned(t.values[i].textKey) >= gen::texts::textCount)
                return false;
    return true;
}
static_assert(textKeysInTable(), "an enumeration names a text id outside the translation table");

// Not entry 0 of a language: the answer before the variables exist and for ids outside the table.
const char emptyText[] = "";

} // namespace

const char* lookupText(Engine::TextId id)
{
    const auto* language = GuiVariables::variable<GuiType::CEnum<int>>(GuiVariables::Var::Language);
    if (!language)
        return emptyText;
    // Callers pass ids of the table; anything else has no entry to read.
    if (id < 0 || unsigned(id) >= gen::texts::textCount)
        return emptyText;
    int index = language->value();
    // A raw value outside the enumeration (-1) reads English, as an unreadable value does.
    if (index < 0 || unsigned(index) >= gen::texts::languageCount)
        index = 0;
    return TranslationTable[index][id];
}
