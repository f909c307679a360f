#pragma once

// What a scale container draws: the ticks and labels of its points, a marker at a fraction, a
// bar between two fractions, and a marker per active row of another array.

#include "widget-engine/ScaleContainer.h"

#include <cstdlib>
#include <vector>

namespace Engine {

class Label;

class Scale final : public ScaleContainerElement {
public:
    struct Descriptor {
        uint8_t enabled;
        Widget* majorTick;
        Widget* minorTick;
        Widget* crowdedTick;
        Label* label;
        Label* label2;
        uint8_t appendLabel2;
    };

    Scale(ScaleContainer* container, const Descriptor& descriptor);
    void draw(Painter& painter, const Rect& content) override;
    void refresh() override {}

private:
    // Rows from .. to - 1 of the points.
    struct Rows {
        int from { 0 };
        int to { 0 };
    };

    // A row in view: its point (the texts only of a shown label), where it lies, the mark it
    // draws and whether its label shows.
    struct Mark {
        ScalePoint point;
        int y { 0 };
        Widget* tick { nullptr };
        bool hasLabel { false };
    };

    Rows rowsInView(const Painter& painter, const ScaleContainer::PointEnds& ends, int count) const;
    void findCrossedTexts(Painter& painter);
    static Rect textBoundsAt(Painter& painter, Label* label, int dy, int dx);
    void drawTick(Painter& painter, const Mark& mark);
    // Whether the tick at y comes within two pixels of a text that marks give way to.
    bool crossesText(const Widget* tick, int y);
    void drawMark(Painter& painter, Widget* tick, int y);
    // 0, 1, 2 for the major, minor and crowded tick.
    size_t tickIndex(const Widget* tick) const { return tick == m_majorTick ? 0 : tick == m_minorTick ? 1 : 2; }
    // The latest shown label: its position and its row on the screen.
    struct LastLabel {
        int64_t position;
        int64_t y;

        bool farFrom(int64_t otherPosition, int64_t otherY, int64_t spacing, int height) const
        {
            return std::llabs(otherPosition - position) >= spacing && std::llabs(otherY - y) >= height;
        }
    };
    LastLabel lastLabelBefore(int from, const ScaleContainer::PointEnds& ends, int64_t spacing, bool labelAll) const;
    int firstAtOrAfter(int64_t position, int from, int to) const;
    void drawLabel2(Painter& painter, const ScalePoint& point, int y);

    Widget* m_majorTick;
    Widget* m_minorTick;
    Widget* m_crowdedTick;
    Label* m_label;
    Label* m_label2;
    uint8_t m_appendLabel2;
    // Kept between draws so that a frame allocates nothing.
    std::vector<Mark> m_marks;
    // The screen areas of the labels' texts that other rows' marks give way to, top first, the
    // height of the tallest and the first that the last tick looked at.
    std::vector<Rect> m_texts;
    int m_tallestText { 0 };
    size_t m_firstText { 0 };
    // The major, minor and crowded marks' areas at their own place, while there are texts to give way to.
    Rect m_tickAreas[3];
    // What the major, minor and crowded ticks fill in this draw.
    Widget::StampFill m_tickFills[3];
};

class MarkerIndicator final : public ScaleContainerElement {
public:
    struct Descriptor {
        uint8_t enabled;
        float value;
        Widget* marker;
        Widget* aboveMarker;
        Widget* belowMarker;
    };

    MarkerIndicator(ScaleContainer* container, const Descriptor& descriptor);
    void draw(Painter& painter, const Rect& content) override;
    void refresh() override {}

    void setValue(float value);
    float value() const { return m_value; }
    void setMarker(Widget* marker);
    Widget* marker() const { return m_marker; }

private:
    float m_value;
    Widget* m_marker;
    Widget* m_aboveMarker;
    Widget* m_belowMarker;
};

class RangeIndicator final : public ScaleContainerElement {
public:
    struct Descriptor {
        uint8_t enabled;
        float value1;
        float value2;
        Widget* bar;
    };

    RangeIndicator(ScaleContainer* container, const Descriptor& descriptor);
    void draw(Painter& painter, const Rect& content) override;
    void refresh() override {}

    // A changed end redraws the container.
    void setValue1(float value);
    void setValue2(float value);
    float value1() const { return m_value1; }
    float value2() const { return m_value2; }

private:
    float m_value1;
    float m_value2;
    Widget* m_bar;
};

// Rows of objects: column 0 (int) non-zero shows the row, column 3 (float) spreads it
// sideways, column 4 (float) is its fraction on the scale.
class ObjectIndicator final : public ScaleContainerElement, public Observer {
public:
    struct Descriptor {
        uint8_t enabled;
        ArrayVariable* objects;
        Widget* marker;
        int32_t spread;
    };

    ObjectIndicator(ScaleContainer* container, const Descriptor& descriptor);
    void draw(Painter& painter, const Rect& content) override;
    void refresh() override;
    void update() override { refresh(); }

    void setObjects(ArrayVariable* objects) { m_objects = objects; }

private:
    ArrayVariable* m_objects;
    Widget* m_marker;
    int32_t m_spread;
};

} // namespace Engine
