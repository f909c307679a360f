#pragma once

// One screen: the root of a widget tree, the holder of that screen's reactions and the unit of
// dirty-area tracking and page history.

#include <algorithm>
#include <vector>

#include "widget-engine/Object.h"
#include "widget-engine/Painter.h"
#include "widget-engine/Reactable.h"

namespace Engine {

class PageObservers;

class Page : public Object, public Reactable {
public:
    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        Color backgroundColor;
        uint8_t visible;
        uint8_t keptInHistory;
        uint8_t transparent;
        uint8_t modal;
        const char* name;
        const char* modelElementId;
    };

    static constexpr int focusSlotCount = 4;

    Page();
    explicit Page(const Descriptor& descriptor);

    // Reactionee, Reactable
    const char* name() const override;
    bool isPage() const override { return true; }

    // Object
    void setParent(Object*) override {}
    Object* parent() const override { return nullptr; }
    // The whole screen becomes dirty.
    void invalidate(bool force = false) override;
    void draw(Painter& painter) override;
    // The dirty area, the widgets waiting to be drawn on top and the offset, then the tree.
    void keepDrawState(DrawStash& stash) override;
    // As a draw that an opaque layer above hides completely: the page is clean afterwards.
    void skipDraw();
    // No change test: the page repaints in any case.
    void setVisible(bool visible) override;

    virtual void setBackgroundColor(Color color);
    Color backgroundColor() const { return m_backgroundColor; }
    void setModal(bool modal) { setFlag(Modal, modal); }
    const char* modelElementId() const { return m_modelElementId; }

    void setEntered(bool entered);
    bool isEntered() const { return hasFlag(Entered); }
    // Entered, catching up, or drawn by a transition towards it: what the page shows must be
    // up to date.
    bool isShown() const;
    // What the page shows of variables that changed while it was not shown, caught up when it
    // is shown next (before the observers that wait for its entry).
    // Each at most once: a list that read its rows while hidden is stale again at its next change.
    void addStaleObserver(StaleObserver* observer)
    {
        if (std::find(m_staleObservers.begin(), m_staleObservers.end(), observer) == m_staleObservers.end())
            m_staleObservers.push_back(observer);
    }
    size_t staleObserverCount() const { return m_staleObservers.size(); }
    void bringUpToDate();
    // The same for the widgets of a hidden layer, caught up when that layer is shown.
    void addHiddenLayerObserver(PageObservers* observer) { m_hiddenLayerObservers.push_back(observer); }
    void onChildShown(Object* child) override;

    // The box around what is dirty: width or height -1 means the whole screen, 0 means clean.
    const Rect& dirtyRect() const { return m_dirtyRect; }
    bool isDirty() const { return m_dirtyRect.width != 0 && m_dirtyRect.height != 0; }
    bool isDirtyWhole() const { return m_dirtyRect.width == -1 || m_dirtyRect.height == -1; }
    void addDirtyRect(const Rect& rect);
    Rect currentDirtyRect() const;
    // What is dirty, as separate areas (the screen when the page is dirty in full).
    Areas currentDirtyAreas() const;
    Rect screenRect() const;

    void setOffset(int16_t x, int16_t y);
    int16_t offsetX() const { return m_offsetX; }
    int16_t offsetY() const { return m_offsetY; }

    // A widget that asks to be drawn again while it draws (an animation) counts here: a draw
    // that copies what did not change must still draw that widget in the next frame.
    void noteRedrawAskedWhileDrawing() { ++m_redrawsAskedWhileDrawing; }
    uint32_t redrawsAskedWhileDrawing() const { return m_redrawsAskedWhileDrawing; }

    // Draws the widget after every child, unclipped, in the next draw only.
    void drawOnTop(Widget* widget) { m_onTopWidgets.push_back(widget); }
    bool hasOnTopWidgets() const { return !m_onTopWidgets.empty(); }

    Widget* findTouchTarget(const TouchPoint& point);

    bool setFocus(Widget* widget);
    bool addFocus(Widget* widget);
    bool removeFocus(Widget* widget);
    void clearFocus();
    Widget* focusSlot(int index) const;

    void drawOutlines(Painter& painter);

protected:
    const char* holderName() const override { return name(); }

private:
    static Widget* hitTest(const TouchPoint& point, Widget* widget);
    bool coversWithOpaqueChildren(const Rect& area) const;
    bool refuseUnfocusable(Widget* widget) const;

    Widget* m_focusSlots[focusSlotCount] {};
    std::vector<Widget*> m_onTopWidgets;
    std::vector<StaleObserver*> m_staleObservers;
    std::vector<PageObservers*> m_hiddenLayerObservers;
    bool m_catchingUp { false };
    const char* m_modelElementId { nullptr };
    Color m_backgroundColor { 0xff000000 };
    Rect m_dirtyRect { 0, 0, -1, -1 };
    Areas m_dirtyAreas;
    int16_t m_offsetX { 0 };
    int16_t m_offsetY { 0 };
    uint32_t m_redrawsAskedWhileDrawing { 0 };
};

} // namespace Engine
