#pragma once

// The retained model of the overlay's views on the add-on host. Setters only mark what changed;
// the add-on's update step later turns exactly those marks into view requests (create() while
// an element's views do not exist on the host, update() afterwards).

#include "AddonProtocol.h"

#include <cstdint>
#include <string>
#include <utility>

class AddonBase;

// Size class of texts and spacings: 0 small, 1 medium, 2 large.
enum UiSize : int32_t { UiSizeSmall = 0, UiSizeMedium = 1, UiSizeLarge = 2 };

// Near limit, focus and far limit as positions on the focus scale's axis.
struct DoF {
    float near = 0;
    float focus = 0;
    float far = 0;
    bool operator==(const DoF& other) const
    {
        return near == other.near && focus == other.focus && far == other.far;
    }
    bool operator!=(const DoF& other) const { return !(*this == other); }
};

namespace Ui {

template <typename T>
class Property {
public:
    Property() = default;
    Property(T value, bool dirty) : m_value(std::move(value)), m_dirty(dirty) {}
    virtual ~Property() = default;
    Property(const Property&) = default;
    Property& operator=(const Property&) = default;

    // Stores and marks only a different value; an equal one leaves a set mark set.
    Property& operator=(const T& value)
    {
        set(value);
        return *this;
    }
    bool set(const T& value)
    {
        if (value == m_value)
            return false;
        m_value = value;
        m_dirty = true;
        return true;
    }
    const T& get() const { return m_value; }
    operator const T&() const { return m_value; }
    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    // The value for a request: the mark is cleared.
    const T& take()
    {
        m_dirty = false;
        return m_value;
    }

private:
    T m_value {};
    bool m_dirty = false;
};

using Pair = std::pair<float, float>;
// 0xRRGGBB in the low 24 bits, and the alpha byte.
using Color = std::pair<unsigned int, unsigned char>;

struct Geometry {
    Property<Pair> position;
    Property<Pair> size;
};

// The host's viewport in pixels.
struct Layout {
    static int sVp_x;
    static int sVp_y;
    static int sVp_w;
    static int sVp_h;
};

// Host pixels of an element at position (x, y) with size (w, h) in viewport fractions.
struct Pixels {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Pixels toPixels(const Pair& position, const Pair& size);
inline int scaleX(float fraction)
{
    return int(float(Layout::sVp_w) * fraction);
}
inline int scaleY(float fraction)
{
    return int(float(Layout::sVp_h) * fraction);
}

class Component {
public:
    explicit Component(AddonBase* addon) : addon(addon) {}
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void create() = 0;
    virtual void update() = 0;
    virtual void remove() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setAlpha(unsigned char alpha) = 0;
    virtual void setUiSize(UiSize size) = 0;

protected:
    AddonBase* addon;
};

class Item : public Component {
public:
    Item(AddonBase* addon, const Geometry& geometry)
        : Component(addon), position(geometry.position), size(geometry.size)
    {
    }

    virtual bool isCreated() { return created; }
    virtual void setCreated(bool value) { created = value; }

    Property<Pair> position;
    Property<Pair> size;
    bool created = false;

protected:
    Pixels pixels() const { return toPixels(position, size); }
};

// The alpha byte of a colour property, marked only when it differs.
inline void setAlphaOf(Property<Color>& color, unsigned char alpha)
{
    Color value = color.get();
    value.second = alpha;
    color.set(value);
}

// A filled rectangle's description: view alpha 255, no touch, no border.
ViewDescription rectangle(int x, int y, int width, int height, uint32_t color, bool visible);

inline uint32_t wireColor(const Color& color)
{
    return (uint32_t(color.second) << 24) | (color.first & 0xFFFFFFu);
}

} // namespace Ui
