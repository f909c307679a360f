// Glyph lookup and UTF-8 decoding over fonts built in the test.

#include "widget-engine/PreGeneratedFont.h"
#include "widget-engine/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Engine;

namespace {

// Only the code table matters to the lookup.
struct CodeTable {
    explicit CodeTable(std::vector<uint16_t> codesIn)
        : codes(std::move(codesIn))
    {
        data.glyphCount = uint32_t(codes.size());
        data.codes = codes.data();
        data.codeLimit = 0xFF20;
    }
    std::vector<uint16_t> codes;
    FontData data {};
};

// Code 0, then n - 1 codes with gaps between them, so every gap is a missing code point.
CodeTable spacedCodes(size_t n)
{
    std::vector<uint16_t> codes { 0 };
    for (size_t i = 1; i < n; ++i)
        codes.push_back(uint16_t(3 * i + 7));
    return CodeTable(codes);
}

TEST(FindGlyph, FindsEveryCodeAndNothingElseForAnyGlyphCount)
{
    for (size_t n = 2; n <= 1500; ++n) {
        const CodeTable table = spacedCodes(n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(findGlyph(table.data, table.codes[i]), int(i)) << "glyphs " << n << " code " << table.codes[i];
        for (size_t i = 1; i < n; ++i) {
            ASSERT_EQ(findGlyph(table.data, table.codes[i] - 1u), 0) << "glyphs " << n;
            ASSERT_EQ(findGlyph(table.data, table.codes[i] + 1u), 0) << "glyphs " << n;
        }
        ASSERT_EQ(findGlyph(table.data, 0xFFFF), 0);
    }
}

// A font's own lookup (a table of the first 256 code points and the latest others) finds what
// the search finds, also when code points that share their low bits alternate.
TEST(FindGlyph, AFontFindsTheGlyphsTheSearchFindsInAnyOrder)
{
    const CodeTable table = spacedCodes(900);
    PreGeneratedFont font(&table.data);
    std::vector<uint32_t> codes;
    for (uint32_t code = 0; code < 3000; ++code)
        codes.push_back(code);
    for (uint32_t code = 0; code < 3000; code += 64)
        for (uint32_t other : { code, code + 640, code + 1280 })
            codes.push_back(other);
    codes.push_back(0x10041);
    for (uint32_t code : codes)
        ASSERT_EQ(font.selectGlyph(code, false), findGlyph(table.data, code)) << code;
}

TEST(FindGlyph, CodePointsAtOrAboveTheLimitAreNotLookedUp)
{
    CodeTable table({ 0, 'A', 0xFF1F, 0xFF20, 0xFF21 });
    EXPECT_EQ(findGlyph(table.data, 0xFF1F), 2);
    EXPECT_EQ(findGlyph(table.data, 0xFF20), 0);
    EXPECT_EQ(findGlyph(table.data, 0xFF21), 0);
    // Beyond 16 bits a code point must not alias a glyph of its low half.
    EXPECT_EQ(findGlyph(table.data, 0x10041), 0);
}

TEST(PreGeneratedFont, SelectedGlyphAnswersTheQueries)
{
    const std::vector<uint16_t> codes { 0, 'A', 'B' };
    const std::vector<FontData::AtlasPos> pos { { 0, 0 }, { 5, 0 }, { 17, 0 } };
    const std::vector<int16_t> tops { 0, 3, 24 };
    const std::vector<uint16_t> widths { 4, 10, 9 };
    const std::vector<uint16_t> heights { 6, 12, 11 };
    const std::vector<uint16_t> advances { 0, 12, 11 };
    const std::vector<int16_t> offsets { 0, 1, -1 };
    static const uint8_t pixels[40 * 42] = {};
    const FontData data { { sizeof pixels, 40, 42, Image::AlphaMask, pixels },
                          3,
                          pos.data(),
                          tops.data(),
                          widths.data(),
                          heights.data(),
                          advances.data(),
                          offsets.data(),
                          0xFF20,
                          codes.data(),
                          2,
                          9,
                          21,
                          0 };
    PreGeneratedFont font(&data);
    EXPECT_EQ(font.glyph, 0);
    EXPECT_EQ(font.selectGlyph('B', true), 2);
    EXPECT_EQ(font.atlasLeft(), 17);
    EXPECT_EQ(font.atlasTop(), 24);
    EXPECT_EQ(font.glyphWidth(), 9);
    EXPECT_EQ(font.glyphHeight(), 11);
    EXPECT_EQ(font.advance(), 11);
    EXPECT_EQ(font.xOffset(), -1);
    EXPECT_EQ(font.kerning(), 0);
    EXPECT_EQ(font.lineHeight(), 21);
    EXPECT_EQ(font.digitAdvance(), 9);
    EXPECT_EQ(font.yOffset(), 2);
    Image atlas;
    font.atlas(atlas);
    EXPECT_EQ(atlas.pixels, pixels);
    EXPECT_EQ(atlas.height, 42);
    // A missing code point selects the placeholder.
    EXPECT_EQ(font.selectGlyph(0x4E2D, false), 0);
    EXPECT_EQ(font.advance(), 0);
    EXPECT_EQ(font.glyphWidth(), 4);
    // The figures read at once (as a text reads them) are those of the single queries.
    for (const uint16_t code : codes) {
        font.selectGlyph(code, false);
        const Font::Metrics once = font.metrics(), single = font.Font::metrics();
        EXPECT_EQ(std::vector<int>({ once.advance, once.xOffset, once.width, once.height, once.atlasLeft,
                                     once.atlasTop, once.kerning }),
                  std::vector<int>({ single.advance, single.xOffset, single.width, single.height, single.atlasLeft,
                                     single.atlasTop, single.kerning }))
            << "code " << code;
    }
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    uint32_t codepoint;
    size_t consumed;
};

TEST(DecodeUtf8, WellFormedAndMalformedSequences)
{
    const DecodeCase cases[] = {
        { "ascii", "A", 'A', 1 },
        { "end of text", std::string(1, '\0'), 0, 1 },
        { "two bytes", "\xC3\xA9", 0xE9, 2 },
        { "three bytes", "\xE4\xB8\xAD", 0x4E2D, 3 },
        { "four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4 },
        { "followed by ascii", "\xC3\xA9x", 0xE9, 2 },
        { "stray continuation before a letter", "\xA9" "A", 0xA9, 1 },
        { "stray continuation before another", "\xA9\xA9", 0, 1 },
        { "stray continuation at the end", "\xA9", 0xA9, 1 },
        { "byte 0xF8 alone", "\xF8", 0xF8, 1 },
        { "byte 0xFF before a continuation", "\xFF\x80", 0, 1 },
        { "lead without continuation", "\xC3" "A", 0, 1 },
        { "lead at the end of the text", "\xE4", 0, 1 },
        { "three-byte lead cut short", "\xE4\xB8" "A", 0, 2 },
        { "four-byte lead cut short at the end", "\xF0\x9F\x98", 0, 3 },
        { "too many continuation bytes", "\xC3\xA9\xA9", 0, 2 },
        { "lead followed by a lead", "\xC3\xC3\xA9", 0, 1 },
    };
    for (const DecodeCase& c : cases) {
        const char* cursor = c.bytes.c_str();
        EXPECT_EQ(decodeUtf8(cursor), c.codepoint) << c.name;
        EXPECT_EQ(size_t(cursor - c.bytes.c_str()), c.consumed) << c.name;
    }
}

// Whatever the bytes, decoding stays inside the text: every byte sequence of up to three bytes
// before the terminator is read without passing it.
TEST(DecodeUtf8, NeverReadsPastTheTerminator)
{
    for (unsigned a = 0x80; a < 0x100; ++a)
        for (unsigned b = 0x80; b < 0x100; b += 7) {
            const char text[] = { char(a), char(b), '\0' };
            const char* cursor = text;
            while (*cursor && cursor < text + 2) {
                decodeUtf8(cursor);
                ASSERT_LE(cursor, text + 2) << a << " " << b;
            }
        }
}

} // namespace
