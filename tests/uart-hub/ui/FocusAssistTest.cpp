// The focus assist seen from the host: its frame and touch area for the overlay's placement,
// the focus mark, band and arrows for the worked focus positions, the label, what changes
// send, and selection by touch.

#include "AddonTestSupport.h"
#include "FocusAssist.h"
#include "HostScreen.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>

using namespace addontest;

namespace {

// Members are built in declaration order: the fonts, log and host exist before the focus scale
// that uses them, and go after it. Assists made in a test are locals, so they are destroyed before
// the scale they point to.
class AssistOnHost : public testing::Test {
protected:
    AssistOnHost()
    {
        // The assist turns focus differences into rows with the scale's span, so the scale has to
        // be created before any assist is laid out.
        focus.create(); // sizes the focus scale: span 1108
        host.flush();
    }
    // A window of 300 by 300 pixels centred on the 1920 by 1200 screen, measuring distance 0.5.
    // That distance lands on the window's middle row, 150.
    std::unique_ptr<Ui::FocusAssist> placed()
    {
        auto assist = std::make_unique<Ui::FocusAssist>(&host.addon, &focus);
        assist->setPosition(0.5f, 0.5f);
        assist->setSize(0.25f);
        assist->setDistance("", 0.5f);
        return assist;
    }
    const HostView& view(const View& v) const { return host.view(v.uid()); }
    std::vector<int> place(const View& v) const
    {
        const HostView& h = view(v);
        return { h.x, h.y, h.width, h.height };
    }
    std::vector<int> at(const View& v) const { return { view(v).x, view(v).y }; }

    uitest::Fonts fonts;
    LogLines log;
    HostScreen host;
    Ui::FocusScale focus { &host.addon, { { { 0.8875f, 0 }, true }, { { 0.1125f, 1.0f }, true } }, { 0.6f, 0.5f, 0.4f } };
};

TEST_F(AssistOnHost, OverlayPlacement)
{
    auto assist = placed();
    // The height 0.25 is 300 of 1200 rows, and 300 of 1920 columns is 0.15625, which keeps the
    // window square. Half of each is taken from the centre 0.5 to get the corner. These fractions
    // are exact in binary, so comparing for equality works.
    EXPECT_EQ(assist->size.get(), Ui::Pair(0.15625f, 0.25f));
    EXPECT_EQ(assist->position.get(), Ui::Pair(0.421875f, 0.375f));
    assist->create();
    host.flush();
    // The frame is larger than the window to leave room for arrows and label. It starts 20 rows
    // higher, so the touch area at y 20 inside it lands on screen row 450, which is 0.375 of 1200.
    EXPECT_EQ(place(assist->frame()), std::vector<int>({ 810, 430, 460, 340 }));
    EXPECT_EQ(place(assist->touchArea()), std::vector<int>({ 0, 20, 300, 300 }));
    EXPECT_EQ(view(assist->touchArea()).border, int(0xFF00FF00));
    EXPECT_EQ(view(assist->touchArea()).parent, assist->frame().uid());
    EXPECT_EQ(place(assist->centreTick()), std::vector<int>({ 280, 150, 20, 3 }));
    EXPECT_EQ(view(assist->centreTick()).parent, assist->touchArea().uid());
    EXPECT_EQ(at(assist->label()), std::vector<int>({ 310, 113 }));
    EXPECT_EQ(view(assist->label()).size, 48);
    EXPECT_EQ(view(assist->upArrow()).resource, 4);
    EXPECT_EQ(view(assist->downArrow()).resource, 5);
}

// The mark's row is 150 + (focus - 0.5) x 1108, cut towards zero: 0.7 gives 371.6 and so 371, and
// 0.3 gives -71.6 and so -71. An arrow appears once the row leaves the window, and its column
// moves from 230 to 0 as the focus gets further from the distance.
TEST_F(AssistOnHost, FocusMarkAndArrows)
{
    struct Case {
        float focus;
        int p;
        bool up, down;
        std::vector<int> arrow;
    };
    const Case cases[] = {
        { 0.5f, 150, false, false, {} },
        { 0.6f, 260, false, false, {} },
        { 0.7f, 371, false, true, { 230, 320 } },
        { 1.0f, 704, false, true, { 0, 320 } },
        { 0.3f, -71, true, false, { 230, 0 } },
        { 0.0f, -404, true, false, { 0, 0 } },
    };
    auto assist = placed();
    assist->create();
    host.flush();
    for (const Case& c : cases) {
        assist->setDoF({ c.focus, c.focus, c.focus });
        assist->update();
        host.flush();
        EXPECT_EQ(view(assist->focusMark()).y, c.p) << c.focus;
        EXPECT_EQ(view(assist->upArrow()).visible, c.up) << c.focus;
        EXPECT_EQ(view(assist->downArrow()).visible, c.down) << c.focus;
        // A hidden arrow's position is not checked, because nothing is promised about it.
        if (c.up) {
            EXPECT_EQ(at(assist->upArrow()), c.arrow) << c.focus;
        }
        if (c.down) {
            EXPECT_EQ(at(assist->downArrow()), c.arrow) << c.focus;
        }
    }

    // The band spans the two limits: its top is 150 + 0.05 x 1108 = 205.4, cut to 205, and its
    // height 0.1 x 1108 = 110.8, cut to 110.
    assist->setDoF({ 0.65f, 0.6f, 0.55f });
    assist->update();
    host.flush();
    EXPECT_EQ(place(assist->band()), std::vector<int>({ 280, 205, 20, 110 }));
}

TEST_F(AssistOnHost, ArrowsAtTheWindowsEdges)
{
    auto assist = placed();
    assist->create();
    host.flush();
    // Walk the focus in the smallest steps until the mark sits on row 0, then on row H.
    for (auto [start, row, up] : { std::tuple(0.3646f, 0, true), std::tuple(0.6353f, 300, false) }) {
        float f = start;
        // The step limit makes a mark that never reaches the row fail the assertion below instead
        // of looping forever.
        for (int step = 0; step < 100000; ++step, f = std::nextafter(f, 1.0f)) {
            assist->setDoF({ f, f, f });
            assist->update();
            host.flush();
            if (view(assist->focusMark()).y >= row)
                break;
        }
        ASSERT_EQ(view(assist->focusMark()).y, row);
        EXPECT_EQ(view(assist->upArrow()).visible, up);
        EXPECT_EQ(view(assist->downArrow()).visible, !up);
        // Back into the window by one row.
        const float inward = up ? 1.0f : 0.0f;
        for (int step = 0; step < 100000 && view(assist->focusMark()).y == row; ++step) {
            f = std::nextafter(f, inward);
            assist->setDoF({ f, f, f });
            assist->update();
            host.flush();
        }
        EXPECT_EQ(view(assist->focusMark()).y, up ? 1 : 299);
        EXPECT_FALSE(view(assist->upArrow()).visible || view(assist->downArrow()).visible)
            << "rows 1 to H - 1 show no arrow";
    }
}

// Each step settles with a flush before the next change, so a count covers that change alone. An
// update without a change must stay silent.
TEST_F(AssistOnHost, WhatChangesSend)
{
    auto assist = placed();
    assist->setDoF({ 0.5f, 0.5f, 0.5f }); // the mark inside the window: no arrow position
    assist->create();
    host.flush();
    assist->update();
    EXPECT_EQ(host.flush().size(), 5u) << "the first update re-sends the marks: mark, band twice, two visibilities";
    assist->update();
    EXPECT_TRUE(host.flush().empty());

    assist->setDistance("", 0.5f);
    assist->update();
    EXPECT_TRUE(host.flush().empty()) << "the same distance and text";
    assist->setDistance("2.5 m", 0.5f);
    assist->update();
    auto packets = host.flush();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(view(assist->label()).text, "2.5 m");

    const int labelUid = assist->label().uid();
    assist->setUiSize(UiSizeLarge);
    // Forgets the creates from the setup, leaving only what the size change does.
    host.lifecycle.clear();
    assist->update();
    host.flush();
    // The label's old view is released before its successor is built, so the lowest free number is
    // the same one and the uid survives the rebuild.
    EXPECT_EQ(host.lifecycle,
              std::vector<std::string>({ "remove " + std::to_string(labelUid), "create " + std::to_string(labelUid) }));
    EXPECT_EQ(view(assist->label()).size, 70);

    assist->setMagnification(2);
    assist->update();
    EXPECT_EQ(host.flush().size(), 5u) << "a new magnification recomputes the marks";
}

TEST_F(AssistOnHost, UnknownArrowColumnKeepsItsPlace)
{
    auto assist = placed();
    assist->setDistance("", 0);
    assist->setDoF({ -0.1f, -0.1f, -0.1f });
    assist->size = Ui::Pair(0, 0); // c - S x d is 0
    assist->create();
    host.flush();
    EXPECT_TRUE(view(assist->upArrow()).visible);
    EXPECT_EQ(view(assist->upArrow()).x, 0);
}

// The selection is one static pointer shared by all assists. A type 1 touch selects the touched
// assist, taking over from another, and a second one on the selected assist clears it.
TEST_F(AssistOnHost, SelectionByTouch)
{
    auto a = placed();
    auto b = placed();
    a->create();
    b->create();
    a->update();
    b->update();
    host.flush();
    const auto touch = [](const Ui::FocusAssist& assist, int type) {
        View::DispatchTouch(assist.touchArea().uid(), type, 1, 2, 3, 4);
    };
    // Both assists are updated because a touch on one can change the border of the other, and
    // borders are sent only from update().
    const auto borders = [&]() {
        a->update();
        b->update();
        host.flush();
        return std::vector<int>({ view(a->touchArea()).border, view(b->touchArea()).border });
    };
    // Cast to int because the host's picture keeps colours as signed 32-bit values.
    const int red = int(0xFFFF0000), green = int(0xFF00FF00);

    touch(*a, 1);
    EXPECT_EQ(Ui::FocusAssist::selected(), a.get());
    EXPECT_EQ(borders(), std::vector<int>({ red, green }));
    for (int other : { 0, 2, 3, 4 })
        touch(*b, other);
    EXPECT_EQ(Ui::FocusAssist::selected(), a.get()) << "other touch types change nothing";
    touch(*b, 1);
    EXPECT_EQ(Ui::FocusAssist::selected(), b.get());
    EXPECT_EQ(borders(), std::vector<int>({ green, red }));
    touch(*b, 1);
    EXPECT_EQ(Ui::FocusAssist::selected(), nullptr);
    EXPECT_EQ(borders(), std::vector<int>({ green, green }));

    touch(*a, 1);
    // The destructor has to clear the static selection, or it would point at freed memory and leak
    // into later tests.
    a.reset();
    EXPECT_EQ(Ui::FocusAssist::selected(), nullptr) << "a destroyed assist is not named";
    touch(*b, 1);
    EXPECT_EQ(Ui::FocusAssist::selected(), b.get());
    b.reset();
    EXPECT_EQ(Ui::FocusAssist::selected(), nullptr);
}

} // namespace
