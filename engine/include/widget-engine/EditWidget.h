#pragma once

// The base of every widget that edits a value: having the focus means being edited, a working
// value is committed to a variable or rolled back, a vertical strip of items is drawn through a
// template label and dragged by touch with inertia, and an edited text is drawn with a cursor.

#include <vector>

#include "widget-engine/Variables.h"
#include "widget-engine/Widget.h"

namespace Engine {

class Label;

class EditWidget : public Widget, public Observer {
public:
    // Flag bits of the edit widgets, beside those of Object.
    enum EditFlag : uint32_t {
        StripOverflows = 0x2000,
        CommitOnChange = 0x4000,
        PlusSign = 0x8000,
        Dragging = 0x40000,
    };

    enum Style : uint8_t {
        PlainList = 0,
        SingleItem = 3,
        SnappingList = 4,
        CentredWheel = 8,
        NumberWheel = 9,
        InlineNumber = 10,
    };

    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        const Widget::Descriptor* widget;
        Color scrollThumbColor;
        Color scrollTrackColor;
        Color cursorForeground;
        Color cursorBackground;
        Label* templateLabel;
        uint8_t editStyle;
        uint8_t commitOnChange;
        uint8_t colorMode;
        int32_t scrollbarWidth;
    };

    // Below this velocity (1/100 pixel per frame) a released strip settles on an item.
    static constexpr int settleVelocity = 500;
    // Offsets of at most this many pixels snap to rest.
    static constexpr int restOffset = 4;
    // A vertical move beyond this distance with at most dragSlackX of horizontal path starts a drag.
    static constexpr int dragStartY = 25;
    static constexpr int dragSlackX = 24;

    explicit EditWidget(const Descriptor& descriptor);

    // Widget
    void setFocus(bool focus) override;
    bool hasFocus() const override { return hasFlag(Focused); }
    bool isFocusable() const override { return isVisibleInTree() && !isDisabledInTree(); }
    void draw(Painter& painter) override;
    // The strip's scroll (a draw moves it on by its velocity), the text's scroll and the
    // template label, which takes each item it draws.
    void keepDrawState(DrawStash& stash) override;
    bool acceptsTouch() const override { return true; }
    bool touch(const TouchPoint& point) override;

    // Observer: the bound variable changed; the value shown changes with it.
    void update() override
    {
        loadFromVariable(false, false);
        invalidate();
    }

    virtual bool select(int index) = 0;
    // Selects the strip item under a screen point.
    virtual bool selectAt(int x, int y);
    virtual bool commit(bool updateRollback) = 0;
    virtual void loadFromVariable(bool force, bool setRollback) = 0;
    virtual void reload() { loadFromVariable(false, false); }
    virtual void rollback() = 0;
    virtual void increase(int amount, bool wrap) = 0;
    virtual void decrease(int amount, bool wrap) = 0;
    virtual void setToMinimum() = 0;
    virtual void setToMaximum() = 0;
    virtual void clear() {}
    virtual bool insertCharacter(char) { return false; }
    virtual void overwriteCharacter(char) {}
    virtual void backspace() {}
    // rect is in screen coordinates.
    virtual void drawItem(Painter&, const Rect&, int) {}
    // Bit 0: the item takes part; bit 1: it is enabled.
    virtual int itemState(int) const { return 7; }
    virtual bool isItemSelected(int index) const = 0;
    virtual int itemHeight(int index) const;
    virtual int itemCount() const { return 0; }
    virtual void setScrollOffset(int16_t offset, bool trackVelocity);
    virtual void prepareItem(Painter& painter, int index, bool selected, const Rect& item);
    virtual void publishLength() {}
    // The widget that draws the item just prepared, null where items are drawn by the template
    // label (a strip that cannot tell which items changed is drawn whole).
    virtual const Widget* itemWidget(int index) const
    {
        (void)index;
        return nullptr;
    }
    // What the strip drew last is no longer what its items show (rows rebound as it hid).
    void forgetDrawnStrip() { m_drawnStrip.painter = nullptr; }

    // Bindings the page modules set after construction; any may stay null.
    void setFocusVariable(BoolVariable* v) { m_focusVariable = v; }
    void setAtFirstVariable(BoolVariable* v) { m_atFirstVariable = v; }
    void setAtLastVariable(BoolVariable* v) { m_atLastVariable = v; }
    void setPositionVariable(ScalarVariable<int>* v) { m_positionVariable = v; }
    void setLengthVariable(ScalarVariable<int>* v) { m_lengthVariable = v; }
    void setInRangeVariable(BoolVariable* v) { m_inRangeVariable = v; }
    BoolVariable* focusVariable() const { return m_focusVariable; }
    BoolVariable* atFirstVariable() const { return m_atFirstVariable; }
    BoolVariable* atLastVariable() const { return m_atLastVariable; }
    ScalarVariable<int>* positionVariable() const { return m_positionVariable; }
    ScalarVariable<int>* lengthVariable() const { return m_lengthVariable; }
    BoolVariable* inRangeVariable() const { return m_inRangeVariable; }

    // The modifier that switches commit-on-change sets this.
    void setAutoCommit(bool on) { setFlag(CommitOnChange, on); }
    bool commitsOnChange() const { return hasFlag(CommitOnChange); }

    Label* templateLabel() const { return m_templateLabel; }
    uint8_t editStyle() const { return m_editStyle; }
    uint8_t colorMode() const { return m_colorMode; }
    int16_t scrollbarWidth() const { return m_scrollbarWidth; }
    int16_t scrollOffset() const { return m_scrollOffset; }
    int16_t scrollPosition() const { return m_scrollPosition; }
    int16_t scrollVelocity() const { return m_scrollVelocity; }
    int16_t textScroll() const { return m_textScroll; }
    Color cursorForeground() const { return m_cursorForeground; }
    // The text under the cursor follows the style of the ground (light by night, dark by day).
    void setCursorForeground(Color color);
    Color scrollThumbColor() const { return m_scrollThumbColor; }
    // The thumb follows the style of what lies under the list (white on black, dark on white).
    void setScrollThumbColor(Color color);
    Color cursorBackground() const { return m_cursorBackground; }

    // Own normal colours (true) or the state colours (disabled, selected).
    bool useOwnColors() const;
    void publishPosition(int value);
    // Folds a finished drag into the strip position unless a finger is still down.
    void settleScroll();
    // kind 1: the current item alone; 2: the strip; 3: the strip centred on the selection.
    void drawItems(Painter& painter, const Rect& content, int index, int kind);
    void fitHeightToItems(int visibleItems);
    void drawTextWithCursor(Painter& painter, const Rect& content, const char* text, int cursorStart,
                            int cursorLength);

protected:
    // The one rule of the snapping strips, run after the base setScrollOffset; the hooks below
    // say whether a further item exists in a direction and how to step to it.
    void snapScroll();
    // Sets the offset a snap leaves, to be drawn: also from within a draw.
    void settleOffset(int16_t offset);
    virtual bool hasFurtherItem(bool later) const
    {
        (void)later;
        return false;
    }
    virtual void stepItem(bool later) { (void)later; }
    virtual int currentItemHeight() const { return 0; }
    // Touch of the snapping strips: a slow release still travels on to rest on an item.
    bool snappingTouch(const TouchPoint& point);
    bool isSnappingStyle() const;
    // Writes into a bound flag when it is set.
    static void publish(BoolVariable* variable, bool value);
    static bool fingerDown();
    void setScrollPosition(int position);
    void setTextScroll(int16_t scroll) { m_textScroll = scroll; }
    void logMissingTemplate() const;

private:
    // The strip of items, measured, placed, moved and drawn in this order each frame.
    struct Strip;
    void layoutStrip(Painter& painter, const Rect& r, int count, int selected, bool centring);
    Strip measureStrip(int count, int selected, bool centring, int viewHeight) const;
    void placeStrip(const Strip& strip, int viewHeight);
    int moveStrip(const Strip& strip, const Rect& r);
    void drawStripItems(Painter& painter, const Rect& r, const Strip& strip);
    void drawCentredItem(Painter& painter, const Rect& r, const Strip& strip, int index, const Rect& item);
    bool hasScrollbar(const Rect& r, const Strip& strip) const;
    // Whether the draw may copy the strip's ground with its items (the ground is then filled
    // only when it does not), and that fill.
    bool mayCopyStrip(const Painter& painter) const;
    void fillPendingGround(Painter& painter);
    // The thumb's place, empty where the strip shows no scroll bar.
    Rect scrollThumb(const Rect& r, const Strip& strip) const;
    void drawScrollbar(Painter& painter, const Rect& r, const Strip& strip);
    // A strip that only moved or changed some items since the screen's previous frame copies
    // that frame's pixels moved and draws only the items that changed, the edge that came into
    // view and the thumb; false where it cannot tell what the previous frame shows.
    bool drawMoved(Painter& painter, const Rect& r, const Strip& strip);
    // The part of area that anything drawn after the widget, in its page or on the pages above,
    // may lie on (all of it where that cannot be told).
    Rect drawnOver(const Rect& area) const;
    struct Colours {
        Color foreground;
        Color background;
    };
    void rememberStrip(const Painter& painter, const Rect& r, const Strip& strip, const Colours& ground,
                       const Rect& cover);
    // Draws the prepared item, noting whether it asked to be drawn again while it drew.
    void drawNotingAnimation(Painter& painter, const Rect& item, int index, bool& animated);
    void drawStripItem(Painter& painter, int index, bool selected, const Rect& item);
    void fillColour(Painter& painter, Color colour, const Rect& rect);

    // What the strip drew in its latest frame of a screen: the place of each item in view and
    // what it showed, relative to the strip's top.
    struct DrawnItem {
        const Widget* widget { nullptr };
        int32_t index { 0 };
        int32_t top { 0 };
        int32_t height { 0 };
        int32_t state { 0 };
        bool selected { false };
        bool animated { false };
    };
    struct DrawnStrip {
        const Painter* painter { nullptr };
        uint32_t frame { 0 };
        Rect content {};
        Rect thumb {};
        int32_t top { 0 };
        Color foreground { 0 };
        Color background { 0 };
        Color thumbColour { 0 };
        Color trackColour { 0 };
        bool disabled { false };
        bool scrollbar { false };
        // What others drew on it; all of it when that is not known.
        Rect cover {};
    };
    DrawnStrip m_drawnStrip;
    std::vector<DrawnItem> m_drawnItems;
    std::vector<DrawnItem> m_drawingItems;
    std::vector<Rect> m_changedAreas;
    Rect m_pendingGround {};
    bool m_groundPending { false };

    Color m_scrollThumbColor;
    Color m_scrollTrackColor;
    Color m_cursorForeground;
    Color m_cursorBackground;
    Label* m_templateLabel;
    BoolVariable* m_focusVariable { nullptr };
    BoolVariable* m_atFirstVariable { nullptr };
    BoolVariable* m_atLastVariable { nullptr };
    ScalarVariable<int>* m_positionVariable { nullptr };
    ScalarVariable<int>* m_lengthVariable { nullptr };
    BoolVariable* m_inRangeVariable { nullptr };
    int16_t m_scrollbarWidth;
    int16_t m_scrollOffset { 0 };
    int16_t m_scrollPosition { 0 };
    int16_t m_scrollVelocity { 0 };
    int16_t m_textScroll { 0 };
    uint8_t m_editStyle;
    uint8_t m_colorMode;
};

} // namespace Engine
