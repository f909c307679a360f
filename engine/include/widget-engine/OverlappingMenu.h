#pragma once

// A cascade of menu pages over the widget's area: the newest page stands in full in a band at
// the right edge, older levels stay visible as narrow strips to its left, and opening or
// closing a level slides a page in or out over a fixed time. While its host page is active
// the GUI manager offers the menu every event and touch first; the menu's level says which
// page holds the reactions: 0 the host page, k the k-th menu page.

#include "widget-engine/GuiManager.h"
#include "widget-engine/Widget.h"

#include <vector>

namespace Engine {

class Page;

class OverlappingMenu final : public Widget, public MenuRouter {
public:
    struct Descriptor {
        const Widget::Descriptor* widget;
        uint32_t duration; // milliseconds of one slide
        int32_t pageWidth; // the band of the newest page at the right edge
        ScalarVariable<int>* levelVariable;
    };

    // Registers itself as the GUI manager's menu, replacing any earlier one.
    explicit OverlappingMenu(const Descriptor& descriptor);
    ~OverlappingMenu();

    const char* name() const override { return nameOr("OverlappingMenu"); }
    bool acceptsTouch() const override { return true; }
    bool touch(const TouchPoint& point) override;
    void drawContent(Painter& painter, const Rect& rect) override;
    // A draw settles the pages that slid in and drops those that slid out, and draws them.
    void keepDrawState(DrawStash& stash) override;
    void onPageEvent(uint32_t eventId) override;

    // MenuRouter
    Page* hostPage() const override { return page(); }
    bool handleEvent(uint32_t eventId, ReactionQueue& queue) override;
    Widget* findTouchTarget(const TouchPoint& point) override;
    bool hasDirtyPages() const override;
    Rect dirtyArea() const override;
    void restoreLevel() override;

    void setLevel(uint32_t level);
    uint32_t level() const { return m_level; }
    void showPage(Page* page);
    void openPage(Page* page);
    void closePage();
    void closeToRoot();

    uint32_t duration() const { return m_duration; }
    void setDuration(const uint32_t& duration) { m_duration = duration; }
    int32_t pageWidth() const { return m_pageWidth; }
    void setPageWidth(const int32_t& width) { m_pageWidth = width; }
    ScalarVariable<int>* levelVariable() const { return m_levelVariable; }
    void setLevelVariable(ScalarVariable<int>* variable) { m_levelVariable = variable; }

    const std::vector<Page*>& openPages() const { return m_openPages; }
    const std::vector<Page*>& openingPages() const { return m_openingPages; }
    const std::vector<Page*>& closingPages() const { return m_closingPages; }

private:
    // Width left of the newest page's band; never below 0.
    int32_t freeWidth(int32_t width) const;
    void invalidatePage(const Page* page);
    void moveToClosing(size_t keep);

    std::vector<Page*> m_openPages;
    std::vector<Page*> m_openingPages;
    std::vector<Page*> m_closingPages;
    uint32_t m_duration;
    int32_t m_pageWidth;
    uint32_t m_level { 0 };
    ScalarVariable<int>* m_levelVariable;
    uint32_t m_animationStart { 0 };
};

} // namespace Engine
