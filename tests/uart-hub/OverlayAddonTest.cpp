// The overlay add-on and its facade in process, without a connection: the registration
// identity, the option types, the focus assists' ids and lookups, the instance rule, and the
// moves and resizes of the selected assist with their guards.

#include "AddonLog.h"
#include "Overlay.h"
#include "OverlayAddon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

// Each test drives a fresh overlay and its add-on directly through their calls, with no host on
// the other side. The add-on's log goes through one sink for the whole process, which the fixture
// points at its own list, so a test can check what a refused call reports as well as what it
// returns. The sink is set after the members exist and taken away before they go, so the list
// holds just what the test body causes.
class OverlayAddonTest : public ::testing::Test {
protected:
    OverlayAddonTest()
    {
        addon_lib_set_log_sink([this](LogLevel level, const std::string& text) {
            lines.push_back(std::to_string(int(level)) + " " + text);
        });
    }
    ~OverlayAddonTest() override { addon_lib_set_log_sink(nullptr); }

    Overlay overlay;
    OverlayAddon& addon { overlay.addon() };
    std::vector<std::string> lines;
};

TEST_F(OverlayAddonTest, RegistersWithItsNameIconAndTenOptions)
{
    const char* name = nullptr;
    int icon = 0, maxInstances = 0, count = 0;
    const addon_api_menu_option* options = nullptr;
    addon.registrationInfo(&name, &icon, &maxInstances, &options, &count);
    EXPECT_STREQ(name, "WVX APP");
    EXPECT_EQ(icon, 1);
    EXPECT_EQ(maxInstances, 1);
    // Fatal on a mismatch, because the entries at index 8 and 9 are read below.
    ASSERT_EQ(count, 10);
    std::vector<int> uids;
    for (int i = 0; i < count; ++i)
        uids.push_back(options[i].UID);
    EXPECT_THAT(uids, testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_STREQ(options[8].name, "Transparency");
    EXPECT_EQ(options[8].min, 0);
    EXPECT_EQ(options[8].max, 100);
    EXPECT_EQ(options[8].increment, 25);
    EXPECT_EQ(options[9].max, 2);
    EXPECT_EQ(options[9].default_value, 1);

    const addon_api_resource* resources = nullptr;
    addon.resourceInfo(&resources, &count);
    ASSERT_EQ(count, 5);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(resources[i].resource_ID);
    // The order is that of the array, not ascending: 3 comes before 2.
    EXPECT_THAT(ids, testing::ElementsAre(1, 3, 2, 4, 5));

    // The last two pairs lie just outside the ids 1 to 10 and must give 0.
    const std::pair<int, int> types[] = { { 1, toggle }, { 6, toggle }, { 7, control }, { 8, control },
                                          { 9, range },  { 10, range }, { 11, 0 },       { 0, 0 } };
    for (const auto& [uid, type] : types)
        EXPECT_EQ(addon.optionType(uid), type) << uid;
}

TEST_F(OverlayAddonTest, OnlyInstanceZeroIsServed)
{
    EXPECT_EQ(addon.onInstanceAdd(1), -1);
    EXPECT_FALSE(addon.isActive());
    EXPECT_EQ(addon.onInstanceAdd(0), 0);
    EXPECT_TRUE(addon.isActive());
    EXPECT_EQ(addon.onInstanceRemove(1), -1);
    // A refused removal must leave the running instance alone.
    EXPECT_TRUE(addon.isActive());
    EXPECT_EQ(addon.onInstanceRemove(0), 0);
    EXPECT_FALSE(addon.isActive());
}

TEST_F(OverlayAddonTest, FocusAssistsTakeNewIdsAndUnknownIdsAreRefused)
{
    EXPECT_EQ(overlay.addFocusAssist(), 1);
    EXPECT_EQ(overlay.addFocusAssist(), 2);
    EXPECT_TRUE(overlay.removeFocusAssist(1));
    EXPECT_FALSE(overlay.removeFocusAssist(1));
    EXPECT_EQ(overlay.addFocusAssist(), 3) << "ids are not reused";

    EXPECT_FALSE(overlay.FocusAssist_SetSize(7, 0.25f));
    EXPECT_FALSE(overlay.FocusAssist_SetPosition(7, 0.5f, 0.5f));
    EXPECT_FALSE(overlay.FocusAssist_SetDistance(7, "1.00", 0.5f));
    // The refused calls must not leave an entry behind for the id they looked up.
    EXPECT_EQ(addon.assists().count(7), 0u);
    // One line for each of the three refused setters, so the second removal of id 1 above was
    // refused silently.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("0 FocusAssist_SetSize: invalid targetId 7. Error: "));
    EXPECT_THAT(lines[1], HasSubstr("FocusAssist_SetPosition: invalid targetId 7"));
    EXPECT_THAT(lines[2], HasSubstr("FocusAssist_SetDistance: invalid targetId 7"));

    EXPECT_TRUE(overlay.FocusAssist_SetPosition(3, 0.5f, 0.5f));
    EXPECT_TRUE(overlay.FocusAssist_SetSize(3, 0.25f));
    const Ui::FocusAssist& assist = *addon.assists().at(3);
    EXPECT_FLOAT_EQ(assist.size.get().second, 0.25f);
    // Each size is a fraction of its own axis, so a square needs two values: 0.25 of 1200 is 300
    // pixels, and 300 of 1920 is 0.15625.
    EXPECT_FLOAT_EQ(assist.size.get().first, 0.25f * 1200 / 1920);
    // The position holds the left edge, not the centre: 0.5 less half of 0.15625 is 0.421875.
    EXPECT_FLOAT_EQ(assist.position.get().first + assist.size.get().first / 2, 0.5f) << "the centre stays";
}

// One test: the guards are the process's, so their order from program start is part of it.
TEST_F(OverlayAddonTest, TheSelectedAssistMovesAndResizesBehindItsGuards)
{
    const int id = overlay.addFocusAssist();
    overlay.FocusAssist_SetPosition(id, 0.5f, 0.5f);
    overlay.FocusAssist_SetSize(id, 0.25f);
    Ui::FocusAssist& assist = *addon.assists().at(id);
    auto y = [&] { return assist.position.get().second; };
    const float top = y();

    addon.moveSelectedFocusAssist(1);
    EXPECT_EQ(y(), top) << "nothing moves while no assist is selected";
    assist.onTouch(1, 0, 0, 0, 0);
    ASSERT_EQ(Ui::FocusAssist::selected(), &assist);

    addon.moveSelectedFocusAssist(0);
    EXPECT_EQ(y(), top) << "the first upward move from start is the guard's";
    addon.moveSelectedFocusAssist(0);
    // Direction 0 lowers y by 0.005, which is 6 pixels of a height of 1200; direction 1 raises it
    // by the same step.
    EXPECT_FLOAT_EQ(y(), top - 0.005f);
    addon.moveSelectedFocusAssist(1);
    EXPECT_FLOAT_EQ(y(), top);
    addon.moveSelectedFocusAssist(0);
    EXPECT_FLOAT_EQ(y(), top) << "after any move the next upward one is swallowed";
    // A direction that is neither 0 nor 1 leaves y as it is.
    addon.moveSelectedFocusAssist(4);
    EXPECT_FLOAT_EQ(y(), top);

    // A copy, since the resizes below change the assist's own size.
    const Ui::Pair size = assist.size;
    const float centre = assist.position.get().first + size.first / 2;
    addon.resizeSelectedFocusAssist(2);
    addon.resizeSelectedFocusAssist(2);
    // Both steps count, unlike the upward moves: 0.25 * 1.1 * 1.1 is 0.3025.
    EXPECT_NEAR(assist.size.get().second, size.second * 1.21f, 1e-6);
    EXPECT_NEAR(assist.position.get().first + assist.size.get().first / 2, centre, 1e-6);
    addon.resizeSelectedFocusAssist(1);
    // Shrinking divides by 1.1, so it undoes one step exactly: 0.3025 becomes 0.275, where taking
    // off a tenth would give 0.27225.
    EXPECT_NEAR(assist.size.get().second, size.second * 1.1f, 1e-6);

    // A removed selected assist leaves none selected.
    EXPECT_TRUE(overlay.removeFocusAssist(id));
    // The selection is reached through a static call and so is not tied to this overlay; a pointer
    // left in it would outlast the assist.
    EXPECT_EQ(Ui::FocusAssist::selected(), nullptr);
}

} // namespace
