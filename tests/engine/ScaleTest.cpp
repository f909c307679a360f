// The scale container and its elements, drawn into a 32-bit framebuffer and probed pixel by
// pixel: ticks where the points fall for each zoom, value and direction, labels that give way
// to crowded ticks, markers at and beyond the window's edges, range bars and object markers,
// and a marker set from a touched y landing on that y.

#include "RenderSupport.h"
#include "Support.h"

#include "widget-engine/Fonts.h"
#include "widget-engine/Group.h"
#include "widget-engine/Label.h"
#include "widget-engine/Modifiers.h"
#include "widget-engine/ScaleElements.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <variant>

using namespace Engine;
using namespace EngineTest;

namespace {

// A height of 400 puts the quarter points of an unzoomed scale on rows 0, 100, 200 and 300. The
// colours differ from each other so that a probed pixel tells which widget drew it; the two edge
// markers share one and are told apart by their row.
constexpr int16_t scaleWidth = 100, scaleHeight = 400;
constexpr Color background = 0xff000000, tickColour = 0xffff0000, crowdedColour = 0xffffff00,
                markerColour = 0xff0000ff, aboveColour = 0xff00ffff, barColour = 0xff00ff00;

// Its range is wide enough for the fractions, zooms and values beyond the scale that the tests put
// in.
class FloatVariable : public FakeVariable<float, ScalarVariable<float>> {
public:
    using FakeVariable::FakeVariable;
    float min() const override { return -1e9f; }
    float max() const override { return 1e9f; }
    bool increment(float, bool) override { return false; }
};

// Rows of cells, each an int, a float or a text.
class FakeArray final : public ArrayVariable {
public:
    using Cell = std::variant<int, float, const char*>;

    // The C++ type of a cell decides which getter finds it: 0 makes an int variable and 0.0f a
    // float one, so a row has to spell its numbers in the type that its reader asks for.
    void addRow(std::initializer_list<Cell> cells)
    {
        // Shared: each cell is destroyed as its own type, never through the base.
        std::vector<std::shared_ptr<ValueProviderBase>> row;
        for (const Cell& c : cells) {
            if (const int* i = std::get_if<int>(&c))
                row.push_back(std::make_shared<IntVariable>("cell", *i));
            else if (const float* f = std::get_if<float>(&c))
                row.push_back(std::make_shared<FloatVariable>("cell", *f));
            else {
                auto s = std::make_shared<EngineTest::StringVariable>("cell");
                s->text = std::get<const char*>(c);
                row.push_back(std::move(s));
            }
        }
        m_rows.push_back(std::move(row));
    }
    const char* name() const override { return "array"; }
    uint8_t* address() const override { return nullptr; }
    unsigned width() const override { return 0; }
    unsigned rowSize() const override { return unsigned(m_rows.size()); }
    unsigned columnSize() const override { return 5; }
    int properties(unsigned) const override { return 7; }
    ScalarVariable<int>* getIntVariable(unsigned column, unsigned row) const override
    {
        return dynamic_cast<ScalarVariable<int>*>(at(column, row));
    }
    ScalarVariable<float>* getFloatVariable(unsigned column, unsigned row) const override
    {
        return dynamic_cast<ScalarVariable<float>*>(at(column, row));
    }
    Engine::StringVariable* getStringVariable(unsigned column, unsigned row) const override
    {
        return dynamic_cast<Engine::StringVariable*>(at(column, row));
    }

private:
    // Counts each lookup, also one that finds nothing. A missing row or cell gives null, which
    // dynamic_cast passes on, so the getters return null both for a cell that is absent and for
    // one of another type.
    ValueProviderBase* at(unsigned column, unsigned row) const
    {
        ++reads;
        return row < m_rows.size() && column < m_rows[row].size() ? m_rows[row][column].get() : nullptr;
    }

public:
    // Cells looked up so far.
    mutable unsigned reads { 0 };

private:
    std::vector<std::vector<std::shared_ptr<ValueProviderBase>>> m_rows;
};

// The colour is the widget's background. Fonts and disabled colours stay unset here; a test that
// needs them sets them on the descriptor it gets back, before it builds the widget.
Widget::Descriptor box(int16_t x, int16_t y, int16_t w, int16_t h, Color colour, const char* name)
{
    return Widget::Descriptor { x, y, w, h, 0, 0, true, 0xffffffff, colour, false, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr, false, 0, 0, 0, 0, 0, nullptr, name };
}

// A label that notes the text and the y of every draw.
class RecordingLabel final : public Label {
public:
    // The log is held by reference, so two labels can share one and the order of their draws
    // shows. It has to outlive the label, which is why the tests declare it first.
    RecordingLabel(const Label::Descriptor& d, std::vector<std::string>& log)
        : Label(d)
        , m_log(log)
    {
    }
    void drawContent(Painter& painter, const Rect& rect) override
    {
        // The scale reuses one label for many points, so text and place have to be noted at the
        // moment of the draw: text A with its top on row 0 is noted as "A@0".
        m_log.push_back(std::string(text()) + "@" + std::to_string(rect.y));
        xs.push_back(rect.x);
        Label::drawContent(painter, rect);
    }

    std::vector<int> xs;

private:
    std::vector<std::string>& m_log;
};

// One scale container on a page, with ticks, a marker and a range bar as its elements. A test
// changes properties, calls draw and then reads pixels back with at or rowsOf.
class ScaleDrawing : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        pageChildren[0] = &container;
        page.setChildren(pageChildren, 1);
        // Five ticked points from 0 to 1000: fractions 0, 1/4, 1/2, 3/4, 1.
        for (int position = 0; position <= 1000; position += 250)
            points.addRow({ int(ScalePoint::HasTick), position, 0.0f, "", "" });
        container.setPoints(&points);
    }

    void draw()
    {
        // The whole canvas is cleared first, so what rowsOf finds comes from this draw and not
        // from an earlier one.
        clearTo(canvas.fb, background);
        container.draw(canvas.fb);
    }
    Color at(int x, int y) { return canvas.logical(x, y); }
    // Rows of column x holding the colour.
    std::vector<int> rowsOf(int x, Color colour)
    {
        // The match is exact, so a blended pixel does not count. The column picks the widget: 5
        // lies in the major ticks (0 to 19), 25 in the crowded ones (20 to 29), 45 in the markers
        // (40 to 49) and 65 in the bar (60 to 69).
        std::vector<int> rows;
        for (int y = 0; y < scaleHeight; ++y)
            if (at(x, y) == colour)
                rows.push_back(y);
        return rows;
    }

    Canvas<unsigned int> canvas { scaleWidth, scaleHeight };
    Page page { pageDescriptor("scale") };
    Widget* pageChildren[1] {};
    FakeArray points;
    FloatVariable visibleStart { "start" }, visibleEnd { "end" };
    const Widget::Descriptor containerBox = box(0, 0, scaleWidth, scaleHeight, background, "scale");
    TestWidget majorTick { box(0, 0, 20, 2, tickColour, "major") };
    TestWidget crowdedTick { box(20, 0, 10, 1, crowdedColour, "crowded") };
    TestWidget marker { box(40, 0, 10, 1, markerColour, "marker") };
    TestWidget aboveMarker { box(40, 0, 10, 1, aboveColour, "above") };
    // The y of -1 lifts its single row: placed at the window's end, 400, it shows on row 399, the
    // last one.
    TestWidget belowMarker { box(40, -1, 10, 1, aboveColour, "below") };
    // Has no height of its own; the rows it covers come from the two values of the range.
    TestWidget bar { box(60, 0, 10, 0, barColour, "bar") };
    // Takes the address of container, which is built further down, after the elements array it is
    // given. Until then the address is all there is to use, so the order of these members matters.
    Scale scale { &container, Scale::Descriptor { 1, &majorTick, nullptr, nullptr, nullptr, nullptr, 0 } };
    // Marker and range start switched off, by the 0 in front, so tests about ticks see neither;
    // tests that want them call setEnabled(true).
    MarkerIndicator markerIndicator { &container,
                                      MarkerIndicator::Descriptor { 0, 0.0f, &marker, nullptr, nullptr } };
    RangeIndicator range { &container, RangeIndicator::Descriptor { 0, 0.0f, 0.0f, &bar } };
    ScaleContainerElement* elements[3] { &scale, &markerIndicator, &range };
    ScaleContainer container { ScaleContainer::Descriptor { &containerBox, 0.0f, elements, 3, 0, 0.0f, 1.0f, 1.0f,
                                                            0, nullptr, &visibleStart, &visibleEnd } };
};

// The strip is zoom * 400 pixels high and the window shows 400 of them. At zoom 4 the points lie
// at 0, 400, 800, 1200 and 1600: value 0 shows 0 to 399 and value 1 shows 1200 to 1599, so one
// tick is seen either way, on row 0.
TEST_F(ScaleDrawing, TicksFallWhereTheZoomValueAndDirectionPutTheirPoints)
{
    struct Case {
        const char* what;
        float zoom;
        bool centred;
        bool reversed;
        float value;
        std::vector<int> tickRows; // each tick is 2 rows high
        float visibleStart, visibleEnd;
    };
    // Centred, the value itself stands on row 200. At zoom 8 the middle point is at 1600 of 3200;
    // value 0.53125 is at 1700, so the point moves up to row 100. The visible part is 1/8 wide,
    // 0.0625 to each side of the value. At zoom 1 the point at fraction 1 (or 0 when reversed)
    // falls on row 400, just outside, hence four ticks and not five.
    const Case cases[] = {
        { "zoom 1 at value 0", 1, false, false, 0.0f, { 0, 1, 100, 101, 200, 201, 300, 301 }, 0.0f, 1.0f },
        { "zoom 1 at value 1: the whole scale still", 1, false, false, 1.0f, { 0, 1, 100, 101, 200, 201, 300, 301 }, 0.0f, 1.0f },
        { "zoom 1 reversed: fraction 1 at the top", 1, false, true, 0.3f, { 0, 1, 100, 101, 200, 201, 300, 301 }, 0.0f, 1.0f },
        { "zoom 4 from the top at value 0", 4, false, false, 0.0f, { 0, 1 }, 0.0f, 0.25f },
        { "zoom 4 from the top at value 1", 4, false, false, 1.0f, { 0, 1 }, 0.75f, 1.0f },
        { "zoom 8 centred on the middle point", 8, true, false, 0.5f, { 200, 201 }, 0.4375f, 0.5625f },
        { "zoom 8 centred a 32nd further", 8, true, false, 0.53125f, { 100, 101 }, 0.46875f, 0.59375f },
        { "zoom 2 centred on the first point", 2, true, false, 0.0f, { 200, 201 }, -0.25f, 0.25f },
    };
    // The cases share one container, so each sets all four properties and depends on none before
    // it.
    for (const Case& c : cases) {
        container.setZoom(c.zoom);
        container.setCentred(c.centred);
        container.setReversed(c.reversed);
        container.setValue(c.value);
        draw();
        EXPECT_EQ(rowsOf(5, tickColour), c.tickRows) << c.what;
        EXPECT_FLOAT_EQ(visibleStart.value(), c.visibleStart) << c.what;
        EXPECT_FLOAT_EQ(visibleEnd.value(), c.visibleEnd) << c.what;
    }
    EXPECT_EQ(at(25, 100), background) << "ticks keep their width";
}

// First and last position are both 500, so there is no span to divide by. The three ticks then
// share rows 0 and 1, whatever the value, and a position off the scale, 700, also maps to 0.
TEST_F(ScaleDrawing, AScaleWhoseEndsCoincidePutsEveryPointAtTheTop)
{
    FakeArray flat;
    for (int i = 0; i < 3; ++i)
        flat.addRow({ int(ScalePoint::HasTick), 500, 0.0f, "", "" });
    container.setPoints(&flat);
    container.setValue(0.5f);
    draw();
    EXPECT_EQ(rowsOf(5, tickColour), (std::vector<int> { 0, 1 }));
    EXPECT_EQ(container.positionOfPoint(700), 0);
}

TEST_F(ScaleDrawing, LabelsCloserThanTheirHeightGiveWayToCrowdedTicks)
{
    std::vector<std::string> drawn;
    // The labels start at x 50, clear of columns 5 and 25, so they cannot cover the ticks probed
    // below.
    const Widget::Descriptor labelBox = box(50, 0, 40, 30, 0xff808080, "label");
    const Widget::Descriptor label2Box = box(50, 0, 40, 30, 0xff404040, "label2");
    RecordingLabel label { Label::Descriptor { &labelBox, 0, nullptr, 0, 0, false }, drawn };
    RecordingLabel label2 { Label::Descriptor { &label2Box, 0, nullptr, 0, 0, false }, drawn };
    // Container and scale each need the other's address: the container is built over an empty
    // slot, which is filled once the scale exists and before anything is drawn.
    ScaleContainerElement* only[1] {};
    ScaleContainer c { ScaleContainer::Descriptor { &containerBox, 0.0f, only, 1, 0, 0.0f, 1.0f, 1.0f, 0, nullptr,
                                                    nullptr, nullptr } };
    Scale labelled { &c, Scale::Descriptor { 1, &majorTick, nullptr, &crowdedTick, &label, &label2, 0 } };
    only[0] = &labelled;
    pageChildren[0] = &c;
    page.setChildren(pageChildren, 1);
    // 30 pixels of label on 400 pixels for 1000 positions: 75 positions apart at least.
    FakeArray texts;
    const int both = ScalePoint::HasTick | ScalePoint::Labelled;
    texts.addRow({ both, 0, 0.0f, "A", "a" });
    texts.addRow({ both, 50, 0.0f, "B", "" });
    texts.addRow({ both, 125, 0.0f, "C", "" });
    texts.addRow({ both, 175, 0.0f, "D", "" });
    texts.addRow({ both, 200, 0.0f, "E", "" });
    texts.addRow({ int(ScalePoint::HasTick), 500, 0.0f, "", "" });
    // Shows no text but ends the scale at 1000; without it the span would end at 500 and each row
    // number below would double.
    texts.addRow({ both, 1000, 0.0f, "", "" });
    c.setPoints(&texts);
    clearTo(canvas.fb, background);
    c.draw(canvas.fb);
    // Distance counts from the last label drawn, not from the last point: B is 50 after A and
    // gives way, C is 125 after A and is drawn, D is 50 after C and gives way, E is exactly 75
    // after C and fits. A alone has a second text.
    EXPECT_EQ(drawn, (std::vector<std::string> { "A@0", "a@0", "C@50", "E@80" }));
    EXPECT_EQ(rowsOf(5, tickColour), (std::vector<int> { 0, 1, 50, 51, 80, 81, 200, 201 }));
    EXPECT_EQ(rowsOf(25, crowdedColour), (std::vector<int> { 20, 70 })) << "B and D too close to their label";
}

TEST_F(ScaleDrawing, ALabelWithADisabledColourLabelsEveryPointAndTheSecondTextFollowsTheFirst)
{
    std::vector<std::string> drawn;
    Widget::Descriptor labelBox = box(30, 0, 60, 10, 0, "label");
    labelBox.font = &font16;
    // This colour is what lets a point without the label bit have a label: it is drawn in the
    // disabled state instead of being left out.
    labelBox.disabledForegroundColor = 0xff808080;
    Widget::Descriptor label2Box = box(0, 0, 40, 10, 0, "label2");
    label2Box.font = &font16;
    label2Box.disabledForegroundColor = 0xff606060; // else, disabled, it would not be drawn
    RecordingLabel label { Label::Descriptor { &labelBox, 0, nullptr, 0, 0, false }, drawn };
    RecordingLabel label2 { Label::Descriptor { &label2Box, 0, nullptr, 0, 0, false }, drawn };
    ScaleContainerElement* only[1] {};
    ScaleContainer c { ScaleContainer::Descriptor { &containerBox, 0.0f, only, 1, 0, 0.0f, 1.0f, 1.0f, 0, nullptr,
                                                    nullptr, nullptr } };
    // The last field is 1 here and 0 in the other scales: the second text then starts where the
    // first one ends instead of at its own x.
    Scale labelled { &c, Scale::Descriptor { 1, &majorTick, nullptr, &crowdedTick, &label, &label2, 1 } };
    only[0] = &labelled;
    pageChildren[0] = &c;
    page.setChildren(pageChildren, 1);
    FakeArray texts;
    texts.addRow({ int(ScalePoint::HasTick), 0, 0.0f, "1", "m" }); // no label bit: labelled all the same
    texts.addRow({ int(ScalePoint::HasTick | ScalePoint::Labelled), 500, 0.0f, "2", "" });
    // The last point lies on the strip's end, its label wholly below the strip: nothing to draw.
    texts.addRow({ int(ScalePoint::HasTick | ScalePoint::Labelled), 1000, 0.0f, "3", "" });
    c.setPoints(&texts);
    clearTo(canvas.fb, background);
    c.draw(canvas.fb);
    EXPECT_EQ(drawn, (std::vector<std::string> { "1@0", "m@0", "2@200" }));
    // Drawn once, for "m"; the empty second text of the point at 500 is left out.
    ASSERT_EQ(label2.xs.size(), 1u);
    EXPECT_GT(label2.xs[0], 30) << "the second text starts where the first one ends";
    EXPECT_LT(label2.xs[0], 30 + 20) << "one glyph further";
    // The shift to the end of the first text must not stay in the shared label, or the next point
    // would start from a moved one.
    EXPECT_EQ(label2.x(), 0) << "and is put back";
    EXPECT_FALSE(label.hasFlag(Object::Disabled)) << "the last point carries the label bit";
}

// A labelled scale of its own on a container of the given height, 30-pixel labels.
struct LabelledScale {
    // Fills the slot in the body, when scale exists, and takes over as the page's child from
    // whatever was there before. Members are declared in the order they are needed: the log before
    // the label that refers to it, label and container before the scale.
    LabelledScale(Page& page, int16_t height, Widget* major, Widget* crowded)
        : area(box(0, 0, scaleWidth, height, background, "scale"))
        , scale(&container, Scale::Descriptor { 1, major, nullptr, crowded, &label, nullptr, 0 })
    {
        only[0] = &scale;
        pageChildren[0] = &container;
        page.setChildren(pageChildren, 1);
    }

    std::vector<std::string> drawn;
    const Widget::Descriptor area;
    // With y -30 and height 30 a label stands wholly above its point, so the label of a point on
    // row 0 lies outside the strip.
    const Widget::Descriptor labelBox = box(50, -30, 40, 30, 0xff808080, "label");
    RecordingLabel label { Label::Descriptor { &labelBox, 0, nullptr, 0, 0, false }, drawn };
    ScaleContainerElement* only[1] {};
    Widget* pageChildren[1] {};
    ScaleContainer container { ScaleContainer::Descriptor { &area, 0.0f, only, 1, 0, 0.0f, 1.0f, 1.0f, 0, nullptr,
                                                            nullptr, nullptr } };
    Scale scale;
};

// Labels give way to each other from the top of the scale down, whichever part of it is shown:
// a window of a quarter of the scale shows the labels that the whole scale, four times as tall,
// shows there, and no others.
// A tick that only fills (a group without children or border) is filled at each row from what
// one look at the tree found: the same pixels as ticks drawn in full, whatever greys, blends,
// clips, moves or hides them.
TEST_F(ScaleDrawing, ATickThatOnlyFillsShowsWhatItsFullDrawShows)
{
    struct Case {
        const char* what;
        Rect clip;
        std::function<void(ScaleContainer&, Widget& minor)> set;
    };
    // Each case names a clip and a change made before drawing. It is drawn twice, with ticks of
    // two widget types, and the two pictures have to be equal.
    const Case cases[] = {
        { "the whole strip", { 0, 0, scaleWidth, scaleHeight }, [](ScaleContainer&, Widget&) {} },
        { "a clip across the middle", { 0, 101, scaleWidth, 57 }, [](ScaleContainer&, Widget&) {} },
        { "a clip beside the ticks", { 22, 0, 40, scaleHeight }, [](ScaleContainer&, Widget&) {} },
        { "the container greyed", { 0, 0, scaleWidth, scaleHeight }, [](ScaleContainer& c, Widget&) { c.setDisabled(true); } },
        { "reversed, zoomed and moved on", { 0, 0, scaleWidth, scaleHeight },
          [](ScaleContainer& c, Widget&) {
              c.setReversed(true);
              c.setZoom(2.5f);
              c.setValue(0.3f);
          } },
        { "the minor tick hidden", { 0, 0, scaleWidth, scaleHeight }, [](ScaleContainer&, Widget& m) { m.setVisible(false); } },
        { "the container off the top", { 0, 0, scaleWidth, scaleHeight }, [](ScaleContainer& c, Widget&) { c.setY(-150); } },
    };
    // Major ticks greyed are left out, minor ones blend, crowded ones turn grey.
    Widget::Descriptor majorBox = box(0, 0, 20, 1, tickColour, "major");
    // Half transparent and three rows high: a blended pixel depends on what lies beneath it, so a
    // row filled twice or in another order would show as a difference.
    Widget::Descriptor minorBox = box(4, -1, 8, 3, 0x80ff00ff, "minor");
    minorBox.disabledBackgroundColor = 0xff202020;
    Widget::Descriptor crowdedBox = box(20, 0, 10, 1, crowdedColour, "crowded");
    crowdedBox.disabledBackgroundColor = 0xff404040;
    Widget::Descriptor labelBox = box(30, -8, 60, 16, 0, "label");
    labelBox.font = &font16;
    FakeArray rows;
    // The 120 rows end at position 1071, so on 400 pixels they are about 3.4 pixels apart and the
    // labelled ones, every third, about 10. Labels are 16 pixels high, so some have to give way
    // and crowded ticks appear. Rows such as 3 and 24 have a label but no tick.
    for (int i = 0; i < 120; ++i)
        rows.addRow({ (i % 7 == 3 ? 0 : int(ScalePoint::HasTick)) | (i % 3 == 0 ? int(ScalePoint::Labelled) : 0),
                      i * 9, 0.0f, i % 3 == 0 ? "12" : "", "" });
    // The scale with ticks of type Tick, drawn in the clip: its pixels.
    const auto pixels = [&]<typename Tick>(const Case& c, auto make) {
        Tick major { make(majorBox) }, minor { make(minorBox) }, crowded { make(crowdedBox) };
        Label label { Label::Descriptor { &labelBox, 0, nullptr, 0, 0, false } };
        ScaleContainerElement* only[1] {};
        ScaleContainer container { ScaleContainer::Descriptor { &containerBox, 0.0f, only, 1, 0, 0.0f, 1.0f, 1.0f, 0,
                                                                nullptr, nullptr, nullptr } };
        Scale scale { &container, Scale::Descriptor { 1, &major, &minor, &crowded, &label, nullptr, 0 } };
        only[0] = &scale;
        pageChildren[0] = &container;
        page.setChildren(pageChildren, 1);
        container.setPoints(&rows);
        c.set(container, minor);
        // Cleared before the clip is pushed, so pixels outside the clip are plain background in
        // both pictures.
        clearTo(canvas.fb, background);
        canvas.fb.pushClip(c.clip);
        container.draw(canvas.fb);
        canvas.fb.popClip();
        // The container ends with this call, so the slot given to the page must not go on pointing
        // to it.
        pageChildren[0] = nullptr;
        // Returned as a copy, because the second picture is drawn on the same canvas.
        return canvas.pixels;
    };
    for (const Case& c : cases) {
        const auto filled = pixels.operator()<Group>(c, [](const Widget::Descriptor& d) {
            return Group::Descriptor { &d, Group::None, 1, nullptr };
        });
        const auto drawn = pixels.operator()<TestWidget>(c, [](const Widget::Descriptor& d) { return d; });
        // Both pictures have the same length; when they are equal the index found is that length,
        // 40000. An index of 20150 would mean column 50 of row 201.
        const auto differs = std::mismatch(filled.begin(), filled.end(), drawn.begin());
        EXPECT_EQ(differs.first - filled.begin(), std::ssize(filled)) << c.what << ": first pixel that differs";
        // Two empty pictures would be equal as well, so this asks that something was drawn.
        EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](Color p) { return p != background; }), 100)
            << c.what << ": ticks drawn";
    }
}

TEST_F(ScaleDrawing, AWindowShowsTheLabelsTheWholeScaleShowsThere)
{
    // Rows 7 to 23 positions apart (30 pixels are 75 positions at zoom 1 on 400 pixels, 18.75
    // at zoom 4), every third one without a label.
    FakeArray table;
    const int both = ScalePoint::HasTick | ScalePoint::Labelled;
    std::vector<std::string> texts;
    // row goes up before the step is taken, so the first positions are 0, 12, 29 and 51. The
    // uneven steps make the choice of labels depend on where the counting starts, which is what a
    // window could get wrong.
    for (int row = 0, position = 0; position <= 1000; ++row, position += 7 + row * 5 % 17) {
        texts.push_back("L" + std::to_string(row));
        table.addRow({ row % 3 == 2 ? int(ScalePoint::HasTick) : both, position, 0.0f, texts.back().c_str(), "" });
    }
    // The whole scale at zoom 1 on 1600 rows and the window at zoom 4 on 400 rows have the same
    // pixels per position, so their labels can be compared one to one.
    Canvas<unsigned int> tallCanvas { scaleWidth, 4 * scaleHeight };
    for (bool reversed : { false, true }) {
        SCOPED_TRACE(reversed ? "reversed" : "upright");
        LabelledScale whole { page, 4 * scaleHeight, &majorTick, &crowdedTick };
        whole.container.setPoints(&table);
        whole.container.setReversed(reversed);
        clearTo(tallCanvas.fb, background);
        whole.container.draw(tallCanvas.fb);
        // Makes sure there is something to compare: with few or no labels the windows below would
        // agree too easily.
        ASSERT_GT(whole.drawn.size(), 20u);

        LabelledScale window { page, scaleHeight, &majorTick, &crowdedTick };
        window.container.setPoints(&table);
        window.container.setReversed(reversed);
        window.container.setZoom(4);
        for (float value : { 0.0f, 0.2f, 0.5f, 0.77f, 1.0f }) {
            window.container.setValue(value);
            window.drawn.clear();
            clearTo(canvas.fb, background);
            window.container.draw(canvas.fb);
            // The window's top, in the whole scale's pixels.
            const int top = -window.container.origin();
            // The labels of the whole scale, moved into the window. With its top at 1200, one
            // noted at 1250 is expected at 50.
            std::vector<std::string> expected;
            for (const std::string& d : whole.drawn) {
                const int y = std::stoi(d.substr(d.find('@') + 1)) - top;
                // A label covers 30 rows from its y, so one that begins above the window still
                // counts as long as its last row is inside.
                if (y > -30 && y < scaleHeight)
                    expected.push_back(d.substr(0, d.find('@')) + "@" + std::to_string(y));
            }
            EXPECT_EQ(window.drawn, expected) << "at " << value;
        }
    }
}

// A scale reads the rows in view and, above them, the labels that gave way to each other, as
// many as fit above the view: what it draws and reads does not follow the rows of its table.
TEST_F(ScaleDrawing, AScaleReadsWhatItShowsHoweverLongItsTable)
{
    LabelledScale shown { page, scaleHeight, &majorTick, &crowdedTick };
    shown.container.setZoom(4);
    // At zoom 4 the view holds a quarter of the positions 0 to 1000: eight rows 30 positions
    // apart in it, the other rows spread over the rest.
    struct View {
        const char* what;
        float value;
        int firstShown;
        int restFrom, restTo;
    };
    // The other rows stay 50 positions away from the view, which ends at 250 or begins at 750. At
    // 1.6 pixels per position that is 80 pixels, more than a label's height, so none of them
    // reaches into view.
    const View views[] = { { "the top", 0.0f, 0, 300, 1000 }, { "the bottom", 1.0f, 790, 0, 700 } };
    for (const View& view : views) {
        std::vector<std::string> drawn;
        std::vector<unsigned> reads;
        for (int rows : { 64, 1024, 16384 }) {
            FakeArray table;
            const int both = ScalePoint::HasTick | ScalePoint::Labelled;
            const int rest = rows - 8;
            auto addRest = [&] {
                // Spreads the rows evenly from restFrom up to just below restTo. With 16384 rows
                // many share a position, as there are 700 positions for 16376 rows.
                for (int k = 0; k < rest; ++k)
                    table.addRow({ both, view.restFrom + (view.restTo - view.restFrom) * k / rest, 0.0f, "x", "" });
            };
            // Both branches add their rows in ascending order of position; only which group comes
            // first differs.
            if (view.restFrom > view.firstShown) {
                for (int k = 0; k < 8; ++k)
                    table.addRow({ both, view.firstShown + 30 * k, 0.0f, "shown", "" });
                addRest();
                // Pins the end of the scale at 1000, since the spread rows stop short of it. In
                // the other branch the last shown row, 790 + 7 * 30 = 1000, does that.
                table.addRow({ both, 1000, 0.0f, "", "" });
            } else {
                addRest();
                for (int k = 0; k < 8; ++k)
                    table.addRow({ both, view.firstShown + 30 * k, 0.0f, "shown", "" });
            }
            shown.container.setPoints(&table);
            shown.container.setValue(view.value);
            shown.drawn.clear();
            clearTo(canvas.fb, background);
            shown.container.draw(canvas.fb);
            // The smallest table sets the labels that the larger ones must repeat.
            if (drawn.empty())
                drawn = shown.drawn;
            EXPECT_EQ(shown.drawn, drawn) << view.what << ", " << rows << " rows";
            // The table is new in each round, so its count starts at zero and covers setting the
            // points and the value as well as the draw.
            reads.push_back(table.reads);
        }
        // Shown rows are 48 pixels apart, so their 30-pixel labels do not crowd each other. At the
        // top the label of position 0 ends above the strip, which leaves seven of the eight.
        EXPECT_GE(drawn.size(), 7u) << view.what;
        // The searches by position grow with the logarithm of the rows, nothing with the rows.
        EXPECT_LT(reads.back(), 6 * reads.front()) << view.what << ": 256 times the rows";
    }
}

TEST_F(ScaleDrawing, MarkersStandAtTheirFractionOrAtTheEdgeBeyondTheWindow)
{
    markerIndicator.setEnabled(true);
    struct Case {
        float value;
        Widget* above;
        Widget* below;
        std::vector<int> markerRows;
        std::vector<int> edgeRows;
    };
    // On 400 rows 0.25 is row 100 and 0.9975 is row 399, the last one inside. -0.1 would be row
    // -40 and 1.2 row 480, so there the edge markers stand in, on row 0 and row 399.
    const Case cases[] = {
        { 0.25f, &aboveMarker, &belowMarker, { 100 }, {} },
        { -0.1f, &aboveMarker, &belowMarker, {}, { 0 } },
        { -0.1f, nullptr, nullptr, {}, {} }, // drawn at -40: clipped away
        { 1.2f, &aboveMarker, &belowMarker, {}, { 399 } },
        { 0.9975f, &aboveMarker, &belowMarker, { 399 }, {} },
    };
    for (const Case& c : cases) {
        MarkerIndicator m { &container, MarkerIndicator::Descriptor { 1, c.value, &marker, c.above, c.below } };
        elements[1] = &m;
        draw();
        EXPECT_EQ(rowsOf(45, markerColour), c.markerRows) << c.value;
        EXPECT_EQ(rowsOf(45, aboveColour), c.edgeRows) << c.value;
        // Put back before m goes out of scope, so the container is not left with a pointer to an
        // element that is gone.
        elements[1] = &markerIndicator;
    }
}

TEST_F(ScaleDrawing, ARangeBarCoversItsTwoFractionsInEitherOrder)
{
    range.setEnabled(true);
    std::vector<int> expected;
    // 0.25 and 0.75 of 400 are 100 and 300, and the end row is not covered: 200 rows, 100 to 299.
    for (int y = 100; y < 300; ++y)
        expected.push_back(y);
    for (const auto& [v1, v2] : { std::pair { 0.75f, 0.25f }, std::pair { 0.25f, 0.75f } }) {
        range.setValue1(v1);
        range.setValue2(v2);
        draw();
        EXPECT_EQ(rowsOf(65, barColour), expected) << v1 << " to " << v2;
    }
}

// The modifiers the pages bind to a scale: each sets its property from its variable and
// leaves the container to be drawn again; a value that stays leaves the range bar alone.
TEST_F(ScaleDrawing, TheScaleModifiersSetTheirPropertyAndRedrawTheContainer)
{
    FloatVariable fraction { "fraction", 0.0f };
    EngineTest::BoolVariable flag { "flag", false };
    // The modifiers share two variables; which of them hears a change is decided in the loop
    // below, through the observers lists.
    Modifier<ScaleContainer, float> shown(&container, &ScaleContainer::setValue, &fraction);
    Modifier<ScaleContainer, float> zoom(&container, &ScaleContainer::setZoom, &fraction);
    Modifier<ScaleContainer, bool> reversed(&container, &ScaleContainer::setReversed, &flag);
    Modifier<ScaleContainerElement, bool> enabled(&range, &ScaleContainerElement::setEnabled, &flag);
    Modifier<RangeIndicator, float> start(&range, &RangeIndicator::setValue1, &fraction);
    Modifier<RangeIndicator, float> end(&range, &RangeIndicator::setValue2, &fraction);
    Modifier<MarkerIndicator, float> mark(&markerIndicator, &MarkerIndicator::setValue, &fraction);
    // Draws and then clears the redraw marks of container and page. Without it a mark left by the
    // case before would let the next one pass without having done anything.
    const auto settled = [this] {
        draw();
        container.setFlag(Object::NeedsRedraw, false);
        page.setFlag(Object::NeedsRedraw, false);
        page.addDirtyRect(Rect {});
        return !container.needsRedraw();
    };

    struct Case {
        const char* what;
        Observer* modifier;
        std::function<void()> change;
        std::function<bool()> took;
    };
    const Case cases[] = {
        { "shown fraction", &shown, [&] { fraction.setValue(0.5f); }, [&] { return container.value() == 0.5f; } },
        { "zoom", &zoom, [&] { fraction.setValue(2.0f); }, [&] { return container.zoom() == 2.0f; } },
        { "direction", &reversed, [&] { flag.setValue(true); }, [&] { return container.isReversed(); } },
        { "element switched on", &enabled,
            [&] {
                // The direction case left the flag true, so it goes through false to make
                // switching on a real change.
                flag.setValue(false);
                flag.setValue(true);
            },
            [&] { return range.isEnabled(); } },
        { "range start", &start, [&] { fraction.setValue(0.25f); }, [&] { return range.value1() == 0.25f; } },
        { "range end", &end, [&] { fraction.setValue(0.75f); }, [&] { return range.value2() == 0.75f; } },
        { "marker", &mark, [&] { fraction.setValue(0.125f); }, [&] { return markerIndicator.value() == 0.125f; } },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(settled()) << c.what;
        // Replaces the lists, so the modifier under test is the only one to react and the redraw
        // can be put down to it.
        fraction.observers = { c.modifier };
        flag.observers = { c.modifier };
        c.change();
        EXPECT_TRUE(c.took()) << c.what;
        EXPECT_TRUE(container.needsRedraw()) << c.what;
    }

    fraction.observers = {};
    // With no observers left, the variable takes the 0.75 the range already has without telling
    // anyone; update then applies that unchanged value by hand.
    fraction.setValue(range.value2());
    ASSERT_TRUE(settled());
    end.update();
    EXPECT_FALSE(container.needsRedraw()) << "the range's end stayed where it was";
}

TEST_F(ScaleDrawing, ARecolouredTickOrMarkerRedrawsTheWholeScale)
{
    // A part of a marker (the face of a pointer) too: it stands where its marker stands.
    TestWidget face { box(0, 0, 10, 1, markerColour, "face") };
    Widget* faceOfMarker[1] { &face };
    marker.setChildren(faceOfMarker, 1);
    markerIndicator.setValue(0.5f);
    // The scale draws them wherever its points and values put them, not where they stand.
    for (Widget* drawn : { static_cast<Widget*>(&majorTick), static_cast<Widget*>(&marker), static_cast<Widget*>(&face) }) {
        SCOPED_TRACE(drawn->name());
        draw();
        // Keeps the draw just made out of the dirty area read below, which is to come from the new
        // colour alone.
        page.skipDraw();
        drawn->setBackgroundColor(0xff00ff00);
        // The area is the whole strip, not the small box of the widget itself, because a tick is
        // drawn at many places and a marker away from its own y.
        EXPECT_EQ(page.dirtyRect(), container.absoluteRect());
    }
}

TEST_F(ScaleDrawing, ObjectMarkersFollowTheActiveRowsAndTheirChanges)
{
    FakeArray objects;
    // The first cell tells whether the object is shown, the last one is its fraction, and the one
    // before pushes it sideways. With a spread of 20, 1.0 moves the marker from x 40 to 50 and
    // -1.0 to 30; fractions 0.5 and 0.75 are rows 200 and 300.
    objects.addRow({ 1, 0, 0, 1.0f, 0.5f });  // shown, pushed right by half the spread
    objects.addRow({ 0, 0, 0, 0.0f, 0.25f }); // not shown
    objects.addRow({ 2, 0, 0, -1.0f, 0.75f });
    ObjectIndicator indicator { &container, ObjectIndicator::Descriptor { 1, &objects, &marker, 20 } };
    elements[1] = &indicator;
    draw();
    EXPECT_EQ(rowsOf(55, markerColour), std::vector<int> { 200 });
    EXPECT_EQ(rowsOf(35, markerColour), std::vector<int> { 300 });
    // The row not shown would stand here, unmoved, on row 100.
    EXPECT_EQ(rowsOf(45, markerColour), (std::vector<int> {}));
    EXPECT_EQ(marker.x(), 40) << "put back after each draw";

    page.setFlag(Object::NeedsRedraw, false);
    page.addDirtyRect(Rect {});
    // Called by hand in place of a notification from the array: it has to mark the container,
    // which does the drawing.
    indicator.update();
    EXPECT_TRUE(container.needsRedraw());
}

TEST_F(ScaleDrawing, AMarkerSetFromATouchedYIsDrawnOnThatY)
{
    markerIndicator.setEnabled(true);
    container.setZoom(8);
    container.setCentred(true);
    container.setValue(0.5f);
    draw();
    for (int y : { 0, 1, 123, 200, 257, 399 }) {
        markerIndicator.setValue(container.fractionAt(y));
        draw();
        EXPECT_EQ(rowsOf(45, markerColour), std::vector<int> { y }) << "touched at " << y;
    }
}

// With height 0 there is no strip to divide by, and no points were set, so each mapping has to
// answer 0 instead of dividing.
TEST_F(ScaleDrawing, AContainerWithoutHeightOrPointsMapsToZero)
{
    const Widget::Descriptor flatBox = box(0, 0, 100, 0, background, "flat");
    ScaleContainer flat { ScaleContainer::Descriptor { &flatBox, 0.5f, elements, 3, 1, 0.0f, 1.0f, 8.0f, 0, nullptr,
                                                       &visibleStart, &visibleEnd } };
    flat.draw(canvas.fb);
    EXPECT_EQ(flat.fractionAt(10), 0.0f);
    EXPECT_EQ(flat.fractionOfLength(10), 0.0f);
    EXPECT_EQ(flat.pointCount(), 0);
    EXPECT_EQ(flat.pointPositionAt(0.5f), 0);
    // A container that cannot tell which part it shows leaves the two variables alone rather than
    // writing a meaningless range.
    EXPECT_EQ(visibleStart.writes, 0);
}

} // namespace
