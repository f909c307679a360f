// The scale columns of the main lens-data page as the generated model builds them: where the
// strips put positions (probed in the drawn pixels at places no text reaches), which strips,
// pointers and badges show for sets of variables, the labels the engraved scales give room to,
// and the pinch area's magnification and double tap driven through the GUI manager on the
// engine's faked clock.
//
// Pixel rows follow the engine's rounding to the nearest pixel, also above a strip's top: a wide
// strip's target always lies on row 166 of the column (inside the centre line 165-167).

#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"

#include "gen/Pages_gen.h"

#include "widget-engine/GuiManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
using Rows = std::set<int>;

// The screen offsets of the columns: the centre area starts at y 34, the iris and zoom column at
// x 0 (where the program's layout puts it on the normal screen; the model has 1), the focus
// column at x 172.
constexpr int top = 34, irisZoomX = 0, focusX = 172;
constexpr uint32_t yellow = 0xffff80, grey = 0xa5a5a5, white = 0xffffff, green = 0x80ff80;
// The soft-limit bands' dark grey, on which the labels read.
constexpr uint32_t band = 0x3a3a3a;

struct Entry {
    int flags;
    int position;
    const char* label;
    const char* label2 = "";
};

class HomeScales : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FakeClock::install();
        if (!render)
            render = new PageRender;
    }
    void SetUp() override
    {
        // No table, no motor, every marker and source off, focus on the right, iris and zoom on
        // the left, the knob on focus.
        Texts rest = { "GuiRotate=0", "FocusPositionX=160", "IrisPositionX=0", "ZoomPositionX=0", "KnobAssignment=1",
                       "SliderAssignment=0", "ForcePadAssignment=0", "DisplayUnit=1", "CamUnit=0", "CtmState=0",
                       "FocusBugDeviceCount=0", "CinefadeSet=0", "KnobReverse=0", "FocusScaleMagnificationMin=4",
                       "FocusScaleMagnificationMax=8", "FocusScaleMagnificationDefault=6", "FocusScaleMagnificationValue=8",
                       "FocusScaleTouched=0", "DofNearValue=-1", "DofFarValue=-1" };
        for (const char* axis : { "Focus", "Iris", "Zoom" }) {
            const std::string a = axis;
            rest.insert(rest.end(), { a + "TableHidden=0", a + "TableInverted_GuiLocal=0", a + "MotorState=0",
                                      a + "MotorActPosValid=0", a + "MotorSoftBndActive=0", "Override" + a + "ForGui=0",
                                      a + "TargetValue=0.5", a + "ActPosNorm=0.5" });
            for (int n = 0; n < 8; ++n)
                rest.push_back("LensMarker" + a + "Value" + std::to_string(n) + "=-1");
        }
        for (int n = 0; n < 8; ++n)
            rest.push_back("FocusBugMarkerValue" + std::to_string(n) + "=-1");
        for (int k = 0; k < 4; ++k)
            rest.push_back("RingSectionLabel" + std::to_string(k) + "Position=-1");
        for (const char* table : { "LensTableFocusMeter", "LensTableFocusImperial", "LensTableIris", "LensTableZoom" })
            rest.insert(rest.end(), { std::string(table) + "TableActive=0", std::string(table) + "LensTableValueList.count=0" });
        // The strips are read as the main page shows them.
        manager().setActivePage(&Home_QXW::page);
        set(rest);
    }

    static void set(const Texts& assignments) { setGuiVariables(*render, assignments); }
    static void table(const std::string& name, const std::vector<Entry>& entries)
    {
        const std::string list = name + "LensTableValueList";
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::string row = "][" + std::to_string(i) + "]=";
            set({ list + "[0" + row + std::to_string(entries[i].flags), list + "[1" + row + std::to_string(entries[i].position),
                  list + "[3" + row + entries[i].label, list + "[4" + row + entries[i].label2 });
        }
        set({ list + ".count=" + std::to_string(entries.size()), name + "TableActive=1" });
    }
    // Tick-only entries (minor marks) at the given thousandths of the table.
    static void ticks(const std::string& name, const std::vector<int>& positions)
    {
        std::vector<Entry> entries;
        for (int p : positions)
            entries.push_back({ 1, p, "" });
        table(name, entries);
    }

    static void draw(int rotation = 0)
    {
        ASSERT_TRUE(render->render("Home_QXW", rotation, false));
    }
    static uint32_t pixel(int x, int y) { return render->pixels()[size_t(y) * PageRender::width + size_t(x)] & 0xffffff; }
    // The rows of the centre area (0 = its top) where screen column x shows colour.
    static Rows rowsOf(int x, uint32_t colour)
    {
        Rows rows;
        for (int y = top; y < top + 332; ++y)
            if (pixel(x, y) == colour)
                rows.insert(y - top);
        return rows;
    }
    static Rows span(int from, int to)
    {
        Rows rows;
        for (int y = from; y <= to; ++y)
            rows.insert(y);
        return rows;
    }

    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    static std::string get(const std::string& name) { return guiVariableText(name); }

    static PageRender* render;
};

PageRender* HomeScales::render = nullptr;

TEST_F(HomeScales, NarrowStripsPutPositionPOnPixel16Plus300P)
{
    // Minor marks 2 wide at strip x 11 (upright) or 28 (turned).
    ticks("LensTableIris", { 0, 250, 500, 800, 1000 });
    draw();
    EXPECT_EQ(rowsOf(irisZoomX + 11, yellow) , Rows {}) << "marks grey while no motor is present";
    EXPECT_EQ(rowsOf(irisZoomX + 11, grey), (Rows { 16, 91, 166, 256, 316 }));
    set({ "IrisMotorState=1", "IrisTableInverted_GuiLocal=1" });
    draw();
    EXPECT_EQ(rowsOf(irisZoomX + 11, yellow), (Rows { 16, 76, 166, 241, 316 }));

    // Turned: the strips of this column are the axes placed at 160, and the layout puts the column
    // at x 196 (the screen is then drawn upside down).
    set({ "IrisTableInverted_GuiLocal=0", "GuiRotate=1", "IrisPositionX=160" });
    draw();
    EXPECT_EQ(rowsOf(196 + 28, yellow), (Rows { 16, 91, 166, 256, 316 }));
}

TEST_F(HomeScales, TheWideIrisStripKeepsItsTargetOnTheCentreLine)
{
    // Iris on the right: the wide strip at factor 2, 664 pixels for the table.
    // Minor marks 22 wide at x 33; the target's own mark lies under the centre line (165-167),
    // a position 0.1 further 66 pixels below it. Target 0.2: the table starts on row 33.
    set({ "IrisPositionX=160", "IrisMotorState=1" });
    struct Case {
        int target;
        Rows rows;
    };
    for (const Case& c : { Case { 200, { 33, 99, 165, 166, 167, 232 } }, Case { 500, { 100, 165, 166, 167, 232 } } }) {
        SCOPED_TRACE(c.target);
        ticks("LensTableIris", { 0, c.target - 100, c.target, c.target + 100, 1000 });
        set({ "IrisTargetValue=" + std::to_string(c.target / 1000.0) });
        draw();
        EXPECT_EQ(rowsOf(focusX + 40, yellow), c.rows);
    }
}

TEST_F(HomeScales, BandsAndLinesFollowTheirVariables)
{
    // The night colours, as the tables give them (the day style is checked for contrast over the day renders).
    set({ "GuiDesignIsNightStyle=1" });
    struct Case {
        const char* name;
        Texts values;
        int x;           // screen column probed
        uint32_t colour;
        Rows rows;
    };
    const Texts iris = { "IrisMotorSoftBndLowerNorm=0.2", "IrisMotorSoftBndUpperNorm=0.9", "IrisTargetValue=0.3",
                         "IrisActPosNorm=0.5" };
    const Rows bands = [] {
        Rows r = span(16, 75);
        const Rows upper = span(286, 315);
        r.insert(upper.begin(), upper.end());
        return r;
    }();
    const Case cases[] = {
        { "soft limits shaded while active", { "IrisMotorSoftBndActive=1" }, irisZoomX + 40, band, bands },
        { "no shading while inactive", { "IrisMotorSoftBndActive=0" }, irisZoomX + 40, band, {} },
        { "lag line with a present motor and a valid position", { "IrisMotorState=1", "IrisMotorActPosValid=1" },
          irisZoomX + 10, white, span(106, 165) },
        { "no lag line without the motor", { "IrisMotorState=2", "IrisMotorActPosValid=1" }, irisZoomX + 10, white, {} },
        { "no lag line without a valid position", { "IrisMotorState=1", "IrisMotorActPosValid=0" }, irisZoomX + 10, white,
          {} },
    };
    ticks("LensTableIris", { 0, 1000 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(iris);
        set(c.values);
        draw();
        EXPECT_EQ(rowsOf(c.x, c.colour), c.rows);
    }
}

TEST_F(HomeScales, TheDepthOfFieldBandRunsFromNearToFar)
{
    // Target 0.4 at factor 8: near 0.4 on row 166, far 0.45 on row 299 (233 at factor 4); the centre line covers
    // rows 165 to 167.
    ticks("LensTableFocusMeter", { 0, 1000 });
    set({ "FocusTargetValue=0.4", "DofNearValue=0.4", "DofFarValue=0.45" });
    draw();
    EXPECT_EQ(rowsOf(focusX + 62, yellow), span(165, 298));
    set({ "FocusScaleMagnificationValue=4" });
    draw();
    EXPECT_EQ(rowsOf(focusX + 62, yellow), span(165, 232));
}

TEST_F(HomeScales, AFlagsBarEndsOnItsMarkersPosition)
{
    set({ "LensMarkerZoomValue2=0.5", "LensMarkerZoomValue5=0.25", "LensMarkerZoomValue6=-0.5" });
    draw();
    // Zoom flag 3 is yellow (the zoom flags keep the table's colours), 6 magenta; a negative
    // marker shows nothing.
    EXPECT_EQ(pixel(irisZoomX + 1, top + 166), yellow);
    EXPECT_NE(pixel(irisZoomX + 1, top + 167), yellow);
    EXPECT_EQ(pixel(irisZoomX + 1, top + 91), 0xff00ffu);
    EXPECT_NE(pixel(irisZoomX + 1, top + 92), 0xff00ffu);
    EXPECT_EQ(rowsOf(irisZoomX + 1, 0x00ffff), Rows {});
}

TEST_F(HomeScales, TheEngravedScaleLabelsWhatHasRoomAndTicksTheRest)
{
    // Wide strip pieces upright: major mark x 10..54, minor 33..54, crowded 50..54. A row with a
    // pixel at x 20 is a labelled entry, one at x 52 only a crowded one, one at x 40 only a minor.
    set({ "FocusMotorState=1", "FocusTargetValue=0.4" });
    table("LensTableFocusMeter", { { 3, 0, "0.3" }, { 3, 420, "1" }, { 3, 430, "1.1" }, { 3, 1000, "inf" } });
    struct Case {
        const char* magnification;
        Rows labelled, crowded;
    };
    // Factor 4: 0.42 and 0.43 lie 13 pixels apart, less than the label's 18; factor 8: 26.
    for (const Case& c : { Case { "4", { 165, 166, 167, 193 }, { 206 } }, Case { "8", { 165, 166, 167, 220, 246 }, {} } }) {
        SCOPED_TRACE(c.magnification);
        set({ std::string("FocusScaleMagnificationValue=") + c.magnification });
        draw();
        EXPECT_EQ(rowsOf(focusX + 20, yellow), c.labelled);
        Rows onlyCrowded;
        for (int y : rowsOf(focusX + 52, yellow))
            if (!c.labelled.count(y) && (y < 165 || y > 167))
                onlyCrowded.insert(y);
        EXPECT_EQ(onlyCrowded, c.crowded);
    }

    // No entry labelled: minor marks only, and no label text anywhere in the strip.
    table("LensTableFocusMeter", { { 1, 0, "0.3" }, { 1, 420, "1" }, { 1, 430, "1.1" }, { 1, 1000, "inf" } });
    draw();
    EXPECT_EQ(rowsOf(focusX + 20, yellow), (Rows { 165, 166, 167 }));
    EXPECT_EQ(rowsOf(focusX + 40, yellow), (Rows { 165, 166, 167, 220, 246 }));
    for (int x = focusX + 9; x < focusX + 33; ++x)
        EXPECT_EQ(rowsOf(x, yellow), (Rows { 165, 166, 167 })) << "x " << x;
}

TEST_F(HomeScales, TheImperialStripStacksASecondTextOnlyWhereThereIsOne)
{
    // Both rows of text are yellow: the second text adds pixels right of the first.
    set({ "FocusMotorState=1", "FocusTargetValue=0.5", "DisplayUnit=2" });
    const auto textPixels = [](const char* second) {
        table("LensTableFocusImperial", { { 3, 0, "1" }, { 3, 500, "10", second }, { 3, 1000, "20" } });
        draw();
        int count = 0;
        for (int x = focusX; x < focusX + 55; ++x)
            for (int y = top + 140; y < top + 165; ++y)
                count += pixel(x, y) == yellow;
        return count;
    };
    const int primaryOnly = textPixels("");
    EXPECT_GT(primaryOnly, 0);
    EXPECT_GT(textPixels("6"), primaryOnly);
    EXPECT_EQ(textPixels(""), primaryOnly);
}

TEST_F(HomeScales, ATableAsFullAsALensHoldsKeepsItsMarksOutOfTheLabelsTexts)
{
    // Without the motor and with the axis set by hand the labels are white and the marks grey: a
    // mark crossing a text shows as a grey line in the text's box, one drawn under it as the
    // text's ground (what the frame check refuses).
    struct Case {
        const char* name;
        const char* table;
        Texts values;
        const char* label;
    };
    const Case cases[] = {
        { "the narrow iris strip", "LensTableIris", { "SliderAssignment=7" }, "Home_QXW/irisNarrowScaleLabel" },
        { "the narrow iris strip upside down", "LensTableIris", { "SliderAssignment=7", "IrisTableInverted_GuiLocal=1" },
          "Home_QXW/irisNarrowScaleLabel" },
        { "the narrow zoom strip", "LensTableZoom", { "IrisPositionX=80", "ForcePadAssignment=8" },
          "Home_QXW/zoomNarrowScaleLabel" },
        { "the wide iris strip", "LensTableIris", { "SliderAssignment=7", "IrisPositionX=160" },
          "Home_QXW/irisWideScaleLabel" },
    };
    for (const int marks : { 256, 128, 64 })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(marks) + " marks");
            SetUp();
            std::vector<std::string> texts(marks);
            std::vector<Entry> entries;
            for (int k = 0; k < marks; ++k) {
                char text[16];
                std::snprintf(text, sizeof text, "%.1f", 1.4 * std::pow(22 / 1.4, double(k) / (marks - 1)));
                texts[size_t(k)] = text;
                entries.push_back({ 3, int(std::lround(1000.0 * k / (marks - 1))), texts[size_t(k)].c_str() });
            }
            table(c.table, entries);
            set(c.values);
            draw();
            int labels = 0;
            for (const PageRender::Mark& m : render->marks()) {
                if (!m.text || m.widget != c.label)
                    continue;
                ++labels;
                const PageRender::Text& t = m.area;
                EXPECT_EQ(t.foreground & 0xffffff, white);
                EXPECT_EQ(t.background & 0xffffff, 0u) << "the ground of the text at " << t.x << "," << t.y;
                // A glyph's smoothed edge may hold a single grey pixel; a mark is a line of them.
                int crossing = 0;
                for (int y = t.y; y < t.y + t.height; ++y)
                    for (int x = t.x, run = 0; x < t.x + t.width; ++x) {
                        run = pixel(x, y) == grey ? run + 1 : 0;
                        crossing += run == 3;
                    }
                EXPECT_EQ(crossing, 0) << "mark pixels in the text at " << t.x << "," << t.y << " " << t.width << "x" << t.height;
            }
            EXPECT_GE(labels, 8);
        }
}

TEST_F(HomeScales, StripsShowByTheirRulesAndOverridesColourThem)
{
    using namespace Home_QXW;
    const std::vector<std::pair<const char*, Engine::Widget*>> strips = {
        { "irisNarrowScale", &irisNarrowScale }, { "irisNarrowMarkers", &irisNarrowMarkers },
        { "zoomNarrowScale", &zoomNarrowScale }, { "zoomNarrowMarkers", &zoomNarrowMarkers },
        { "focusMetricScale", &focusMetricScale }, { "focusImperialScale", &focusImperialScale },
        { "focusMarkers", &focusMarkers }, { "irisWideScale", &irisWideScale }, { "irisWideMarkers", &irisWideMarkers },
        { "zoomWideScale", &zoomWideScale }, { "zoomWideMarkers", &zoomWideMarkers } };
    struct Case {
        const char* name;
        Texts values;
        std::set<std::string> shown;
    };
    const Texts tables = { "LensTableIrisTableActive=1", "LensTableZoomTableActive=1", "LensTableFocusMeterTableActive=1",
                           "LensTableFocusImperialTableActive=1" };
    const Case cases[] = {
        { "upright: iris and zoom left, focus right, metric", {},
          { "irisNarrowScale", "irisNarrowMarkers", "zoomNarrowScale", "zoomNarrowMarkers", "focusMetricScale", "focusMarkers" } },
        { "turned: the sides swap", { "GuiRotate=1" }, { "irisWideScale", "irisWideMarkers", "zoomWideScale", "zoomWideMarkers" } },
        { "turned with everything at the other side", { "GuiRotate=1", "IrisPositionX=160", "ZoomPositionX=160", "FocusPositionX=0" },
          { "irisNarrowScale", "irisNarrowMarkers", "zoomNarrowScale", "zoomNarrowMarkers", "focusMetricScale", "focusMarkers" } },
        { "iris on the right", { "IrisPositionX=160" },
          { "irisWideScale", "irisWideMarkers", "zoomNarrowScale", "zoomNarrowMarkers", "focusMetricScale", "focusMarkers" } },
        { "a side neither 0 nor 160 hides both strips in both columns", { "IrisPositionX=80", "FocusPositionX=7" },
          { "zoomNarrowScale", "zoomNarrowMarkers" } },
        { "a hidden table keeps the marker strip", { "IrisTableHidden=1", "FocusTableHidden=1" },
          { "irisNarrowMarkers", "zoomNarrowScale", "zoomNarrowMarkers", "focusMarkers" } },
        { "an inactive table keeps the marker strip", { "LensTableZoomTableActive=0", "LensTableFocusMeterTableActive=0" },
          { "irisNarrowScale", "irisNarrowMarkers", "zoomNarrowMarkers", "focusMarkers" } },
        { "feet", { "DisplayUnit=2" },
          { "irisNarrowScale", "irisNarrowMarkers", "zoomNarrowScale", "zoomNarrowMarkers", "focusImperialScale", "focusMarkers" } },
        { "the camera's unit by default: feet", { "DisplayUnit=0", "CamUnit=1" },
          { "irisNarrowScale", "irisNarrowMarkers", "zoomNarrowScale", "zoomNarrowMarkers", "focusImperialScale", "focusMarkers" } },
        { "the camera's unit by default: metres", { "DisplayUnit=0", "CamUnit=0" },
          { "irisNarrowScale", "irisNarrowMarkers", "zoomNarrowScale", "zoomNarrowMarkers", "focusMetricScale", "focusMarkers" } },
        { "feet without the imperial table", { "DisplayUnit=2", "LensTableFocusImperialTableActive=0" },
          { "irisNarrowScale", "irisNarrowMarkers", "zoomNarrowScale", "zoomNarrowMarkers", "focusMarkers" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set(tables);
        set(c.values);
        FakeClock::cycles(1);
        std::set<std::string> shown;
        for (const auto& [name, strip] : strips)
            if (strip->hasFlag(Engine::Object::Visible))
                shown.insert(name);
        EXPECT_EQ(shown, c.shown);
    }

    // Override colours: the narrow strips always, the focus strips while the knob drives focus.
    struct Colour {
        Texts values;
        Engine::Widget* strip;
        uint32_t background;
    };
    const Colour colours[] = {
        { { "OverrideIrisForGui=1" }, &irisNarrowScale, 0xffff4c42 },
        { { "OverrideZoomForGui=2" }, &zoomNarrowScale, 0xff00b05b },
        { { "OverrideZoomForGui=0" }, &zoomNarrowScale, 0xff000000 },
        { { "OverrideFocusForGui=2" }, &focusMetricScale, 0xff00b05b },
        { { "OverrideFocusForGui=2", "KnobAssignment=2" }, &focusMetricScale, 0xff000000 },
        { { "OverrideIrisForGui=1", "KnobAssignment=2" }, &irisWideScale, 0xffff4c42 },
        { { "OverrideIrisForGui=1", "KnobAssignment=1" }, &irisWideScale, 0xff000000 },
    };
    for (const Colour& c : colours) {
        SetUp();
        set(c.values);
        EXPECT_EQ(uint32_t(c.strip->backgroundColor()), c.background) << c.values[0];
    }
}

TEST_F(HomeScales, TheDistanceFadeTakesTheIrisPointersPlace)
{
    using namespace Home_QXW;
    struct Case {
        const char* name;
        Texts values;
        bool position, target, fade, badges;
    };
    const Texts motor = { "IrisMotorActPosValid=1", "IrisMotorState=2" };
    const Case cases[] = {
        { "a valid position without the motor", motor, true, false, false, false },
        { "a present motor shows its lag line instead", { "IrisMotorActPosValid=1", "IrisMotorState=1" }, false, false, false,
          false },
        { "the knob on iris", { "KnobAssignment=2" }, false, true, false, false },
        { "the slider on the virtual T-stop", { "SliderAssignment=7" }, false, true, false, false },
        { "the distance fade", { "IrisMotorActPosValid=1", "IrisMotorState=2", "KnobAssignment=2", "SliderAssignment=5" },
          false, false, true, true },
        { "catch shows the position in the fade", { "OverrideIrisForGui=2", "SliderAssignment=5" }, true, false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set(c.values);
        EXPECT_EQ(irisNarrowMarkersPosition.hasFlag(Engine::Object::Visible), c.position);
        EXPECT_EQ(irisNarrowMarkersTarget.hasFlag(Engine::Object::Visible), c.target);
        EXPECT_EQ(fadePointer.hasFlag(Engine::Object::Visible), c.fade);
        EXPECT_EQ(fadeBadges.hasFlag(Engine::Object::Visible), c.badges);
    }
    SetUp();
    set({ "KnobAssignment=3" });
    EXPECT_FALSE(zoomNarrowMarkersTarget.hasFlag(Engine::Object::Visible)) << "the knob alone shows no zoom target";
    set({ "ForcePadAssignment=3" });
    EXPECT_TRUE(zoomNarrowMarkersTarget.hasFlag(Engine::Object::Visible));

    // The fade marker strip is not inverted, whatever the iris table says.
    set({ "IrisTableInverted_GuiLocal=1" });
    EXPECT_TRUE(irisNarrowMarkers.isReversed());
    set({ "SliderAssignment=5" });
    EXPECT_FALSE(irisNarrowMarkers.isReversed());
    EXPECT_TRUE(irisNarrowScale.isReversed());

    // Bug 3 above, the knob below: the bug symbol with its 3, the knob symbol without a digit.
    set({ "ZvjTypeTop=4", "ZvjTypeBottom=0" });
    const Engine::Label* top[] = { &fadeBadgeTopDigit0, &fadeBadgeTopDigit1, &fadeBadgeTopDigit2, &fadeBadgeTopDigit3 };
    const Engine::Label* bottom[] = { &fadeBadgeBottomDigit0, &fadeBadgeBottomDigit1, &fadeBadgeBottomDigit2,
                                      &fadeBadgeBottomDigit3 };
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(top[k]->hasFlag(Engine::Object::Visible), k == 2) << k;
        EXPECT_FALSE(bottom[k]->hasFlag(Engine::Object::Visible)) << k;
    }
    EXPECT_NE(fadeBadgeTopSymbol.image(), fadeBadgeBottomSymbol.image());
    set({ "ZvjTypeBottom=3" });
    EXPECT_EQ(fadeBadgeTopSymbol.image(), fadeBadgeBottomSymbol.image());
}

TEST_F(HomeScales, ADistanceSourceBeyondTheStripShowsAtItsEdge)
{
    set({ "CtmState=4", "FocusBugDeviceCount=1", "ZvjActiveSource=1", "FocusTargetValue=0.5" });
    struct Case {
        const char* where;
        float position;
        Rows rows; // rows of the green pointer at x 46: the edge triangles' tips, the pointer 6 in
    };
    for (const Case& c : { Case { "above", 0.1f, span(0, 14) }, Case { "below", 0.9f, span(317, 331) },
                           Case { "in view", 0.51f, span(187, 197) } }) {
        SCOPED_TRACE(c.where);
        set({ "Zvj1PosNorm=" + std::to_string(c.position) });
        draw();
        EXPECT_EQ(rowsOf(focusX + 46, green), c.rows);
    }
    set({ "FocusBugDeviceCount=0" });
    draw();
    EXPECT_EQ(rowsOf(focusX + 46, green), Rows {}) << "not drawn without a device";
}

TEST_F(HomeScales, TheRingBadgesSwapWithTheKnobsDirection)
{
    // Divider 1 at the target: LOG before the boundary, LIN after it.
    set({ "LensTableFocusMeterTableActive=1", "FocusTargetValue=0.5", "RingSectionPosition1=0.5",
          "RingSectionLabel1Position=0.5", "RingSectionLabel0=0", "RingSectionLabel1=1" });
    // The 15 rows of a badge's image (centred in its 20 x 20 icon), clear of the centre line.
    const auto badge = [](int y0) {
        std::vector<uint32_t> out;
        for (int y = y0 + 2; y < y0 + 17; ++y)
            for (int x = focusX; x < focusX + 20; ++x)
                out.push_back(pixel(x, top + y));
        return out;
    };
    // The group lies 20 above the boundary (row 166): badges at rows 148 and 168.
    draw();
    const auto above = badge(148), below = badge(168);
    EXPECT_NE(above, below);
    set({ "KnobReverse=1" });
    draw();
    EXPECT_EQ(badge(148), below);
    EXPECT_EQ(badge(168), above);
    set({ "RingSectionLabel1Position=-1" });
    draw();
    EXPECT_NE(badge(148), below) << "a negative label position hides the divider";
}

// --- the pinch area --------------------------------------------------------------------------

class FocusPinch : public HomeScales {
protected:
    void SetUp() override
    {
        HomeScales::SetUp();
        manager().setActivePage(&Home_QXW::page);
        FakeClock::cycles();
    }
    static void touch(int phase, int finger, int x, int y)
    {
        manager().handleTouch(Engine::TouchPoint { focusX + x, top + y, phase, finger });
        FakeClock::cycles(1);
    }
    // Both fingers down dy0 apart, moved to dy1 apart, lifted.
    static void pinch(int dy0, int dy1, bool lift = true)
    {
        touch(Engine::TouchPoint::Touch, 0, 30, 100);
        touch(Engine::TouchPoint::Touch, 1, 30, 100 + dy0);
        touch(Engine::TouchPoint::Move, 0, 30, 100);
        touch(Engine::TouchPoint::Move, 1, 30, 100 + dy1);
        if (lift) {
            touch(Engine::TouchPoint::Release, 1, 30, 100 + dy1);
            touch(Engine::TouchPoint::Release, 0, 32, 130);
        }
    }
    static void tap()
    {
        touch(Engine::TouchPoint::Touch, 0, 30, 200);
        touch(Engine::TouchPoint::Release, 0, 30, 200);
    }
    static void doubleTap(int gapMs)
    {
        tap();
        FakeClock::runFor(gapMs);
        tap();
        FakeClock::cycles();
    }
};

TEST_F(FocusPinch, StopsAtTheMaximumAndGoesOnFromThere)
{
    set({ "FocusScaleMagnificationValue=6" });
    pinch(50, 100);
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "8");
    pinch(100, 75);
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "6");
    pinch(100, 10);
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "4");

    // A third finger changes nothing.
    pinch(100, 100, false);
    touch(Engine::TouchPoint::Touch, 2, 10, 10);
    touch(Engine::TouchPoint::Move, 2, 10, 300);
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "4");
}

TEST_F(FocusPinch, ABrokenMagnificationDrawsAndTheNextPinchMends)
{
    ticks("LensTableFocusMeter", { 0, 500, 1000 });
    // The variable has no range of its own: NaN reaches the scale as 0 and -3 do.
    for (const char* broken : { "0", "-3", "nan" }) {
        SCOPED_TRACE(broken);
        set({ std::string("FocusScaleMagnificationValue=") + broken });
        draw();
        manager().setActivePage(&Home_QXW::page);
        FakeClock::cycles();
        pinch(50, 60);
        const float v = std::stof(get("FocusScaleMagnificationValue"));
        EXPECT_TRUE(v >= 4.0f && v <= 8.0f) << v;
    }
}

TEST_F(FocusPinch, ADoubleTapWithinHalfASecondResetsToTheDefault)
{
    doubleTap(400);
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "6");
    EXPECT_EQ(get("FocusScaleTouched"), "false");

    set({ "FocusScaleMagnificationValue=8" });
    doubleTap(600);
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "8");
    EXPECT_EQ(get("FocusScaleTouched"), "true") << "the second tap opened a window of its own";
    FakeClock::runFor(600);
    EXPECT_EQ(get("FocusScaleTouched"), "false");
}

TEST_F(FocusPinch, NothingWhileTheKnobIsNotOnFocus)
{
    set({ "KnobAssignment=2", "FocusScaleMagnificationValue=6" });
    FakeClock::cycles();
    pinch(50, 100);
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "6");
    doubleTap(200);
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "6");
    EXPECT_EQ(get("FocusScaleTouched"), "false");
    set({ "FocusScaleMagnificationReset=" + std::string(get("FocusScaleMagnificationReset") == "true" ? "0" : "1") });
    FakeClock::cycles();
    EXPECT_EQ(get("FocusScaleMagnificationValue"), "6") << "the reset's owner is not reactive";
}

} // namespace
