// Views seen from the host: view numbers from the pool of 100, request numbers, the queue keys
// that let a newer value replace an unsent one, colours on the wire, and touch routing.

#include "AddonTestSupport.h"
#include "HostScreen.h"
#include "View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace addontest;

namespace {

// Visible and opaque by default; the value-initialised description leaves the remaining fields at
// zero.
ViewDescription rect(int x, int y, int w, int h)
{
    ViewDescription d {};
    d.visible = 1;
    d.alpha = 255;
    d.x = x;
    d.y = y;
    d.rect.width = w;
    d.rect.height = h;
    return d;
}

// The pool is shared by the whole process, so the expected numbers hold only if no other view is
// alive when the test starts.
TEST(ViewIds, LowestFreeNumberFirstAndExhaustion)
{
    LogLines log;
    HostScreen host(false);
    std::vector<std::unique_ptr<View>> views;
    views.push_back(std::make_unique<View>(&host.addon, 5));
    views.push_back(std::make_unique<View>(&host.addon, 5));
    EXPECT_EQ(views[0]->uid(), 1);
    EXPECT_EQ(views[1]->uid(), 2);
    // Released before the replacement is built. A plain assignment would build the new view first,
    // while 1 is still taken, and it would get 3.
    views[0].reset();
    views[0] = std::make_unique<View>(&host.addon, 5);
    EXPECT_EQ(views[0]->uid(), 1) << "a released number is handed out again";

    while (views.size() < 100)
        views.push_back(std::make_unique<View>(&host.addon, 5));
    EXPECT_EQ(views.back()->uid(), 100);
    log.clear();
    try {
        View extra(&host.addon, 5);
        FAIL() << "a 101st view was built";
    } catch (const std::overflow_error& error) {
        EXPECT_STREQ(error.what(), "ViewIds Exhausted");
    }
    EXPECT_EQ(log.lines, std::vector<std::string> { "1 View::ViewIdList::AssignId: ViewIds Exhausted" });
    // The constructor that takes a touch handler draws on the same pool and fails the same way.
    EXPECT_THROW(View(&host.addon, [](addon_api_touch_type, int, int, int, int) {}, 5), std::overflow_error);
    // Index 41 holds number 42, since the vector was filled in order from 1. With the other 99
    // numbers in use, the next view must get exactly that one.
    views[41].reset();
    View again(&host.addon, 5);
    EXPECT_EQ(again.uid(), 42);
}

// A priority of 0 means the parent's is taken over, here 7, while a nonzero one stands. A view
// without a parent reports -2.
TEST(ViewIds, ParentAndPriority)
{
    HostScreen host(false);
    View root(&host.addon, 7);
    View inherits(&host.addon, root, 0);
    View own(&host.addon, root, 3);
    EXPECT_EQ(root.parentUid(), -2);
    EXPECT_EQ(inherits.parentUid(), root.uid());
    EXPECT_EQ(inherits.priority(), 7);
    EXPECT_EQ(own.priority(), 3);
}

TEST(ViewRequests, WithoutConnectionNothingIsSentNorNumbered)
{
    HostScreen host(false);
    View view(&host.addon, 5);
    // The counter is static and carries over from earlier tests, so it is compared with its own
    // earlier value and not with a constant.
    const uint16_t before = View::ViewId::requestId;
    view.setPosition(1, 2);
    view.create(0, rect(0, 0, 1, 1));
    EXPECT_EQ(View::ViewId::requestId, before);
    EXPECT_TRUE(host.addon.pending().empty());
}

TEST(ViewRequests, NewerValueReplacesUnsentOneButCreatesStay)
{
    HostScreen host;
    View view(&host.addon, 5);
    view.create(0, rect(1, 2, 3, 4));
    view.setPosition(10, 20);
    view.setPosition(30, 40);
    view.create(0, rect(1, 2, 3, 4));
    // The counter names the next number to hand out. If the first create took n, the two positions
    // took n + 1 and n + 2 and the last create n + 3, so it now reads n + 4 and the second
    // position is two below it.
    const uint16_t first = View::ViewId::requestId;
    auto packets = host.flush();
    ASSERT_EQ(packets.size(), 3u);
    int creates = 0, positions = 0;
    for (const auto& p : packets) {
        if (p["type"] == 101)
            ++creates;
        if (p["type"] == 102) {
            ++positions;
            EXPECT_EQ(p["position"]["x"], 30);
            EXPECT_EQ(p["request_ID"], int(uint16_t(first - 2))) << "the second call's request number";
        }
    }
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(positions, 1);
    EXPECT_EQ(host.view(view.uid()).x, 30);
    EXPECT_EQ(host.view(view.uid()).width, 3);
}

// Six properties of one view plus a position of another give seven packets. Were the view number
// not part of the key, the second position would replace the first and leave six.
TEST(ViewRequests, KeysSeparateProperties)
{
    HostScreen host;
    View view(&host.addon, 5);
    View other(&host.addon, 5);
    view.setSize(1, 2);
    view.setPosition(3, 4);
    view.setVisible(false);
    view.setBorderColor(1, 2);
    view.setBackgroundColor(1, 2);
    view.setText("a");
    other.setPosition(5, 6);
    EXPECT_EQ(host.flush().size(), 7u);
}

TEST(ViewRequests, ColoursOnTheWire)
{
    HostScreen host;
    View view(&host.addon, 5);
    // The alpha goes into the top byte: 0x80 over 0x123456 is 0x80123456, which reads as
    // -2146290602 in a signed 32-bit integer.
    view.setBorderColor(0x123456, 0x80);
    // The colour's own top byte is discarded in favour of the alpha argument, so 0xFF123456 with
    // alpha 0 becomes 0x00123456, or 1193046.
    view.setBackgroundColor(0xFF123456, 0);
    auto packets = host.flush();
    ASSERT_EQ(packets.size(), 2u);
    for (const auto& p : packets) {
        if (p["rect_properties"].contains("border_color"))
            EXPECT_EQ(p["rect_properties"]["border_color"], -2146290602);
        else
            EXPECT_EQ(p["rect_properties"]["bg_color"], 1193046);
    }
}

TEST(ViewRequests, RequestNumbersWrap)
{
    HostScreen host;
    View view(&host.addon, 5);
    // The position takes 65535 and the 16-bit counter rolls over, so the size takes 0.
    View::ViewId::requestId = 65535;
    view.setPosition(1, 1);
    view.setSize(1, 1);
    host.flush();
    std::vector<int> ids = host.requestIds();
    // Sorted because the check is about the numbers handed out, not the order in which the queue
    // sends them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int> { 0, 65535 }));
}

TEST(ViewTouch, RoutedToTheViewsHandlerOnly)
{
    HostScreen host(false);
    std::vector<std::vector<int>> calls;
    View plain(&host.addon, 5);
    auto touched = std::make_unique<View>(
        &host.addon,
        [&](addon_api_touch_type type, int sx, int sy, int cx, int cy) { calls.push_back({ type, sx, sy, cx, cy }); },
        plain, 0);
    // Covers the values just outside 1 to 100, a live view without a handler, and a negative
    // number.
    for (int uid : { 0, 101, plain.uid(), -1 })
        View::DispatchTouch(uid, 1, 2, 3, 4, 5);
    EXPECT_TRUE(calls.empty());
    View::DispatchTouch(touched->uid(), 1, 2, 3, 4, 5);
    EXPECT_EQ(calls, (std::vector<std::vector<int>> { { 1, 2, 3, 4, 5 } }));
    const int uid = touched->uid();
    // The new view is built while the old one still holds its number, so it gets a different one.
    // The old number is then truly unoccupied when the touch arrives.
    touched = std::make_unique<View>(&host.addon, 5);
    calls.clear();
    View::DispatchTouch(uid, 1, 2, 3, 4, 5);
    EXPECT_TRUE(calls.empty()) << "a released slot holds no handler";
}

} // namespace
