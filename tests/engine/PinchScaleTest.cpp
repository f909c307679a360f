// The pinch-scale widget: two fingers scale a value by the ratio of their distances, within
// the bounds; one finger never writes; each pinch reads its base afresh.

#include "Support.h"

#include "widget-engine/PinchScaleWidget.h"

using namespace Engine;
using namespace EngineTest;

namespace {

const Widget::Descriptor pinchArea { 0, 0, 480, 800, 0, 0, true, 0, 0, false, 0, 0, 0, 0,
                                     nullptr, nullptr, nullptr, false, 0, 0, 0, 0, 0, nullptr, "pinch" };

struct Pinch : ::testing::Test {
    PinchScaleWidget widget { PinchScaleWidget::Descriptor {
        &pinchArea, [this] { return scale; }, [this](float v) { written.push_back(scale = v); }, 4.0f, 8.0f } };
    float scale { 4.0f };
    std::vector<float> written;

    bool at(int32_t phase, int32_t finger, int32_t x) { return widget.touch(TouchPoint { x, 100, phase, finger }); }
};

TEST_F(Pinch, TwoFingersScaleByTheRatioOfTheirDistancesWithinTheBounds)
{
    EXPECT_FALSE(at(TouchPoint::Touch, 0, 100));
    EXPECT_FALSE(at(TouchPoint::Move, 0, 100));
    EXPECT_TRUE(written.empty()) << "one finger writes nothing";
    EXPECT_TRUE(at(TouchPoint::Touch, 1, 200)); // 100 apart: ratio 1
    EXPECT_TRUE(at(TouchPoint::Move, 1, 250));  // 150 apart
    EXPECT_TRUE(at(TouchPoint::Move, 1, 320));  // 200 apart
    EXPECT_TRUE(at(TouchPoint::Move, 1, 420));  // 300 apart
    EXPECT_EQ(written, (std::vector<float> { 4.0f, 6.0f, 8.0f, 8.0f }));
    EXPECT_TRUE(widget.isPinching());

    // Lifting a finger ends the pinch; the next one starts from the scale as it is then.
    EXPECT_FALSE(at(TouchPoint::Release, 1, 420));
    scale = 6.0f;
    written.clear();
    EXPECT_TRUE(at(TouchPoint::Touch, 1, 220));
    EXPECT_TRUE(at(TouchPoint::Move, 1, 160)); // half the distance, below the bound
    EXPECT_EQ(written, (std::vector<float> { 6.0f, 4.0f }));
    EXPECT_FALSE(widget.touch(TouchPoint { 5, 5, TouchPoint::Touch, 2 })) << "a third finger";
}

TEST_F(Pinch, FingersDownOnOnePixelScaleNothing)
{
    at(TouchPoint::Touch, 0, 100);
    EXPECT_TRUE(at(TouchPoint::Touch, 1, 100));
    EXPECT_TRUE(at(TouchPoint::Move, 1, 300));
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(scale, 4.0f);
}

TEST_F(Pinch, NewBoundsApplyAtOnceAndEmptyFunctionsWriteNothing)
{
    scale = 7.0f;
    widget.setMaxScale(5.0f);
    EXPECT_EQ(written, std::vector<float> { 5.0f });
    widget.setMinScale(6.0f);
    EXPECT_EQ(written.back(), 6.0f);

    PinchScaleWidget bare { PinchScaleWidget::Descriptor { &pinchArea, {}, {}, 1.0f, 2.0f } };
    bare.setMaxScale(0.5f);
    bare.touch(TouchPoint { 0, 0, TouchPoint::Touch, 0 });
    EXPECT_TRUE(bare.touch(TouchPoint { 10, 0, TouchPoint::Touch, 1 }));
    EXPECT_TRUE(bare.touch(TouchPoint { 50, 0, TouchPoint::Move, 1 }));
}

} // namespace

namespace {

// Any program may write the scale: 0 or a negative value as the base still ends within the
// bounds at the next pinch (NaN never gets there: the variable refuses it).
TEST_F(Pinch, ABrokenStoredScaleEndsWithinTheBounds)
{
    for (const float broken : { 0.0f, -3.0f }) {
        SCOPED_TRACE(broken);
        scale = broken;
        written.clear();
        at(TouchPoint::Touch, 0, 100);
        EXPECT_TRUE(at(TouchPoint::Touch, 1, 200));
        EXPECT_TRUE(at(TouchPoint::Move, 1, 300));
        ASSERT_FALSE(written.empty());
        for (const float v : written)
            EXPECT_TRUE(v >= 4.0f && v <= 8.0f) << v;
        at(TouchPoint::Release, 1, 300);
        at(TouchPoint::Release, 0, 100);
    }
}

} // namespace
