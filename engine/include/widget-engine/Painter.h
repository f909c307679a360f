#pragma once

// The abstract drawing surface: logical pixels of the rotated screen, a clip stack kept here and
// the drawing primitives that each framebuffer implements.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class Font;
class Painter;
class Surface;
class Widget;

// ARGB, alpha in the top byte.
using Color = uint32_t;

struct Rect {
    int16_t x { 0 };
    int16_t y { 0 };
    int16_t width { 0 };
    int16_t height { 0 };

    bool isEmpty() const { return width <= 0 || height <= 0; }
    // A rectangle of width and height 0 becomes a copy of other, any other the bounding box.
    void unite(const Rect& other);
    // The common part; all fields 0 when nothing is left. Inline: every clip and draw takes one.
    void intersect(const Rect& other)
    {
        const int left = x > other.x ? x : other.x, top = y > other.y ? y : other.y;
        const int right = x + width < other.x + other.width ? x + width : other.x + other.width;
        const int bottom = y + height < other.y + other.height ? y + height : other.y + other.height;
        *this = right > left && bottom > top
            ? Rect { int16_t(left), int16_t(top), int16_t(right - left), int16_t(bottom - top) }
            : Rect {};
    }
    bool operator==(const Rect&) const = default;
};

// The parts of the screen a frame repaints: a few rectangles rather than the box around them,
// so that two small changes far apart cost what they cover. A rectangle that overlaps another
// is joined with it; once the list is full a new one joins the one it grows least.
class Areas {
public:
    static constexpr int capacity = 8;

    Areas() = default;
    // One rectangle (none when it is empty): what a single dirty area was before.
    Areas(const Rect& rect) { add(rect); }

    void add(const Rect& rect);
    void add(const Areas& other);
    // Each rectangle cut to rect; those left empty are dropped.
    void intersect(const Rect& rect);
    void clear() { m_count = 0; }

    bool isEmpty() const { return m_count == 0; }
    int count() const { return m_count; }
    const Rect* begin() const { return m_rects; }
    const Rect* end() const { return m_rects + m_count; }
    // The box around them all.
    Rect bounds() const;
    // Whether rect shares a pixel with any of them.
    bool meets(const Rect& rect) const;
    // The same rectangles in the same order.
    bool operator==(const Areas& other) const;

private:
    void join(int index, const Rect& rect);

    Rect m_rects[capacity] {};
    int m_count { 0 };
};

// Constant pixel data of icons, glyph atlases and borders, or a painter's own buffer.
struct Image {
    // Values of format; 1 and 2 are drawn alike, and so are 3 and 4.
    static constexpr int32_t Palette = 0;
    static constexpr int32_t Argb8888 = 1;
    static constexpr int32_t Argb8888Alt = 2;
    static constexpr int32_t Argb1555 = 3;
    static constexpr int32_t Argb1555Alt = 4;
    // Coverage of alphaBits significant bits, drawn in the foreground colour.
    static constexpr int32_t AlphaMask = 5;

    uint32_t byteSize { 0 };
    int32_t width { 0 };
    int32_t height { 0 };
    int32_t format { 0 };
    const uint8_t* pixels { nullptr };

    // Bytes per pixel of a format, 0 for an unknown one.
    static int bytesPerPixel(int32_t format);
    // Known format, positive size and byteSize covering every row: safe to read.
    bool isUsable() const;
};

// Told what a page shows as it is drawn, each time before the pixels are: tools that check
// what a page shows (gui-render's text report, the frame check's contrast) look at the colours
// behind it. painter.widget names the widget drawing.
class PaintWatcher {
public:
    // A glyph cell in painter.foreground, or with painter.outlineRadius its halo in
    // painter.background.
    virtual void glyph(Painter& painter, const Rect& cell) = 0;
    // What shows a state without text, in colour over area: a scroll thumb, a bar or level
    // fill, a tick box or another icon; a picture whose outline in a second colour shapes it
    // too gives that (0 for none): it reads where either does.
    virtual void indicator(Painter& painter, const Rect& area, Color colour, Color outline) = 0;
    // A selection (a selected row or key, the text cursor) shown in its own background colour
    // over area; unselected the area shows unselected (transparent: what lies below).
    virtual void selection(Painter& painter, const Rect& area, Color colour, Color unselected) = 0;

protected:
    ~PaintWatcher() = default;
};

class Painter {
public:
    enum Align : int8_t { Start = 0, Centre = 1, End = 2 };

    struct Style {
        uint8_t wrap { 0 };
        int8_t hAlign { Start };
        int8_t vAlign { Start };
        Color foreground { 0 };
        Color background { 0 };
        int32_t elide { 0 };
    };

    // A ring sector of the caller's; the first drawArc computes the circle tables (heights in
    // 1/256 pixel per column) and the record keeps them for every later draw.
    struct Arc {
        Arc(int32_t inner = 0, int32_t outer = 0)
            : innerRadius(inner)
            , outerRadius(outer)
        {
        }

        int32_t innerRadius { 0 };
        int32_t outerRadius { 0 };
        std::unique_ptr<int32_t[]> innerTable;
        int32_t innerSplit { 0 };
        std::unique_ptr<int32_t[]> outerTable;
        int32_t outerSplit { 0 };
    };

    virtual ~Painter() = default;

    // A new painter of the same kind over a buffer of its own (page transitions).
    virtual Painter* createOffscreen() = 0;
    virtual bool isReady() { return true; }
    virtual void beginFrame() {}
    virtual void endFrame() {}
    // Anti-aliased ring sector in the foreground colour between two angles in tenths of a
    // degree (0 at 12 o'clock, clockwise), in either order. The result means nothing.
    virtual int drawArc(Arc* arc, int cx, int cy, int start, int end) = 0;
    virtual void alignRect(Rect& inner, const Rect& outer);
    // The part of the image from (sourceX, sourceY) on, unscaled, into destination.
    virtual void drawImage(const Image* image, int sourceX, int sourceY, const Rect& destination) = 0;
    // Copies another surface of the same pixel type, unblended.
    virtual void blit(const Image& source, int sourceX, int sourceY, const Rect& destination) = 0;
    // Nearest neighbour; source pixels of value 0 are left out.
    virtual void drawImageScaled(const Image* image, const Rect& source, const Rect& destination) = 0;
    // The halo of an alpha mask, radius 0..5, in the background colour.
    virtual void drawImageOutline(const Image* image, int sourceX, int sourceY, const Rect& destination,
                                  int radius) = 0;
    virtual void fillRect(const Rect& rect) { fill(rect, true); }
    virtual void clear() = 0;
    virtual void clearRect(const Rect& rect) = 0;
    // Kept, not copied: 8-bit surfaces and palette images read it while drawing.
    virtual void setPalette(const Color* colours, int count) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // 0, 90, 180 or 270 degrees (after bringing the angle into 0..359); false for others.
    virtual bool setRotation(int degrees) = 0;
    virtual int rotation() const = 0;
    virtual int alphaBits() const = 0;
    virtual Surface* createSurface(int width, int height) = 0;
    virtual void surfaceImage(Image& out) = 0;
    // Whether the painter holds the glyph (code point | font id << 24) already.
    virtual bool isGlyphCached(int key)
    {
        (void)key;
        return false;
    }
    // A screen painter counts its frames (each new buffer is one, from 1 on; 0: no screen) and
    // may hold the pixels of the previous frame beside the buffer drawn into: what only moved
    // since then is copied from there rather than drawn again.
    virtual uint32_t frameNumber() const { return 0; }
    // Copies area, narrowed to the clip in force, from the previous frame's pixels at
    // (x - dx, y - dy); false, with nothing copied, without a previous frame.
    virtual bool copyFromPrevious(const Rect& area, int dx, int dy)
    {
        (void)area;
        (void)dx;
        (void)dy;
        return false;
    }
    virtual void setClipRect(const Rect& rect) = 0;
    virtual void resetClip() = 0;
    virtual void setColors(Color foreground, Color background) = 0;
    virtual void fill(const Rect& rect, bool blend) = 0;

    // A glyph as drawGlyph places it: where its bitmap lands and where it lies in the atlas.
    struct GlyphCell {
        Rect destination;
        int32_t sourceX { 0 };
        int32_t sourceY { 0 };
    };
    // The glyphs of a text from one atlas, each in turn as drawGlyph draws it: told to the
    // watcher, then drawImage (drawImageOutline with outlineRadius). A framebuffer clips and
    // picks its loops once for the whole run.
    virtual void drawGlyphs(const Image& atlas, const GlyphCell* cells, int count);

    // Unless replace is set, the rectangle is first narrowed to the clip in force.
    void pushClip(const Rect& rect, bool replace = false);
    void popClip();
    void clearClips();
    const std::vector<Rect>& clipStack() const { return m_clipStack; }
    // Beneath the clip stack, the only parts drawn into (none: no such limit): a frame that
    // repaints several areas far apart draws its widgets once, each pixel only where an area is.
    void setDrawAreas(const Areas& areas) { m_drawAreas = areas; }
    const Areas& drawAreas() const { return m_drawAreas; }
    // Whether a drawing into rect can reach a pixel: it meets the clip and one of the areas.
    bool reaches(const Rect& rect) const;
    // Quarter turns 0..3 of an angle that is a multiple of 90 degrees (brought into 0..359
    // first), -1 for any other angle.
    static int quarterTurns(int degrees);
    void setStyle(const Style& style);
    // The eight outer cells of a 3 x 3 alpha mask: corners unscaled, edges stretched.
    void drawNinePatch(const Image* image, const Rect& rect);

    // One line of a laid-out UTF-8 text: pen position at its end, the vertical extent of its
    // glyphs relative to the line, and its bytes without the break characters that end it.
    struct TextLine {
        int32_t width { 0 };
        int32_t top { 0 };
        int32_t bottom { 0 };
        int32_t length { 0 };
        int32_t start { 0 };
    };
    // Text operations with the font and the drawing state in force; maxChars limits the code
    // points read (-1: all). A malformed sequence ends the text.
    std::vector<TextLine> layoutText(const char* text, const Rect& rect, int maxChars = -1);
    // Aligned (and elided) in the rectangle, moved by (dx, dy); the pen after the last glyph.
    int drawText(const char* text, const Rect& rect, int dx = 0, int dy = 0, int maxChars = -1);
    // Widest line and lines x line height; either output may be null.
    void measureText(const char* text, const Rect& rect, int16_t* width, int16_t* height, int maxChars = -1);
    void textBounds(const char* text, const Rect& rect, Rect& out, int maxChars = -1);
    // The font's current glyph with its pen at (x, y), the top of the line; gives the advance.
    int drawGlyph(uint32_t codepoint, int x, int y);

    // Where a line that keeps both ends is cut, in code points: [0, head) is shown, three dots,
    // then [tail, end). Cuts fall between words (after a blank, '_' or '-') where any fits, never
    // inside a number; the end's words go first, the start keeps at least its first word.
    struct BothEnds {
        size_t head;
        size_t tail;
    };
    static BothEnds cutBothEnds(const std::vector<uint32_t>& codepoints, const std::vector<int>& widths, int room);

private:
    // The lines of a text as layoutText gives them, from the texts laid out before where the
    // same text was laid out in the same font and state: a widget measures its text and then
    // draws it, a scale measures its labels before it draws them, and the next frame shows the
    // same texts again. Valid until the next text operation.
    const std::vector<TextLine>& laidOut(const char* text, const Rect& rect, int maxChars);
    // Into lines, which keeps its room for the next text.
    void layoutLines(const char* text, const Rect& rect, int maxChars, std::vector<TextLine>& lines);
    struct LaidOut {
        const Font* font { nullptr };
        std::string text;
        int32_t width { 0 };
        int32_t maxChars { 0 };
        uint8_t wrap { 0 };
        uint8_t equalDigitAdvance { 0 };
        std::vector<TextLine> lines;
    };
    std::vector<LaidOut> m_laidOut;
    std::vector<uint32_t> m_cutCodepoints;
    std::vector<int> m_cutWidths;

    template <typename GlyphRunT, typename DrawDots>
    int drawBothEnds(const char* cursor, const char* end, int width, int dots, int pen, int y, int keyBase,
                     GlyphRunT& run, const DrawDots& drawDots);

public:

    // Drawing state that widgets set before they draw.
    Font* font { nullptr };
    uint8_t wrap { 0 };
    uint8_t equalDigitAdvance { 1 };
    int8_t hAlign { Start };
    int8_t vAlign { Start };
    Color foreground { 0 };
    Color background { 0 };
    // 0 none, 1 keep the end, 2 keep the start, keepBothEnds: the start, three dots, the end.
    int32_t elide { 0 };
    static constexpr int32_t keepBothEnds = 3;
    int32_t outlineRadius { 0 };
    PaintWatcher* watcher { nullptr };
    // The widget that draws now (set while a widget draws, for the watcher).
    const Widget* widget { nullptr };

private:
    std::vector<Rect> m_clipStack;
    Areas m_drawAreas;
};

// The colours an image shows where it is drawn: the foreground for a mask; for a picture the
// most frequent colour of the pixels at least half opaque (0 for none) and, as its outline, the
// next one when it covers a quarter of them at least (0 otherwise): a face drawn with a dark
// rim reads on a light ground by its rim.
struct ImageColours {
    Color main { 0 };
    Color outline { 0 };
};
ImageColours imageColours(const Image& image, Color foreground);

// The view of a framebuffer that createSurface hands out.
class Surface {
public:
    virtual ~Surface() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual Painter* painter() = 0;
};

} // namespace Engine
