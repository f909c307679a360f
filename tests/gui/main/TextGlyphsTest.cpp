// Every character of every text, in every language, has a glyph in each of the GUI's fonts:
// a label may show any text in any font, and a missing glyph draws as the placeholder box.
// Built again over the update program's fonts (GLYPHS_SUITE names that run), whose messages
// come in the unit's languages too.
#include "Formatting.h"
#include "gen/Texts_gen.h"
#include "widget-engine/Fonts.h"
#include "widget-engine/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef GLYPHS_SUITE
#define GLYPHS_SUITE TextGlyphs
#endif

namespace {

// The large value fonts leave these printable ASCII characters out by design: they show
// values, and a text with one of these is not drawn in them.
bool leftOutOnPurpose(const char* font, uint32_t code)
{
    static const char largeFontGaps[] = "$;<=@\\^_`{|}~";
    bool large = !std::strcmp(font, "font74") || !std::strcmp(font, "font53");
    return large && code < 0x80 && std::strchr(largeFontGaps, int(code));
}

TEST(GLYPHS_SUITE, EveryCharacterOfEveryTextIsInEveryFont)
{
    // Missing code points per font, with one text that uses each, so a failure names the fix.
    std::map<std::string, std::map<uint32_t, std::string>> missing;
    for (unsigned l = 0; l < gen::texts::languageCount; ++l) {
        for (unsigned id = 0; id < gen::texts::textCount; ++id) {
            const char* text = TranslationTable[l][id];
            const char* end = text + std::strlen(text);
            const char* cursor = text;
            while (cursor < end) {
                uint32_t code = Engine::decodeUtf8(cursor);
                // Decoding stops a text at malformed input, so the rest would never be drawn.
                ASSERT_NE(code, 0u) << gen::texts::languageNames[l] << " id " << id << " is no valid UTF-8";
                for (const Engine::NamedFont& font : Engine::allFonts)
                    if (Engine::findGlyph(*font.font->data, code) == 0 && !leftOutOnPurpose(font.name, code))
                        missing[font.name].emplace(code, std::string(gen::texts::languageNames[l]) + " id "
                                                             + std::to_string(id));
            }
        }
    }
    for (const auto& [font, codes] : missing)
        for (const auto& [code, where] : codes)
            ADD_FAILURE() << font << " lacks U+" << std::hex << std::uppercase << code << " (" << where
                          << "); run tools/gen/emit_texts.py --chars into engine/fonts/cjk.txt";
}

// The value texts the programs format for the screen: every character of them has a glyph in
// each font too (the iris fractions' superscript and subscript digits, the closed and infinity
// signs).
TEST(GLYPHS_SUITE, EveryCharacterOfTheFormattedValuesIsInEveryFont)
{
    struct Case {
        const char* what;
        std::string text;
    };
    std::vector<Case> cases = {
        { "infinity", Calculations::formatDistance(0, std::numeric_limits<float>::infinity()).main },
        { "closing iris", Calculations::formatIrisValue(-3, 10, true) },
    };
    // Every stop and numerator of the denominators in use, with the glyphs.
    for (int denominator : { 2, 3, 4, 10 })
        for (int value = 0; value < 12000; value += 1000 / denominator)
            cases.push_back({ "iris value", Calculations::formatIrisValue(value, denominator, true) });
    std::map<std::string, std::map<uint32_t, std::string>> missing;
    for (const Case& c : cases) {
        const char* cursor = c.text.c_str();
        const char* end = cursor + c.text.size();
        while (cursor < end) {
            const uint32_t code = Engine::decodeUtf8(cursor);
            ASSERT_NE(code, 0u) << c.what << " " << c.text;
            for (const Engine::NamedFont& font : Engine::allFonts)
                if (Engine::findGlyph(*font.font->data, code) == 0 && !leftOutOnPurpose(font.name, code))
                    missing[font.name].emplace(code, std::string(c.what) + " \"" + c.text + "\"");
        }
    }
    for (const auto& [font, codes] : missing)
        for (const auto& [code, where] : codes)
            ADD_FAILURE() << font << " lacks U+" << std::hex << std::uppercase << code << " (" << where
                          << "); add it to engine/fonts/common.txt";
}

} // namespace
