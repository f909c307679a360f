// Without the font folder the text box still sends both views and logs each failed
// measurement (its own program: faces once opened stay open for the process).

#include "AddonTestSupport.h"
#include "HostScreen.h"
#include "TextBox.h"
#include "TextMetrics.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace addontest;

TEST(TextBoxWithoutFonts, BothViewsAreSentAndEachMeasurementLogged)
{
    LogLines log;
    HostScreen host;
    Ui::TextBox box(&host.addon, { { { 0.1375f, 0.6675f }, true }, { { 0.1f, 0.065f }, true } }, "T 2.8", 40);
    box.create();
    host.flush();
    ASSERT_EQ(host.views.size(), 2u);
    EXPECT_EQ(host.views.rbegin()->second.x, 96);
    box.setUiSize(UiSizeLarge);
    box.update();
    const std::string line = "0 Cannot find font file: HKGroteskPro-Medium.ttf";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), line), 2);
    TextExtents untouched { 1, 2, 3, 4 };
    EXPECT_FALSE(Ui::measureText(0, 45, "x", &untouched));
    EXPECT_EQ(untouched.width, 3);
    EXPECT_TRUE(log.has("0 Cannot find font file: HKGroteskPro-Light-1.ttf"));
}
