// The kernel log's colour sequences as HTML: whatever the read boundaries, the same text.

#include "Logging.h"

#include <gtest/gtest.h>

namespace {

struct AnsiCase {
    std::string input;
    std::string html;
};

// The expected spans need not balance: a reset writes a closing tag even with none open, and a
// second colour opens its span inside the first.
const AnsiCase ansiCases[] = {
    { "\x1b[31mabc\x1b[0m", "<span style='color: #AA0000'>abc</span>" },
    { "\x1b[m", "</span>" },
    { "\x1b[1m", "<span style=''>" },
    { "\x1b[44m", "<span style='background-color: #0000AA'>" },
    { "\x1b[93m", "<span style='color: #FFFF55'>" },
    { "\x1b[107m", "<span style='background-color: #FFFFFF'>" },
    { "\x1b[33mx\x1b[90my", "<span style='color: #AAAA00'>x<span style='color: #555555'>y" },
    { "a\x1b[Kb", "ab" },
    // A semicolon ends the sequence like any byte but "m", adding nothing; what follows is text.
    { "\x1b[1;31mz", "31mz" },
    // Log text is text, never markup.
    { "<script>&'\"</script>", "&lt;script&gt;&amp;&#39;&quot;&lt;/script&gt;" },
    { "\x1b[32m<b>\x1b[0m", "<span style='color: #00AA00'>&lt;b&gt;</span>" },
    { std::string("a\0b", 3), "ab" },
    { "\xc3\xa9\n", "\xc3\xa9\n" },
};

TEST(AnsiToHtml, ConvertsSequencesAndEscapesText)
{
    for (const AnsiCase& c : ansiCases) {
        // A sequence begun in one call is remembered by the converter, so each case needs a fresh
        // one.
        AnsiToHtml converter;
        std::string html;
        converter.convert(c.input, html);
        EXPECT_EQ(html, c.html) << c.input;
    }
}

TEST(AnsiToHtml, ASequenceCutByAReadContinuesWithTheNext)
{
    for (const AnsiCase& c : ansiCases) {
        // Both ends are included, so one part is empty at cut 0 and at the full size. Cut 3 of the
        // first case splits the number 31: the first call ends in "3", the second starts with
        // "1m".
        for (size_t cut = 0; cut <= c.input.size(); ++cut) {
            AnsiToHtml converter;
            std::string html;
            converter.convert(std::string_view(c.input).substr(0, cut), html);
            // The second call must append to the same string, not replace what the first wrote.
            converter.convert(std::string_view(c.input).substr(cut), html);
            EXPECT_EQ(html, c.html) << c.input << " cut at " << cut;
        }
    }
}

TEST(AnsiToHtml, ColourDigitsFollowTheChannelBits)
{
    const char* normal[] = { "000000", "AA0000", "00AA00", "AAAA00", "0000AA", "AA00AA", "00AAAA", "AAAAAA" };
    const char* bright[] = { "555555", "FF5555", "55FF55", "FFFF55", "5555FF", "FF55FF", "55FFFF", "FFFFFF" };
    // Bit 0 is red, bit 1 green, bit 2 blue; a set bit takes the first digits, a clear one the
    // second. So 3 gives AAAA00, or FFFF55 when bright.
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(AnsiToHtml::colorHex(i, "AA", "00"), normal[i]);
        EXPECT_EQ(AnsiToHtml::colorHex(i, "FF", "55"), bright[i]);
    }
}

} // namespace
