// The main page's layout as the program derives it from the assignments, the simple screen and
// the rotation: the soft-key columns of the axes, the display areas, the column groups with
// their children, the axis labels inside their cells and the lens-mark colours.
#include "DisplayLayout.h"
#include "ExportPreview.h"
#include "HomeScreenLayout.h"
#include "MarkerColors.h"
#include "ShellBlocks.h"

#include "gen/EventIds.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/Group.h"
#include "widget-engine/Label.h"
#include "widget-engine/Fonts.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace {

using gen::Axis;

// Short alias, so that an expected row in the tables below reads as a position or as the word
// hidden.
constexpr int32_t hidden = hiddenColumn;

// Holds the three column positions as one value, so that a single comparison covers them and a
// failure shows the whole arrangement. The tables fill it by position, so the order focus, iris,
// zoom must stay as it is.
struct Columns {
    int32_t focus, iris, zoom;
    bool operator==(const Columns&) const = default;
};

// GoogleTest finds this operator through the argument's type and uses it for failure messages;
// without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const Columns& c)
{
    return out << "focus " << c.focus << ", iris " << c.iris << ", zoom " << c.zoom;
}

// What a case sets before the layout is computed. Rows fill it by position or with designated
// initialisers, and both depend on the declaration order: { Axis::Off, Axis::Iris, Axis::Off, true
// } means slider on iris with the simple screen. Members a row leaves out stay Off or false, so {}
// is the plain unrotated screen without an assignment.
struct Inputs {
    Axis knob { Axis::Off };
    Axis slider { Axis::Off };
    Axis forcePad { Axis::Off };
    bool simple { false };
    bool rotated { false };
};

// Writes all five inputs, including those a case leaves at their defaults. It computes nothing
// itself: the caller must run the update function under test afterwards, since the derived GUI
// values are not touched here.
void apply(ShellBlocks& shell, const Inputs& in)
{
    shell.persistent->KnobAssignment = in.knob;
    shell.persistent->SliderAssignment = in.slider;
    shell.persistent->ForcePadAssignment = in.forcePad;
    shell.persistent->SimpleQXW = in.simple;
    shell.persistent->GuiRotate = in.rotated;
}

// The expected positions are 0, 80 and 160, three cells of 80 on a 240 pixel wide screen. Without
// rotation the knob's axis stands at 160 and the axis of the slider or force pad at 0. Rotation
// mirrors a shown column as 160 - x, so 160 and 0 change places, 80 stays, and a hidden column
// stays hidden.
TEST(AxisColumns, FollowTheAssignmentsTheSimpleScreenAndTheRotation)
{
    struct Case {
        const char* what;
        Inputs in;
        Columns want;
    };
    // T-stop counts as iris and manual focal length as zoom, so a slider on focus with the force
    // pad on ManualFocalLength puts zoom at 0. When knob and slider share an axis, the slider's
    // place wins: both on iris gives iris at 0 and hides focus. The simple screen keeps one
    // column, and a knob on AUX is passed over there in favour of the force pad. Numbers outside
    // the enumeration act like an input that drives no column.
    const Case cases[] = {
        { "all inputs off", {}, { 160, 0, 80 } },
        { "knob on zoom", { Axis::Zoom }, { 80, 0, 160 } },
        { "knob on iris, slider on zoom", { Axis::Iris, Axis::Zoom }, { 80, 160, 0 } },
        { "knob on iris alone", { Axis::Iris }, { hidden, 160, 80 } },
        { "knob and slider on iris", { Axis::Iris, Axis::Iris }, { hidden, 0, 80 } },
        { "knob and slider on zoom", { Axis::Zoom, Axis::Zoom }, { hidden, 80, 0 } },
        { "knob on zoom, slider on iris", { Axis::Zoom, Axis::Iris }, { 80, 0, 160 } },
        { "knob on focus, slider on T-stop", { Axis::Focus, Axis::ManualTStop }, { 160, 0, 80 } },
        { "no knob, slider on zoom", { Axis::Off, Axis::Zoom }, { 160, 80, 0 } },
        { "slider on focus passes to the force pad", { Axis::Off, Axis::Focus, Axis::ManualFocalLength }, { 160, 80, 0 } },
        { "AUX, ZVJ and Filter drive no column", { Axis::AUX, Axis::ZVJ, Axis::Filter }, { 160, 0, 80 } },
        { "simple, knob on focus", { Axis::Focus, Axis::Iris, Axis::Off, true }, { 160, hidden, hidden } },
        { "simple, knob on zoom", { Axis::Zoom, Axis::Off, Axis::Off, true }, { hidden, hidden, 160 } },
        { "simple, slider on iris", { Axis::Off, Axis::Iris, Axis::Off, true }, { hidden, 0, hidden } },
        { "simple, force pad on zoom", { Axis::AUX, Axis::Off, Axis::Zoom, true }, { hidden, hidden, 0 } },
        { "simple, nothing", { Axis::Off, Axis::Off, Axis::Off, true }, { hidden, hidden, hidden } },
        { "rotated, all off", { Axis::Off, Axis::Off, Axis::Off, false, true }, { 0, 160, 80 } },
        { "rotated keeps hidden columns hidden", { Axis::Iris, Axis::Off, Axis::Off, false, true }, { hidden, 0, 80 } },
        { "rotated simple", { Axis::Off, Axis::Zoom, Axis::Off, true, true }, { hidden, hidden, 160 } },
        { "a number no axis has", { Axis(99), Axis(1000), Axis::Off }, { 160, 0, 80 } },
    };
    for (const Case& c : cases) {
        // Fresh blocks for every row, so that a position written for one case cannot satisfy the
        // next.
        ShellBlocks shell;
        apply(shell, c.in);
        updateAxisColumns(shell.blocks, shell.link);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas in the initialiser would otherwise split the macro's arguments.
        EXPECT_EQ((Columns { shell.gui->FocusPositionX, shell.gui->IrisPositionX, shell.gui->ZoomPositionX }), c.want)
            << c.what;
    }
}

// Unlike the column positions, this value does not skip axes without a column. The order asked is
// knob, slider, force pad: AUX on the knob wins over iris on the slider, and ZVJ on the slider
// wins over zoom on the force pad.
TEST(AxisColumns, TheSingleAssignmentIsTheFirstThatIsNotOffWhateverItDrives)
{
    struct Case {
        Inputs in;
        Axis want;
    };
    const Case cases[] = {
        { { Axis::Off, Axis::ZVJ, Axis::Zoom }, Axis::ZVJ },
        { { Axis::AUX, Axis::Iris }, Axis::AUX },
        { { Axis::Off, Axis::Off, Axis::Filter }, Axis::Filter },
        { {}, Axis::Off },
    };
    for (const Case& c : cases) {
        ShellBlocks shell;
        apply(shell, c.in);
        updateSingleAxisAssignment(shell.blocks, shell.link);
        // The cast makes the failure message show the wanted axis as a plain number.
        EXPECT_EQ(shell.gui->SingleAxisAssignment, c.want) << uint32_t(c.want);
    }
}

// The cut-out tells which control leads: Right for the knob, Left for the slider or force pad,
// None when nothing is assigned. Axes without a display, such as AUX and ZVJ, are passed over.
TEST(DisplayLayout, TheMainDisplayFollowsThePrimaryControl)
{
    using D = gen::DisplayType;
    using C = gen::DisplayCutOut;
    struct Case {
        Inputs in;
        D main;
        C cutOut;
        D bottomLeft, bottomRight;
    };
    // The bottom pair is normally iris and zoom. If the main display takes one of them, focus
    // fills the freed place: knob on iris gives focus and zoom, slider on zoom gives iris and
    // focus. The manual values do not free a place, so ManualTStop shows iris in the main display
    // and still at the bottom left.
    const Case cases[] = {
        { {}, D::Focus, C::None, D::Iris, D::Zoom },
        { { Axis::Iris }, D::Iris, C::Right, D::Focus, D::Zoom },
        { { Axis::AUX, Axis::Zoom }, D::Zoom, C::Left, D::Iris, D::Focus },
        { { Axis::Off, Axis::ZVJ, Axis::ManualTStop }, D::Iris, C::Left, D::Iris, D::Zoom },
        { { Axis::ManualFocalLength }, D::Zoom, C::Right, D::Iris, D::Zoom },
        { { Axis::Focus, Axis::Iris }, D::Focus, C::Right, D::Iris, D::Zoom },
    };
    for (const Case& c : cases) {
        ShellBlocks shell;
        apply(shell, c.in);
        // One event serves every row, including those that differ in the knob or force pad,
        // because the recomputation reads all three assignments and not just the one the event
        // names.
        updateDisplayLayout(Notify { gen::VarSliderAssignmentChanged, 0, 0 }, shell.blocks, shell.link);
        EXPECT_EQ(shell.gui->DisplayMain, c.main);
        EXPECT_EQ(shell.gui->DisplayMainCutOut, c.cutOut);
        EXPECT_EQ(shell.gui->DisplayBottomLeft, c.bottomLeft);
        EXPECT_EQ(shell.gui->DisplayBottomRight, c.bottomRight);
    }
}

// Checks the two places around the main display. These are recomputed on a distance event, where
// the test above uses an assignment event.
TEST(DisplayLayout, AboveAndBelowFollowTheMultiSegmentTheDistancesAndTheFilter)
{
    using D = gen::DisplayType;
    using M = gen::MultiSegment;
    using S = gen::CtmStates;
    using F = gen::CinefadeDisplayMode;
    struct Case {
        const char* what;
        M segment;
        S ctm, bug1, bug2;
        bool filter, filterShown, dual;
        F mode;
        D above, below;
    };
    // With the focus bug the filter goes above and the distance below; with clock or timer the
    // place below stays empty. Horn and OutOfRange still count as something to show, so the
    // distance is dropped for Off and NotAvailable but not for them. In dual mode the first bug's
    // OutOfRange puts Distance1 above while the second's NotAvailable leaves None below; in single
    // mode both bug states are ignored and the CTM state decides.
    const Case cases[] = {
        { "cinefade, reading", M::Cinefade, S::Reading, S::Off, S::Off, true, false, false, F::Filter, D::DistanceActive, D::Cinefade },
        { "cinefade, distance mode", M::Cinefade, S::Off, S::Off, S::Off, true, false, false, F::Distance, D::None, D::None },
        { "focus bug, filter mode", M::FocusBug, S::Horn, S::Off, S::Off, true, false, true, F::Filter, D::Cinefade, D::DistanceActive },
        { "focus bug, default, dual, filter shown", M::FocusBug, S::Off, S::Off, S::Off, true, true, true, F::Default, D::Cinefade, D::None },
        { "focus bug, dual", M::FocusBug, S::Reading, S::OutOfRange, S::NotAvailable, true, false, true, F::Default, D::Distance1, D::None },
        { "focus bug, single", M::FocusBug, S::OutOfRange, S::Reading, S::Reading, false, false, false, F::Default, D::None, D::DistanceActive },
        { "clock, default, distance", M::Clock, S::Reading, S::Off, S::Off, true, false, false, F::Default, D::DistanceActive, D::None },
        { "clock, default, filter shown", M::Clock, S::Reading, S::Off, S::Off, true, true, false, F::Default, D::Cinefade, D::None },
        { "clock, filter mode", M::Clock, S::Off, S::Off, S::Off, true, false, false, F::Filter, D::Cinefade, D::None },
        { "clock, no filter", M::Clock, S::Horn, S::Off, S::Off, false, false, false, F::Filter, D::DistanceActive, D::None },
        { "timer, nothing", M::Timer, S::Off, S::Off, S::Off, false, false, false, F::Default, D::None, D::None },
    };
    for (const Case& c : cases) {
        // The cases set states the earlier rows may have left on, such as the dual flag, so they
        // start from new blocks.
        ShellBlocks shell;
        shell.persistent->MultiSegmentAssignment = c.segment;
        shell.persistent->CinefadeDisplayModeValue = c.mode;
        shell.distance->CtmState = c.ctm;
        shell.distance->FocusBugDistance1State = c.bug1;
        shell.distance->FocusBugDistance2State = c.bug2;
        shell.distance->FocusBugDualMode = c.dual;
        shell.devices->CinefadeAvailable = c.filter;
        shell.devices->CinefadeShowGui = c.filterShown;
        // Stale values that the recomputation must replace.
        shell.gui->DisplayAboveMain = D::Zoom;
        shell.gui->DisplayBelowMain = D::Zoom;
        // The event has to be one of those that trigger the above and below places; an unrelated
        // one would leave the stale Zoom values standing.
        updateDisplayLayout(Notify { gen::VarCtmStateChanged, 0, 0 }, shell.blocks, shell.link);
        EXPECT_EQ(shell.gui->DisplayAboveMain, c.above) << c.what;
        EXPECT_EQ(shell.gui->DisplayBelowMain, c.below) << c.what;
    }
}

// Guards the early way out: an event that concerns neither pair of displays must not cause a
// recomputation, even though inputs have changed in the meantime.
TEST(DisplayLayout, AnEventOfNeitherListWritesNothing)
{
    ShellBlocks shell;
    shell.distance->CtmState = gen::CtmStates::Reading;
    // Makes a wrong recomputation visible: with the knob on iris the main display would become
    // Iris, as in the table further up, and would no longer be None.
    shell.persistent->KnobAssignment = Axis::Iris;
    updateDisplayLayout(Notify { gen::VarGuiRotateChanged, 0, 0 }, shell.blocks, shell.link);
    EXPECT_EQ(shell.gui->DisplayAboveMain, gen::DisplayType::None);
    EXPECT_EQ(shell.gui->DisplayMain, gen::DisplayType::None);
    // Comparing the values alone would miss a write of an equal value, so the link's own count is
    // checked as well.
    EXPECT_EQ(shell.link.keptCount(), 0u);
}

// ---- widgets

Engine::Widget::Descriptor widgetAt(int16_t x, int16_t width, Engine::Font* font = nullptr, int32_t margin = 0)
{
    // Value initialisation zeroes the members that are not set below. The two colours differ in
    // their last digit, which lets the marker tests tell an untouched foreground from an untouched
    // background. The height of 33 is checked again after the columns have been resized.
    Engine::Widget::Descriptor d {};
    d.x = x;
    d.width = width;
    d.height = 33;
    d.visible = true;
    d.foregroundColor = 0xff000001;
    d.backgroundColor = 0xff000002;
    d.font = font;
    d.innerMargin = margin;
    return d;
}

// A group together with the descriptor it is built from, so that a test can declare one in a
// single step and both live equally long.
struct TestGroup {
    explicit TestGroup(int16_t x, int16_t width)
        : descriptor(widgetAt(x, width))
        , group(Engine::Group::Descriptor { &descriptor, 3, false, nullptr })
    {
    }
    // Must stay declared before the group: members are initialised in declaration order, and the
    // group's constructor receives this descriptor's address.
    Engine::Widget::Descriptor descriptor;
    Engine::Group group;
};

// The widgets and the layout object are shared by all rows while the shell is new for each. Every
// update therefore has to undo the one before it, for instance show the narrow column again after
// a row that hid it.
TEST(HomeScreenLayout, MovesAndSizesTheColumnsAndLeavesTheCentreChildrenWhereTheyAre)
{
    // The narrow column starts at 1, not at its place 0, so the first row already proves that
    // update() moves it.
    TestGroup narrow(1, 44), main(44, 128), wide(172, 68), shifted(0, 128), child(5, 100);
    Engine::Widget* const children[] = { &child.group };
    main.group.setChildren(children, 1);
    const HomeScreenLayout layout(narrow.group, main.group, wide.group, shifted.group);
    struct Case {
        const char* what;
        Inputs in;
        bool narrowShown, wideShown;
        int mainWidth;
        std::array<int, 4> x; // narrow, main, wide, shifted
    };
    // The widths add up to the screen: 44 + 128 + 68 = 240. A hidden side column gives its width
    // to the main one, so 240 - 68 = 172 without the narrow column and 240 - 44 = 196 without the
    // wide one. Rotation mirrors each column as 240 - x - width: the main one goes from 44 to 240
    // - 44 - 128 = 68. A hidden column is mirrored as if it had no width, hence the narrow one at
    // 240.
    const Case cases[] = {
        { "normal", {}, true, true, 128, { 0, 44, 172, 0 } },
        { "normal, rotated", { .rotated = true }, true, true, 128, { 196, 68, 0, 20 } },
        { "simple, knob", { .knob = Axis::Focus, .simple = true }, false, true, 172, { 0, 0, 172, 0 } },
        { "simple, knob, rotated", { .knob = Axis::Zoom, .simple = true, .rotated = true }, false, true, 172, { 240, 68, 0, 20 } },
        { "simple, slider", { .slider = Axis::Iris, .simple = true }, true, false, 196, { 0, 44, 240, 0 } },
        { "simple, force pad, rotated", { .forcePad = Axis::ManualFocalLength, .simple = true, .rotated = true }, true, false, 196, { 196, 0, 0, 20 } },
        { "simple, no axis", { .knob = Axis::AUX, .simple = true }, false, false, 240, { 0, 0, 240, 0 } },
        { "simple, no axis, rotated", { .simple = true, .rotated = true }, false, false, 240, { 240, 0, 0, 20 } },
    };
    for (const Case& c : cases) {
        ShellBlocks shell;
        apply(shell, c.in);
        layout.update(shell.blocks, nullptr);
        EXPECT_EQ(narrow.group.hasFlag(Engine::Object::Visible), c.narrowShown) << c.what;
        EXPECT_EQ(wide.group.hasFlag(Engine::Object::Visible), c.wideShown) << c.what;
        EXPECT_EQ(main.group.width(), c.mainWidth) << c.what;
        EXPECT_EQ((std::array<int, 4> { narrow.group.x(), main.group.x(), wide.group.x(), shifted.group.x() }), c.x)
            << c.what;
        // Only x, width and visibility change: nothing inside the centre column is scaled.
        EXPECT_EQ(child.group.x(), 5) << c.what;
        EXPECT_EQ(child.group.width(), 100) << c.what;
        EXPECT_EQ(main.group.height(), 33) << c.what;
    }
}

// The label counterpart of TestGroup, with the same rule that the descriptor comes before the
// widget. The text is passed on as a plain pointer, so callers use string literals, which last for
// the whole program.
struct TestLabel {
    TestLabel(const char* text, int16_t width, Engine::Font* font, int32_t margin)
        : descriptor(widgetAt(0, width, font, margin))
        , label(Engine::Label::Descriptor { &descriptor, 0, text, 0, 0, false })
    {
    }
    Engine::Widget::Descriptor descriptor;
    Engine::Label label;
};

TEST(AxisLabels, AreAlignedInTheirCellByTheColumnOfTheirAxis)
{
    // The pixel storage is handed to the painter as a raw pointer and is declared first, so it is
    // destroyed after the painter.
    std::vector<uint32_t> pixels(240 * 400);
    Engine::Framebuffer<unsigned int> painter(240, 400, 8, pixels.data(), 0);
    Engine::Font* font = &Engine::font29b;
    TestLabel iris("Mark I", 70, font, 4), zoom("Mark Z", 70, font, 4), focus("Lock F", 70, font, 4);
    TestGroup irisIcon(65, 15), irisCross(65, 13), zoomIcon(65, 15), focusIcon(65, 15), caption(0, 80);
    // Has to happen before the layout runs, because a hidden icon must not count towards the width
    // of the block.
    irisCross.group.setVisible(false);
    AxisLabels labels {};
    // The index selects the axis: 0 iris, 1 zoom, 2 focus. An entry holds a label and up to two
    // icons, with null for an unused place. The aligned entries receive an alignment only and are
    // not moved to fit a text.
    labels.first[0] = { &iris.label, { &irisIcon.group, &irisCross.group } };
    labels.first[1] = { &zoom.label, { &zoomIcon.group, nullptr } };
    labels.second[2] = { &focus.label, { &focusIcon.group, nullptr } };
    labels.aligned = { nullptr, nullptr, &caption.group };

    // Measures with the font the labels use, so the expected positions follow the font's real
    // widths and no pixel counts have to be written down. It leaves that font set in the painter,
    // which the last check of this test relies on.
    const auto textWidth = [&painter, font](const char* text) {
        painter.font = font;
        int16_t width = 0;
        painter.measureText(text, Engine::Rect { 0, 0, 240, 33 }, &width, nullptr);
        return int(width);
    };
    ShellBlocks shell;
    // One axis per column, which covers the three alignments in a single pass: iris left, focus in
    // the middle, zoom right. The results are relative to the cell, so zoom's x stays below 80
    // although its column begins at 160.
    shell.gui->IrisPositionX = 0;
    shell.gui->ZoomPositionX = 160;
    shell.gui->FocusPositionX = 80;
    layoutAxisLabels(painter, labels, *shell.gui);

    // Caption and icons keep 2 pixels inside the cell and 3 between them; the outer columns keep
    // the caption's own margin (4) from the screen's edge. Every caption is drawn from its start.
    const int gap = 3, margin = 4;
    const int irisText = textWidth("Mark I");
    // The label's box begins one margin before its text. With a text 40 pixels wide the box runs
    // from 0 with a width of 48, the text starts at 4 and the icon at 4 + 40 + 3 = 47.
    EXPECT_EQ(iris.label.x(), 0);
    EXPECT_EQ(iris.label.hAlign(), Engine::Painter::Start);
    EXPECT_EQ(iris.label.width(), irisText + 2 * margin);
    EXPECT_EQ(irisIcon.group.x(), margin + irisText + gap);
    // A hidden icon moves along but takes no room.
    EXPECT_EQ(irisCross.group.x(), margin + irisText + gap);

    const int zoomText = textWidth("Mark Z");
    // In the right column the block of text, gap and icon ends 4 pixels before the cell's end. For
    // a 40 pixel text the block is 58 wide, the text starts at 80 - 4 - 58 = 18, the label's box
    // at 14, and the icon covers 61 to 76.
    const int zoomX = 80 - margin - (zoomText + gap + 15);
    EXPECT_EQ(zoom.label.hAlign(), Engine::Painter::Start);
    EXPECT_EQ(zoom.label.x(), zoomX - margin);
    EXPECT_EQ(zoomIcon.group.x(), zoomX + zoomText + gap);
    EXPECT_EQ(zoomIcon.group.x() + 15, 80 - margin);

    const int focusText = textWidth("Lock F");
    // In the middle column the block is centred and the outer margin plays no part: a 40 pixel
    // text gives (80 - 58) / 2 = 11 for the text and 54 for the icon.
    const int focusX = (80 - (focusText + gap + 15)) / 2;
    EXPECT_EQ(focus.label.hAlign(), Engine::Painter::Start);
    EXPECT_EQ(focus.label.x(), focusX - margin);
    EXPECT_EQ(focusIcon.group.x(), focusX + focusText + gap);
    EXPECT_EQ(caption.group.hAlign(), Engine::Painter::Centre);

    // A label that is not visible stays where it is, with its icons.
    zoom.label.setVisible(false);
    // Moving the column as well makes the check meaningful: a visible zoom label would now be
    // placed by the left column's rule.
    shell.gui->ZoomPositionX = 0;
    layoutAxisLabels(painter, labels, *shell.gui);
    EXPECT_EQ(zoom.label.x(), zoomX - margin);
    EXPECT_EQ(zoomIcon.group.x(), zoomX + zoomText + gap);

    // A caption too long for the room its icon leaves keeps to that room, and the icon to the
    // cell's end: "I markieren" once ran under the cross and the cross into the next caption.
    TestLabel longer("I markieren", 70, font, 4);
    TestGroup longerIcon(65, 15);
    AxisLabels wide {};
    wide.first[0] = { &longer.label, { &longerIcon.group, nullptr } };
    for (const int column : { 0, 80, 160 }) {
        SCOPED_TRACE(column);
        shell.gui->IrisPositionX = column;
        layoutAxisLabels(painter, wide, *shell.gui);
        // The text begins at 2 and the icon fills 63 to 78, which leaves 80 - 2 * 2 - 3 - 15 = 58
        // pixels for the text and a label box of 66. The block then fills the cell between its 2
        // pixel edges, so the result is the same in all three columns and the outer margin of 4
        // gives way.
        EXPECT_EQ(longer.label.x() + margin, 2);
        EXPECT_EQ(longer.label.x() + longer.label.width() - margin + gap, longerIcon.group.x());
        EXPECT_EQ(longerIcon.group.x() + 15, 78);
    }
    // The painter's own text state is as it was.
    EXPECT_EQ(painter.font, font);
}

// The frame belongs to several labels that share one place, and its width has to come from the one
// that is shown.
TEST(LabelFrame, TakesTheWidthOfTheVisibleLabelsTextPlusItsOffsetOnBothSides)
{
    std::vector<uint32_t> pixels(240 * 400);
    Engine::Framebuffer<unsigned int> painter(240, 400, 8, pixels.data(), 0);
    Engine::Font* font = &Engine::font21;
    TestGroup frame(10, 40);
    TestLabel shownLabel("Cooke S4", 80, font, 0), hiddenLabel("a much longer diopter name", 80, font, 0);
    // The frame starts at 10, so the label is offset by 2. That offset is what the fit adds on
    // both sides of the text.
    shownLabel.label.setX(12);
    hiddenLabel.label.setX(12);
    hiddenLabel.label.setVisible(false);
    // The hidden label stands first and has the longer text, so taking the first entry or the
    // widest one would fail the check.
    Engine::Label* const labels[] = { &hiddenLabel.label, &shownLabel.label };
    fitFrameToLabel(painter, LabelFrame { &frame.group, labels });
    painter.font = font;
    int16_t width = 0;
    painter.measureText("Cooke S4", Engine::Rect { 0, 0, 240, 33 }, &width, nullptr);
    // Twice the offset of 2 and one more pixel: a text 60 wide gives a frame of 65.
    EXPECT_EQ(frame.group.width(), width + 2 * 2 + 1);
}

TEST(MarkerColors, FixedSchemesColourEveryMarkAndTheRainbowRepeatsEveryEight)
{
    using M = gen::MarkColor;
    struct Case {
        M setting;
        int index;
        Engine::Color want;
    };
    // A fixed scheme ignores the index, even 23. The rainbow uses the index modulo 8, so 8 gives
    // the colour of 0, and 17 that of 1. The last two rows cast plain numbers to the setting, as a
    // stored value might hold them, and still expect a colour that depends on the index.
    const Case cases[] = {
        { M::White, 3, 0xffffffff }, { M::Pink, 0, 0xffffb4d5 }, { M::Red, 7, 0xffff8080 },
        { M::Orange, 1, 0xffffc880 }, { M::Yellow, 2, 0xffffff80 }, { M::Green, 5, 0xff80ff80 },
        { M::Cyan, 0, 0xff00ffff }, { M::Blue, 23, 0xff3278c8 }, { M::Gray, 4, 0xffa5a5a5 },
        { M::Magenta, 6, 0xffff00ff }, { M::Rainbow, 0, 0xffffffff }, { M::Rainbow, 7, 0xffffc880 },
        { M::Rainbow, 8, 0xffffffff }, { M::Rainbow, 17, 0xff80ff80 }, { M(11), 4, 0xff3278c8 },
        { M(0xffffffff), 22, 0xff00ffff },
    };
    for (const Case& c : cases)
        EXPECT_EQ(markerColor(c.setting, c.index), c.want) << uint32_t(c.setting) << " " << c.index;
}

TEST(MarkerColors, InternalMarksColourFrameAndMarkExternalOnesAlsoLabelAndIcon)
{
    // A deque is required: emplace_back leaves references to its elements valid, while a vector
    // would move them when it grows and leave the collected group pointers dangling.
    std::deque<TestGroup> widgets;
    std::vector<InternalMark> internal;
    for (int i = 0; i < 24; ++i) {
        TestGroup& frame = widgets.emplace_back(0, 10);
        TestGroup& mark = widgets.emplace_back(0, 10);
        internal.push_back({ &frame.group, &mark.group });
    }
    applyInternalMarkerColors(gen::MarkColor::Rainbow, internal);
    for (int i = 0; i < 24; ++i) {
        // 24 marks run through the rainbow three times. The expectation calls markerColor itself,
        // whose actual values are pinned by the test above.
        EXPECT_EQ(internal[size_t(i)].frame->backgroundColor(), markerColor(gen::MarkColor::Rainbow, i % 8)) << i;
        EXPECT_EQ(internal[size_t(i)].mark->foregroundColor(), markerColor(gen::MarkColor::Rainbow, i % 8)) << i;
        // The other colour of each is left alone.
        EXPECT_EQ(internal[size_t(i)].frame->foregroundColor(), 0xff000001u) << i;
        EXPECT_EQ(internal[size_t(i)].mark->backgroundColor(), 0xff000002u) << i;
    }
    std::vector<ExternalMark> external;
    for (int i = 0; i < 8; ++i) {
        TestGroup& frame = widgets.emplace_back(0, 10);
        TestGroup& label = widgets.emplace_back(0, 10);
        TestGroup& icon = widgets.emplace_back(0, 10);
        // The fourth mark has no icon, so the colouring must accept a null icon and still colour
        // that mark's frame and label.
        external.push_back({ &frame.group, &label.group, i == 3 ? nullptr : &icon.group });
    }
    applyExternalMarkerColors(gen::MarkColor::Cyan, external);
    for (const ExternalMark& mark : external) {
        EXPECT_EQ(mark.frame->backgroundColor(), 0xff00ffffu);
        EXPECT_EQ(mark.label->foregroundColor(), 0xff00ffffu);
        if (mark.icon) {
            EXPECT_EQ(mark.icon->foregroundColor(), 0xff00ffffu);
        }
    }
}

// ---- the ring-export preview

TEST(ExportPreview, MovesTheValueAndTheLinesOfItsMarkKindOnly)
{
    // The reference is 200 wide and the other widgets start at 10. A width still at 10 therefore
    // means the widget was left alone.
    TestGroup reference(0, 200), holder(0, 10), label(0, 10), line1(0, 10), line2(0, 10), minorHolder(0, 10);
    holder.group.setHeight(40);
    label.group.setHeight(20);
    // The two kinds share the reference but no other widget, so a change that reaches the wrong
    // kind is noticed. The minor kind has neither a label nor lines, and the move has to cope with
    // those null entries.
    const ExportMarkPreview major { &reference.group, &holder.group, &label.group, { &line1.group, &line2.group } };
    const ExportMarkPreview minor { &reference.group, &minorHolder.group, nullptr, {} };
    ShellBlocks shell;
    auto& p = *shell.persistent;
    p.SvgExportMajorValuePosX = 33.3f;
    moveExportPreview(gen::VarSvgExportMajorValuePosXChanged, p, major, minor);
    EXPECT_EQ(holder.group.width(), 66); // 200 * 33.3 * 0.01, truncated
    EXPECT_EQ(label.group.x(), 66);
    EXPECT_EQ(minorHolder.group.width(), 10);
    // The position maps 200 to the full height, so 150 stands for 0.75 and 100 would mean no
    // shift. Holder and label each shift by a quarter of their own height: 40 gives 10 and 20
    // gives 5.
    p.SvgExportMajorValuePosY = 150.0f;
    moveExportPreview(gen::VarSvgExportMajorValuePosYChanged, p, major, minor);
    EXPECT_EQ(holder.group.y(), 10); // 40 * (0.75 - 0.5)
    EXPECT_EQ(label.group.y(), 5);
    p.SvgExportMajorLineThickness = 0.1f;
    moveExportPreview(gen::VarSvgExportMajorLineThicknessChanged, p, major, minor);
    EXPECT_EQ(line1.group.height(), 1); // 6v is not above 1
    EXPECT_EQ(line2.group.y(), 0);
    // The thickness is multiplied by 6, so 2.5 gives a height of 15. The line is moved up by half
    // of that to stay centred, and the integer division makes it 7 and not 7.5.
    p.SvgExportMajorLineThickness = 2.5f;
    moveExportPreview(gen::VarSvgExportMajorLineThicknessChanged, p, major, minor);
    EXPECT_EQ(line2.group.height(), 15);
    EXPECT_EQ(line1.group.y(), -7);
    // Values another program may store: no undefined conversion, a value a widget can hold.
    p.SvgExportMajorLineLength = std::numeric_limits<float>::quiet_NaN();
    moveExportPreview(gen::VarSvgExportMajorLineLengthChanged, p, major, minor);
    EXPECT_EQ(line1.group.width(), 0);
    // Converting a float beyond the integer's range is undefined in C++, so the value has to be
    // limited before the conversion. 32767 is the largest number a 16-bit signed width can hold.
    p.SvgExportMajorLineLength = 1e30f;
    moveExportPreview(gen::VarSvgExportMajorLineLengthChanged, p, major, minor);
    EXPECT_EQ(line2.group.width(), 32767);
    // The counterpart of the first step: 200 * 50 * 0.01 = 100 for the minor holder, while the
    // major one keeps its 66.
    p.SvgExportMinorValuePosX = 50.0f;
    moveExportPreview(gen::VarSvgExportMinorValuePosXChanged, p, major, minor);
    EXPECT_EQ(minorHolder.group.width(), 100);
    EXPECT_EQ(holder.group.width(), 66);
}

} // namespace
