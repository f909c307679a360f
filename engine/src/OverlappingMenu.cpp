/*
 * Shows a stack of pages that slide in over a host page and leave a strip of each lower page
 * visible. A page is in m_openingPages while it slides in and in m_closingPages while it slides
 * out; drawContent settles these lists when the slide ends, so settling depends on drawing.
 * setLevel chooses who is entered: level 0 is the host page, level n the nth page. Code that moves
 * pages between the lists does so before it sets the final level.
 */
#include "widget-engine/OverlappingMenu.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Page.h"

#include <algorithm>
#include <climits>

namespace Engine {

OverlappingMenu::OverlappingMenu(const Descriptor& d)
    : Widget(*d.widget)
    , m_duration(d.duration)
    , m_pageWidth(d.pageWidth)
    , m_levelVariable(d.levelVariable)
{
    GuiManager::instance().setMenu(this);
}

OverlappingMenu::~OverlappingMenu() { GuiManager::instance().unregisterMenu(this); }

// 64 bits keep the subtraction from overflowing, and a menu narrower than a page has a free width
// of 0 instead of a negative one.
int32_t OverlappingMenu::freeWidth(int32_t width) const { return std::max<int64_t>(int64_t(width) - m_pageWidth, 0); }

void OverlappingMenu::setLevel(uint32_t n)
{
    m_level = n;
    if (m_levelVariable)
        setVariable(m_levelVariable, int(std::min<uint32_t>(n, INT_MAX)));
    GuiManager& gui = GuiManager::instance();
    Page* host = hostPage();
    const bool hostActive = host && gui.activePage() == host;
    if (host) {
        // The host is entered at level 0 while it is the active page and left in every other case,
        // so it does not share the entered state with a menu page.
        if (n == 0 && hostActive) {
            if (!host->isEntered())
                gui.enterPage(host);
        } else if (host->isEntered()) {
            gui.leavePage(host);
        }
    }
    // Levels count the settled pages first, then those sliding in.
    uint32_t number = 0;
    for (const std::vector<Page*>* pages : { &m_openPages, &m_openingPages })
        for (Page* p : *pages) {
            // With one open page and one opening, level 2 names the opening one: it is entered at
            // once, before its slide ends, and the open one is left. A null entry still uses up a
            // number.
            const bool holder = hostActive && number + 1 == n;
            ++number;
            if (!p)
                continue;
            if (holder && !p->isEntered())
                gui.enterPage(p);
            else if (!holder && p->isEntered())
                gui.leavePage(p);
        }
    for (Page* p : m_closingPages)
        if (p && p->isEntered())
            gui.leavePage(p);
}

void OverlappingMenu::restoreLevel()
{
    if (m_level != 0)
        setLevel(m_level);
}

void OverlappingMenu::onPageEvent(uint32_t eventId)
{
    // m_level survives an exit, so entering the host again brings back the same level. The exit
    // clears the entered state directly, because setLevel would overwrite m_level.
    if (eventId == Event_PageEntered)
        setLevel(m_level);
    else if (eventId == Event_PageExited)
        for (Page* p : m_openPages)
            if (p)
                p->setEntered(false);
    Widget::onPageEvent(eventId);
}

void OverlappingMenu::showPage(Page* page)
{
    if (m_openPages.size() == 1 && m_openPages.front() == page)
        return;
    for (Page* p : m_openPages)
        if (p)
            p->setEntered(false);
    m_openPages.clear();
    m_openingPages.push_back(page);
    invalidate(false);
    // Already over: the next draw settles the page without a slide.
    m_animationStart = nowMs() - m_duration;
    setLevel(0);
}

void OverlappingMenu::openPage(Page* page)
{
    const Page* host = hostPage();
    if (host && host->isEntered()) {
        showPage(page);
        // The first call for a page just shows it: the open list is empty here, so the level is 0.
        // Once a draw has settled it, a second call finds it as the single open page, and level 1
        // enters it.
        setLevel(uint32_t(m_openPages.size()));
        invalidate(false);
        return;
    }
    m_openingPages.push_back(page);
    setLevel(uint32_t(m_openPages.size() + m_openingPages.size()));
    m_animationStart = nowMs();
    invalidate(false);
}

void OverlappingMenu::moveToClosing(size_t keep)
{
    if (m_openPages.size() <= keep)
        return;
    // Only the lists change here; the pages stay entered until the caller's setLevel leaves them.
    m_closingPages.insert(m_closingPages.end(), m_openPages.begin() + ptrdiff_t(keep), m_openPages.end());
    m_openPages.resize(keep);
}

void OverlappingMenu::closePage()
{
    if (m_openPages.empty())
        return;
    // The first page does not slide out: it stays in place while level 0 hands over to the host.
    if (m_openPages.size() == 1) {
        setLevel(0);
    } else {
        moveToClosing(m_openPages.size() - 1);
        setLevel(uint32_t(m_openPages.size()));
    }
    invalidate(false);
    m_animationStart = nowMs();
}

void OverlappingMenu::closeToRoot()
{
    if (m_openPages.empty())
        return;
    moveToClosing(1);
    setLevel(0);
    invalidate(false);
    m_animationStart = nowMs();
}

// The page's dirty area is in screen coordinates; the menu's own are relative to it.
void OverlappingMenu::invalidatePage(const Page* page)
{
    Rect dirty = page->currentDirtyRect();
    int x = dirty.x, y = dirty.y;
    toLocal(x, y);
    invalidateRect(Rect { int16_t(x), int16_t(y), dirty.width, dirty.height }, false);
}

bool OverlappingMenu::handleEvent(uint32_t eventId, ReactionQueue& queue)
{
    for (auto p = m_openPages.rbegin(); p != m_openPages.rend(); ++p)
        if (*p && (*p)->isEntered() && (*p)->matchEvent(eventId, queue)) {
            invalidatePage(*p);
            return true;
        }
    return false;
}

Widget* OverlappingMenu::findTouchTarget(const TouchPoint& point)
{
    if (point.phase == TouchPoint::Release) {
        const int64_t n = int64_t(m_openPages.size());
        const int32_t free = freeWidth(width());
        // Columns are counted from the menu's left edge; a point left of it is column 0.
        int x = point.x, y = point.y;
        toLocal(x, y);
        x = std::max(x, 0);
        // Without room for a strip per page there are no columns to pick.
        if (n > 1 && free / n > 0) {
            // With 200 free and 2 pages a strip is 100 wide: x 50 is column 0 and returns to the
            // host, x 150 is column 1 and keeps one page, and x 250 is column 2, on the top page,
            // and closes nothing.
            const int64_t column = std::min<int64_t>(x / (free / n), n);
            if (column < n) {
                moveToClosing(size_t(std::max<int64_t>(column, 1)));
                setLevel(uint32_t(column));
                m_animationStart = nowMs();
                invalidate(true);
                return this;
            }
        } else if (n == 1 && free > 0) {
            const int64_t column = std::min<int64_t>(x / free, 1);
            const Page* host = hostPage();
            // Nothing returns here, so a release that enters the page is also passed to it below.
            if (column == 0 && !(host && host->isEntered()))
                setLevel(0);
            else if (column == 1 && m_openPages.front() && !m_openPages.front()->isEntered())
                setLevel(1);
        }
    }
    for (auto p = m_openPages.rbegin(); p != m_openPages.rend(); ++p)
        if (*p && (*p)->isEntered())
            if (Widget* w = (*p)->findTouchTarget(point)) {
                invalidatePage(*p);
                return w;
            }
    return nullptr;
}

bool OverlappingMenu::touch(const TouchPoint& point) { return findTouchTarget(point) != nullptr; }

bool OverlappingMenu::hasDirtyPages() const
{
    return std::any_of(m_openPages.begin(), m_openPages.end(), [](const Page* p) { return p && p->isDirty(); });
}

Rect OverlappingMenu::dirtyArea() const
{
    Rect area {};
    for (const Page* p : m_openPages)
        if (p && p->isDirty())
            area.unite(p->currentDirtyRect());
    return area;
}

void OverlappingMenu::keepDrawState(DrawStash& stash)
{
    // The lists first: put back, they name the same pages in the same order as when taken.
    stash.keep(m_openPages);
    stash.keep(m_openingPages);
    stash.keep(m_closingPages);
    // Drawing settles the lists and moves the page offsets, so the pages' own state is kept along
    // with the lists.
    for (const std::vector<Page*>* pages : { &m_openPages, &m_openingPages, &m_closingPages })
        for (Page* p : *pages)
            if (p)
                p->keepDrawState(stash);
    Widget::keepDrawState(stash);
}

void OverlappingMenu::drawContent(Painter& painter, const Rect& r)
{
    for (uint16_t i = 0; i < childCount(); ++i)
        if (Widget* c = child(i); c && c->isVisibleInTree())
            c->draw(painter);
    if (m_openPages.empty() && m_openingPages.empty() && m_closingPages.empty())
        return;

    const uint32_t elapsed = m_animationStart == 0 ? 0 : std::min(nowMs() - m_animationStart, m_duration);
    const uint32_t remaining = m_duration - elapsed;
    // A sliding page weighs as much as the part of it that is in, so the strips change width
    // smoothly. With 200 free, a duration of 200, one page open and one opening, step goes from
    // 200 through 133 at half time to 100.
    const uint32_t weight = m_duration * uint32_t(m_openPages.size()) + elapsed * uint32_t(m_openingPages.size()) +
        remaining * uint32_t(m_closingPages.size());
    const int32_t free = freeWidth(r.width);
    const int16_t step = weight == 0 ? int16_t(free) : int16_t(float(m_duration * uint32_t(free)) / float(weight));

    // A slide of no duration is over at once.
    const auto slid = [this](uint32_t part) {
        return m_duration == 0 ? 0 : int32_t(part * uint32_t(m_pageWidth) / m_duration);
    };
    // An opening page starts one page width to the right of its resting place at free; a closing
    // one makes the same way in reverse.
    int32_t slideX = free;
    if (!m_openingPages.empty())
        slideX = free + slid(remaining);
    else if (!m_closingPages.empty())
        slideX = free + slid(elapsed);

    const auto drawPage = [&painter](Page* page, const Rect& work) {
        if (!page)
            return;
        page->setOffset(work.x, page->offsetY());
        painter.pushClip(work, false);
        page->draw(painter);
        painter.popClip();
    };
    Rect work { int16_t(r.x + step), r.y, step, r.height };
    for (size_t i = 0; i < m_openPages.size(); ++i) {
        if (i + 1 == m_openPages.size())
            work.width = int16_t(r.x + width() - work.x);
        drawPage(m_openPages[i], work);
        work.x = int16_t(work.x + step);
    }
    work.x = int16_t(r.x + slideX);
    work.width = int16_t(width() - slideX);
    for (const std::vector<Page*>* pages : { &m_openingPages, &m_closingPages })
        for (Page* p : *pages) {
            drawPage(p, work);
            work.x = int16_t(work.x + step);
            work.width = int16_t(work.width - step);
        }
    // Asked while the lists are still filled, so the last frame of a slide also requests a draw,
    // which then finds the pages settled.
    if (!m_openingPages.empty() || !m_closingPages.empty())
        invalidate(true);
    if (elapsed == m_duration) {
        // Appending keeps the order in which setLevel counts the pages, so the current level still
        // names the same page.
        m_openPages.insert(m_openPages.end(), m_openingPages.begin(), m_openingPages.end());
        m_openingPages.clear();
        m_closingPages.clear();
    }
}

} // namespace Engine
