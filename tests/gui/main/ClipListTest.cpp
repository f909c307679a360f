// The clip list page as the generated model builds it, driven through the GUI manager on the faked
// clock: the selection on entry and after the camera's current clip, the joystick's moves that
// send the clip, the speed ladders while the camera plays, touches and keys, the lists by medium
// with their 500 rows, and what the selected row shows of the playback.

#include "CameraMenusFixture.h"

#include "widget-engine/Icon.h"

#include <string>

namespace {

using namespace GuiEvents;

// Starts with no current clip (CamClipListClipAct=-1), nothing sent and seven available clips on
// both media. Several tests call SetUp again for each row of their table, because the variables
// are shared and would otherwise carry over from one case to the next.
class ClipList : public camera_menus::CameraMenus {
protected:
    void SetUp() override
    {
        CameraMenus::SetUp();
        set({ "CamState=8", "PlaybackModeActive=1", "ClipInfoWasActive=0", "CamClipListAct=0", "CamClipListClipSet=0",
              "CamClipListClipAct=-1", "CamClipPlayStatus=0", "CamClipPlay=0", "CamClipPlaybackSpeed=9",
              "CamClipListSendClipSet=0", "CamClipListPlaybackStop=0", "CamClipListSet=0", "CamType=3" });
        clips(7, 7);
    }
    // The media's clip counts, every clip available, named by its list and row.
    static void clips(int first, int second, const std::string& firstFlags = "", const std::string& secondFlags = "")
    {
        // The flags are a hex string with one bit per row, row 0 in the lowest bit of the last
        // digit. 126 digits make 504 bits, enough for the 500 rows. "3f" is 0011 1111: rows 0 to 5
        // are available and row 6 is disabled. An empty argument makes all rows available.
        Texts out = { "CamClipList0.count=" + std::to_string(first), "CamClipList0Size=" + std::to_string(first),
                      "CamClipList1.count=" + std::to_string(second), "CamClipList1Size=" + std::to_string(second),
                      "CamClipList0.flags=" + (firstFlags.empty() ? std::string(126, 'f') : firstFlags),
                      "CamClipList1.flags=" + (secondFlags.empty() ? std::string(126, 'f') : secondFlags) };
        for (int k = 0; k < std::max(first, second); ++k)
            out.push_back("CamClipList0[2][" + std::to_string(k) + "]=A" + std::to_string(k) + ".mov");
        for (int k = 0; k < second; ++k)
            out.push_back("CamClipList1[2][" + std::to_string(k) + "]=B" + std::to_string(k) + "_C1_2312.mxf");
        set(out);
    }
    static Engine::Widget& row(Engine::List& list, int k) { return *list.row(k); }
    static void openList() { open({ &Menu_Cliplist::page }); }
};

TEST_F(ClipList, EntrySelectsTheLastClipUnlessBackFromTheClipInformation)
{
    struct Case {
        const char* name;
        Texts before;
        int first, second;
        std::string firstFlags;
        int list;      // the list shown
        int selected;  // its selected row
    };
    // The expected row is the last one that exists and is available. Seven clips give row 6, flags
    // "3f" take row 6 away and give 5, and a reported size of 501 over 500 rows still ends at row
    // 499.
    const Case cases[] = {
        { "first medium", {}, 7, 7, "", 0, 6 },
        { "second medium", { "CamClipListAct=1" }, 7, 4, "", 1, 3 },
        { "the last clip disabled", {}, 7, 7, "3f", 0, 5 },
        { "all 500 clips", {}, 500, 7, "", 0, 499 },
        { "a count above the rows", { "CamClipList0Size=501" }, 500, 7, "", 0, 499 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The counts go in before the case's own variables, since clips() writes the size as well
        // and would overwrite the 501 of the last case.
        clips(c.first, c.second, c.firstFlags);
        set(c.before);
        openList();
        const Engine::List& shown = c.list == 0 ? Menu_Cliplist::list0 : Menu_Cliplist::list1;
        EXPECT_TRUE(shown.isVisibleInTree());
        EXPECT_FALSE((c.list == 0 ? Menu_Cliplist::list1 : Menu_Cliplist::list0).isVisibleInTree());
        EXPECT_EQ(selected(shown), c.selected);
        // Entering writes the selected row to CamClipListClipSet but leaves the send flag false:
        // opening the page alone must not make the camera change its clip.
        expect({ "CamClipListClipSet=" + std::to_string(c.selected), "CamClipListSendClipSet=false",
                 "JoystickControlsGui=true" },
               "entered");
    }
    // Back from the clip information the chosen clip stays selected.
    SetUp();
    // Entry selects row 6, then the camera's clip moves the selection to row 2. The way back
    // enters the page a second time, and only a kept selection still gives 2 there instead of 6.
    openList();
    set({ "CamClipListClipAct=2" });
    post(Event_ButtonSoftLRPressed);
    ASSERT_EQ(active(), "Menu_Clip_Info");
    post(Event_ButtonSoftLLPressed);
    cycles(4);
    ASSERT_EQ(active(), "Menu_Cliplist");
    EXPECT_EQ(selected(Menu_Cliplist::list0), 2);
    expect({ "CamClipListClipSet=2", "ClipInfoWasActive=true" }, "back from the clip information");
}

TEST_F(ClipList, TheJoystickMovesTheSelectionAndSendsTheClipTheCamerasClipMovesIt)
{
    struct Case {
        const char* name;
        Texts before;
        // 0 is used for a tap on the first row, and any other value is posted as an event.
        uint32_t event;   // 0xffff: the change only
        Texts change;
        int selected;
        Texts after;
    };
    // Each case starts on row 2 at speed 12. Flags "77" are 0111 0111, so row 3 is disabled and a
    // step down lands on row 4. With three clips row 2 is the last, so down stays there. A
    // negative current clip, here -5, moves neither the selection nor the speed, while clip 5
    // changes both.
    const Case cases[] = {
        { "down", {}, Event_JoystickDown, {}, 3,
          { "CamClipListClipSet=3", "CamClipListSendClipSet=true", "CamClipListPlaybackStop=true",
            "ClipListSelectionWasTouch=false", "CamClipPlaybackSpeed=9" } },
        { "up", {}, Event_JoystickUp, {}, 1, { "CamClipListClipSet=1", "CamClipListSendClipSet=true" } },
        { "down past a disabled clip", { "CamClipList0.flags=77" }, Event_JoystickDown, {}, 4, { "CamClipListClipSet=4" } },
        { "no further than the last", { "CamClipList0Size=3", "CamClipList0.count=3" }, Event_JoystickDown, {}, 2,
          { "CamClipListClipSet=2" } },
        { "the camera's clip", {}, 0xffff, { "CamClipListClipAct=5" }, 5, { "CamClipListClipSet=5", "CamClipPlaybackSpeed=9" } },
        { "no current clip", {}, 0xffff, { "CamClipListClipAct=-5" }, 2, { "CamClipListClipSet=2", "CamClipPlaybackSpeed=12" } },
        { "a touch on the first row", { "CamClipList0Size=3", "CamClipList0.count=3" }, 0, {}, 0,
          { "CamClipListClipSet=0", "ClipListSelectionWasTouch=true", "CamClipPlay=true", "CamClipListSendClipSet=true" } },
        { "user button 3", {}, Event_ButtonSoftUser3Pressed, {}, 2,
          { "ClipListSelectionWasTouch=false", "CamClipPlay=true", "CamClipListSendClipSet=false" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set(c.before);
        // The page opens first so that it sees the current clip change. The speed is set in a
        // later call than clip 2, because a new current clip puts the speed back to 9. A case that
        // expects 9 therefore proves a reset from 12, and one that expects 12 proves there was
        // none.
        openList();
        // The camera's current clip selects the third row; then it plays at 8x.
        set({ "CamClipListClipAct=2" });
        set({ "CamClipListClipAct=-1", "CamClipPlaybackSpeed=12", "CamClipListSendClipSet=0" });
        if (c.event == 0)
            tap(120, 34 + 30);
        else if (c.event != 0xffff)
            post(c.event);
        set(c.change);
        // The cycles run before the checks also when the case posts nothing, so that the page can
        // act on a bare change of variables.
        cycles(4);
        EXPECT_EQ(selected(Menu_Cliplist::list0), c.selected);
        expect(c.after, "after");
    }
}

// The camera switches the medium while the page shows, asked by the card key or on its own: the
// list now shown selects its last clip (as on entry) or the camera's current one, takes the
// joystick and the touch and writes its clip, and the list hidden gives them up.
TEST_F(ClipList, TheListOfTheMediumTheCameraSwitchesToTakesTheJoystickTouchAndClip)
{
    struct Case {
        const char* name;
        bool card;        // the card key asked for the other medium first
        Texts report;     // what the camera reports with the switch
        int shown;        // the second list's row then
        uint32_t event;   // 0: a tap on the first row
        int selected;     // the second list's row after the event
        Texts after;
    };
    const Texts second { "CamClipListAct=1" };
    // Four clips on the second medium make row 3 its last. Joystick down there leaves the
    // selection at 3 and yet sends the clip and the stop request. In the last case the camera
    // names clip 1 together with the switch, so the list opens on row 1 and down goes to 2.
    const Case cases[] = {
        { "joystick down at the last clip", false, second, 3, Event_JoystickDown, 3,
          { "CamClipListClipSet=3", "CamClipListSendClipSet=true", "CamClipListPlaybackStop=true" } },
        { "joystick up", false, second, 3, Event_JoystickUp, 2, { "CamClipListClipSet=2", "CamClipListSendClipSet=true" } },
        { "a tap plays the clip", false, second, 3, 0, 0,
          { "CamClipListClipSet=0", "CamClipPlay=true", "ClipListSelectionWasTouch=true", "CamClipListSendClipSet=true" } },
        { "user button 3 plays", true, second, 3, Event_ButtonSoftUser3Pressed, 3, { "CamClipListClipSet=3", "CamClipPlay=true" } },
        { "after the card key", true, second, 3, Event_JoystickUp, 2, { "CamClipListSet=1", "CamClipListClipSet=2" } },
        { "the camera's current clip", false, { "CamClipListAct=1", "CamClipListClipAct=1" }, 1, Event_JoystickDown, 2,
          { "CamClipListClipSet=2" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        clips(7, 4);
        openList();
        // The two lists have different last rows, 6 and 3, so a selection taken over from the
        // wrong list would show.
        ASSERT_EQ(selected(Menu_Cliplist::list0), 6);
        // The key only asks for the medium through CamClipListSet; the lists change when the
        // camera reports CamClipListAct. Cases without the key jump straight to that report.
        if (c.card)
            post(Event_ButtonSoftLMPressed);
        set(c.report);
        cycles(4);
        EXPECT_TRUE(Menu_Cliplist::list1.isVisibleInTree());
        EXPECT_TRUE(Menu_Cliplist::list1.hasFocus());
        EXPECT_FALSE(Menu_Cliplist::list0.hasFocus());
        EXPECT_EQ(selected(Menu_Cliplist::list1), c.shown);
        // CamClipListSet must be 1 also when the camera switched on its own. Otherwise the next
        // clip sent would name a row of the first medium.
        expect({ "CamClipListClipSet=" + std::to_string(c.shown), "CamClipPlaybackSpeed=9", "CamClipListSet=1" },
               "the shown list's clip written, and the medium its sends name");
        set({ "CamClipListSendClipSet=0", "CamClipListPlaybackStop=0" });
        // The send and stop flags were cleared just above, so a true value found later comes from
        // this input and not from the switch.
        if (c.event == 0)
            tap(120, 34 + 30);
        else
            post(c.event);
        cycles(4);
        EXPECT_EQ(selected(Menu_Cliplist::list1), c.selected);
        EXPECT_EQ(selected(Menu_Cliplist::list0), 6) << "the hidden list stays";
        expect(c.after, "after");
    }
    // Back on the first medium: its list answers again, on its last clip.
    set({ "CamClipListClipAct=-1" });
    set({ "CamClipListAct=0" });
    cycles(4);
    // The last case left the camera's clip at 1, so it is set to -1 before the medium changes
    // back. With no current clip the first list falls back on its last row and writes 6 over the 2
    // the second list had left.
    EXPECT_TRUE(Menu_Cliplist::list0.hasFocus());
    expect({ "CamClipListClipSet=6" }, "back on the first medium");
    post(Event_JoystickUp);
    EXPECT_EQ(selected(Menu_Cliplist::list0), 5);
    expect({ "CamClipListClipSet=5" }, "the first list moves");
}

TEST_F(ClipList, LeftAndRightStepTheSpeedLadderWhileTheCameraPlays)
{
    struct Case {
        int speed;
        Texts state;
        int left, right;
    };
    // The steps run 0, 1, 3, 5, 6 and on up to 12, then 14, 16, 17, and the ends hold: left at 0
    // stays 0, right at 17 stays 17. A speed between the steps, such as 13, goes to an end: left
    // gives 0, right gives 17. When the camera isn't playing, or with CamType 7, speed 12 stays as
    // it is.
    const Case cases[] = {
        { 0, {}, 0, 1 },    { 1, {}, 0, 3 },    { 3, {}, 1, 5 },    { 7, {}, 6, 8 },    { 8, {}, 7, 9 },
        { 9, {}, 8, 10 },   { 12, {}, 11, 14 }, { 14, {}, 12, 16 }, { 16, {}, 14, 17 }, { 17, {}, 16, 17 },
        { 2, {}, 0, 17 },   { 4, {}, 0, 17 },   { 13, {}, 0, 17 },  { 15, {}, 0, 17 },
        { 12, { "CamClipPlayStatus=0" }, 12, 12 }, { 12, { "CamType=7" }, 12, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        for (const auto& [event, want] : { std::pair { Event_JoystickLeft, c.left }, std::pair { Event_JoystickRight, c.right } }) {
            // Both directions need a fresh start, since the first step changes the speed. The
            // case's state follows CamClipPlayStatus=1 so that it can turn playing off again.
            SetUp();
            set({ "CamClipPlayStatus=1" });
            set(c.state);
            openList();
            set({ "CamClipPlaybackSpeed=" + std::to_string(c.speed) });
            post(event);
            expect({ "CamClipPlaybackSpeed=" + std::to_string(want) }, event == Event_JoystickLeft ? "left" : "right");
        }
    }
}

TEST_F(ClipList, KeysOpenTheClipInformationSwitchTheMediumAndLeave)
{
    using Step = camera_menus::CameraMenus::Step;
    // An event of 0 stands for the tap and 0xffff for a change of variables alone. The card key
    // leaves the page open and changes only the request. Cases that leave with ClipInfoWasActive=1
    // check that it is cleared, since a flag left set would make the next entry keep the old
    // selection.
    const Step cases[] = {
        { "info", {}, Event_ButtonSoftLRPressed, {}, "Menu_Clip_Info", { "CamClipListClipSet=6" } },
        { "info without clips", { "CamClipList0Size=0" }, Event_ButtonSoftLRPressed, {}, "Menu_Cliplist", {} },
        { "card asks for the second medium", {}, Event_ButtonSoftLMPressed, {}, "Menu_Cliplist", { "CamClipListSet=1" } },
        { "card back to the first", { "CamClipListAct=1", "CamClipListSet=1" }, Event_ButtonSoftLMPressed, {}, "Menu_Cliplist",
          { "CamClipListSet=0" } },
        { "card without clips on the other", { "CamClipList1Size=0" }, Event_ButtonSoftLMPressed, {}, "Menu_Cliplist",
          { "CamClipListSet=0" } },
        { "back", { "ClipInfoWasActive=1" }, Event_ButtonSoftLLPressed, {}, "Home_Lens",
          { "PlaybackModeActive=false", "ClipInfoWasActive=false" } },
        { "a tap on back", {}, 0, {}, "Home_Lens", { "PlaybackModeActive=false" } },
        { "user button 2", {}, Event_ButtonSoftUser2Pressed, {}, "Home_Lens", { "PlaybackModeActive=false" } },
        { "right swipe", {}, Engine::Event_SwipeRight, {}, "Home_Lens", { "PlaybackModeActive=false" } },
        { "the camera leaves playback", {}, 0xffff, { "CamState=0" }, "Home_Lens", { "PlaybackModeActive=false" } },
        { "page key", { "ClipInfoWasActive=1" }, Event_ButtonSoftPagePressed, {}, "Home_QXW",
          { "PlaybackModeActive=false", "ClipInfoWasActive=false" } },
        { "camera data gone", { "ClipInfoWasActive=1" }, 0xffff, { "CamDataAvailable=0" }, "Home_QXW",
          { "PlaybackModeActive=false", "ClipInfoWasActive=false" } },
    };
    steps(cases, {}, { &Menu_Cliplist::page });
    // The soft keys' legends grey out with no clips to act on.
    SetUp();
    set({ "CamClipList1Size=0" });
    openList();
    // The card key depends on the other medium's clips and the info key on those of the list
    // shown. With only the second medium empty, one is grey and the other is not.
    EXPECT_TRUE(disabled(Menu_Cliplist::card));
    EXPECT_FALSE(disabled(Menu_Cliplist::info));
    set({ "CamClipList0Size=0" });
    // The legend follows the count while the page is open, without a new entry.
    EXPECT_TRUE(disabled(Menu_Cliplist::info));
}

TEST_F(ClipList, TheSelectedRowShowsTheSpeedAndItsArrowsWhileTheCameraPlays)
{
    struct Case {
        int speed;
        bool playing;
        Texts shown;   // the selected row's labels (the speed drawn in its selected colour, white)
        int speedX;
    };
    // Speeds 14 and 3 both read 16x and start at x 130, the other rows at 150. Speed 9 shows no
    // speed text even while playing, and speed 12 shows none once playing stops.
    const Case cases[] = {
        { 12, true, { "A0.mov@ffffffff", "8x@00000000" }, 150 },
        { 14, true, { "A0.mov@ffffffff", "16x@00000000" }, 130 },
        { 13, true, { "A0.mov@ffffffff", "15x@00000000" }, 150 },
        { 3, true, { "A0.mov@ffffffff", "16x@00000000" }, 130 },
        { 4, true, { "A0.mov@ffffffff", "15x@00000000" }, 150 },
        { 9, true, { "A0.mov@ffffffff" }, 150 },
        { 12, false, { "A0.mov@ffffffff" }, 150 },
    };
    set({ "ClipInfoWasActive=1" });
    // With ClipInfoWasActive set, entry keeps the chosen clip, row 0 as SetUp left it in
    // CamClipListClipSet, instead of selecting the last row. The checks below rely on row 0 being
    // the selected one.
    openList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        set({ "CamClipPlaybackSpeed=" + std::to_string(c.speed), std::string("CamClipPlayStatus=") + (c.playing ? "1" : "0") });
        EXPECT_EQ(shownLabels(row(Menu_Cliplist::list0, 0)), c.shown);
        // Child 1 is the speed label. Its position is checked also while it is hidden.
        EXPECT_EQ(row(Menu_Cliplist::list0, 0).child(1)->x(), c.speedX);
    }
    // The second medium's names end before their second-last underscore; a name with fewer parts
    // shows whole.
    set({ "CamClipListAct=1", "CamClipList1[2][1]=plain.mxf", "CamClipList1[2][2]=B2_231104.mov" });
    // B3_C1_2312.mxf has two underscores, so the name is cut before the first of them and B3 is
    // left. B2_231104.mov has only one and plain.mxf none. The last case above stopped playback,
    // so no speed joins the names.
    EXPECT_EQ(shownLabels(row(Menu_Cliplist::list1, 3)), Texts { "B3@ffffffff" });
    EXPECT_EQ(shownLabels(row(Menu_Cliplist::list1, 1)), Texts { "plain.mxf@ffffffff" });
    EXPECT_EQ(shownLabels(row(Menu_Cliplist::list1, 2)), Texts { "B2_231104.mov@ffffffff" });
}

} // namespace
