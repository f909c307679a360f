/*
 * Slides from the active page to a related one under the finger and finishes the slide after
 * release. touch watches the drag until startTransition finds a relation for its direction; from
 * then on setOffset holds the position, which prepare turns into the rectangles of the two pages.
 * On release fling picks a way and sets a clock, and prepare then also moves the offset by elapsed
 * time until it stands at an end. reset clears the direction, the offsets, the transition page and
 * the compositor together.
 */
#include "widget-engine/PageNavigator.h"

#include "widget-engine/Glue.h"
#include "widget-engine/Page.h"

#include <algorithm>
#include <cstdlib>

namespace Engine {
namespace {

int sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The release direction of one axis: the last step's, else towards the nearer end.
int16_t flingDirection(int32_t offset, int32_t step, int32_t length)
{
    if (step != 0)
        return int16_t(sign(step));
    if (offset == 0)
        return 0;
    // Exactly half way goes back on either side: with length 100, offsets 50 and -50 return -1 and
    // 1, while 60 and -60 go on with 1 and -1.
    const int64_t doubled = 2 * int64_t(offset);
    if (offset > 0)
        return doubled > length ? 1 : -1;
    return doubled >= -int64_t(length) ? 1 : -1;
}

} // namespace

PageNavigator::PageNavigator(const Descriptor& d)
    : Widget(*d.widget)
    , m_duration(d.duration)
{
}

int32_t PageNavigator::opposite(int32_t direction)
{
    static constexpr int32_t opposites[] = { 2, 3, 0, 1, 4 };
    return direction >= 0 && direction <= 4 ? opposites[direction] : direction;
}

const char* PageNavigator::directionName(int32_t direction)
{
    static const char* const names[] = { "NorthOf", "EastOf", "SouthOf", "WestOf", "Unrelated" };
    return direction >= 0 && direction <= 4 ? names[direction] : "UNKNOWN";
}

void PageNavigator::setRelations(const PageRelation* const* relations, uint16_t count)
{
    // Only the pointer is kept, so the array must stay alive as long as touches can arrive.
    m_relations = relations;
    m_relationCount = count;
}

bool PageNavigator::touch(const TouchPoint& point)
{
    GuiManager& gui = GuiManager::instance();
    if (point.phase == TouchPoint::Move) {
        const GuiManager::TouchState& t = gui.touchState();
        const int64_t dx = int64_t(t.lastX) - t.startX, dy = int64_t(t.lastY) - t.startY;
        // The move that starts a transition leaves the offset at 0; the page begins to follow with
        // the next one. While no relation fits, later moves try again.
        if (m_direction != PageRelation::Unrelated) {
            setOffset(int32_t(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX)),
                      int32_t(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)));
        } else if (dx > startDistance && t.pathY <= maxCrossPath) {
            // A drag to the right brings in the page on the left, hence west.
            startTransition(PageRelation::WestOf);
        } else if (dx < -startDistance && t.pathY <= maxCrossPath) {
            startTransition(PageRelation::EastOf);
        } else if (dy > startDistance && t.pathX <= maxCrossPath) {
            startTransition(PageRelation::NorthOf);
        } else if (dy < -startDistance && t.pathX <= maxCrossPath) {
            startTransition(PageRelation::SouthOf);
        }
    } else if (point.phase == TouchPoint::Release) {
        if (m_offsetX != 0 || m_offsetY != 0)
            fling();
        else if (m_direction != PageRelation::Unrelated)
            reset(); // dragged back to the start: nothing is left to composite
    }
    return m_direction != PageRelation::Unrelated;
}

const PageRelation* PageNavigator::startTransition(int32_t direction)
{
    GuiManager& gui = GuiManager::instance();
    Page* active = gui.activePage();
    if (!active)
        return nullptr;
    for (uint16_t i = 0; m_relations && i < m_relationCount; ++i) {
        const PageRelation* r = m_relations[i];
        if (!r)
            continue;
        Page* other = nullptr;
        // A relation serves both ways: one that leads from A to B with direction 1 also matches
        // direction 3 while B is active, and then A is the other page.
        if (r->from == active && r->direction == direction)
            other = r->to;
        else if (r->to == active && r->direction == opposite(direction))
            other = r->from;
        else
            continue;
        if (!other) {
            m_direction = PageRelation::Unrelated;
            return nullptr;
        }
        m_direction = direction;
        gui.setTransitionPage(other);
        gui.setCompositor(this);
        m_currentRelation = r;
        return r;
    }
    return nullptr;
}

void PageNavigator::setOffset(int32_t x, int32_t y)
{
    const int32_t w = width(), h = height();
    switch (m_direction) {
    case PageRelation::NorthOf:
        x = 0;
        // The drag cannot pass the start or a full page. The inner std::max keeps the bounds of
        // std::clamp in order should the height be negative.
        y = std::clamp(y, 0, std::max(h, 0));
        break;
    case PageRelation::EastOf:
        x = std::clamp(x, std::min(-w, 0), 0);
        y = 0;
        break;
    case PageRelation::SouthOf:
        x = 0;
        y = std::clamp(y, std::min(-h, 0), 0);
        break;
    case PageRelation::WestOf:
        x = std::clamp(x, 0, std::max(w, 0));
        y = 0;
        break;
    case PageRelation::Unrelated:
        x = y = 0;
        break;
    default:
        break;
    }
    // Standing at the start twice running ends the transition, so a drag that turns back before
    // the page has moved gives it up.
    if (m_offsetX == 0 && m_offsetY == 0 && x == 0 && y == 0) {
        reset();
        return;
    }
    // The last step outlives the drag: flingDirection takes its sign as the way to go on.
    m_stepX = int16_t(x - m_offsetX);
    m_stepY = int16_t(y - m_offsetY);
    m_offsetX = int16_t(x);
    m_offsetY = int16_t(y);
}

void PageNavigator::fling()
{
    m_animationStart = nowMs();
    m_animating = true;
    m_flingX = flingDirection(m_offsetX, m_stepX, width());
    m_flingY = flingDirection(m_offsetY, m_stepY, height());
    // Start the clock as far back as the way already done, so the page goes on at the pace
    // of a full page per duration. A page of no length has no way to go.
    const struct {
        int32_t offset;
        int16_t fling;
        int32_t length;
    } axes[] = { { m_offsetX, m_flingX, width() }, { m_offsetY, m_flingY, height() } };
    for (const auto& a : axes) {
        if (a.offset == 0 || a.length <= 0)
            continue;
        const int32_t magnitude = std::abs(a.offset);
        const int64_t done = a.fling == sign(a.offset) ? magnitude : a.length - magnitude;
        // For a page 200 wide and a duration of 400 ms, a release at 50 that goes on in the same
        // direction sets the clock back 100 ms; prepare then computes 100 * 200 / 400 = 50 and
        // carries on from there.
        m_animationStart -= uint32_t(int64_t(m_duration) * done / a.length);
    }
}

void PageNavigator::prepare(Rect& a, Rect& b, bool& bFirst, int rotation)
{
    GuiManager& gui = GuiManager::instance();
    const int16_t w = width(), h = height();
    a = b = Rect { x(), y(), w, h };
    bFirst = true;
    if (m_currentRelation) {
        // The two slide settings belong to the ends of the relation, so which one applies to which
        // page depends on the end that is active.
        const bool activeIsFrom = gui.activePage() == m_currentRelation->from;
        const int32_t slideActive = activeIsFrom ? m_currentRelation->slideFrom : m_currentRelation->slideTo;
        const int32_t slideOther = activeIsFrom ? m_currentRelation->slideTo : m_currentRelation->slideFrom;
        if (slideActive == 1) {
            a.x = int16_t(a.x + m_offsetX);
            a.y = int16_t(a.y + m_offsetY);
        } else {
            bFirst = false;
        }
        if (slideOther == 1) {
            // The other page lies edge to edge with a sliding active one: with pages 200 wide at x
            // 0 and offset 50, a west page is put at -150 and ends at 50, where the active page
            // now begins.
            switch (m_direction) {
            case PageRelation::NorthOf:
                b.y = int16_t(m_offsetY - h);
                break;
            case PageRelation::EastOf:
                b.x = int16_t(w + m_offsetX);
                break;
            case PageRelation::SouthOf:
                b.y = int16_t(h + m_offsetY);
                break;
            case PageRelation::WestOf:
                b.x = int16_t(m_offsetX - w);
                break;
            default:
                break;
            }
        }
    }
    if (rotation == 2) {
        a.x = int16_t(-a.x);
        a.y = int16_t(-a.y);
        b.x = int16_t(-b.x);
        b.y = int16_t(-b.y);
    }
    // The rectangles above come from the offset as it was, so the step taken below shows at the
    // next call.
    if (!m_animating)
        return;
    const uint32_t elapsed = nowMs() - m_animationStart;
    int64_t nx = 0, ny = 0;
    if (m_duration != 0) {
        nx = sign(m_flingX) * int64_t(elapsed) * w / m_duration;
        ny = sign(m_flingY) * int64_t(elapsed) * h / m_duration;
    }
    const int16_t oldX = m_offsetX, oldY = m_offsetY;
    setOffset(int32_t(std::clamp<int64_t>(nx, INT32_MIN, INT32_MAX)),
              int32_t(std::clamp<int64_t>(ny, INT32_MIN, INT32_MAX)));
    // Unchanged alone may be a clock that did not move since the release; the animation is
    // over only when it also stands at an end.
    const bool atEnd = (m_offsetX == 0 || std::abs(m_offsetX) >= w) && (m_offsetY == 0 || std::abs(m_offsetY) >= h);
    if (m_offsetX == oldX && m_offsetY == oldY && atEnd) {
        // A nonzero end means the other page has come in fully. It has to be made active before
        // reset, which clears the transition page.
        if (m_offsetX != 0 || m_offsetY != 0)
            gui.setActivePage(gui.transitionPage());
        reset();
    }
}

void PageNavigator::reset()
{
    m_currentRelation = nullptr;
    m_direction = PageRelation::Unrelated;
    m_offsetX = m_offsetY = 0;
    m_stepX = m_stepY = 0;
    m_flingX = m_flingY = 0;
    m_animating = false;
    GuiManager& gui = GuiManager::instance();
    gui.setTransitionPage(nullptr);
    gui.setCompositor(nullptr);
}

} // namespace Engine
