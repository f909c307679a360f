// How texts fit into the fixed-size fields of shared memory.

#include "SharedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SharedText, CutsOnCharacterBoundariesAndNeverReadsPastTheField)
{
    struct Case {
        const char* text;
        size_t maxBytes;
        const char* kept;
    };
    const Case cases[] = {
        { "abc", 5, "abc" },
        { "abcdef", 3, "abc" },
        { "aÄb", 2, "a" },  // Ä is two bytes
        { "aÄb", 3, "aÄ" },
        { "€€", 4, "€" },   // € is three bytes
        { "€€", 2, "" },
        { "┣ÄÄ", 6, "┣Ä" }, // 3 + 2 fit, the second Ä does not
    };
    for (const Case& c : cases)
        EXPECT_EQ(sharedtext::utf8Prefix(c.text, c.maxBytes), c.kept) << c.text << " in " << c.maxBytes;

    char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(sharedtext::read(field), std::string(8, 'x')) << "an unterminated field stops at its end";
    EXPECT_FALSE(sharedtext::holds(field, sizeof field, "xxxxxxx"));

    sharedtext::write(field, "abcÄÄ€");
    EXPECT_EQ(sharedtext::read(field), "abcÄÄ");
    EXPECT_EQ(field[7], '\0');
    EXPECT_TRUE(sharedtext::holds(field, sizeof field, "abcÄÄ€")) << "the same text cut the same way";
}

// Words from a file or a chip as the screen shows them: what is no character, or a control
// byte, is the replacement character.
TEST(SharedText, ShownTextsReplaceControlBytesAndBytesOfNoCharacter)
{
    const std::string r = "\uFFFD";
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        { "Prime 50", "Prime 50" },
        { "\u221e \u00c4\u20ac", "\u221e \u00c4\u20ac" },
        { "\x1b[2J\n", r + "[2J" + r },
        { "\xff\xfe\x1b[31m", r + r + r + "[31m" },
        { "a\tb\x7f", "a" + r + "b" + r },
        { "cut \xe2\x88", "cut " + r + r },
        { "overlong \xc0\xaf", "overlong " + r + r },
        { "surrogate \xed\xa0\x80", "surrogate " + r + r + r },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sharedtext::shown(c.text), c.shown) << c.text;
}


} // namespace
