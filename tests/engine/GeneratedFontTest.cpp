// The generated fonts: record invariants the engine relies on, the metrics of every font and
// the code points every font must hold.

#include "RenderSupport.h"

#include "widget-engine/Fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Engine;

namespace {

// One row of expected values for a font. The metrics test pairs rows with allFonts by index, while
// the code point test finds its row by name and reads just the extra codes.
struct Metrics {
    const char* name;
    int lineHeight;
    int digitAdvance;
    int yOffset;
    std::vector<uint32_t> extra;
};

// The rows must stand in the order of allFonts, because the metrics test compares entry i of one
// with entry i of the other, names included.
const Metrics metrics[] = {
    { "font74", 74, 28, 7, {} },
    { "font53", 53, 20, 5, {} },
    { "font40", 40, 15, 4, { 0x2610, 0x2611, 0x276F, '$', '~', 0x7F } },
    { "font29a", 29, 11, -2, { 0x2423, 0x2192, 0x25B2 } },
    { "font27a", 27, 10, 1, { 0x80, 0x9F, 0x0141, 0x017E } },
    { "font27b", 27, 10, 1, { 0x80, 0x0141, 0x2605 } },
    { "font29b", 29, 9, 1, { 0x2500, 0x257F } },
    { "font21", 21, 8, 0, { '@', '\\' } },
    { "font16", 16, 6, 0, { '{', '|' } },
};

// Held by every font.
const uint32_t everyFont[] = { 10,     ' ',    '!',    '0',    '9',    'A',    'Z',    'a',    'z',    '%',
                               0xE9,   0xDF,   0xFC,   0x2013, 0x2026, 0x201C, 0x3002, 0xFF01, 0xFF08,
                               0xFF09, 0xFF0C, 0xFF1A, 0xFF1F, 0x4E2D, 0x6587 };

// Searches the rows by name. An unknown name records a test failure and yields the first row, so
// the caller still holds a valid reference and goes on.
const Metrics& metricsOf(const char* name)
{
    for (const Metrics& m : metrics)
        if (!std::strcmp(m.name, name))
            return m;
    ADD_FAILURE() << "no metrics for " << name;
    return metrics[0];
}

TEST(GeneratedFonts, NineFontsWithTheirMetrics)
{
    // An assertion that stops the test, because the loop indexes allFonts by the count of metrics
    // and would read past its end if it were shorter.
    ASSERT_EQ(std::size(allFonts), std::size(metrics));
    for (size_t i = 0; i < std::size(metrics); ++i) {
        SCOPED_TRACE(metrics[i].name);
        EXPECT_STREQ(allFonts[i].name, metrics[i].name);
        const FontData& d = *allFonts[i].font->data;
        EXPECT_EQ(d.lineHeight, metrics[i].lineHeight);
        EXPECT_EQ(d.digitAdvance, metrics[i].digitAdvance);
        EXPECT_EQ(d.yOffset, metrics[i].yOffset);
        EXPECT_EQ(d.fontId, 0);
        // The limit is exclusive: 0xFF1F, the highest code in everyFont, lies just below it, and
        // the lookup of 0xFF20 itself must find nothing.
        EXPECT_EQ(d.codeLimit, 0xFF20u);
        EXPECT_EQ(allFonts[i].font->fontId, 0);
    }
}

TEST(GeneratedFonts, RecordsKeepTheInvariantsOfTheLookupAndTheAtlas)
{
    // The span of a glyph runs from its first byte to its last across the atlas rows between. In
    // an atlas 256 wide, a glyph 74 high and 40 wide spans 73 * 256 + 40 = 18728 bytes and fits
    // within 20480.
    constexpr size_t glyphSpanBytes = 20 * 1024;
    for (const NamedFont& named : allFonts) {
        SCOPED_TRACE(named.name);
        const FontData& d = *named.font->data;
        const int line = d.lineHeight;
        // Glyph 0 answers for codes the font lacks, so a usable font needs at least one more. The
        // checks below read entry 0 without a further test.
        ASSERT_GE(d.glyphCount, 2u);
        EXPECT_EQ(d.codes[0], 0);
        EXPECT_EQ(d.advance[0], 0);
        EXPECT_GT(d.glyphWidth[0] * d.glyphHeight[0], 0) << "glyph 0 is a visible placeholder";
        EXPECT_EQ(d.atlas.format, Image::AlphaMask);
        EXPECT_LE(d.atlas.width, 2048);
        EXPECT_GT(d.atlas.width, 0);
        EXPECT_EQ(d.atlas.height % line, 0) << "rows of line height";
        // The mask takes one byte per pixel with no padding at the row ends, which the span
        // computed below also relies on.
        EXPECT_EQ(d.atlas.byteSize, uint32_t(d.atlas.width) * uint32_t(d.atlas.height));
        EXPECT_TRUE(d.atlas.isUsable());
        for (uint32_t g = 0; g < d.glyphCount; ++g) {
            if (g > 0) {
                // Strictly ascending codes also rule out duplicates. The gap check further down
                // needs this order, since it takes neighbouring entries to be neighbouring codes.
                ASSERT_LT(d.codes[g - 1], d.codes[g]) << "glyph " << g;
            }
            ASSERT_EQ(d.atlasPos[g].unused, 0);
            // A blank glyph has no bitmap, so its place in the atlas is not checked.
            if (d.glyphWidth[g] == 0 || d.glyphHeight[g] == 0)
                continue;
            // The bitmap lies inside one atlas row and inside the atlas.
            const int top = d.atlasTop[g];
            ASSERT_GE(top, 0);
            // The remainder is the offset inside the atlas row: with a line of 29 and a top of 60
            // it is 2, which leaves at most 27 for the height.
            ASSERT_LE(top % line + d.glyphHeight[g], line) << "code " << d.codes[g];
            ASSERT_LE(d.atlasPos[g].left + d.glyphWidth[g], d.atlas.width);
            ASSERT_GE(d.atlasPos[g].left, 0);
            ASSERT_LE(top + d.glyphHeight[g], d.atlas.height);
            // A glyph drawn makes resident no more than a few pages of the atlas.
            ASSERT_LE(size_t(d.glyphHeight[g] - 1) * size_t(d.atlas.width) + d.glyphWidth[g], glyphSpanBytes)
                << "code " << d.codes[g];
        }
        // Every code is found, and only there.
        for (uint32_t g = 0; g < d.glyphCount; ++g)
            ASSERT_EQ(findGlyph(d, d.codes[g]), int(g));
        // Probes the code just behind a glyph where a gap follows: with 65 and 67 present, 66 must
        // give glyph 0. The last glyph has no successor to compare with and is left out.
        for (uint32_t g = 1; g + 1 < d.glyphCount; ++g)
            if (d.codes[g] + 1u < d.codes[g + 1]) {
                ASSERT_EQ(findGlyph(d, d.codes[g] + 1u), 0);
            }
        EXPECT_EQ(findGlyph(d, 0xFF20), 0);
        EXPECT_EQ(findGlyph(d, 0x1F600), 0);
    }
}

TEST(GeneratedFonts, EveryFontHoldsItsCodePoints)
{
    for (const NamedFont& named : allFonts) {
        SCOPED_TRACE(named.name);
        const FontData& d = *named.font->data;
        std::vector<uint32_t> wanted(std::begin(everyFont), std::end(everyFont));
        const Metrics& m = metricsOf(named.name);
        wanted.insert(wanted.end(), m.extra.begin(), m.extra.end());
        for (uint32_t code : wanted)
            EXPECT_NE(findGlyph(d, code), 0) << std::hex << "U+" << code;
        // Visible glyphs have bitmaps, blanks have none.
        named.font->selectGlyph('A', false);
        EXPECT_GT(named.font->glyphWidth(), 0);
        EXPECT_GT(named.font->advance(), 0);
        // A space still moves the pen although it has no bitmap, so a zero width must not be read
        // as a missing glyph.
        named.font->selectGlyph(' ', false);
        EXPECT_EQ(named.font->glyphWidth(), 0);
        EXPECT_GT(named.font->advance(), 0);
        named.font->selectGlyph(10, false);
        EXPECT_EQ(named.font->glyphWidth(), 0);
        // The digits fit their equal advance.
        for (char digit = '0'; digit <= '9'; ++digit) {
            named.font->selectGlyph(uint32_t(digit), false);
            // A digit wider than the common advance would run into the next one. In font21 a digit
            // may be at most 8 pixels wide.
            EXPECT_LE(named.font->glyphWidth(), d.digitAdvance) << digit;
        }
    }
}

TEST(GeneratedFonts, LargeFontsLeaveOutTheirAsciiGaps)
{
    for (const NamedFont& named : allFonts) {
        // strcmp gives nonzero for different names, so this skips a font that is neither of the
        // two large ones.
        if (std::strcmp(named.name, "font74") && std::strcmp(named.name, "font53"))
            continue;
        for (char c : std::string("$;<=@\\^_`{|}~"))
            EXPECT_EQ(findGlyph(*named.font->data, uint32_t(c)), 0) << named.name << " " << c;
    }
}

} // namespace

namespace {

// The file browser writes its tree in font29b: a branch mark ("┣lens01") stops short of the
// name it leads to, or its arm reads as part of the first letter ("Hens01").
TEST(GeneratedFonts, AFileTreesBranchStandsApartFromTheNameAfterIt)
{
    for (const char* name : { "\u2523l", "\u2523I", "\u2503\u2523l" }) {
        SCOPED_TRACE(name);
        // The canvas is 29 high, the line height of font29b, so the whole glyph row is scanned.
        EngineTest::Canvas<unsigned int> canvas(60, 29);
        EngineTest::clearTo(canvas.fb, 0xFF000000);
        canvas.fb.font = &font29b;
        canvas.fb.setColors(0xFFFFFFFF, 0xFF000000);
        canvas.fb.drawText(name, EngineTest::rect(0, 0, 60, 29));
        // Columns with ink, left to right: the mark's run, then at least one blank column, then the letter's.
        std::vector<bool> inked(60, false);
        // A column counts as inked when one of its pixels is brighter than 0x40. Fainter edge
        // pixels are ignored, so they cannot close the gap between mark and letter.
        for (int x = 0; x < 60; ++x)
            for (int y = 0; y < 29; ++y)
                inked[size_t(x)] = inked[size_t(x)] || (canvas.at(x, y) & 0xFF) > 0x40;
        int runs = 0;
        // Counts the columns where ink starts: blank, ink, ink, blank, ink gives 2 runs. Column 0
        // has no left neighbour and is tested first.
        for (size_t x = 0; x < inked.size(); ++x)
            runs += inked[x] && (x == 0 || !inked[x - 1]);
        // strlen counts UTF-8 bytes. A branch mark takes three and the letter one, so length 4
        // means one mark and 2 runs; the text with two marks has length 7 and 3 runs.
        EXPECT_EQ(runs, std::strlen(name) == 4 ? 2 : 3);
    }
}

// A sample of every font, white on black: Latin, digits, diacritics, ideographs and the
// font's own symbols. HU_UPDATE_GOLDEN=1 writes the references, HU_RENDER_OUT=<folder> the
// rendered samples.
TEST(GeneratedFonts, SamplesMatchTheirReferenceImages)
{
    const std::vector<std::pair<const char*, std::string>> extras = {
        { "font40", "\u2610 \u2611 \u276F" },
        { "font29a", "\u2190\u2192 \u221E \u25B2\u25CF \u2423" },
        { "font27a", "\u0141\u017D\u0151\u0107" },
        { "font27b", "\u0141\u017D\u0151 \u2605" },
        { "font29b", "\u250C\u2500\u2510\u2502\u2514\u2518" },
    };
    for (const NamedFont& named : allFonts) {
        SCOPED_TRACE(named.name);
        const int line = named.font->lineHeight();
        std::string text = "Focus 0123456789 m/ft\n\u00C0\u00C9\u00CE\u00D5\u00DC \u00E7\u00F1\u00DF\u00E4 \u00AB\u2026\u00BB\n"
                           "\u7126\u70B9 \u955C\u5934 \u4E2D\u6587\u3002\uFF08\u8BBE\u7F6E\uFF09";
        // A font with symbols of its own gets them as a fourth line. The others keep three lines
        // on a canvas that has room for four.
        for (const auto& [name, symbols] : extras)
            if (!std::strcmp(name, named.name))
                text += "\n" + symbols;
        // Four lines plus a margin of 4 pixels above and below; for font74 that makes 4 * 74 + 8 =
        // 304 rows.
        EngineTest::Canvas<unsigned int> canvas(720, 4 * line + 8);
        EngineTest::clearTo(canvas.fb, 0xFF000000);
        canvas.fb.font = named.font;
        canvas.fb.setColors(0xFFFFFFFF, 0xFF000000);
        canvas.fb.drawText(text.c_str(), EngineTest::rect(4, 4, 712, 4 * line));
        EXPECT_TRUE(EngineTest::matchesGolden(canvas.fb, std::string("font-") + named.name));
    }
}

} // namespace
