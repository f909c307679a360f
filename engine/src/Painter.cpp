#include "widget-engine/Painter.h"

#include <algorithm>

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

void Rect::unite(const Rect& other)
{
    if (width == 0 && height == 0) {
        *this = other;
        return;
    }
    const Edges a = edges(*this), b = edges(other);
    *this = fromEdges(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom));
}

void Rect::intersect(const Rect& other)
{
    const Edges a = edges(*this), b = edges(other);
    const int left = std::max(a.left, b.left), top = std::max(a.top, b.top);
    const int right = std::min(a.right, b.right), bottom = std::min(a.bottom, b.bottom);
    *this = right > left && bottom > top ? fromEdges(left, top, right, bottom) : Rect {};
}

void Painter::alignRect(Rect& inner, const Rect& outer)
{
    auto place = [](int8_t align, int16_t start, int16_t outerSize, int16_t innerSize) {
        if (align == Centre)
            return int16_t(start + (outerSize - innerSize) / 2);
        if (align == End)
            return int16_t(start + outerSize - innerSize);
        return start;
    };
    inner.x = place(hAlign, outer.x, outer.width, inner.width);
    inner.y = place(vAlign, outer.y, outer.height, inner.height);
}

void Painter::pushClip(const Rect& rect, bool replace)
{
    Rect clip = rect;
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
