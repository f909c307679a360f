// The text box seen from the host: where its two views are created, which requests a change
// sends and the size classes.

#include "AddonTestSupport.h"
#include "HostScreen.h"
#include "TextBox.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>


using namespace addontest;

namespace {

// Creates a text box on a simulated host and compares the background view and the text view inside
// it with expected pixels. Setters only record a change; update turns recorded changes into
// requests, and host.flush delivers them and returns the packets. The tests separate what a plain
// update sends from what makes a view be created again.
Ui::Geometry readoutGeometry()
{
    // On the 1920 by 1200 viewport this is x 264, y 801, width 192 and height 78, the numbers the
    // centring checks below rest on.
    return { { { 0.1375f, 0.6675f }, true }, { { 0.1f, 0.065f }, true } };
}

class TextBoxOnHost : public testing::Test {
protected:
    uitest::Fonts fonts;
    LogLines log;
    HostScreen host;
    Ui::TextBox box { &host.addon, readoutGeometry(), 40 };
    // The background is created before its text, so it has the lowest uid and the text view the
    // next one. Call this only once a flush has delivered the views.
    int backgroundUid() const { return host.views.begin()->first; }
};

TEST_F(TextBoxOnHost, EmptyTextIsCentredByZeroExtents)
{
    box.create();
    EXPECT_TRUE(box.isCreated());
    host.flush();
    ASSERT_EQ(host.views.size(), 2u);
    const HostView& bg = host.view(backgroundUid());
    const HostView& text = host.view(backgroundUid() + 1);
    EXPECT_EQ(bg.type, 0);
    EXPECT_EQ(bg.parent, -2);
    EXPECT_EQ(std::vector<int>({ bg.x, bg.y, bg.width, bg.height, bg.background }),
              std::vector<int>({ 264, 801, 192, 78, 0 }));
    EXPECT_TRUE(bg.visible);
    EXPECT_EQ(text.type, 1);
    EXPECT_EQ(text.parent, bg.uid);
    // Half of 192 is 96. Vertically, half of 78 is 39, less the 54 from the view's top to the
    // baseline at size 45, which gives -15.
    EXPECT_EQ(std::vector<int>({ text.x, text.y, text.font, text.size, text.textColor }),
              std::vector<int>({ 96, -15, 1, 45, -128 }));

    box.update();
    EXPECT_TRUE(host.flush().empty()) << "nothing changed";
}

TEST_F(TextBoxOnHost, TextChangeSendsTheTextOnly)
{
    box.create();
    host.flush();
    box.setText("");
    box.update();
    EXPECT_TRUE(host.flush().empty());
    box.setText("T 2.8");
    box.update();
    auto packets = host.flush();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_FALSE(packets[0].contains("position"));
    EXPECT_EQ(host.view(backgroundUid() + 1).text, "T 2.8");
    EXPECT_EQ(host.view(backgroundUid() + 1).x, 96) << "the text's place is not recomputed";
}

TEST_F(TextBoxOnHost, MeasuredTextIsCentred)
{
    Ui::TextBox named(&host.addon, readoutGeometry(), "T 2.8", 40);
    named.create();
    host.flush();
    TextExtents e;
    ASSERT_TRUE(Ui::measureText(1, 45, "T 2.8", &e));
    EXPECT_GT(e.width, 0);
    // The fixture's own box is not created here, so the highest uid belongs to this box's text
    // view.
    const HostView& text = host.view(host.views.rbegin()->first);
    EXPECT_EQ(text.text, "T 2.8");
    EXPECT_EQ(text.x, (192 - e.width) / 2 - e.x_bearing);
    EXPECT_EQ(text.y, (78 - e.height) / 2 - (e.y_bearing + 54));
}

TEST_F(TextBoxOnHost, AlphaChangesAndTheirReversal)
{
    box.create();
    host.flush();
    box.setAlpha(100);
    box.setAlpha(100);
    box.update();
    auto packets = host.flush();
    ASSERT_EQ(packets.size(), 1u);
    // The alpha is the top byte of the colour. 100 << 24 still fits a signed int; an alpha from
    // 128 on would read as negative.
    EXPECT_EQ(host.view(backgroundUid()).background, 100 << 24);

    box.setAlpha(7);
    box.setAlpha(100);
    box.update();
    packets = host.flush();
    ASSERT_EQ(packets.size(), 1u) << "a change and its reversal still send one request";
    EXPECT_EQ(host.view(backgroundUid()).background, 100 << 24);
}

TEST_F(TextBoxOnHost, SizeClassRecreatesTheTextViewOnly)
{
    struct Case {
        UiSize size;
        int font;
        int offset;
    };
    box.create();
    host.flush();
    const int textUid = backgroundUid() + 1;
    // Each size differs from the one before it, so every pass recreates the text view. The unknown
    // size 7 falls back to font size 45, and each offset is 1.2 times the font size, such as 66
    // for 55.
    for (const Case& c : { Case { UiSizeLarge, 55, 66 }, Case { UiSize(7), 45, 54 }, Case { UiSizeSmall, 35, 42 } }) {
        box.setVisible(false);
        box.setUiSize(c.size);
        // Cleared before update, so that the list holds just this pass's remove and create, both
        // under the same uid.
        host.lifecycle.clear();
        box.update();
        host.flush();
        EXPECT_EQ(host.lifecycle,
                  std::vector<std::string>({ "remove " + std::to_string(textUid), "create " + std::to_string(textUid) }));
        EXPECT_EQ(host.view(textUid).size, c.font);
        EXPECT_EQ(host.view(textUid).y, 39 - c.offset);
        EXPECT_TRUE(host.view(textUid).visible) << "the text view is created visible";
        EXPECT_FALSE(host.view(backgroundUid()).visible);
        // Shown again so that hiding the box in the next pass is a real change.
        box.setVisible(true);
        box.update();
        host.flush();
    }
}

TEST_F(TextBoxOnHost, ClearedCreatedFlagCreatesAgainWithCurrentValues)
{
    box.create();
    host.flush();
    box.setText("Z 24");
    box.position = Ui::Pair(0.785f, 0.5f);
    // Stands for a host that has lost its views: with the flag cleared, create sends everything
    // again from the current text and position, and leaves no change pending for update.
    box.setCreated(false);
    host.views.clear();
    box.create();
    host.flush();
    EXPECT_EQ(host.view(backgroundUid()).x, 1507);
    EXPECT_EQ(host.view(backgroundUid()).y, 600);
    EXPECT_EQ(host.view(backgroundUid() + 1).text, "Z 24");
    box.update();
    EXPECT_TRUE(host.flush().empty());
    // Read before remove, since backgroundUid looks into the host's views.
    const int uid = backgroundUid();
    box.remove();
    EXPECT_FALSE(box.isCreated());
    host.flush();
    EXPECT_EQ(host.lifecycle.back(), "remove " + std::to_string(uid));
}

TEST_F(TextBoxOnHost, LongTextIsCutAtACharacterBoundary)
{
    std::string text(255, 'a');
    // The two bytes of this character stand at offsets 255 and 256, so a cut after 256 bytes would
    // split it; the expected text drops it whole. The hex escape ends at the t, which is no hex
    // digit.
    text += "\xC3\xA9tail";
    Ui::TextBox named(&host.addon, readoutGeometry(), text, 40);
    named.create();
    host.flush();
    EXPECT_EQ(host.view(host.views.rbegin()->first).text, std::string(255, 'a'));
}

} // namespace
