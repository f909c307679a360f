#pragma once

// The base visual element: a rectangle relative to its parent with colours, font and border,
// built from a constant descriptor of a page module. A change only invalidates an area of the
// widget's page; the page repaints it in the next frame.

#include "widget-engine/Object.h"
#include "widget-engine/Painter.h"

namespace Engine {

class Border;
class BoolVariable;
class Font;
class Page;

class Widget : public Object {
public:
    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        int16_t x;
        int16_t y;
        int16_t width;
        int16_t height;
        int32_t contentOffsetX;
        int32_t contentOffsetY;
        bool visible;
        Color foregroundColor;
        Color backgroundColor;
        bool disabled;
        Color disabledForegroundColor;
        Color disabledBackgroundColor;
        Color selectedForegroundColor; // 0: not set
        Color selectedBackgroundColor; // 0: not set
        Font* selectedFont;
        Border* selectedBorder;
        Font* font;
        bool wordWrap;
        uint8_t hAlign;
        uint8_t vAlign;
        int32_t innerMargin;
        Color outlineColor;
        int32_t outlineRadius;
        Border* border;
        const char* name;
    };

    Widget();
    explicit Widget(const Descriptor& descriptor);

    // Reactionee
    bool isReactive() const override;
    const char* name() const override;
    bool isWidget() const override { return true; }

    // Object
    void setParent(Object* parent) override { m_parent = parent; }
    Object* parent() const override { return m_parent; }
    void invalidate(bool force = false) override;
    void draw(Painter& painter) override;
    // The place and size (layouts move children while they draw), then the flags and children.
    void keepDrawState(DrawStash& stash) override;

    virtual void setHeight(int16_t height);
    virtual void setForegroundColor(Color color);
    virtual void setBackgroundColor(Color color);
    virtual void setDisabledForegroundColor(Color color);
    virtual void setDisabledBackgroundColor(Color color);
    virtual void setSelected(bool selected);
    // Visible and not disabled in the tree.
    virtual bool isActive() const;
    virtual void setFocus(bool) {}
    virtual bool hasFocus() const { return false; }
    virtual bool isFocusable() const { return false; }
    virtual bool selectNext(bool) { return false; }
    virtual bool selectPrevious(bool) { return false; }
    virtual void setSelectedForegroundColor(Color color);
    virtual void setSelectedBackgroundColor(Color color);
    virtual void setSelectedFont(Font* font);
    virtual void setInnerMargin(int16_t margin);
    virtual void setOutlineRadius(uint8_t radius);
    virtual void setOutlineColor(Color color);
    virtual bool currentIndex(int&) const { return false; }
    virtual void layout() {}
    // rect is in widget coordinates.
    virtual void invalidateRect(const Rect& rect, bool force);
    virtual bool clipsToParent() const { return true; }
    // False for a widget that only takes touches and draws nothing of its own.
    virtual bool drawsPixels() const { return true; }
    // True for a widget whose whole draw is one fill of its area in its background (a group
    // without children or border: a scale's tick).
    virtual bool fillsOnly() const { return false; }
    // Its fill shows a state (a level dot): a watcher of the frame (the contrast check) sees it drawn.
    virtual bool fillShowsState() const { return false; }
    virtual bool acceptsTouch() const { return false; }
    // True for a selected widget that shows its selection even while it is greyed (a list row
    // whose list keeps a greyed selection).
    virtual bool showsGreyedSelection() const { return false; }
    // True takes the touch: the widget gets every point until it answers false.
    virtual bool touch(const TouchPoint&) { return false; }
    // Fills or frames rect (screen coordinates) and shrinks it to the content area.
    virtual void drawBackground(Painter& painter, Rect& rect);
    virtual void drawContent(Painter& painter, const Rect& rect) = 0;

    // Setters that modifiers drive; each repaints the old and the new area when it changes.
    void setX(int16_t x);
    void setY(int16_t y);
    void setWidth(int16_t width);
    // A stamp's place while its parent draws it at one place after another and puts it back: no
    // repaint is asked for, the parent draws what it shows.
    void moveStamp(int16_t x, int16_t y);
    // What draw() of a stamp looks up in the tree at every place, found once for a parent that
    // draws it at many places in one draw (a scale's tick at each of its rows). Usable for a
    // widget that fills only, shown and unselected, in a clipped draw without the draw trace;
    // otherwise the parent draws it with draw() at each place.
    struct StampFill {
        bool usable { false };
        // At the stamp's own place.
        Rect area {};
        const Page* page { nullptr };
        bool greyedAbove { false };
    };
    StampFill stampFill(const Painter& painter) const;
    // The same pixels and flags as draw() with the stamp moved down by dy.
    void drawStampFill(Painter& painter, const StampFill& fill, int dy);
    void setHorizontalAlignment(Painter::Align align);
    void setFont(Font* font);
    void setBorder(Border* border);
    void setSelectedVariable(BoolVariable* variable) { m_selectedVariable = variable; }

    Page* page() const;
    void toAbsolute(int& x, int& y) const;
    void toLocal(int& x, int& y) const;
    Rect absoluteRect() const;
    Color currentForeground() const;
    // The opaque background in which the widget, or a widget it lies in, shows a selection; 0
    // without one.
    Color highlight() const;
    Color currentBackground() const;
    Font* currentFont() const;
    int contentInset() const;
    bool isSelected() const { return hasFlag(Selected); }

    int sumChildWidths() const;
    int sumChildHeights() const;
    int maxChildWidth() const;
    int maxChildHeight() const;

    int16_t x() const { return m_x; }
    int16_t y() const { return m_y; }
    int16_t width() const { return m_width; }
    int16_t height() const { return m_height; }
    Font* font() const { return m_font; }
    Font* selectedFont() const { return m_selectedFont; }
    Border* border() const { return m_border; }
    Border* selectedBorder() const { return m_selectedBorder; }
    BoolVariable* selectedVariable() const { return m_selectedVariable; }
    Color foregroundColor() const { return m_foregroundColor; }
    Color backgroundColor() const { return m_backgroundColor; }
    Color disabledForegroundColor() const { return m_disabledForegroundColor; }
    Color disabledBackgroundColor() const { return m_disabledBackgroundColor; }
    Color selectedForegroundColor() const { return m_selectedForegroundColor; }
    Color selectedBackgroundColor() const { return m_selectedBackgroundColor; }
    Color outlineColor() const { return m_outlineColor; }
    int16_t contentOffsetX() const { return m_contentOffsetX; }
    int16_t contentOffsetY() const { return m_contentOffsetY; }
    int16_t innerMargin() const { return m_innerMargin; }
    uint8_t hAlign() const { return m_hAlign; }
    uint8_t vAlign() const { return m_vAlign; }
    uint8_t outlineRadius() const { return m_outlineRadius; }

protected:
    ~Widget() = default;
    // The name, or fallback (the class's text) without one.
    const char* nameOr(const char* fallback) const;
    void applyStyle(Painter& painter) const { applyStyle(painter, isDisabledInTree()); }
    void applyStyle(Painter& painter, bool disabled) const;
    // Runs paint(area) with the widget's area on screen, clipped to it unless the page draws
    // unclipped, as the painter's widget; a clipped paint also ends the widget's pending redraw.
    template <typename Paint>
    void clipAndRedraw(Painter& painter, Paint&& paint)
    {
        const Page* p = nullptr;
        const Rect area = placeOnScreen(p);
        clipAndRedraw(painter, area, p, paint);
    }
    // The same, with the widget's area on screen and its page already known.
    template <typename Paint>
    void clipAndRedraw(Painter& painter, Rect area, const Page* page, Paint&& paint)
    {
        const bool clipped = pushAreaClip(painter, area, page);
        const Widget* outer = painter.widget;
        painter.widget = this;
        paint(area);
        painter.widget = outer;
        popAreaClip(painter, clipped, page);
    }
    // The widget's area on screen and its page (null for none), found in one walk up the tree: a
    // draw needs both, and each walk costs as much as the tree is deep.
    Rect placeOnScreen(const Page*& page) const;
    // Tells the painter's watcher of an indicator about to be drawn.
    static void watchIndicator(Painter& painter, const Rect& area, Color colour, Color outline = 0)
    {
        if (painter.watcher)
            painter.watcher->indicator(painter, area, colour, outline);
    }

private:
    // Position and size: the old and the new area are repainted.
    template <typename T>
    void moveEdge(T& member, T value);
    template <typename T>
    void repaintOnChange(T& member, T value);
    void attachBorder(Border* border);
    bool missesClip(const Painter& painter, const Rect& area, const Page* page) const;
    // True when the clip was pushed.
    bool pushAreaClip(Painter& painter, const Rect& area, const Page* page);
    void popAreaClip(Painter& painter, bool clipped, const Page* page);
    // The pending redraw is done, on a page without widgets drawn on top.
    void redrawn(const Page* page);
    Color currentForeground(bool disabled) const;
    Color currentBackground(bool disabled) const;

    Object* m_parent { nullptr };
    Font* m_font { nullptr };
    Border* m_border { nullptr };
    BoolVariable* m_selectedVariable { nullptr };
    int16_t m_x { 0 };
    int16_t m_y { 0 };
    int16_t m_width { 0 };
    int16_t m_height { 0 };
    Color m_foregroundColor { 0xffffffff };
    Color m_backgroundColor { 0xff000000 };
    Color m_disabledForegroundColor { 0xff808080 };
    Color m_disabledBackgroundColor { 0xff000000 };
    Color m_selectedForegroundColor { 0xff000000 };
    Color m_selectedBackgroundColor { 0xffffffff };
    Font* m_selectedFont { nullptr };
    Border* m_selectedBorder { nullptr };
    Color m_outlineColor { 0xff000000 };
    int16_t m_contentOffsetX { 0 };
    int16_t m_contentOffsetY { 0 };
    int16_t m_innerMargin { 0 };
    uint8_t m_hAlign { 0 };
    uint8_t m_vAlign { 0 };
    uint8_t m_outlineRadius { 0 };
};

} // namespace Engine
