// The lens scale seen from the host: rows of values, the two styles' tick and label columns,
// label hiding between close marks, and what create, update and the item calls send.

#include "AddonTestSupport.h"
#include "HostScreen.h"
#include "Scale.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace addontest;

namespace {

// Builds a lens scale against a simulated host screen and checks the views and requests that reach
// it. A test calls build with one of the two styles, adds marks, calls create and then host.flush;
// the checks on the host's views come after that flush. Expected tick places are whole pixels of
// the strip, while label edges are computed from measured text. Later update calls show which
// changes send requests again and which stay silent.
const Ui::Scale::Style irisStyle { 1.0f / 17, 13.0f / 17, 13.0f / 17, 0 };
// The first three numbers are fractions of the strip's width, cut to whole pixels, for the tick of
// a mark without a label, with a shown label and with a hidden one. At width 183 they give 71, 147
// and 16; the iris style at width 166 gives 9, 126 and 126.
const Ui::Scale::Style focusStyle { 11.0f / 28, 45.0f / 56, 5.0f / 56, 1 };

TEST(ScaleRows, BaseAndTickRows)
{
    struct Case {
        int height;
        float value;
        int row, tick;
    };
    // At height 1200 the rows fit 90 + value * 1108, so 0.5 gives 644 and 1 gives 1198. The tick
    // sits one row higher except at value 0, where both are 90. Height 0 must stay at row 90 for a
    // value above 0 too.
    for (const Case& c : { Case { 1200, 0, 90, 90 }, Case { 1200, 0.5f, 644, 643 }, Case { 1200, 1, 1198, 1197 },
                           Case { 0, 0.5f, 90, 90 } }) {
        EXPECT_EQ(Ui::Scale::row(c.height, c.value), c.row) << c.height << " " << c.value;
        EXPECT_EQ(Ui::Scale::tickRow(c.height, c.value), c.tick) << c.height << " " << c.value;
    }
}

class ScaleOnHost : public testing::Test {
protected:
    // Must run first in a test, because scale is null until then. It leaves create to the test, so
    // marks can be added before or after creation.
    void build(const Ui::Scale::Style& style, int width)
    {
        scale = std::make_unique<Ui::Scale>(&host.addon, zero(), style, parent);
        scale->position = Ui::Pair(0.1f, 0);
        // The extra half pixel keeps float rounding from losing a pixel when the width is cut to
        // an integer: 166.5 / 1920 comes back as 166.
        scale->size = Ui::Pair((float(width) + 0.5f) / 1920, 1.0f);
    }
    static Ui::Geometry zero() { return { { { 0, 0 }, true }, { { 0, 0 }, true } }; }
    // Marks are found by their exact float value, so a test must ask with the same literal it
    // added.
    const Ui::Scale::ScaleItem& item(float value) const { return scale->items().at(value); }
    // The item knows its view's uid at once, but the host knows the view only after a flush.
    const HostView& tick(float value) const { return host.view(item(value).tickView->uid()); }
    const HostView& primary(float value) const { return host.view(item(value).primaryView->uid()); }
    const HostView& secondary(float value) const { return host.view(item(value).secondaryView->uid()); }
    // Measures with the same function and font files as the scale's side of the test, so expected
    // label places follow the face's real metrics instead of fixed numbers.
    static TextExtents extents(int font, int size, const char* text)
    {
        TextExtents e;
        EXPECT_TRUE(Ui::measureText(font, size, text, &e));
        return e;
    }

    // Declared first, so the font files exist before the other members are built and are removed
    // after those are destroyed. In the same way host outlives parent and scale, which hold a
    // pointer to its addon.
    uitest::Fonts fonts;
    LogLines log;
    HostScreen host;
    View parent { &host.addon, 30 };
    std::unique_ptr<Ui::Scale> scale;
};

TEST_F(ScaleOnHost, IrisStyleColumns)
{
    build(irisStyle, 166);
    const Ui::Scale::ItemData items[] = {
        { 0.2f, "2.8", "", true },
        { 0.5f, "", "", true },
        { 0.7f, "4", "1/3", true },
        { 0.9f, "", "8", true },
    };
    scale->setItems(items, 4);
    scale->create();
    host.flush();
    EXPECT_EQ(host.view(scale->strip().uid()).width, 166);
    EXPECT_EQ(host.view(scale->strip().uid()).parent, parent.uid());
    for (float v : { 0.2f, 0.5f, 0.7f, 0.9f })
        EXPECT_EQ(tick(v).x, 4);
    EXPECT_EQ(tick(0.5f).width, 9);
    EXPECT_EQ(tick(0.2f).width, 126);
    EXPECT_EQ(tick(0.7f).width, 126);
    // Two rows high from row 643, the tick covers 643 and 644, the second being the value's own
    // row.
    EXPECT_EQ(tick(0.5f).y, 643);
    EXPECT_EQ(tick(0.5f).height, 2);

    const TextExtents p = extents(1, 60, "2.8");
    EXPECT_EQ(primary(0.2f).x + p.x_bearing + p.width, 131) << "labels end where a labelled tick ends";
    const TextExtents s = extents(0, 40, "1/3");
    EXPECT_EQ(secondary(0.7f).x + s.x_bearing + s.width, 131);
    const TextExtents s8 = extents(0, 40, "8");
    EXPECT_EQ(secondary(0.9f).x + s8.x_bearing + s8.width, 121) << "a lone secondary label ends 10 earlier";
    // The baseline lies 72 below the view's top at size 60, and y_bearing leads from there to the
    // top of the ink. Taking both away with the height leaves the bottom of the ink 9 rows above
    // the value's row.
    EXPECT_EQ(primary(0.2f).y, Ui::Scale::row(1200, 0.2f) - 9 - p.height - (p.y_bearing + 72));
    EXPECT_EQ(primary(0.2f).size, 60);
    EXPECT_EQ(secondary(0.7f).size, 40);
    EXPECT_EQ(secondary(0.7f).font, 0);
    EXPECT_EQ(primary(0.7f).textColor, -128);
}

TEST_F(ScaleOnHost, FocusStyleColumnsAndHiddenLabels)
{
    build(focusStyle, 183);
    scale->addItem({ 0.5f, "3", "", true });
    scale->addItem({ 0.51f, "3.1", "", true }); // too close below: hidden
    scale->addItem({ 0.8f, "", "", true });
    scale->create();
    host.flush();
    const TextExtents p = extents(1, 60, "3");
    EXPECT_EQ(primary(0.5f).x + p.x_bearing, 42);
    // In this style the ticks share their right end: 31 + 147, 162 + 16 and 107 + 71 all give 178.
    // In the iris style they share their left end at 4.
    EXPECT_EQ(std::vector<int>({ tick(0.5f).x, tick(0.5f).width }), std::vector<int>({ 31, 147 }));
    EXPECT_EQ(std::vector<int>({ tick(0.51f).x, tick(0.51f).width }), std::vector<int>({ 162, 16 }));
    EXPECT_EQ(std::vector<int>({ tick(0.8f).x, tick(0.8f).width }), std::vector<int>({ 107, 71 }));
    EXPECT_TRUE(primary(0.5f).visible);
    EXPECT_FALSE(primary(0.51f).visible);

    // A hidden mark that stays hidden sends its visibility again after a layout; a shown one not.
    scale->update(); // the first update hands the UI size to the items: all sent again
    host.flush();
    // The width still comes to 183 pixels; only the height changes, from 1200 to 1198, which is
    // enough to force a new layout.
    scale->size = Ui::Pair(183.5f / 1920, 0.999f);
    scale->update();
    int visibility = 0;
    for (const auto& packet : host.flush())
        if (packet.contains("visible")) {
            ++visibility;
            EXPECT_EQ(packet["view_UID"], item(0.51f).primaryView->uid());
        }
    EXPECT_EQ(visibility, 1);
}

TEST_F(ScaleOnHost, IrisStyleHiddenTickKeepsItsLength)
{
    build(irisStyle, 166);
    scale->addItem({ 0.5f, "3", "", true });
    scale->addItem({ 0.51f, "3.1", "", true });
    scale->create();
    host.flush();
    EXPECT_FALSE(primary(0.51f).visible);
    // The iris style's second and third fractions are equal, so hiding the label does not shorten
    // the tick as it does in the focus style.
    EXPECT_EQ(tick(0.51f).width, 126);
}

TEST_F(ScaleOnHost, EmptyScaleAndAPendingUiSize)
{
    build(focusStyle, 183);
    scale->create();
    auto packets = host.flush();
    // An empty scale sends two requests: the strip is created hidden and then shown.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0]["type"], 101);
    EXPECT_EQ(packets[0]["visible"], false);
    EXPECT_EQ(packets[1]["visible"], true);
    scale->update();
    EXPECT_TRUE(host.flush().empty()) << "the UI size waits for items";

    scale->setUiSize(UiSizeLarge);
    scale->addItem({ 0.5f, "3", "", true });
    host.flush();
    EXPECT_EQ(primary(0.5f).size, 80) << "inserted with the scale's size";
    host.lifecycle.clear();
    scale->update();
    host.flush();
    EXPECT_EQ(primary(0.5f).size, 80);
    // Two views, the tick and the primary label, each removed and created once. The empty
    // secondary text has no view and adds nothing.
    EXPECT_EQ(host.lifecycle.size(), 4u) << "the pending size still removes and creates each view";
    scale->addItem({ 0.9f, "5", "", true });
    host.flush();
    EXPECT_EQ(primary(0.9f).size, 80);
}

TEST_F(ScaleOnHost, PresentValueAndNotANumberAreDropped)
{
    build(focusStyle, 183);
    scale->addItem({ 0.5f, "3", "", true });
    scale->create();
    host.flush();
    const size_t views = host.views.size();
    host.lifecycle.clear();
    // A second mark at a present value is dropped whole: the first one keeps its text and gains no
    // secondary label.
    scale->addItem({ 0.5f, "4", "x", true });
    scale->addItem({ std::nanf(""), "5", "", true });
    host.flush();
    EXPECT_TRUE(host.lifecycle.empty());
    EXPECT_EQ(host.views.size(), views);
    EXPECT_EQ(scale->items().size(), 1u);
    EXPECT_EQ(item(0.5f).primaryText, "3");
    EXPECT_TRUE(log.has("1 Ui::Scale: an item whose value is not a number is refused"));

    scale->clearItems();
    host.flush();
    EXPECT_EQ(host.lifecycle.size(), 2u) << "tick and label removed";
    EXPECT_TRUE(scale->items().empty());
}

TEST_F(ScaleOnHost, PositionChangeMovesTheStripOnly)
{
    build(focusStyle, 183);
    scale->addItem({ 0.5f, "3", "", true });
    scale->create();
    scale->update(); // the first update hands the UI size to the items
    host.flush();
    scale->position = Ui::Pair(0.5f, 0);
    scale->update();
    auto packets = host.flush();
    // Marks are placed relative to the strip, so moving it needs one request and leaves
    // valueToPixel at 644.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]["position"]["x"], 960);
    EXPECT_EQ(scale->valueToPixel(0.5f), 644);
    EXPECT_FLOAT_EQ(scale->valueToFraction(0.5f), 644.0f / 1200);
}

} // namespace
