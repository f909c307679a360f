// Text layout, measuring and drawing over a small font of known advances; positions are
// checked where the glyphs are drawn.

#include "RenderSupport.h"

#include "widget-engine/PreGeneratedFont.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace Engine;
using EngineTest::rect;

namespace {

constexpr int LineHeight = 20;
constexpr int YOffset = 2;
constexpr int TopInRow = 4;
constexpr int DigitAdvance = 10;

// Lower-case letters, '-' and '_' advance 8, upper-case 12, '.' 3, ' ' 5, '1' 6 (2 wide), other digits 9;
// the placeholder is 4 wide with no advance. Every bitmap is 12 rows, 4 rows into its line.
struct TestFont {
    TestFont()
    {
        add(0, 4, 0);
        add('\n', 0, 0);
        add(' ', 0, 5);
        add('-', 7, 8);
        add('.', 2, 3);
        for (char c = '0'; c <= '9'; ++c)
            c == '1' ? add(c, 2, 6) : add(c, 7, 9);
        for (char c = 'A'; c <= 'Z'; ++c)
            add(c, 11, 12);
        add('_', 7, 8);
        for (char c = 'a'; c <= 'z'; ++c)
            add(c, 7, 8);
        data = { { uint32_t(pixels.size()), 16, 2 * LineHeight, Image::AlphaMask, pixels.data() },
                  uint32_t(codes.size()),
                  pos.data(),
                  tops.data(),
                  widths.data(),
                  heights.data(),
                  advances.data(),
                  offsets.data(),
                  0xFF20,
                  codes.data(),
                  YOffset,
                  DigitAdvance,
                  LineHeight,
                  0 };
    }
    void add(uint32_t code, int width, int advance)
    {
        codes.push_back(uint16_t(code));
        // Row 1 of the atlas, so the offset inside the line is taken modulo the line height.
        pos.push_back({ 0, 0 });
        tops.push_back(LineHeight + TopInRow);
        widths.push_back(uint16_t(width));
        heights.push_back(width ? 12 : 0);
        advances.push_back(uint16_t(advance));
        offsets.push_back(code == '.' ? 1 : 0);
    }

    std::vector<uint16_t> codes;
    std::vector<FontData::AtlasPos> pos;
    std::vector<int16_t> tops;
    std::vector<uint16_t> widths, heights, advances;
    std::vector<int16_t> offsets;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(16 * 2 * LineHeight, 255);
    FontData data {};
};

// A base of its own, so the buffer exists before the framebuffer is built over it.
struct CanvasPixels {
    std::vector<unsigned int> pixels = std::vector<unsigned int>(200 * 120, 0);
};

// Records where glyphs land instead of judging pixels.
class RecordingCanvas : private CanvasPixels, public Framebuffer<unsigned int> {
public:
    RecordingCanvas()
        : Framebuffer(200, 120, 8, CanvasPixels::pixels.data())
    {
    }
    // Glyph by glyph, so that each glyph is recorded.
    void drawGlyphs(const Image& atlas, const GlyphCell* cells, int count) override
    {
        Painter::drawGlyphs(atlas, cells, count);
    }
    void drawImage(const Image* image, int sourceX, int sourceY, const Rect& destination) override
    {
        drawn.push_back(destination);
        Framebuffer::drawImage(image, sourceX, sourceY, destination);
    }
    void drawImageOutline(const Image* image, int sourceX, int sourceY, const Rect& destination,
                          int radius) override
    {
        outlined.push_back(destination);
        Framebuffer::drawImageOutline(image, sourceX, sourceY, destination, radius);
    }
    std::vector<int> xs() const
    {
        std::vector<int> result;
        for (const Rect& r : drawn)
            result.push_back(r.x);
        return result;
    }

    std::vector<Rect> drawn;
    std::vector<Rect> outlined;
};

class Text : public ::testing::Test {
protected:
    Text()
        : font(&testFont.data)
    {
        canvas.font = &font;
    }
    std::vector<Painter::TextLine> layout(const char* text, int width = 100, int maxChars = -1)
    {
        return canvas.layoutText(text, rect(0, 0, width, 100), maxChars);
    }
    int measuredWidth(const char* text)
    {
        int16_t width = -1;
        canvas.measureText(text, rect(0, 0, 100, 100), &width, nullptr);
        return width;
    }

    TestFont testFont;
    PreGeneratedFont font;
    RecordingCanvas canvas;
};

void expectLine(const Painter::TextLine& line, int width, int start, int length)
{
    EXPECT_EQ(line.width, width);
    EXPECT_EQ(line.start, start);
    EXPECT_EQ(line.length, length);
}

TEST_F(Text, EmptyTextIsOneLineOfNoWidth)
{
    const auto lines = layout("");
    ASSERT_EQ(lines.size(), 1u);
    expectLine(lines[0], 0, 0, 0);
    int16_t width = -1, height = -1;
    canvas.measureText("", rect(0, 0, 50, 50), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, LineHeight);
    EXPECT_EQ(layout("abc", 100, 0).size(), 1u);
    EXPECT_EQ(layout("abc", 100, 0)[0].width, 0);
}

// A painter keeps the lines of the texts it laid out; laid out again in another state, or after its
// buffer was rewritten, a text has the lines a painter that laid out nothing before gives it.
TEST_F(Text, ATextLaidOutAgainInAnotherStateHasThatStatesLines)
{
    TestFont wideLetters;
    for (size_t i = 0; i < wideLetters.codes.size(); ++i)
        if (wideLetters.codes[i] >= 'a' && wideLetters.codes[i] <= 'z')
            wideLetters.advances[i] = 16;
    PreGeneratedFont wide(&wideLetters.data);
    char buffer[] = "ab 12 cd_ef";
    const struct {
        const char* step;
        Font* font;
        uint8_t wrap;
        uint8_t equalDigits;
        int width;
        int maxChars;
        char rewritten;
    } steps[] = {
        { "as it is", &font, 0, 1, 100, -1, 0 },
        { "wrapped", &font, 1, 1, 30, -1, 0 },
        { "wrapped wider", &font, 1, 1, 60, -1, 0 },
        { "no wrap, narrow", &font, 0, 1, 30, -1, 0 },
        { "digits as drawn", &font, 0, 0, 100, -1, 0 },
        { "fewer characters", &font, 0, 1, 100, 4, 0 },
        { "another font", &wide, 0, 1, 100, -1, 0 },
        { "its buffer rewritten", &font, 0, 1, 100, -1, 'W' },
        { "as it was", &font, 0, 1, 100, -1, 'b' },
    };
    for (const auto& s : steps) {
        if (s.rewritten)
            buffer[1] = s.rewritten;
        RecordingCanvas fresh;
        for (Painter* p : { static_cast<Painter*>(&canvas), static_cast<Painter*>(&fresh) }) {
            p->font = s.font;
            p->wrap = s.wrap;
            p->equalDigitAdvance = s.equalDigits;
        }
        const std::vector<Painter::TextLine> lines = canvas.layoutText(buffer, rect(0, 0, s.width, 100), s.maxChars);
        const std::vector<Painter::TextLine> expected = fresh.layoutText(buffer, rect(0, 0, s.width, 100), s.maxChars);
        ASSERT_EQ(lines.size(), expected.size()) << s.step;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].width, expected[i].width) << s.step << " line " << i;
            EXPECT_EQ(lines[i].start, expected[i].start) << s.step << " line " << i;
            EXPECT_EQ(lines[i].length, expected[i].length) << s.step << " line " << i;
        }
        int16_t width = 0, expectedWidth = 0;
        canvas.measureText(buffer, rect(0, 0, s.width, 100), &width, nullptr, s.maxChars);
        fresh.measureText(buffer, rect(0, 0, s.width, 100), &expectedWidth, nullptr, s.maxChars);
        EXPECT_EQ(width, expectedWidth) << s.step;
    }
}

TEST_F(Text, LinesRecordTheExtentOfTheirGlyphs)
{
    const auto lines = layout("ab");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].top, YOffset + TopInRow);
    EXPECT_EQ(lines[0].bottom, YOffset + TopInRow + 12);
}

TEST_F(Text, DigitsAdvanceEquallyAndNarrowOnesAreCentred)
{
    EXPECT_EQ(measuredWidth("11"), 2 * DigitAdvance);
    EXPECT_EQ(measuredWidth("88"), 2 * DigitAdvance);
    EXPECT_EQ(measuredWidth("18"), 2 * DigitAdvance);
    canvas.drawText("18", rect(0, 0, 100, 100));
    // '1' is 2 wide in a cell of 10: 4 columns in; '8' is 7 wide: 1 column in.
    EXPECT_EQ(canvas.xs(), (std::vector<int> { 4, DigitAdvance + 1 }));

    canvas.equalDigitAdvance = 0;
    EXPECT_EQ(measuredWidth("11"), 12);
    EXPECT_EQ(measuredWidth("88"), 18);
}

TEST_F(Text, WrapsAtBlanksAndBreaksLongWords)
{
    canvas.wrap = 1;
    // Two words of 24 with a blank of 5: narrower than 53, wider than one word.
    auto lines = layout("abc def", 40);
    ASSERT_EQ(lines.size(), 2u);
    expectLine(lines[0], 24, 0, 3);
    expectLine(lines[1], 24, 4, 3);

    // 8 letters of 8 in 30: each line breaks before the letter that passes 30.
    lines = layout("abcdefgh", 30);
    ASSERT_EQ(lines.size(), 3u);
    expectLine(lines[0], 24, 0, 3);
    expectLine(lines[1], 24, 3, 3);
    expectLine(lines[2], 16, 6, 2);

    // A glyph wider than the rectangle keeps its line rather than leaving an empty one.
    lines = layout("Ab", 10);
    ASSERT_EQ(lines.size(), 2u);
    expectLine(lines[0], 12, 0, 1);
    expectLine(lines[1], 8, 1, 1);

    // Without wrap nothing breaks.
    canvas.wrap = 0;
    EXPECT_EQ(layout("abc def", 40).size(), 1u);
}

TEST_F(Text, ANameBreaksAfterItsSeparatorsWhichStayOnTheLine)
{
    canvas.wrap = 1;
    // Letters and separators advance 8; each line as (width, start, length).
    const struct {
        const char* text;
        int width;
        std::vector<std::array<int, 3>> lines;
    } cases[] = {
        // "abc_" is 32: the line of 40 breaks after the separator, not inside "defgh".
        { "abc_defgh", 40, { { 32, 0, 4 }, { 40, 4, 5 } } },
        // The last separator that fits wins.
        { "ab-cd-efgh", 56, { { 48, 0, 6 }, { 32, 6, 4 } } },
        // A blank still breaks; a separator carried to the next line breaks there.
        { "ab cd_efgh", 40, { { 16, 0, 2 }, { 24, 3, 3 }, { 32, 6, 4 } } },
        // A separator that does not fit itself is no break: the word breaks before it.
        { "abcde_f", 40, { { 40, 0, 5 }, { 16, 5, 2 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::array<int, 3>> got;
        for (const Painter::TextLine& line : layout(c.text, c.width))
            got.push_back({ line.width, line.start, line.length });
        EXPECT_EQ(got, c.lines);
    }
}

TEST_F(Text, LineFeedsEndLines)
{
    auto lines = layout("a\nb");
    ASSERT_EQ(lines.size(), 2u);
    expectLine(lines[0], 8, 0, 1);
    expectLine(lines[1], 8, 2, 1);

    // The blank before the line feed belongs to no line; the text ends with an empty one.
    lines = layout("a \n");
    ASSERT_EQ(lines.size(), 2u);
    expectLine(lines[0], 8, 0, 1);
    expectLine(lines[1], 0, 3, 0);
    int16_t height = 0;
    canvas.measureText("a \n", rect(0, 0, 100, 100), nullptr, &height);
    EXPECT_EQ(height, 2 * LineHeight);

    canvas.drawText("a\nbc", rect(10, 30, 100, 100));
    ASSERT_EQ(canvas.drawn.size(), 3u);
    EXPECT_EQ(canvas.drawn[0].y, 30 + YOffset + TopInRow);
    EXPECT_EQ(canvas.drawn[1].y, 30 + LineHeight + YOffset + TopInRow);
    EXPECT_EQ(canvas.xs(), (std::vector<int> { 10, 10, 18 }));
}

TEST_F(Text, MissingCodePointsDrawThePlaceholderWithoutAdvance)
{
    EXPECT_EQ(measuredWidth("a\xC3\xA4" "b"), 16);
    canvas.drawText("a\xC3\xA4" "b", rect(0, 0, 100, 100));
    ASSERT_EQ(canvas.drawn.size(), 3u);
    EXPECT_EQ(canvas.drawn[1].width, 4);
    EXPECT_EQ(canvas.xs(), (std::vector<int> { 0, 8, 8 }));
}

TEST_F(Text, MalformedUtf8EndsTheText)
{
    EXPECT_EQ(measuredWidth("a\xC3" "Ab"), 8);
    EXPECT_EQ(layout("a\xC3" "Ab")[0].length, 1);
    EXPECT_EQ(canvas.drawText("ab\xE4\xB8" "cd", rect(0, 0, 100, 100)), 16);
    EXPECT_EQ(canvas.drawn.size(), 2u);
}

TEST_F(Text, MaxCharsLimitsTheCodePointsRead)
{
    EXPECT_EQ(layout("abcdef", 100, 3)[0].width, 24);
    EXPECT_EQ(layout("a\xC3\xA9" "cdef", 100, 3)[0].length, 4);
}

TEST_F(Text, ElisionAtTheEndKeepsTheDotsInside)
{
    canvas.elide = 2;
    // 64 wide in 40; three dots of 3 need 9: 'd' would end at 32, past 31.
    const int pen = canvas.drawText("abcdefgh", rect(0, 0, 40, 20));
    EXPECT_EQ(canvas.xs(), (std::vector<int> { 0, 8, 16, 24 + 1, 27 + 1, 30 + 1 }));
    EXPECT_EQ(pen, 33);
    for (const Rect& r : canvas.drawn)
        EXPECT_LE(r.x + r.width, 40);
}

TEST_F(Text, ElisionAtTheStartKeepsTheEndVisible)
{
    canvas.elide = 1;
    // Placed at 40 - 64 = -24; 'e' is the first glyph to end at or past 9 (at 16), so the
    // dots end there and 'f', 'g', 'h' follow up to the right edge.
    const int pen = canvas.drawText("abcdefgh", rect(0, 0, 40, 20));
    EXPECT_EQ(canvas.xs(), (std::vector<int> { 7 + 1, 10 + 1, 13 + 1, 16, 24, 32 }));
    EXPECT_EQ(pen, 40);
}

TEST_F(Text, ElisionOfBothEndsKeepsTheStartAndTheEndApart)
{
    canvas.elide = Painter::keepBothEnds;
    // In 40 the dots take 9: 'a' fits into half the rest (15), and of the end what is left after
    // it (23): "gh", or "g1" with the digit's advance of 10 and the '1' centred in it.
    const struct {
        const char* text;
        std::vector<int> xs;
        int pen;
    } cases[] = {
        { "abcdefgh", { 0, 8 + 1, 11 + 1, 14 + 1, 17, 25 }, 33 },
        { "abcdefg1", { 0, 8 + 1, 11 + 1, 14 + 1, 17, 25 + 4 }, 35 },
    };
    for (const auto& c : cases) {
        canvas.drawn.clear();
        EXPECT_EQ(canvas.drawText(c.text, rect(0, 0, 40, 20)), c.pen) << c.text;
        EXPECT_EQ(canvas.xs(), c.xs) << c.text;
        for (const Rect& r : canvas.drawn)
            EXPECT_LE(r.x + r.width, 40);
    }
}

// Where a line that keeps both ends is cut, each character one unit wide: between words, never
// inside a number, the end's words first, so names that differ only in a word near the end (a
// focal length before a serial number) still read apart.
TEST(BothEnds, CutsBetweenWordsAndNeverInsideANumber)
{
    const auto shown = [](const std::string& text, int room) {
        const std::vector<uint32_t> codepoints(text.begin(), text.end());
        const std::vector<int> widths(text.size(), 1);
        const Painter::BothEnds cut = Painter::cutBothEnds(codepoints, widths, room);
        EXPECT_LE(cut.head, cut.tail) << text;
        EXPECT_LE(int(cut.head + (text.size() - cut.tail)), room) << text;
        return text.substr(0, cut.head) + "..." + text.substr(cut.tail);
    };
    const struct {
        const char* text;
        int room;
        const char* seen;
    } cases[] = {
        { "Prime Lens Set Alpha 50mm SN1234", 20, "Prime...50mm SN1234" },
        { "Prime Lens Set Alpha 85mm SN1234", 20, "Prime...85mm SN1234" },
        { "Prime Lens Set Alpha 50mm SN1234", 26, "Prime...Set Alpha 50mm SN1234" },
        // The start takes the whole words the end left room for.
        { "Ab Cd Efghijk 12", 10, "Ab Cd...12" },
        { "Prime Lens Set Alpha 50mm SN1234", 12, "Prime...SN1234" },
        // Separators of file names end a word too, and stay with it.
        { "Cooke_S4_Set_50mm_T2_SN4711", 20, "Cooke_...50mm_T2_SN4711" },
        // A number that does not fit is left out whole, not cut.
        { "Lens 123456789", 8, "Lens..." },
        { "123456789 lens", 8, "...lens" },
        // One long word: as much of each end as fits, the start up to half the room.
        { "abcdefgh", 6, "abc...fgh" },
        { "abcdefg1", 4, "ab...g1" },
        { "abc12345", 4, "ab..." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.text, c.room), c.seen) << c.text << " in " << c.room;
}

TEST_F(Text, LinesThatFitAreAlignedNormallyDespiteElision)
{
    canvas.elide = 2;
    canvas.hAlign = Painter::End;
    canvas.drawText("ab", rect(0, 0, 40, 20));
    EXPECT_EQ(canvas.xs(), (std::vector<int> { 40 - 16 - 1, 40 - 8 - 1 }));
}

struct AlignCase {
    int8_t hAlign, vAlign;
    int height;
    int drawnX, drawnLineY;
    int boundsX, boundsY;
};

TEST_F(Text, AlignmentInARectangle)
{
    // "ab" is 16 wide, one line of 20, in (10, 5, 40, height).
    const AlignCase cases[] = {
        { Painter::Start, Painter::Start, 50, 10, 5, 10, 5 },
        { Painter::Centre, Painter::Centre, 50, 10 + 12, 5 + 15, 10 + 12, 5 + 15 },
        // Right alignment leaves one free column; the bounds do not.
        { Painter::End, Painter::End, 50, 10 + 40 - 16 - 1, 5 + 30, 10 + 40 - 16, 5 + 30 },
        // Too low a rectangle: drawing truncates the half toward zero, the bounds round down.
        { Painter::Centre, Painter::Centre, 9, 22, 5 - 5, 22, 5 - 6 },
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.hAlign) << "/" << int(c.vAlign) << " height " << c.height);
        canvas.drawn.clear();
        canvas.hAlign = c.hAlign;
        canvas.vAlign = c.vAlign;
        const Rect box = rect(10, 5, 40, c.height);
        canvas.drawText("ab", box);
        ASSERT_EQ(canvas.drawn.size(), 2u);
        EXPECT_EQ(canvas.drawn[0].x, c.drawnX);
        EXPECT_EQ(canvas.drawn[0].y, c.drawnLineY + YOffset + TopInRow);
        Rect bounds;
        canvas.textBounds("ab", box, bounds);
        EXPECT_EQ(bounds, rect(c.boundsX, c.boundsY, 16, LineHeight));
    }
}

TEST_F(Text, BoundsCoverTheWidestOfSeveralLines)
{
    canvas.hAlign = Painter::Centre;
    Rect bounds;
    canvas.textBounds("ab\nabcd", rect(0, 0, 100, 100), bounds);
    EXPECT_EQ(bounds, rect((100 - 32) / 2, 0, 32, 2 * LineHeight));
}

TEST_F(Text, DrawOffsetsMoveEveryLine)
{
    const int pen = canvas.drawText("a\nb", rect(10, 10, 100, 100), 3, 7);
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].x, 13);
    EXPECT_EQ(canvas.drawn[1].x, 13);
    EXPECT_EQ(canvas.drawn[0].y, 17 + YOffset + TopInRow);
    EXPECT_EQ(pen, 21);
}

TEST_F(Text, HaloPassDrawsOutlinesOnly)
{
    canvas.outlineRadius = 2;
    canvas.drawText("ab", rect(0, 0, 100, 100));
    EXPECT_TRUE(canvas.drawn.empty());
    EXPECT_EQ(canvas.outlined.size(), 2u);
}

TEST_F(Text, WithoutAFontNothingIsLaidOutOrDrawn)
{
    canvas.font = nullptr;
    EXPECT_EQ(canvas.drawText("ab", rect(7, 0, 100, 100)), 7);
    int16_t width = -1, height = -1;
    canvas.measureText("ab", rect(0, 0, 100, 100), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_TRUE(canvas.drawn.empty());
}

} // namespace
