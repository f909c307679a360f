// The item model: the viewport mapping and the change marks of a property.

#include "UiItem.h"

#include <gtest/gtest.h>

namespace {

// Checks the arithmetic and bookkeeping under the overlay items without a host: fractions of the
// viewport become whole pixels, and a property remembers that it was changed until its value is
// taken.
TEST(UiItemModel, ViewportMapping)
{
    struct Case {
        Ui::Pair position, size;
        Ui::Pixels expected;
    };
    // Fractions are scaled by 1920 and 1200 and cut toward zero: 0.785 gives 1507.2 and so 1507,
    // and a width of -0.5 pixel becomes 0, not -1.
    const Case cases[] = {
        { { 0.1375f, 0.6675f }, { 0.1f, 0.065f }, { 264, 801, 192, 78 } },
        { { 0.785f, 0 }, { 0, 0 }, { 1507, 0, 0, 0 } },
        { { 0, 0 }, { -0.5f / 1920, 1 }, { 0, 0, 0, 1200 } },
        { { 0.8875f, 0 }, { 0.1125f, 1.0f }, { 1704, 0, 216, 1200 } },
    };
    for (const Case& c : cases) {
        const Ui::Pixels p = Ui::toPixels(c.position, c.size);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

TEST(UiItemModel, PropertyMarksOnlyADifferentValue)
{
    Ui::Property<Ui::Pair> position({ 0.5f, 0.5f }, false);
    position = Ui::Pair(0.5f, 0.5f);
    EXPECT_FALSE(position.dirty());
    position = Ui::Pair(0.5f, 0.25f);
    EXPECT_TRUE(position.dirty());
    position = Ui::Pair(0.5f, 0.5f);
    EXPECT_TRUE(position.dirty()) << "a reversal keeps the mark";
    // take returns the current value and clears the mark in one step, so a change is handed out
    // once.
    EXPECT_EQ(position.take().second, 0.5f);
    EXPECT_FALSE(position.dirty());

    Ui::Property<Ui::Color> color({ 0x123456, 0 }, false);
    Ui::setAlphaOf(color, 0);
    EXPECT_FALSE(color.dirty());
    Ui::setAlphaOf(color, 100);
    EXPECT_EQ(color.get(), Ui::Color(0x123456, 100));
    // The separate alpha replaces the top byte of the colour: 0xFF is dropped and 0x80 takes its
    // place.
    EXPECT_EQ(Ui::wireColor({ 0xFF123456, 0x80 }), 0x80123456u);
}

} // namespace
