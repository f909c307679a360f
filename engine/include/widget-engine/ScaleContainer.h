#pragma once

// A vertical measuring scale (the engraved distance or iris scale of a lens) whose points
// come from an array variable and which slides under a fixed reading position: value says
// which fraction of the scale is shown there, zoom how many content heights the whole scale
// spans. What is drawn on it are elements: the scale's ticks and labels, markers, range bars
// and markers of the rows of another array.

#include "widget-engine/Widget.h"

#include <vector>

namespace Engine {

class ArrayVariable;
class ScaleContainerElement;
template <typename T>
class ScalarVariable;

// One row of the points array.
struct ScalePoint {
    static constexpr uint32_t HasTick = 0x1;
    static constexpr uint32_t Labelled = 0x2;

    int32_t flags { 0 };
    int32_t position { 0 }; // place along the scale, in ascending order
    float value { 0.0f };
    char label[16] {};
    char label2[16] {};
};
static_assert(sizeof(ScalePoint) == 44);

class ScaleContainer : public Widget, public Observer {
public:
    struct Descriptor {
        const Widget::Descriptor* widget;
        float value;
        ScaleContainerElement* const* elements;
        int32_t elementCount;
        uint8_t centred;
        float rangeStart;
        float rangeEnd;
        float zoom;
        uint8_t reversed;
        ArrayVariable* points;
        ScalarVariable<float>* visibleStartVariable;
        ScalarVariable<float>* visibleEndVariable;
    };

    explicit ScaleContainer(const Descriptor& descriptor);

    const char* name() const override { return nameOr("ScaleContainer"); }
    void drawContent(Painter& painter, const Rect& rect) override;
    // The content area and origin of the last draw, and the widgets the elements draw.
    void keepDrawState(DrawStash& stash) override;
    // Recomputes where fraction 0 lies.
    void layout() override;
    // The points or what the elements show changed.
    virtual void refresh();
    void update() override { refresh(); }

    void setValue(float value);
    void setZoom(float zoom);
    float value() const { return m_value; }
    float zoom() const { return m_zoom; }
    void setReversed(bool reversed);
    void setCentred(bool centred);
    bool isReversed() const { return m_reversed != 0; }
    bool isCentred() const { return m_centred != 0; }
    void setRangeStart(float value);
    void setRangeEnd(float value);
    float rangeStart() const { return m_rangeStart; }
    float rangeEnd() const { return m_rangeEnd; }
    void setPoints(ArrayVariable* points) { m_points = points; }
    ArrayVariable* points() const { return m_points; }
    void setVisibleVariables(ScalarVariable<float>* start, ScalarVariable<float>* end);

    // The positions of the first and the last point, which lie at fractions 0 and 1.
    struct PointEnds {
        int first { 0 };
        int last { 0 };
    };

    // Mapping between fractions of the scale, y in the container's coordinates and point
    // positions. A scale of no length maps everything to fraction 0.
    int positionOf(float fraction) const;
    float fractionAt(int y) const;
    float fractionOfLength(int length) const;
    int positionOfPoint(int position) const;
    // As above, with the ends read once for many points.
    int positionOfPoint(int position, const PointEnds& ends) const;
    int pointPositionAt(float fraction) const;
    PointEnds pointEnds() const;

    int pointCount() const;
    // The cells of a row that point() reads.
    enum PointCells : uint8_t {
        FlagsCell = 0x1,
        PositionCell = 0x2,
        ValueCell = 0x4,
        LabelCell = 0x8,
        Label2Cell = 0x10,
        AllCells = 0x1f,
    };
    // The row of the points array, of it the cells asked for; missing cells read as 0 or empty.
    ScalePoint point(int row, uint8_t cells = AllCells) const;
    // Single cells of a row below pointCount(), for looking through the points without copying
    // their texts.
    int32_t pointPosition(int row) const;
    int32_t pointFlags(int row) const;
    bool pointHasLabel(int row) const;

    const Rect& contentRect() const { return m_contentRect; }
    int32_t origin() const { return m_origin; }
    // Length of the whole scale in pixels.
    float length() const { return float(m_contentRect.height) * m_zoom; }

private:
    // Content top in the container's coordinates.
    int contentTop() const;

    float m_value;
    ScaleContainerElement* const* m_elements;
    int32_t m_elementCount;
    uint8_t m_centred;
    float m_rangeStart;
    float m_rangeEnd;
    float m_zoom;
    uint8_t m_reversed;
    ArrayVariable* m_points { nullptr };
    ScalarVariable<float>* m_visibleStartVariable;
    ScalarVariable<float>* m_visibleEndVariable;
    Rect m_contentRect {};
    int32_t m_origin { 0 };
};

// Something drawn on a scale container; not a widget and not one of its children, but the
// widgets it draws get the container as their parent.
class ScaleContainerElement {
public:
    virtual ~ScaleContainerElement() = default;
    virtual void draw(Painter& painter, const Rect& content) = 0;
    virtual void refresh() = 0;

    // An element switched on or off redraws the container.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled != 0; }
    ScaleContainer* container() const { return m_container; }
    // The adopted widgets, which the element moves and changes while it draws them.
    void keepDrawState(DrawStash& stash);

protected:
    ScaleContainerElement(ScaleContainer* container, uint8_t enabled)
        : m_container(container)
        , m_enabled(enabled)
    {
    }
    // The widget draws on the container from now on.
    void adopt(Widget* widget);
    // Draws widget moved down by dy (and right by dx), then puts it back. A widget disabled in
    // the tree without disabled colours is left out.
    void drawAt(Painter& painter, Widget* widget, int dy, int dx = 0);
    // The same for a widget that fills only, from what its stampFill found for this draw.
    void drawAt(Painter& painter, Widget* widget, const Widget::StampFill& fill, int dy);

private:
    ScaleContainer* m_container;
    uint8_t m_enabled;
    std::vector<Widget*> m_adopted;
};

} // namespace Engine
