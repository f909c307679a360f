// lookupText over the real variable table and the generated translation table.
#include "gen/Texts_gen.h"
#include "guivars/GuiVariableTable.h"
#include "widget-engine/TextId.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <regex>
#include <set>
#include <string>

namespace {

using GuiVariables::Var;

enum Language { English = 0, Chinese = 1, Spanish = 2, German = 3 };

Backend::Var<GuiType::CEnum<int>>* language()
{
    return GuiVariables::variable<GuiType::CEnum<int>>(Var::Language);
}

class TextLookup : public ::testing::Test {
protected:
    // Created once per process: the variables live as long as the program, as in the GUI.
    static void SetUpTestSuite() { ASSERT_TRUE(GuiVariables::createBackendVariables()); }
    void TearDown() override
    {
        if (language())
            language()->setValue(English);
    }
    static void select(Language l) { ASSERT_TRUE(language()->setValue(l)); }
};

TEST_F(TextLookup, AnIdGivesItsTextInTheChosenLanguage)
{
    const struct {
        Language language;
        Engine::TextId id;
        const char* text;
    } cases[] = {
        { English, 12, "Focus" },
        { Spanish, 12, "Foco" },
        { German, 12, "Fokus" },
        { Chinese, 12, "焦点" },
        { German, 13, "Blende" },
        { English, 1184, "∞" },
        { English, 1273, "Touch to configure\u00A0…" },
        { German, 2, "UB %0 [%1]" },
        // The language names are each in their own language, German calling English its way.
        { English, 445, "中文" },
        { Chinese, 448, "Español" },
        { Spanish, 447, "Deutsch" },
        { Chinese, 446, "English" },
        { German, 446, "Englisch" },
        // Shown empty in some languages although English has a text.
        { Chinese, 56, "" },
        { Chinese, 66, "PREPRE" },
        { Chinese, 857, "" },
        { Spanish, 857, "" },
        { German, 857, "" },
        { English, 857, "Zvj Toggle" },
        { Chinese, 1450, "" },
        { German, 1450, "Das Funkmodul sollte aktualisiert werden, sonst funktioniert es eventuell nicht!" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "language " << c.language << " id " << c.id);
        select(c.language);
        EXPECT_STREQ(lookupText(c.id), c.text);
    }
}

TEST_F(TextLookup, FixedEntriesAreTheSameInEveryLanguage)
{
    for (Language l : { English, Chinese, Spanish, German }) {
        SCOPED_TRACE(l);
        select(l);
        EXPECT_STREQ(lookupText(0), "");
        EXPECT_STREQ(lookupText(1), "%0");
        EXPECT_STREQ(lookupText(1458), "ERROR_TEXT_ARRAY_OVERLOAD");
    }
}

TEST_F(TextLookup, AnIdOutsideTheTableGivesTheEmptyText)
{
    for (Language l : { English, German }) {
        select(l);
        for (Engine::TextId id : { -1, 1459, 100000, INT_MAX, INT_MIN }) {
            SCOPED_TRACE(id);
            EXPECT_STREQ(lookupText(id), "");
        }
    }
}

TEST_F(TextLookup, ARawLanguageOutsideTheEnumerationReadsEnglish)
{
    // The shared field may hold anything another program wrote; the index is then -1.
    ASSERT_TRUE(language()->setValueAccess(7));
    ASSERT_EQ(language()->value(), -1);
    EXPECT_STREQ(lookupText(12), "Focus");
    EXPECT_STREQ(lookupText(1459), "");
}

TEST_F(TextLookup, SwitchingBackAndForthGivesTheSamePointers)
{
    const char* english = lookupText(1029);
    select(Spanish);
    const char* spanish = lookupText(1029);
    EXPECT_STREQ(spanish, "Cerrar");
    select(English);
    EXPECT_EQ(lookupText(1029), english);
    select(Spanish);
    EXPECT_EQ(lookupText(1029), spanish);
    EXPECT_STREQ(english, "Close");
}

// The generated table itself, held to the rules every translation keeps.
TEST(TranslationTable, EveryLanguageKeepsTheEnglishShapeAndPlaceholders)
{
    const std::regex placeholder("%[0-9]");
    auto placeholders = [&](const char* text) {
        // Order may change with the wording; the set of placeholders may not.
        std::multiset<std::string> found;
        for (std::cregex_iterator it(text, text + std::strlen(text), placeholder), end; it != end; ++it)
            found.insert(it->str());
        return found;
    };
    ASSERT_EQ(gen::texts::languageCount, 4u);
    ASSERT_EQ(gen::texts::textCount, 1459u);
    const char* const* english = TranslationTable[English];
    for (unsigned l = 1; l < gen::texts::languageCount; ++l) {
        for (unsigned id = 0; id < gen::texts::textCount; ++id) {
            SCOPED_TRACE(::testing::Message() << gen::texts::languageNames[l] << " id " << id);
            const char* text = TranslationTable[l][id];
            ASSERT_NE(text, nullptr);
            if (!*english[id]) {
                EXPECT_STREQ(text, "");
            } else if (*text || !placeholders(english[id]).empty()) {
                EXPECT_EQ(placeholders(text), placeholders(english[id]));
            }
        }
    }
}

} // namespace
