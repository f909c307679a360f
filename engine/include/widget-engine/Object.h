#pragma once

// The root of the retained object tree: one flag word, a child table owned by the page module,
// an optional name; and the two small interfaces that reactions and variables talk to.

#include <cstdint>

namespace Engine {

class DrawStash;
class Painter;
class Widget;

// Something a reaction is attached to; the reaction fires only while it is reactive.
// Never deleted through this base: the destructor is trivial, so the page modules' thousands of
// static widgets that hold nothing to free take no exit handler each.
class Reactionee {
public:
    virtual bool isReactive() const { return true; }
    virtual const char* name() const = 0;
    virtual bool isPage() const { return false; }
    virtual bool isWidget() const { return false; }

protected:
    ~Reactionee() = default;
};

// Something a variable, provider or modifier notifies of a change.
// Never deleted through this base, as Condition.
class Observer {
public:
    virtual void update() = 0;

protected:
    ~Observer() = default;
};

// What a page that is not shown leaves waiting, brought up to date when the page is shown next.
class StaleObserver {
public:
    virtual void catchUp() = 0;

protected:
    ~StaleObserver() = default;
};

// One touch sample in screen pixels; finger 0 or 1.
struct TouchPoint {
    enum Phase : int32_t { Touch = 0, Release = 1, Move = 2 };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t phase { Touch };
    int32_t finger { 0 };
};

class Object : public Reactionee {
public:
    enum Flag : uint32_t {
        Visible = 0x1,
        Disabled = 0x2,
        SelectedForegroundSet = 0x4,
        SelectedBackgroundSet = 0x8,
        WordWrap = 0x10,
        Selected = 0x20,
        Entered = 0x40,
        Modal = 0x80,
        Transparent = 0x100,
        KeptInHistory = 0x200,
        Unclipped = 0x400,
        Focused = 0x800,
        RollbackOnFocusLoss = 0x1000,
        NeedsRedraw = 0x10000,
        Drawing = 0x20000,
        // Drawn by its parent at places of the parent's choosing (a scale's tick, label or
        // marker): a change of it redraws the whole parent.
        Stamp = 0x100000,
        // A question or message box (a layer of an overlay page, or the page): whoever raised
        // it, no input made within the reaction time of its showing reaches it.
        Asks = 0x200000,
    };

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual void setParent(Object* parent) = 0;
    virtual Object* parent() const = 0;
    virtual bool isList() const { return false; }
    virtual void invalidate(bool force = false) = 0;
    virtual void draw(Painter& painter) = 0;
    // Event_PageEntered (0) or Event_PageExited (1), passed down to every child.
    virtual void onPageEvent(uint32_t eventId);
    // The table stays the caller's; entries may be null.
    virtual void setChildren(Widget* const* children, uint16_t count);
    // The parent when it is a widget; null under a page or without a parent.
    virtual Widget* parentWidget() const;
    virtual void setVisible(bool visible);
    // A child was just shown (its own flag; its parents may still hide it).
    virtual void onChildShown(Object*) {}
    virtual void setDisabled(bool disabled);
    virtual bool needsRedraw() const;
    // What a draw of this object and its children may change, besides pixels: the flags here,
    // more in the classes whose draws lay out, scroll or measure.
    virtual void keepDrawState(DrawStash& stash);

    uint32_t flags() const { return m_flags; }
    bool hasFlag(uint32_t mask) const { return (m_flags & mask) != 0; }
    // Sets or clears bits without invalidation.
    void setFlag(uint32_t mask, bool on);
    // Counts every change of whether any object is visible, modal or asks, and of the pages
    // the manager shows (noteShownChange): a look at what the screen shows that finds the count
    // where it was has nothing new to see.
    static uint32_t shownChanges() { return s_shownChanges; }
    static void noteShownChange() { ++s_shownChanges; }
    bool isVisibleInTree() const;
    bool isDisabledInTree() const;

    Widget* const* children() const { return m_children; }
    uint16_t childCount() const { return m_childCount; }
    // Null for an index outside the table.
    Widget* child(int index) const;
    // The name as given, possibly null.
    const char* objectName() const { return m_name; }

protected:
    explicit Object(const char* name = nullptr)
        : m_name(name)
    {
    }
    ~Object() = default;
    void setObjectName(const char* name) { m_name = name; }

private:
    static inline uint32_t s_shownChanges { 0 };
    uint32_t m_flags { Visible };
    Widget* const* m_children { nullptr };
    uint16_t m_childCount { 0 };
    const char* m_name { nullptr };
};

} // namespace Engine
