// Text on a painter: lines with wrapping at blanks and after '_' and '-', alignment in a
// rectangle, elision with three full stops and glyphs drawn from the font's atlas.

#include "widget-engine/Font.h"
#include "widget-engine/Painter.h"
#include "widget-engine/PreGeneratedFont.h"
#include "widget-engine/Utf8.h"

#include <algorithm>

namespace Engine {
namespace {

bool isDigit(uint32_t codepoint) { return codepoint >= '0' && codepoint <= '9'; }

bool isBreakAfter(uint32_t codepoint) { return codepoint == '_' || codepoint == '-'; }

int floorDiv2(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

int16_t narrow(int value) { return int16_t(std::clamp(value, -32768, 32767)); }

// The font's current glyph as a text uses it, its figures read at once.
struct Glyph {
    int kerning;
    int advance;
    // The bitmap's place from the pen and from the line's top.
    int xOffset;
    int top;
    int width;
    int height;
    int atlasLeft;
    int atlasTop;

    bool hasBitmap() const { return width != 0 && height != 0; }
    // With the pen at (x, y), the top of the line.
    Painter::GlyphCell cellAt(int x, int y) const
    {
        return { { narrow(x + xOffset), narrow(y + top), narrow(width), narrow(height) }, atlasLeft, atlasTop };
    }
};

// What a font's glyphs share, read once for a text rather than for each of its glyphs.
struct FontFigures {
    int line;
    int yOffset;
    int digitAdvance;

    explicit FontFigures(const Font& font)
        : line(font.lineHeight())
        , yOffset(font.yOffset())
        , digitAdvance(font.digitAdvance())
    {
    }
};

// With equalDigitAdvance a digit advances by the digit advance, centred in it. The atlas rows are
// line height tall, so a bitmap's top in its row is its top in the line.
Glyph currentGlyph(const Font& font, const FontFigures& figures, uint32_t codepoint, bool equalDigitAdvance)
{
    const Font::Metrics m = font.metrics();
    const int top = figures.yOffset + (figures.line > 0 ? m.atlasTop % figures.line : 0);
    Glyph glyph { m.kerning, m.advance, m.xOffset, top, m.width, m.height, m.atlasLeft, m.atlasTop };
    if (equalDigitAdvance && isDigit(codepoint)) {
        glyph.advance = figures.digitAdvance;
        glyph.xOffset = (glyph.advance - m.width) / 2;
    }
    return glyph;
}

// The glyphs of a text gathered as it is drawn and handed to the painter together, in their
// order; a glyph from another atlas (a font that renders at run time) starts a new run.
class GlyphRun {
public:
    explicit GlyphRun(Painter& painter)
        : m_painter(painter)
    {
    }

    void add(const Font& font, const Glyph& glyph, int x, int y)
    {
        if (!glyph.hasBitmap())
            return;
        Image atlas;
        font.atlas(atlas);
        if (m_count == capacity || (m_count > 0 && !sameImage(atlas, m_atlas)))
            draw();
        m_atlas = atlas;
        m_cells[m_count++] = glyph.cellAt(x, y);
    }

    void draw()
    {
        if (m_count > 0)
            m_painter.drawGlyphs(m_atlas, m_cells, m_count);
        m_count = 0;
    }

private:
    static bool sameImage(const Image& a, const Image& b)
    {
        return a.pixels == b.pixels && a.byteSize == b.byteSize && a.width == b.width && a.height == b.height &&
               a.format == b.format;
    }

    static constexpr int capacity = 64;
    Painter& m_painter;
    Image m_atlas;
    Painter::GlyphCell m_cells[capacity];
    int m_count { 0 };
};

} // namespace

std::vector<Painter::TextLine> Painter::layoutText(const char* text, const Rect& rect, int maxChars)
{
    return laidOut(text, rect, maxChars);
}

const std::vector<Painter::TextLine>& Painter::laidOut(const char* text, const Rect& rect, int maxChars)
{
    // Direct-mapped by the text's hash: a hit costs the hash and one comparison.
    constexpr size_t slots = 256;
    if (m_laidOut.empty())
        m_laidOut.resize(slots);
    const char* const safe = text ? text : "";
    uint32_t hash = 2166136261u;
    size_t length = 0;
    for (; safe[length] != '\0'; ++length)
        hash = (hash ^ uint8_t(safe[length])) * 16777619u;
    hash ^= uint32_t(maxChars) * 0x9e3779b9u;
    LaidOut& slot = m_laidOut[(hash ^ (hash >> 16)) % slots];
    // Without wrapping the lines do not depend on the rectangle.
    const int32_t width = wrap ? rect.width : 0;
    if (slot.font == font && slot.width == width && slot.maxChars == maxChars && slot.wrap == wrap
        && slot.equalDigitAdvance == equalDigitAdvance && !slot.lines.empty() && slot.text.size() == length
        && slot.text.compare(0, length, safe, length) == 0)
        return slot.lines;
    layoutLines(text, rect, maxChars, slot.lines);
    slot.font = font;
    slot.text.assign(safe, length);
    slot.width = width;
    slot.maxChars = maxChars;
    slot.wrap = wrap;
    slot.equalDigitAdvance = equalDigitAdvance;
    return slot.lines;
}

void Painter::layoutLines(const char* text, const Rect& rect, int maxChars, std::vector<TextLine>& lines)
{
    lines.clear();
    const char* cursor = text;
    uint32_t codepoint = font && text ? decodeUtf8(cursor) : 0;
    if (codepoint == 0 || maxChars == 0) {
        lines.push_back({});
        return;
    }
    const FontFigures figures(*font);
    const int lineHeight = figures.line;
    TextLine line { 0, lineHeight, 0, 0, 0 };
    int pen = 0;
    bool hasBreak = false;
    bool afterBlank = false;
    TextLine breakPoint;
    int trailingBlanks = 0;
    int breakNext = 0;
    const auto startLine = [&](int start, int newPen) {
        line = { 0, lineHeight, 0, 0, start };
        pen = newPen;
        hasBreak = false;
        afterBlank = false;
        trailingBlanks = 0;
    };

    int read = 0;
    int codeStart = 0;
    while (codepoint != 0 && (maxChars < 0 || read < maxChars)) {
        ++read;
        const int nextStart = int(cursor - text);
        font->selectGlyph(codepoint, false);
        const Glyph glyph = currentGlyph(*font, figures, codepoint, equalDigitAdvance);
        const int advance = glyph.advance;

        if (codepoint == 10) {
            const int length = afterBlank ? breakPoint.length : codeStart - line.start;
            const int width = afterBlank ? breakPoint.width : pen;
            lines.push_back({ width, line.top, line.bottom, length, line.start });
            startLine(nextStart, 0);
        } else {
            if (codepoint == ' ' || codepoint == 13) {
                if (!afterBlank) {
                    breakPoint.width = pen;
                    breakPoint.length = codeStart - line.start;
                    trailingBlanks = advance;
                    hasBreak = true;
                    afterBlank = true;
                } else {
                    trailingBlanks += advance;
                }
                breakNext = nextStart;
            } else {
                afterBlank = false;
                pen += glyph.kerning;
            }
            pen += advance;
            // A glyph alone on its line stays there, however wide: breaking before it would
            // only add an empty line.
            if (wrap && pen > rect.width && (hasBreak || codeStart > line.start)) {
                if (hasBreak) {
                    lines.push_back({ breakPoint.width, line.top, line.bottom, breakPoint.length, line.start });
                    startLine(breakNext, pen - breakPoint.width - trailingBlanks);
                } else {
                    lines.push_back({ pen - advance, line.top, line.bottom, codeStart - line.start, line.start });
                    startLine(codeStart, advance);
                }
            }
            // A long name (a clip or a file) also breaks after its separators, which stay on its line.
            if (isBreakAfter(codepoint) && pen <= rect.width) {
                breakPoint.width = pen;
                breakPoint.length = nextStart - line.start;
                trailingBlanks = 0;
                hasBreak = true;
                breakNext = nextStart;
            }
            line.top = std::min(line.top, glyph.top);
            line.bottom = std::max(line.bottom, glyph.top + glyph.height);
        }
        codeStart = nextStart;
        codepoint = decodeUtf8(cursor);
    }
    line.width = pen;
    line.length = codeStart - line.start;
    lines.push_back(line);
}

int Painter::drawGlyph(uint32_t codepoint, int x, int y)
{
    if (!font)
        return 0;
    const Glyph glyph = currentGlyph(*font, FontFigures(*font), codepoint, equalDigitAdvance);
    GlyphRun run(*this);
    run.add(*font, glyph, x, y);
    run.draw();
    return glyph.advance;
}

void Painter::drawGlyphs(const Image& atlas, const GlyphCell* cells, int count)
{
    for (const GlyphCell* cell = cells; cell != cells + count; ++cell) {
        if (watcher)
            watcher->glyph(*this, cell->destination);
        if (outlineRadius <= 0)
            drawImage(&atlas, cell->sourceX, cell->sourceY, cell->destination);
        else
            drawImageOutline(&atlas, cell->sourceX, cell->sourceY, cell->destination, outlineRadius);
    }
}

Painter::BothEnds Painter::cutBothEnds(const std::vector<uint32_t>& codepoints, const std::vector<int>& widths, int room)
{
    const size_t n = codepoints.size();
    const auto digit = [&](size_t i) { return codepoints[i] >= '0' && codepoints[i] <= '9'; };
    const auto blank = [&](size_t i) { return codepoints[i] == ' '; };
    // Between i - 1 and i: a word ends there.
    const auto wordBreak = [&](size_t i) {
        return i == 0 || i == n || blank(i - 1) || blank(i) || isBreakAfter(codepoints[i - 1]);
    };
    const auto inNumber = [&](size_t i) { return i > 0 && i < n && digit(i - 1) && digit(i); };
    const auto sum = [&](size_t from, size_t to) {
        int w = 0;
        for (size_t i = from; i < to; ++i)
            w += widths[i];
        return w;
    };
    // The start: its first word where it fits into half the room, else as much of it as fits
    // there, not ending inside a number.
    size_t head = 0;
    while (head < n && !(head > 0 && wordBreak(head)))
        ++head;
    if (sum(0, head) > room / 2) {
        head = 0;
        for (int used = 0; head < n && used + widths[head] <= room / 2;)
            used += widths[head++];
        while (inNumber(head))
            --head;
    }
    // The end: the whole words that fit beside the start, or, where not even the last one fits,
    // as much of it as fits, from where no number is cut.
    const int left = room - sum(0, head);
    size_t tail = n;
    for (int used = 0; tail > head && used + widths[tail - 1] <= left;)
        used += widths[--tail];
    size_t word = tail;
    while (word < n && !wordBreak(word))
        ++word;
    if (word < n)
        tail = word;
    while (inNumber(tail))
        ++tail;
    // The start takes the words the end left room for, its width summed as it grows.
    const int end = sum(tail, n);
    int start = sum(0, head);
    for (size_t next = head + 1; next <= tail; ++next) {
        start += widths[next - 1];
        if (wordBreak(next) && start + end <= room)
            head = next;
    }
    // The blanks at a cut are not shown.
    while (head > 0 && blank(head - 1))
        --head;
    while (tail < n && blank(tail))
        ++tail;
    return { head, tail };
}

// Names that differ only past the cut (files of one series, a serial number or a focal length
// at the end) keep apart: the line's start, three dots and its end, cut between words.
template <typename GlyphRunT, typename DrawDots>
int Painter::drawBothEnds(const char* cursor, const char* end, int width, int dots, int pen, int y, int keyBase,
                          GlyphRunT& run, const DrawDots& drawDots)
{
    const FontFigures figures(*font);
    // Kept between lines: a list draws a cut line on every row.
    std::vector<uint32_t>& codepoints = m_cutCodepoints;
    std::vector<int>& widths = m_cutWidths;
    codepoints.clear();
    widths.clear();
    for (const char* at = cursor; at < end;) {
        const uint32_t codepoint = decodeUtf8(at);
        if (codepoint == 0)
            break;
        font->selectGlyph(codepoint, false);
        const Glyph glyph = currentGlyph(*font, figures, codepoint, equalDigitAdvance);
        codepoints.push_back(codepoint);
        widths.push_back(glyph.kerning + glyph.advance);
    }
    const auto [head, tail] = cutBothEnds(codepoints, widths, std::max(0, width - dots));
    for (size_t i = 0; i < codepoints.size(); ++i) {
        if (i == head) {
            pen = drawDots(pen, y);
            i = tail;
            if (i >= codepoints.size())
                break;
        }
        font->selectGlyph(codepoints[i], !isGlyphCached(int(codepoints[i]) | keyBase));
        const Glyph glyph = currentGlyph(*font, figures, codepoints[i], equalDigitAdvance);
        pen += glyph.kerning;
        run.add(*font, glyph, pen, y);
        pen += glyph.advance;
    }
    return pen;
}

int Painter::drawText(const char* text, const Rect& rect, int dx, int dy, int maxChars)
{
    if (!font)
        return rect.x;
    const std::vector<TextLine>& laid = laidOut(text, rect, maxChars);
    const FontFigures figures(*font);
    const int lineHeight = figures.line;
    // A wrapped text that keeps its start shows the lines its rectangle holds, the last one
    // ending in three dots when more were cut, never the top of a clipped line below them.
    bool cutBelow = false;
    size_t shown = laid.size();
    if (wrap && elide == 2 && lineHeight > 0) {
        const size_t room = size_t(std::max(1, rect.height / lineHeight));
        cutBelow = shown > room;
        if (cutBelow)
            shown = room;
    }
    const auto* pregenerated = dynamic_cast<const PreGeneratedFont*>(font);
    const int keyBase = pregenerated ? int(uint32_t(pregenerated->fontId) << 24) : 0;

    int elision = 0;
    if (elide != 0) {
        font->selectGlyph('.', false);
        elision = 3 * font->advance();
        if (elide != 1)
            elision = -elision;
    }
    GlyphRun run(*this);
    const auto drawDots = [&](int x, int y) {
        for (int i = 0; i < 3; ++i) {
            font->selectGlyph('.', !isGlyphCached(int('.') | keyBase));
            const Glyph dot = currentGlyph(*font, figures, '.', equalDigitAdvance);
            run.add(*font, dot, x, y);
            x += dot.advance;
        }
        return x;
    };

    const int total = int(shown) * lineHeight;
    int y = rect.y;
    if (vAlign == Centre)
        y += (rect.height - total) / 2;
    else if (vAlign == End)
        y += rect.height - total;
    y += dy;

    int pen = rect.x;
    for (size_t n = 0; n < shown; ++n) {
        const TextLine& line = laid[n];
        // Elision works only on lines that do not fit; the others are aligned normally.
        const bool lastCut = cutBelow && n + 1 == shown;
        const bool elided = (elide != 0 && line.width > rect.width) || lastCut;
        int x;
        if (elided)
            x = elision > 0 ? rect.x + rect.width - line.width : rect.x;
        else if (hAlign == Centre)
            x = rect.x + (rect.width - line.width) / 2;
        else if (hAlign == End)
            x = rect.x + rect.width - line.width - 1;
        else
            x = rect.x;
        pen = x + dx;

        bool startDotsDrawn = false;
        bool lastCutDotted = false;
        const char* cursor = text + line.start;
        const char* end = cursor + line.length;
        if (elided && elide == keepBothEnds) {
            pen = drawBothEnds(cursor, end, rect.width, -elision, pen, y, keyBase, run, drawDots);
            y += lineHeight;
            continue;
        }
        while (cursor < end) {
            const uint32_t codepoint = decodeUtf8(cursor);
            if (codepoint == 0)
                break;
            font->selectGlyph(codepoint, !isGlyphCached(int(codepoint) | keyBase));
            const Glyph glyph = currentGlyph(*font, figures, codepoint, equalDigitAdvance);
            pen += glyph.kerning;
            const int glyphEnd = pen + glyph.advance;
            if (elided && elision > 0 && !startDotsDrawn) {
                if (glyphEnd >= rect.x + dx + elision) {
                    drawDots(glyphEnd - elision, y);
                    startDotsDrawn = true;
                }
                pen = glyphEnd;
                continue;
            }
            if (elided && elision < 0 && glyphEnd >= rect.x + dx + rect.width + elision) {
                pen = drawDots(pen, y);
                lastCutDotted = true;
                break;
            }
            run.add(*font, glyph, pen, y);
            pen = glyphEnd;
        }
        if (lastCut && !lastCutDotted)
            pen = drawDots(pen, y);
        y += lineHeight;
    }
    run.draw();
    return pen;
}

void Painter::measureText(const char* text, const Rect& rect, int16_t* width, int16_t* height, int maxChars)
{
    int widest = 0;
    int lines = 0;
    if (font) {
        const std::vector<TextLine>& layout = laidOut(text, rect, maxChars);
        for (const TextLine& line : layout)
            widest = std::max(widest, line.width);
        lines = int(layout.size());
    }
    if (width)
        *width = narrow(widest);
    if (height)
        *height = narrow(font ? lines * font->lineHeight() : 0);
}

void Painter::textBounds(const char* text, const Rect& rect, Rect& out, int maxChars)
{
    if (!font) {
        out = { rect.x, rect.y, 0, 0 };
        return;
    }
    const std::vector<TextLine>& lines = laidOut(text, rect, maxChars);
    const int total = int(lines.size()) * font->lineHeight();
    int y = rect.y;
    if (vAlign == Centre)
        y += floorDiv2(rect.height - total);
    else if (vAlign == End)
        y += rect.height - total;
    int left = 0;
    int widest = 0;
    bool first = true;
    for (const TextLine& line : lines) {
        int x = rect.x;
        if (hAlign == Centre)
            x = rect.x + (rect.width - line.width) / 2;
        else if (hAlign == End)
            x = rect.x + rect.width - line.width;
        left = first ? x : std::min(left, x);
        widest = std::max(widest, line.width);
        first = false;
    }
    out = { narrow(left), narrow(y), narrow(widest), narrow(total) };
}

} // namespace Engine
