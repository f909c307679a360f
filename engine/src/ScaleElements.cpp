#include "widget-engine/ScaleElements.h"

#include "widget-engine/Label.h"
#include "widget-engine/Page.h"
#include "widget-engine/Painter.h"
#include "widget-engine/Variables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Engine {

Scale::Scale(ScaleContainer* container, const Descriptor& d)
    : ScaleContainerElement(container, d.enabled)
    , m_majorTick(d.majorTick)
    , m_minorTick(d.minorTick)
    , m_crowdedTick(d.crowdedTick)
    , m_label(d.label)
    , m_label2(d.label2)
    , m_appendLabel2(d.appendLabel2)
{
    for (Widget* w : { m_majorTick, m_minorTick, m_crowdedTick, static_cast<Widget*>(m_label),
                       static_cast<Widget*>(m_label2) })
        adopt(w);
}

void Scale::draw(Painter& painter, const Rect&)
{
    ScaleContainer& c = *container();
    const int count = c.pointCount();
    if (count <= 0)
        return;
    const ScaleContainer::PointEnds ends = c.pointEnds();
    const int64_t first = ends.first;
    // The least distance between labels, in point positions: one label height; on the screen too,
    // where the rounding of both labels' rows may bring them a pixel closer.
    const int64_t spacing = m_label ? c.pointPositionAt(c.fractionOfLength(m_label->height())) - first : 0;
    const bool labelAll = m_label && m_label->disabledForegroundColor() != 0;
    const int labelHeight = m_label && spacing > 0 ? m_label->height() : 0;
    const Rows rows = rowsInView(painter, ends, count);
    LastLabel lastLabelled = lastLabelBefore(rows.from, ends, spacing, labelAll);
    const uint8_t textCells = ScaleContainer::LabelCell | (m_label2 ? ScaleContainer::Label2Cell : 0);
    // Which mark each row draws is known before any is drawn, so that a mark can give way to the
    // texts of the labels on both sides of it. Only a shown label's texts are read.
    m_marks.clear();
    for (int i = rows.from; i < rows.to; ++i) {
        Mark& m = m_marks.emplace_back();
        m.point.flags = c.pointFlags(i);
        m.point.position = c.pointPosition(i);
        m.y = c.positionOfPoint(m.point.position, ends);
        const bool labelled = (m.point.flags & ScalePoint::Labelled) != 0;
        const bool farEnough = lastLabelled.farFrom(m.point.position, m.y, spacing, labelHeight);
        if ((labelled || labelAll) && c.pointHasLabel(i)) {
            m.tick = farEnough ? m_majorTick : m_crowdedTick;
            m.hasLabel = farEnough;
            if (farEnough) {
                const ScalePoint texts = c.point(i, textCells);
                std::copy(std::begin(texts.label), std::end(texts.label), m.point.label);
                std::copy(std::begin(texts.label2), std::end(texts.label2), m.point.label2);
                lastLabelled = LastLabel { m.point.position, m.y };
            }
        } else {
            m.tick = m_minorTick ? m_minorTick : farEnough ? m_majorTick : m_crowdedTick;
        }
    }
    findCrossedTexts(painter);
    Widget* const ticks[] = { m_majorTick, m_minorTick, m_crowdedTick };
    for (size_t i = 0; i < 3; ++i)
        m_tickFills[i] = ticks[i] ? ticks[i]->stampFill(painter) : Widget::StampFill {};
    // The marks' widgets greyed as their rows say, each set only when that changes (-1: not yet).
    int ticksOff = -1, labelsOff = -1;
    for (size_t k = 0; k < m_marks.size(); ++k) {
        const Mark& m = m_marks[k];
        if (const int off = (m.point.flags & ScalePoint::HasTick) == 0; off != ticksOff) {
            for (Widget* w : ticks)
                if (w)
                    w->setDisabled(off != 0);
            ticksOff = off;
        }
        // A shown label's own mark always shows: the labels keep their distance from each other.
        if (!m.hasLabel) {
            drawTick(painter, m);
            continue;
        }
        // Only rows with a shown label draw the labels: a table that numbers every k-th mark does
        // not switch them for the rows between.
        if (const int off = (m.point.flags & ScalePoint::Labelled) == 0; off != labelsOff) {
            for (Label* l : { m_label, m_label2 })
                if (l)
                    l->setDisabled(off != 0);
            labelsOff = off;
        }
        drawMark(painter, m.tick, m.y);
        if (m_label) {
            m_label->setText(m.point.label);
            drawAt(painter, m_label, m.y);
        }
        drawLabel2(painter, m.point, m.y);
    }
}

// A label's texts are measured only where a mark that gives way lies within the label's height:
// sparse rows cost no more than they did.
void Scale::findCrossedTexts(Painter& painter)
{
    m_texts.clear();
    if (!m_label)
        return;
    // Rows lie in the order of their y, up or down the screen: the nearest ones come first.
    const int reach = std::max(std::abs(int(m_label->y())), std::abs(m_label->y() + m_label->height()));
    for (size_t k = 0; k < m_marks.size(); ++k) {
        const Mark& m = m_marks[k];
        if (!m.hasLabel)
            continue;
        const auto near = [&](size_t other) { return std::abs(m_marks[other].y - m.y) <= reach; };
        const auto givesWay = [&](size_t other) { return m_marks[other].tick && !m_marks[other].hasLabel; };
        bool crossed = false;
        for (size_t other = k; !crossed && other-- > 0 && near(other);)
            crossed = givesWay(other);
        for (size_t other = k + 1; !crossed && other < m_marks.size() && near(other); ++other)
            crossed = givesWay(other);
        if (!crossed)
            continue;
        m_label->setText(m.point.label);
        const Rect text = textBoundsAt(painter, m_label, m.y, 0);
        m_texts.push_back(text);
        if (m_label2 && m.point.label2[0] != '\0') {
            m_label2->setText(m.point.label2);
            const int dx = m_appendLabel2 ? text.x + text.width - m_label2->absoluteRect().x : 0;
            m_texts.push_back(textBoundsAt(painter, m_label2, m.y, dx));
        }
    }
    if (m_texts.empty())
        return;
    std::sort(m_texts.begin(), m_texts.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
    m_tallestText = 0;
    m_firstText = 0;
    for (const Rect& t : m_texts)
        m_tallestText = std::max(m_tallestText, int(t.height));
    Widget* const ticks[] = { m_majorTick, m_minorTick, m_crowdedTick };
    for (size_t i = 0; i < 3; ++i)
        m_tickAreas[i] = ticks[i] ? ticks[i]->absoluteRect() : Rect {};
}

Rect Scale::textBoundsAt(Painter& painter, Label* label, int dy, int dx)
{
    const int16_t x = label->x(), y = label->y();
    const auto moved = [](int16_t from, int by) { return int16_t(std::clamp(from + by, int(INT16_MIN), int(INT16_MAX))); };
    label->moveStamp(moved(x, dx), moved(y, dy));
    const Rect bounds = label->textBounds(painter);
    label->moveStamp(x, y);
    return bounds;
}

// A mark of a row without a shown label that would cross a label's text, or come within two
// pixels of it, is left out: a piece of it beside a number would read as a minus or a dash of the
// number.
void Scale::drawTick(Painter& painter, const Mark& m)
{
    if (m.tick && !crossesText(m.tick, m.y))
        drawMark(painter, m.tick, m.y);
}

bool Scale::crossesText(const Widget* tick, int y)
{
    if (m_texts.empty())
        return false;
    Rect r = m_tickAreas[tickIndex(tick)];
    r.y = int16_t(std::clamp(r.y + y, int(INT16_MIN), int(INT16_MAX)));
    constexpr int gap = 2;
    // The texts lie in the order of their tops: those the tick's rows may meet start above them
    // by at most the tallest text and end below them. The rows come in the order of their y, so
    // the first such text lies next to the one before, up or down.
    const int top = r.y, bottom = r.y + r.height, above = top - m_tallestText;
    size_t from = m_firstText;
    while (from > 0 && m_texts[from - 1].y > above)
        --from;
    while (from < m_texts.size() && m_texts[from].y <= above)
        ++from;
    m_firstText = from;
    for (size_t i = from; i < m_texts.size() && m_texts[i].y < bottom; ++i) {
        const Rect& t = m_texts[i];
        if (top < t.y + t.height && t.x - gap < r.x + r.width && t.x + t.width + gap > r.x)
            return true;
    }
    return false;
}

// A tick that fills only is filled where draw() would fill it; what it fills, and whether, is
// found once for all its rows.
void Scale::drawMark(Painter& painter, Widget* tick, int y)
{
    if (tick)
        drawAt(painter, tick, m_tickFills[tickIndex(tick)], y);
}

// The points lie in the order of their positions, so their y do too: two binary searches find
// the rows whose widgets reach into the painter's clip. A widget drawn unclipped (on top of its
// page) may reach anywhere: then every row.
Scale::Rows Scale::rowsInView(const Painter& painter, const ScaleContainer::PointEnds& ends, int count) const
{
    const ScaleContainer& c = *container();
    const Page* page = c.page();
    if (painter.clipStack().empty() || c.hasFlag(Object::Unclipped) || (page && page->hasFlag(Object::Unclipped)))
        return Rows { 0, count };
    int top = INT_MAX, bottom = INT_MIN;
    for (const Widget* w : { m_majorTick, m_minorTick, m_crowdedTick, static_cast<Widget*>(m_label),
                             static_cast<Widget*>(m_label2) }) {
        if (!w)
            continue;
        if (w->hasFlag(Object::Unclipped))
            return Rows { 0, count };
        top = std::min(top, int(w->y()));
        bottom = std::max(bottom, w->y() + w->height());
    }
    if (top >= bottom)
        return Rows { 0, 0 };
    // A row at y reaches from y + top to y + bottom in the container: it is drawn when that
    // meets the clip, with y above low and below high.
    const Rect& clip = painter.clipStack().back();
    const int64_t y0 = c.absoluteRect().y;
    const int64_t low = clip.y - y0 - bottom, high = int64_t(clip.y) + clip.height - y0 - top;
    const auto y = [&](int row) { return int64_t(c.positionOfPoint(c.pointPosition(row), ends)); };
    // The first row for which the test holds, which holds for every later row once it does.
    const auto firstWhere = [count](auto test) {
        int from = 0, to = count;
        while (from < to) {
            const int middle = from + (to - from) / 2;
            if (test(middle))
                to = middle;
            else
                from = middle + 1;
        }
        return from;
    };
    Rows rows;
    if (y(0) <= y(count - 1)) {
        rows.from = firstWhere([&](int row) { return y(row) > low; });
        rows.to = firstWhere([&](int row) { return y(row) >= high; });
    } else {
        rows.from = firstWhere([&](int row) { return y(row) < high; });
        rows.to = firstWhere([&](int row) { return y(row) <= low; });
    }
    rows.to = std::max(rows.to, rows.from);
    return rows;
}

// Labels give way to each other from the first point on: the label before row from stands where
// drawing every row before it would have put it. On ascending positions the labels are found by
// position, each the first labelled point a spacing beyond the one before: as many steps as
// labels fit above the view, not as many as there are rows.
Scale::LastLabel Scale::lastLabelBefore(int from, const ScaleContainer::PointEnds& ends, int64_t spacing,
                                         bool labelAll) const
{
    const ScaleContainer& c = *container();
    LastLabel last { int64_t(ends.first) - spacing, INT32_MIN };
    // Without a spacing every label is far enough from the one before.
    if (spacing <= 0 || from <= 0)
        return last;
    const int height = m_label ? m_label->height() : 0;
    const auto labels = [&](int row) {
        return ((c.pointFlags(row) & ScalePoint::Labelled) != 0 || labelAll) && c.pointHasLabel(row);
    };
    const auto at = [&](int row) {
        const int32_t position = c.pointPosition(row);
        return LastLabel { position, c.positionOfPoint(position, ends) };
    };
    if (ends.last < ends.first) {
        for (int row = 0; row < from; ++row)
            if (labels(row)) {
                const LastLabel here = at(row);
                if (last.farFrom(here.position, here.y, spacing, height))
                    last = here;
            }
        return last;
    }
    for (int row = firstAtOrAfter(last.position + spacing, 0, from); row < from;) {
        if (labels(row))
            if (const LastLabel here = at(row); last.farFrom(here.position, here.y, spacing, height)) {
                last = here;
                row = firstAtOrAfter(last.position + spacing, row + 1, from);
                continue;
            }
        ++row;
    }
    return last;
}

// The first row of from .. to - 1 whose position is at least position (to when none is), on
// ascending positions: the step doubles from from, then halves, so a near row costs few reads.
int Scale::firstAtOrAfter(int64_t position, int from, int to) const
{
    const ScaleContainer& c = *container();
    if (from >= to || c.pointPosition(from) >= position)
        return from;
    int below = from, step = 1;
    while (below + step < to && c.pointPosition(below + step) < position) {
        below += step;
        step *= 2;
    }
    int low = below + 1, high = std::min(below + step, to);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (c.pointPosition(middle) < position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void Scale::drawLabel2(Painter& painter, const ScalePoint& p, int y)
{
    if (!m_label2 || p.label2[0] == '\0')
        return;
    m_label2->setText(p.label2);
    const int16_t x = m_label2->x();
    const int dx = m_appendLabel2 && m_label ? m_label->textEndXLocal() - x : 0;
    drawAt(painter, m_label2, y, dx);
}

MarkerIndicator::MarkerIndicator(ScaleContainer* container, const Descriptor& d)
    : ScaleContainerElement(container, d.enabled)
    , m_value(d.value)
    , m_marker(d.marker)
    , m_aboveMarker(d.aboveMarker)
    , m_belowMarker(d.belowMarker)
{
    for (Widget* w : { m_marker, m_aboveMarker, m_belowMarker })
        adopt(w);
}

void MarkerIndicator::setValue(float value)
{
    m_value = value;
    container()->invalidate(false);
}

void MarkerIndicator::setMarker(Widget* marker)
{
    m_marker = marker;
    adopt(marker);
    container()->invalidate(false);
}

void MarkerIndicator::draw(Painter& painter, const Rect& content)
{
    if (!m_marker)
        return;
    ScaleContainer& c = *container();
    const int p = c.positionOf(m_value);
    const int top = content.y - c.absoluteRect().y;
    if (p < top && m_aboveMarker)
        drawAt(painter, m_aboveMarker, top);
    else if (p > top + content.height && m_belowMarker)
        drawAt(painter, m_belowMarker, top + content.height);
    else
        drawAt(painter, m_marker, p);
}

RangeIndicator::RangeIndicator(ScaleContainer* container, const Descriptor& d)
    : ScaleContainerElement(container, d.enabled)
    , m_value1(d.value1)
    , m_value2(d.value2)
    , m_bar(d.bar)
{
    adopt(m_bar);
}

void RangeIndicator::setValue1(float value)
{
    if (value == m_value1)
        return;
    m_value1 = value;
    container()->invalidate(false);
}

void RangeIndicator::setValue2(float value)
{
    if (value == m_value2)
        return;
    m_value2 = value;
    container()->invalidate(false);
}

void RangeIndicator::draw(Painter& painter, const Rect&)
{
    if (!m_bar)
        return;
    const int p1 = container()->positionOf(m_value1), p2 = container()->positionOf(m_value2);
    m_bar->setY(int16_t(std::clamp(std::min(p1, p2), int(INT16_MIN), int(INT16_MAX))));
    m_bar->setHeight(int16_t(std::min(std::abs(int64_t(p2) - p1), int64_t(INT16_MAX))));
    m_bar->draw(painter);
}

ObjectIndicator::ObjectIndicator(ScaleContainer* container, const Descriptor& d)
    : ScaleContainerElement(container, d.enabled)
    , m_objects(d.objects)
    , m_marker(d.marker)
    , m_spread(d.spread)
{
    adopt(m_marker);
}

void ObjectIndicator::refresh() { container()->invalidate(false); }

void ObjectIndicator::draw(Painter& painter, const Rect&)
{
    if (!m_marker || !m_objects)
        return;
    for (unsigned row = 0; row < m_objects->rowSize(); ++row) {
        ScalarVariable<int>* active = m_objects->getIntVariable(0, row);
        if (!active || active->value() == 0)
            continue;
        ScalarVariable<float>* spread = m_objects->getFloatVariable(3, row);
        ScalarVariable<float>* fraction = m_objects->getFloatVariable(4, row);
        const float s = spread && !std::isnan(spread->value()) ? spread->value() : 0.0f;
        const int dx = int(std::clamp(double(m_spread) * s * 0.5, double(INT16_MIN), double(INT16_MAX)));
        drawAt(painter, m_marker, container()->positionOf(fraction ? fraction->value() : 0.0f), dx);
    }
}

} // namespace Engine
