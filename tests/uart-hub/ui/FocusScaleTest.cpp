// The focus strip seen from the host: frame, centre line, depth-of-field band and the scale's
// strip for the worked magnifications, and what a new depth of field or magnification sends.

#include "AddonTestSupport.h"
#include "FocusScale.h"
#include "HostScreen.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace addontest;

namespace {

// The host is declared before the focus scale, so the scale's views are built on a live add-on and
// destroyed before it.
class FocusOnHost : public testing::Test {
protected:
    const HostView& view(const View& v) const { return host.view(v.uid()); }
    std::vector<int> place(const View& v) const
    {
        const HostView& h = view(v);
        return { h.x, h.y, h.width, h.height };
    }
    // Brings the strip to a state in which a further update() sends nothing, so a test can count
    // the packets of a single change.
    void createSettled()
    {
        focus.setItems(marks, 3);
        focus.create();
        focus.update(); // hands the UI size to the marks
        host.flush();
    }

    uitest::Fonts fonts;
    LogLines log;
    HostScreen host;
    Ui::FocusScale focus { &host.addon, { { { 0.8875f, 0 }, true }, { { 0.1125f, 1.0f }, true } }, { 0.6f, 0.5f, 0.4f } };
    const Ui::Scale::ItemData marks[3] = { { 0.2f, "1", "", true }, { 0.5f, "2", "", true }, { 0.8f, "5", "", true } };
};

// The screen is 1920 by 1200: 0.8875 x 1920 = 1704 and 0.1125 x 1920 = 216. The focus 0.5 must
// meet the centre line at 600, and as it sits on the scale's row 644 the strip is shifted to 600 -
// 644 = -44.
TEST_F(FocusOnHost, GeometryAtMagnificationOne)
{
    focus.create();
    auto packets = host.flush();
    // An assertion rather than an expectation, since the next lines index into the packets.
    ASSERT_GE(packets.size(), 4u);
    EXPECT_EQ(packets[0]["view_UID"], focus.frame().uid()) << "frame, centre line, band, then the scale";
    EXPECT_EQ(packets[1]["view_UID"], focus.centreLine().uid());
    EXPECT_EQ(packets[2]["view_UID"], focus.band().uid());
    EXPECT_EQ(place(focus.frame()), std::vector<int>({ 1704, 0, 216, 1200 }));
    EXPECT_EQ(place(focus.centreLine()), std::vector<int>({ 0, 600, 216, 6 }));
    // The limits lie 0.1 to either side of the focus: the top is 600 - 0.1 x 1108 = 489.2, cut to
    // 489, and the height 0.2 x 1108 = 221.6, cut to 221. The band's 33 columns and the strip's
    // 183 fill the 216 of the frame.
    EXPECT_EQ(place(focus.band()), std::vector<int>({ 183, 489, 33, 221 }));
    EXPECT_EQ(place(focus.scale().strip()), std::vector<int>({ 0, -44, 183, 1200 }));
    EXPECT_EQ(view(focus.scale().strip()).parent, focus.frame().uid());
    EXPECT_EQ(focus.scaleSpan(), 1108);
}

TEST_F(FocusOnHost, MagnificationAndFarLimit)
{
    struct Case {
        float magnification;
        DoF dof;
        std::vector<int> band;
        std::vector<int> strip;
    };
    // Magnification 2 doubles the strip to 2400 rows and the span grows to 2308, so the same
    // limits give 0.2 x 2308 = 461.6, cut to 461. A third limit of -1 gives a band of fixed height
    // 1440 instead, whose bottom edge, -729 + 1440 = 711, still marks the limit 0.3.
    const Case cases[] = {
        { 2, { 0.6f, 0.5f, 0.4f }, { 183, 370, 33, 461 }, { 0, -643, 183, 2400 } },
        { 1, { 0.3f, 0.2f, -1 }, { 183, -729, 33, 1440 }, { 0, 600 - Ui::Scale::row(1200, 0.2f), 183, 1200 } },
        // Limits the other way round (a lens whose distance grows along the scale): the same band.
        { 1, { 0.4f, 0.5f, 0.6f }, { 183, 489, 33, 221 }, { 0, -44, 183, 1200 } },
    };
    for (const Case& c : cases) {
        // A separate scale for each case, because the depth of field is given to the constructor
        // and the magnification is set before create().
        Ui::FocusScale other(&host.addon, { { { 0.8875f, 0 }, true }, { { 0.1125f, 1.0f }, true } }, c.dof);
        other.setMagnification(c.magnification);
        other.create();
        host.flush();
        EXPECT_EQ(place(other.band()), c.band) << c.magnification;
        EXPECT_EQ(place(other.scale().strip()), c.strip) << c.magnification;
        if (c.magnification == 2) {
            EXPECT_EQ(other.scaleSpan(), 2308);
        }
    }
}

TEST_F(FocusOnHost, WhatEachChangeSends)
{
    createSettled();
    focus.setDoF({ 0.6f, 0.5f, 0.4f });
    focus.update();
    EXPECT_TRUE(host.flush().empty()) << "the same depth of field";

    focus.setDoF({ 0.6f, 0.55f, 0.4f });
    focus.update();
    auto packets = host.flush();
    std::vector<int> uids;
    for (const auto& p : packets)
        uids.push_back(p["view_UID"]);
    // Compared as sorted lists, so the test does not depend on the order in which the queue sends
    // them.
    std::sort(uids.begin(), uids.end());
    std::vector<int> expected { focus.band().uid(), focus.band().uid(), focus.scale().strip().uid() };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(uids, expected) << "band size and position, and the strip's position; no marks";

    focus.setMagnification(2);
    focus.update();
    host.flush();
    EXPECT_EQ(view(focus.scale().strip()).height, 2400);
    EXPECT_EQ(focus.scaleSpan(), 2308);
    // The items are keyed by their float position, so the lookup needs the very same literal as
    // the mark.
    const auto& mark = focus.scale().items().at(0.8f);
    EXPECT_EQ(view(*mark.tickView).y, Ui::Scale::tickRow(2400, 0.8f)) << "marks laid out anew";
    // The centre line belongs to the frame and not to the magnified strip, so it stays where it
    // was.
    EXPECT_EQ(place(focus.centreLine()), std::vector<int>({ 0, 600, 216, 6 }));
}

} // namespace
