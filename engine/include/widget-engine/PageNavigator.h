#pragma once

// An invisible widget that turns a horizontal or vertical drag into an animated change to a
// neighbouring page: the GUI manager draws both pages off screen and composites them where
// the navigator says, and on release the navigator runs the rest of the way, or back.

#include "widget-engine/GuiManager.h"
#include "widget-engine/Widget.h"

namespace Engine {

class Page;

struct PageRelation {
    enum Direction : int32_t { NorthOf = 0, EastOf = 1, SouthOf = 2, WestOf = 3, Unrelated = 4 };

    Page* from;
    Page* to;
    int32_t slideFrom; // 1: the from page moves with the finger
    int32_t slideTo;   // 1: the to page moves in
    int32_t direction; // to lies in this direction of from
};

class PageNavigator : public Widget, public PrepareCompositing {
public:
    // A drag must pass this many pixels along one axis while straying at most
    // maxCrossPath pixels along the other.
    static constexpr int32_t startDistance = 25;
    static constexpr int32_t maxCrossPath = 24;

    struct Descriptor {
        const Widget::Descriptor* widget;
        int32_t duration; // milliseconds for one full page width
    };

    explicit PageNavigator(const Descriptor& descriptor);

    static int32_t opposite(int32_t direction);
    static const char* directionName(int32_t direction);

    const char* name() const override { return nameOr("PageNavigator"); }
    void setRelations(const PageRelation* const* relations, uint16_t count);
    bool acceptsTouch() const override { return true; }
    // True while a transition runs.
    bool touch(const TouchPoint& point) override;
    void drawContent(Painter&, const Rect&) override {}
    bool drawsPixels() const override { return false; }
    void prepare(Rect& positionA, Rect& positionB, bool& bFirst, int rotation) override;
    void reset();

    const PageRelation* startTransition(int32_t direction);
    void setOffset(int32_t x, int32_t y);
    void fling();

    int32_t direction() const { return m_direction; }
    const PageRelation* currentRelation() const { return m_currentRelation; }
    int16_t offsetX() const { return m_offsetX; }
    int16_t offsetY() const { return m_offsetY; }
    int16_t flingX() const { return m_flingX; }
    int16_t flingY() const { return m_flingY; }
    bool isAnimating() const { return m_animating; }

private:
    const PageRelation* const* m_relations { nullptr };
    uint16_t m_relationCount { 0 };
    const PageRelation* m_currentRelation { nullptr };
    int32_t m_direction { PageRelation::Unrelated };
    int16_t m_flingX { 0 };
    int16_t m_flingY { 0 };
    int16_t m_offsetX { 0 };
    int16_t m_offsetY { 0 };
    int16_t m_stepX { 0 };
    int16_t m_stepY { 0 };
    bool m_animating { false };
    int32_t m_duration;
    uint32_t m_animationStart { 0 };
};

} // namespace Engine
