/*
 * Holds the general parts of drawing: rectangle arithmetic, the list of areas to repaint, the size
 * check and main colours of images, alignment, and the stack of clips. Areas keeps a bounded set
 * of rectangles, joining them when a new one overlaps or no place is left. The clip stack is the
 * painter's own record, and each push or pop passes the resulting clip on through setClipRect or
 * resetClip. Nine-patch drawing is put together from the plain and scaled image calls.
 */
#include "widget-engine/Painter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Engine {
namespace {

// Edges in int so that the sums of two 16-bit values cannot wrap.
struct Edges {
    int left, top, right, bottom;
};

Edges edges(const Rect& r) { return { r.x, r.y, r.x + r.width, r.y + r.height }; }

Rect fromEdges(int left, int top, int right, int bottom)
{
    return { int16_t(left), int16_t(top), int16_t(right - left), int16_t(bottom - top) };
}

} // namespace

int Image::bytesPerPixel(int32_t format)
{
    switch (format) {
    case Palette:
    case AlphaMask:
        return 1;
    case Argb1555:
    case Argb1555Alt:
        return 2;
    case Argb8888:
    case Argb8888Alt:
        return 4;
    default:
        return 0;
    }
}

bool Image::isUsable() const
{
    const int bytes = bytesPerPixel(format);
    // The sizes are tested for being positive before they are cast, as a negative one would become
    // huge; the product is taken in 64 bits.
    return pixels && bytes > 0 && width > 0 && height > 0 &&
           uint64_t(width) * uint64_t(height) * uint64_t(bytes) <= byteSize;
}

ImageColours imageColours(const Image& image, Color foreground)
{
    if (!image.isUsable())
        return {};
    const bool wide = image.format == Image::Argb8888 || image.format == Image::Argb8888Alt;
    const bool narrow = image.format == Image::Argb1555 || image.format == Image::Argb1555Alt;
    if (!wide && !narrow)
        return { foreground, 0 };
    std::vector<std::pair<Color, int>> counts;
    const size_t n = size_t(image.width) * size_t(image.height);
    int drawn = 0;
    for (size_t i = 0; i < n; ++i) {
        Color c = 0;
        if (wide) {
            std::memcpy(&c, image.pixels + 4 * i, 4);
            if (c >> 24 < 0x80)
                continue;
        } else {
            uint16_t v = 0;
            std::memcpy(&v, image.pixels + 2 * i, 2);
            if (!(v & 0x8000))
                continue;
            // Widens each 5-bit channel to 8 bits with the low three zero, so 31 becomes 248.
            c = 0xff000000u | Color((v >> 7) & 0xf8) << 16 | Color((v >> 2) & 0xf8) << 8 | Color((v << 3) & 0xf8);
        }
        ++drawn;
        auto it = std::find_if(counts.begin(), counts.end(), [c](const auto& e) { return e.first == c; });
        if (it == counts.end())
            counts.push_back({ c, 1 });
        else
            ++it->second;
    }
    if (counts.empty())
        return {};
    // Stable, so that of equally frequent colours the one met first in the image wins.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    ImageColours colours { counts[0].first, 0 };
    // The second colour counts as an outline from a quarter of the drawn pixels on: of 100, 25 are
    // enough and 24 are not.
    if (counts.size() > 1 && 4 * counts[1].second >= drawn)
        colours.outline = counts[1].first;
    return colours;
}

void Rect::unite(const Rect& other)
{
    // Only a rectangle with both sizes 0 counts as nothing yet. The other one is not tested, so an
    // empty one would still stretch the result to its corner; Areas::add and Page::addDirtyRect
    // turn those away first.
    if (width == 0 && height == 0) {
        *this = other;
        return;
    }
    const Edges a = edges(*this), b = edges(other);
    *this = fromEdges(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom));
}

namespace {

bool overlap(const Rect& a, const Rect& b)
{
    Rect common = a;
    common.intersect(b);
    return !common.isEmpty();
}

int64_t area(const Rect& r) { return r.isEmpty() ? 0 : int64_t(r.width) * r.height; }

} // namespace

void Areas::add(const Rect& rect)
{
    if (rect.isEmpty())
        return;
    for (int i = 0; i < m_count; ++i)
        if (overlap(m_rects[i], rect)) {
            join(i, rect);
            return;
        }
    if (m_count < capacity) {
        m_rects[m_count++] = rect;
        return;
    }
    // With no place left, the rectangle that grows least takes the new one. Given 10 x 10 ones at
    // x 0 and 100, an 8 x 10 one at x 12 in the same row would grow the first from 100 to 200
    // pixels and the second to 980, so the first is chosen.
    int least = 0;
    int64_t leastGrowth = INT64_MAX;
    for (int i = 0; i < m_count; ++i) {
        Rect joined = m_rects[i];
        joined.unite(rect);
        if (const int64_t growth = area(joined) - area(m_rects[i]); growth < leastGrowth) {
            least = i;
            leastGrowth = growth;
        }
    }
    join(least, rect);
}

// The rectangle at index grows by rect; what it overlaps then is joined with it too.
void Areas::join(int index, const Rect& rect)
{
    Rect joined = m_rects[index];
    joined.unite(rect);
    // The last rectangle fills the hole, so the order of the list is not kept. Giving up a place
    // here also frees the one that the final line needs.
    m_rects[index] = m_rects[--m_count];
    for (int i = 0; i < m_count;) {
        if (overlap(m_rects[i], joined)) {
            joined.unite(m_rects[i]);
            m_rects[i] = m_rects[--m_count];
            // The grown rectangle may now reach ones already passed, so the search starts over; it
            // ends because each join leaves one fewer.
            i = 0;
        } else {
            ++i;
        }
    }
    m_rects[m_count++] = joined;
}

void Areas::add(const Areas& other)
{
    for (const Rect& r : other)
        add(r);
}

void Areas::intersect(const Rect& rect)
{
    int kept = 0;
    for (int i = 0; i < m_count; ++i) {
        Rect r = m_rects[i];
        r.intersect(rect);
        if (!r.isEmpty())
            m_rects[kept++] = r;
    }
    m_count = kept;
}

Rect Areas::bounds() const
{
    Rect box {};
    for (const Rect& r : *this)
        box.unite(r);
    return box;
}

bool Areas::meets(const Rect& rect) const
{
    return std::any_of(begin(), end(), [&](const Rect& r) { return overlap(r, rect); });
}

// Order counts: the same rectangles held in another order compare unequal.
bool Areas::operator==(const Areas& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

bool Painter::reaches(const Rect& rect) const
{
    Rect visible = rect;
    if (!m_clipStack.empty())
        visible.intersect(m_clipStack.back());
    if (visible.isEmpty())
        return false;
    // An empty list of draw areas means no restriction, not that there is nothing to draw.
    return m_drawAreas.isEmpty() || m_drawAreas.meets(visible);
}

void Painter::alignRect(Rect& inner, const Rect& outer)
{
    auto place = [](int8_t align, int16_t start, int16_t outerSize, int16_t innerSize) {
        // An inner size larger than the outer sticks out on both sides when centred: start 0 with
        // sizes 100 and 120 gives -10.
        if (align == Centre)
            return int16_t(start + (outerSize - innerSize) / 2);
        if (align == End)
            return int16_t(start + outerSize - innerSize);
        return start;
    };
    inner.x = place(hAlign, outer.x, outer.width, inner.width);
    inner.y = place(vAlign, outer.y, outer.height, inner.height);
}

int Painter::quarterTurns(int degrees)
{
    degrees %= 360;
    if (degrees < 0)
        degrees += 360;
    // -90 becomes 270 and gives 3, 450 gives 1, and 45 is no quarter turn and gives -1.
    return degrees % 90 == 0 ? degrees / 90 : -1;
}

void Painter::pushClip(const Rect& rect, bool replace)
{
    Rect clip = rect;
    // With replace the new clip may reach beyond the one below it; otherwise it is cut to that
    // one, so nested clips can only narrow.
    if (!replace && !m_clipStack.empty()) {
        const Edges a = edges(rect), b = edges(m_clipStack.back());
        const int left = std::max(a.left, b.left), top = std::max(a.top, b.top);
        const int right = std::min(a.right, b.right), bottom = std::min(a.bottom, b.bottom);
        // An empty result keeps its corner so that drawing stays where the clip would have been.
        clip = fromEdges(left, top, std::max(left, right), std::max(top, bottom));
    }
    m_clipStack.push_back(clip);
    setClipRect(clip);
}

void Painter::popClip()
{
    if (!m_clipStack.empty())
        m_clipStack.pop_back();
    if (m_clipStack.empty())
        resetClip();
    else
        setClipRect(m_clipStack.back());
}

void Painter::clearClips()
{
    m_clipStack.clear();
    resetClip();
}

void Painter::drawNinePatch(const Image* image, const Rect& rect)
{
    if (!image)
        return;
    // Cells are c x c with c from the width alone; the rows are cut with the same c.
    const int c = image->width / 3;
    const int x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    auto r = [](int left, int top, int width, int height) {
        return Rect { int16_t(left), int16_t(top), int16_t(width), int16_t(height) };
    };
    // An image 30 wide gives c 10, and a target 100 wide stretches the cell of the top edge to 80.
    // The corners keep their size, and the middle cell is not drawn, so the inside of rect stays
    // as it was.
    drawImage(image, 0, 0, r(x, y, c, c));
    drawImage(image, 2 * c, 0, r(x + w - c, y, c, c));
    drawImage(image, 0, 2 * c, r(x, y + h - c, c, c));
    drawImage(image, 2 * c, 2 * c, r(x + w - c, y + h - c, c, c));
    drawImageScaled(image, r(c, 0, c, c), r(x + c, y, w - 2 * c, c));
    drawImageScaled(image, r(c, 2 * c, c, c), r(x + c, y + h - c, w - 2 * c, c));
    drawImageScaled(image, r(0, c, c, c), r(x, y + c, c, h - 2 * c));
    drawImageScaled(image, r(2 * c, c, c, c), r(x + w - c, y + c, c, h - 2 * c));
}

void Painter::setStyle(const Style& style)
{
    wrap = style.wrap;
    hAlign = style.hAlign;
    vAlign = style.vAlign;
    foreground = style.foreground;
    background = style.background;
    setColors(foreground, background);
    elide = style.elide;
}

} // namespace Engine
