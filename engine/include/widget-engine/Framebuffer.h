#pragma once

// The software renderer behind every painter: pixel words T in a buffer of physWidth x
// physHeight, drawn in logical coordinates of a screen rotated by 0, 90, 180 or 270 degrees.
//   unsigned int    ARGB8888 (the screen and its offscreen painters)
//   unsigned short  ARGB1555
//   unsigned char   palette indices (or coverage values when drawing arcs)
// Every operation clips to the clip rectangle and walks the clipped logical rectangle with
// the two steps of one addressing routine, so rotation is handled in exactly one place.

#include "widget-engine/Painter.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Engine {

namespace VectorSpans {
struct Table;
}

// The loops the renderer draws with, for the whole process. Vector is chosen at start where
// the processor has a vector unit, else Portable; Reference is the plain per-pixel loop that
// the others match to the bit, kept for the tests and benchmarks that compare them.
enum class RenderPath { Reference, Portable, Vector };
RenderPath renderPath();
// False, and nothing changed, for Vector where the processor has no vector unit.
bool setRenderPath(RenderPath path);

template <typename T>
class Framebuffer : public Painter, public Surface {
public:
    // The buffer stays the caller's; it must outlive the drawing.
    Framebuffer(int physWidth, int physHeight, int alphaBits, T* pixels, int rotation = 0);
    // Shares the pixel buffer (and the ownership of an allocated one) and copies the clip stack.
    Framebuffer(const Framebuffer&) = default;
    Framebuffer& operator=(const Framebuffer&) = delete;
    ~Framebuffer() override = default;

    Painter* createOffscreen() override;
    // Within a frame an opaque fill waits until something else is drawn: a fill that covers it,
    // or a side of it, before then (a widget's ground under a child's ground) saves its pixels.
    void beginFrame() override;
    void endFrame() override;
    int drawArc(Arc* arc, int cx, int cy, int start, int end) override;
    void drawImage(const Image* image, int sourceX, int sourceY, const Rect& destination) override;
    void blit(const Image& source, int sourceX, int sourceY, const Rect& destination) override;
    void drawImageScaled(const Image* image, const Rect& source, const Rect& destination) override;
    void drawImageOutline(const Image* image, int sourceX, int sourceY, const Rect& destination,
                          int radius) override;
    void clear() override;
    void clearRect(const Rect& rect) override;
    void setPalette(const Color* colours, int count) override;
    int width() const override { return m_rotation & 1 ? m_physHeight : m_physWidth; }
    int height() const override { return m_rotation & 1 ? m_physWidth : m_physHeight; }
    bool setRotation(int degrees) override;
    int rotation() const override { return m_rotation; }
    int alphaBits() const override { return m_alphaBits; }
    Surface* createSurface(int width, int height) override;
    void surfaceImage(Image& out) override;
    void setClipRect(const Rect& rect) override;
    void resetClip() override;
    void setColors(Color foreground, Color background) override;
    void fill(const Rect& rect, bool blend) override;
    // Glyph by glyph (Painter's) for a watcher, a halo or the per-pixel path.
    void drawGlyphs(const Image& atlas, const GlyphCell* cells, int count) override;

    // Surface
    Painter* painter() override { return this; }

    // The GUI points the screen painter at the display's new back buffer before each frame,
    // with the buffer shown now when that holds the frame this painter drew last (null when
    // anything else was shown since, or the buffers are one).
    void setBuffer(T* pixels, const T* previous = nullptr)
    {
        drawPendingFills();
        m_pixels = pixels;
        m_previous = previous != pixels ? previous : nullptr;
        m_previousRotation = m_rotation;
        ++m_frameNumber;
    }
    uint32_t frameNumber() const override { return m_frameNumber; }
    bool copyFromPrevious(const Rect& area, int dx, int dy) override;
    T* buffer() const { return m_pixels; }
    int physWidth() const { return m_physWidth; }
    int physHeight() const { return m_physHeight; }
    const Rect& clipRect() const { return m_clip; }
    const Color* palette() const { return m_palette; }
    int paletteSize() const { return m_paletteSize; }

    // Where a logical pixel lies and how far the neighbours at x + 1 and y + 1 are, in pixels.
    struct Cursor {
        T* pixel;
        ptrdiff_t xStep;
        ptrdiff_t yStep;
    };
    Cursor address(int x, int y) const;

private:
    // A clipped logical rectangle and the source position that moved along with it.
    struct Area {
        int x, y, width, height;
        int sourceX, sourceY;
    };
    // The drawing primitives within the clip in force; the public ones run them in each draw area.
    void fillInClip(const Rect& rect, bool blend);
    void drawImageInClip(const Image* image, int sourceX, int sourceY, const Rect& destination);
    void drawGlyphsInClip(const Image& atlas, const GlyphCell* cells, int count);
    void blitInClip(const Image& source, int sourceX, int sourceY, const Rect& destination);
    bool copyFromPreviousInClip(const Rect& area, int dx, int dy);
    void drawImageScaledInClip(const Image* image, const Rect& source, const Rect& destination);
    void drawImageOutlineInClip(const Image* image, int sourceX, int sourceY, const Rect& destination, int radius);
    int drawArcInClip(Arc* arc, int cx, int cy, int start, int end);
    template <typename Draw>
    void inEachArea(Draw draw);
    // The waiting fills are drawn, in their order (inline: most drawings find none).
    void drawPendingFills()
    {
        if (!m_pendingFills.empty())
            drawWaitingFills();
    }
    void drawWaitingFills();
    void addPendingFill(const Area& area, T word);
    // A clip set before a rotation may reach past the rotated surface; never draw there. Inline:
    // every drawing takes one.
    Rect visibleClip() const
    {
        Rect visible = m_clip;
        visible.intersect(Rect { 0, 0, int16_t(width()), int16_t(height()) });
        return visible;
    }
    // The area cut to visible, the clip as visibleClip gives it.
    bool clipArea(Area& area, const Rect& visible) const;
    bool clipArea(Area& area) const { return clipArea(area, visibleClip()); }
    // clipArea, then the size limited to the source from the (moved) source position.
    bool clipToSource(Area& area, int sourceWidth, int sourceHeight, const Rect& visible) const;
    bool clipToSource(Area& area, int sourceWidth, int sourceHeight) const
    {
        return clipToSource(area, sourceWidth, sourceHeight, visibleClip());
    }
    template <typename Plot>
    void forEachPixel(const Area& area, Plot plot);
    // The area's pixels as rows of memory (its rectangle on the physical buffer), for drawing
    // that does not depend on the order of the pixels.
    template <typename Row>
    void forEachPhysicalRow(const Area& area, Row row);
    // The area drawn from a source at 1:1 as runs of pixels contiguous in memory: each run
    // gets its first destination pixel, its first source pixel, the bytes from one source
    // pixel to the next and its length.
    template <typename Run>
    void forEachRun(const Area& area, const uint8_t* first, ptrdiff_t sourceStride, int bytes, Run run);
    void blendFill(const Area& area, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    // An 8-bit mask at 1:1 in the foreground colour through the vector loops, its coverage from
    // first on, stride bytes a row (T of 16 or 32 bits).
    void blendMask(const VectorSpans::Table& vector, const Area& area, const uint8_t* first, ptrdiff_t stride);
    void clearWhole();
    // A source rectangle mapped nearest neighbour onto a destination of width x height, of
    // which the visible part begins skipX columns and skipY rows in.
    struct Scaling {
        int sourceX, sourceY, sourceWidth, sourceHeight;
        int width, height;
        int skipX, skipY;
    };
    // Draws the visible area's pixels from the image as the scaling maps them.
    template <bool SkipZero>
    void drawFormat(const Image& image, const Area& visible, const Scaling& scaling);
    template <int Format, bool SkipZero>
    void drawSource(const Image& image, const Area& visible, const Scaling& scaling);
    void plotCoverage(int x, int y, int coverage);

    int m_physWidth;
    int m_physHeight;
    int m_alphaBits;
    T* m_pixels;
    int m_rotation;
    const Color* m_palette { nullptr };
    int m_paletteSize { 0 };
    Rect m_clip;
    // The colours in force, in the pixel format's form: words (palette indices for 8 bits)
    // and the foreground's 8-bit channels for blending.
    T m_backgroundPixel { 0 };
    T m_foregroundPixel { 0 };
    uint8_t m_foregroundRed { 0 };
    uint8_t m_foregroundGreen { 0 };
    uint8_t m_foregroundBlue { 0 };
    uint8_t m_foregroundAlpha { 0 };
    const T* m_previous { nullptr };
    int m_previousRotation { 0 };
    uint32_t m_frameNumber { 0 };
    struct PendingFill {
        Area area;
        T word;
    };
    std::vector<PendingFill> m_pendingFills;
    bool m_inFrame { false };
    // Set only for the buffers that createOffscreen and createSurface allocate.
    std::shared_ptr<T[]> m_ownedPixels;
};

extern template class Framebuffer<unsigned int>;
extern template class Framebuffer<unsigned short>;
extern template class Framebuffer<unsigned char>;

} // namespace Engine
