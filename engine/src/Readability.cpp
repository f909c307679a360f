/*
 * Records what is drawn as marks, each with its colour and the ground it stands on, so that their
 * contrast can be judged afterwards. The ground is read back from the framebuffer as the most
 * frequent colour in the mark's area; on another kind of painter no mark is made. Glyphs of one
 * line grow into a single mark, and the halo drawn around a glyph waits in m_halos until the glyph
 * itself arrives. Marks and halos pile up until clear().
 */
#include "widget-engine/Readability.h"

#include "widget-engine/Font.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/Widget.h"

#include <algorithm>
#include <cmath>

namespace Engine {
namespace {

// Relative luminance of an sRGB colour.
double luminance(Color c)
{
    // Undoes the sRGB curve of one channel, giving 0 to 1: 128 becomes about 0.216, not 0.5. The
    // weights below add up to 1, so white has luminance 1 and black 0.
    const auto channel = [](uint32_t v) {
        const double s = double(v) / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 0xff) + 0.7152 * channel((c >> 8) & 0xff) + 0.0722 * channel(c & 0xff);
}

} // namespace

// The colour is first blended over the ground by its alpha, and the ratio then runs from 1 (alike)
// to 21 (black and white). White at alpha 128 over black mixes to grey 128 and gives (0.216 +
// 0.05) / 0.05, about 5.3.
double Readability::contrast(Color colour, Color ground)
{
    const double alpha = double(colour >> 24) / 255.0;
    Color mixed = 0;
    for (const int shift : { 16, 8, 0 }) {
        const double f = double((colour >> shift) & 0xff), b = double((ground >> shift) & 0xff);
        mixed |= Color(std::lround(f * alpha + b * (1.0 - alpha))) << shift;
    }
    const double a = luminance(mixed), b = luminance(ground);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool Readability::Mark::held() const
{
    // Text counts also on a disabled widget; other marks do not, and nothing fully transparent
    // does.
    return colour >> 24 != 0 && (text || !widget || !widget->isDisabledInTree());
}

bool Readability::Mark::alike() const
{
    // Needs an opaque enabled colour to compare with: glyph() stores 0 for a widget that is not
    // disabled, which ends here.
    if (!held() || enabled >> 24 != 0xff || colour == enabled || apart() >= indicatorContrast)
        return false;
    const auto chroma = [](Color c) {
        const int r = int(c >> 16 & 0xff), g = int(c >> 8 & 0xff), b = int(c & 0xff);
        return std::max({ r, g, b }) - std::min({ r, g, b });
    };
    // Colours close in contrast still differ when one is much more vivid: pure red has a chroma of
    // 255, a grey has 0.
    return std::abs(chroma(colour) - chroma(enabled)) < hueApart;
}

void Readability::clear()
{
    m_marks.clear();
    m_halos.clear();
}

// Trims the caller's area to the clip and the screen, and fails when nothing of it is left. Of
// equally frequent colours the one met first, row by row, wins.
bool Readability::groundOf(Painter& painter, Rect& area, Color& ground)
{
    const auto* surface = dynamic_cast<const Framebuffer<unsigned int>*>(&painter);
    if (!surface)
        return false;
    const Rect screen { 0, 0, int16_t(painter.width()), int16_t(painter.height()) };
    area.intersect(painter.clipStack().empty() ? screen : painter.clipStack().back());
    area.intersect(screen);
    if (area.isEmpty())
        return false;
    std::vector<std::pair<Color, int>> counts;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            const Color p = *surface->address(x, y).pixel;
            auto it = std::find_if(counts.begin(), counts.end(), [p](const auto& c) { return c.first == p; });
            if (it == counts.end())
                counts.push_back({ p, 1 });
            else
                ++it->second;
        }
    ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
                 ->first;
    return true;
}

void Readability::glyph(Painter& painter, const Rect& glyphCell)
{
    // The outline pass only leaves its colour behind as the ground for the glyph that follows.
    if (painter.outlineRadius > 0) {
        m_halos.push_back({ glyphCell, painter.background });
        return;
    }
    Rect cell = glyphCell;
    Color ground = 0;
    if (!groundOf(painter, cell, ground))
        return;
    // The halo must cover the whole trimmed cell. It is erased once used, so it serves one glyph.
    const auto halo = std::find_if(m_halos.begin(), m_halos.end(), [&](const auto& h) {
        Rect r = h.first;
        r.intersect(cell);
        return r == cell;
    });
    if (halo != m_halos.end()) {
        ground = halo->second;
        m_halos.erase(halo);
    }
    const Widget* w = painter.widget;
    const Color enabled = w && w->isDisabledInTree() ? w->foregroundColor() : 0;
    const int lineHeight = painter.font ? painter.font->lineHeight() : 0;
    if (!m_marks.empty()) {
        Mark& last = m_marks.back();
        if (last.text && last.colour == painter.foreground && last.ground == ground && last.enabled == enabled &&
            last.lineHeight == lineHeight && last.area.y == cell.y &&
            last.area.height == cell.height && cell.x >= last.area.x && cell.x <= last.area.x + last.area.width + 2) {
            // A cell may start up to two pixels past the end of the mark. With a mark at x 10 and
            // width 8, a cell at 19 of width 7 is joined and the width becomes 16.
            last.area.width = int16_t(std::max(last.area.width, int16_t(cell.x + cell.width - last.area.x)));
            return;
        }
    }
    m_marks.push_back({ cell, painter.foreground, ground, w, true, enabled, lineHeight });
}

void Readability::indicator(Painter& painter, const Rect& indicatorArea, Color colour, Color outline)
{
    Rect area = indicatorArea;
    Color ground = 0;
    if (colour >> 24 == 0 || !groundOf(painter, area, ground))
        return;
    // Either the body or its outline is enough to make an indicator stand out, so the better of
    // the two is recorded.
    if (outline >> 24 != 0 && contrast(outline, ground) > contrast(colour, ground))
        colour = outline;
    m_marks.push_back({ area, colour, ground, painter.widget, false });
}

void Readability::fill(Painter& painter, const Rect& fillArea, Color colour, Color surface)
{
    Rect area = fillArea;
    Color ground = 0;
    if (colour >> 24 == 0 || !groundOf(painter, area, ground))
        return;
    // Over a mark of its own colour, or of another that it crosses (an index line over a scale's
    // ticks), the fill reads against the surface those stand on where that reads better.
    if (surface >> 24 == 0xff && (ground == colour || contrast(colour, surface) > contrast(colour, ground)))
        ground = surface;
    m_marks.push_back({ area, colour, ground, painter.widget, false });
}

void Readability::selection(Painter& painter, const Rect& selectionArea, Color colour, Color unselected)
{
    Rect area = selectionArea;
    Color ground = 0;
    if (colour >> 24 == 0 || !groundOf(painter, area, ground))
        return;
    // A selection in the colour of what is not selected shows no difference and leaves no mark;
    // without an opaque unselected colour the ground takes its place.
    if (colour == (unselected >> 24 == 0xff ? unselected : ground))
        return;
    m_marks.push_back({ area, colour, ground, painter.widget, false });
}

} // namespace Engine
