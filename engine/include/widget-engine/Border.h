#pragma once

// A frame drawn around a widget. The widget that shows it is its owner; a change of the
// border's look repaints the owner.

#include "widget-engine/Painter.h"

namespace Engine {

class Widget;

class Border {
public:
    explicit Border(Color color = 0)
        : m_color(color)
    {
    }
    virtual ~Border() = default;

    virtual void draw(Painter& painter, const Rect& rect) = 0;
    // The thickness the owner's content is inset by.
    virtual int width() const = 0;
    virtual const char* typeName() const { return "Border"; }

    Color color() const { return m_color; }
    void setColor(Color color);
    Widget* owner() const { return m_owner; }
    void setOwner(Widget* owner) { m_owner = owner; }
    // Repaints the owner, if any.
    void invalidate();

private:
    Color m_color;
    Widget* m_owner { nullptr };
};

} // namespace Engine
