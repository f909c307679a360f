// The iris strip seen from the host: its geometry, the marker's rows, and what a value or a
// size change sends.

#include "AddonTestSupport.h"
#include "HostScreen.h"
#include "IrisScale.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace addontest;

namespace {

// The constructor body runs after all members are built, so setItems() may read marks although it
// is declared after the scale.
class IrisOnHost : public testing::Test {
protected:
    IrisOnHost() { iris.setItems(marks, 3); }
    int markerY() const { return host.view(iris.marker().uid()).y; }

    uitest::Fonts fonts;
    LogLines log;
    HostScreen host;
    Ui::IrisScale iris { &host.addon, { { { 0, 0 }, true }, { { 0.1125f, 1.0f }, true } }, 0 };
    const Ui::Scale::ItemData marks[3] = {
        { 0.1f, "1.4", "", true }, { 0.5f, "2.8", "", true }, { 0.9f, "5.6", "", true }
    };
};

TEST_F(IrisOnHost, GeometryAndMarkerRows)
{
    iris.create();
    host.flush();
    // The outer strip is built just before the marker and so has the number below it. This relies
    // on views being numbered in sequence from a fresh pool.
    const HostView& strip = host.view(iris.marker().uid() - 1);
    EXPECT_EQ(std::vector<int>({ strip.x, strip.y, strip.width, strip.height }),
              std::vector<int>({ 0, 0, 216, 1200 }));
    const HostView& marker = host.view(iris.marker().uid());
    EXPECT_EQ(marker.type, 2);
    EXPECT_EQ(marker.resource, 2);
    EXPECT_EQ(marker.height, 49);
    // The marker's centre is on row 90 for value 0, and half of its height 49 is 24, which puts
    // its top at 66.
    EXPECT_EQ(marker.y, 66);
    const HostView& scale = host.view(iris.scale().strip().uid());
    EXPECT_EQ(std::vector<int>({ scale.x, scale.y, scale.width, scale.height }),
              std::vector<int>({ 49, 0, 166, 1200 }));
    EXPECT_TRUE(scale.visible);
    iris.update(); // hands the UI size to the marks
    host.flush();

    struct Case {
        float value;
        int top;
    };
    // One unit of value is 1108 rows, so 0.5 gives 66 + 554 = 620. Values outside 0 to 1 are not
    // clamped: 1.5 gives 1728 and -0.5 gives -488, both off the strip.
    for (const Case& c : { Case { 0.5f, 620 }, Case { 1, 1174 }, Case { 1.5f, 1728 }, Case { -0.5f, -488 } }) {
        iris.setValue(c.value);
        iris.update();
        auto packets = host.flush();
        ASSERT_EQ(packets.size(), 1u) << "a new value moves the marker only";
        EXPECT_EQ(packets[0]["view_UID"], iris.marker().uid());
        EXPECT_EQ(markerY(), c.top) << c.value;
    }
    iris.setValue(-0.5f);
    iris.update();
    EXPECT_TRUE(host.flush().empty());
}

TEST_F(IrisOnHost, SizeChangeResendsTheDerivedScaleGeometry)
{
    iris.create();
    iris.update();
    host.flush();
    // Assigned straight to the property; the next update() notices the change and sends it. The
    // new width is 0.2 x 1920 = 384.
    iris.size = Ui::Pair(0.2f, 1.0f);
    iris.update();
    host.flush();
    EXPECT_EQ(host.view(iris.marker().uid() - 1).width, 384);
    const HostView& scale = host.view(iris.scale().strip().uid());
    EXPECT_EQ(std::vector<int>({ scale.x, scale.width }), std::vector<int>({ 49, 166 })) << "derived once";
    EXPECT_EQ(host.view(iris.marker().uid()).height, 49) << "the marker keeps its height";
    // The row is worked out with a marker height of 87, scaled from the new width, although the
    // height sent earlier stays 49. The top is therefore 90 - 43 = 47.
    EXPECT_EQ(markerY(), 90 - 87 / 2) << "the marker follows the new width";

    iris.setUiSize(UiSizeLarge);
    iris.update();
    host.flush();
    EXPECT_EQ(host.view(iris.scale().items().at(0.5f).primaryView->uid()).size, 80);
    // A change of UI size enlarges the marks' text and must leave the strip's own width alone.
    EXPECT_EQ(host.view(iris.marker().uid() - 1).width, 384);
}

} // namespace
