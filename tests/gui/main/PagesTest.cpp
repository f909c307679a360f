// The generated pages as a user meets them: the start page forwards to the chosen landing page,
// a swipe on the navigator moves between the home pages, the command-result overlay shows
// progress, success (gone after 2 s on the engine's clock) and failure, the overlay message queue
// shows the most urgent message with its texts and buttons and the next one after a close, and
// the root triggers post their events on the edge or at every change.

#include "ModelFixture.h"

#include "gen/Blocks.h"
#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/Trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GuiVariables::Var;

// Adds page-level reset and touch input to the fixture. The generated pages and GUI variables
// outlive a single test, so each test starts from variables put back in SetUp rather than from a
// fresh model.
class Pages : public ModelFixture {
protected:
    static void SetUpTestSuite()
    {
        // This static method hides the one in ModelFixture, and gtest calls only the most derived,
        // so the base setup has to be called by hand. MessageQueue declares none of its own and
        // therefore runs this one for its suite too.
        ModelFixture::SetUpTestSuite();
        Engine::Trace::instance().setUserEventNames(GuiEventNames, GuiEventNameCount);
    }
    void SetUp() override
    {
        // The base setup comes first, because the assignments below go to the model it prepares.
        // The three variables are those that would leave an overlay open or change the landing
        // page and swipe targets of the next test.
        ModelFixture::SetUp();
        set("LastCommandResult=0");
        set("MessageIsVisible=0");
        set("CamDataAvailable=0");
        // Lets the pages react to the reset values, so that no overlay left from an earlier test
        // is still shown when the test body starts.
        cycles();
    }
    // A horizontal drag from fromX to toX, released, then frames composited until it settles.
    void swipe(int fromX, int toX)
    {
        touch(Engine::TouchPoint::Touch, fromX, 200);
        // Eight moves 10 ms apart on the faked clock make the drag last 80 ms. The product is
        // taken before the division, so rounding doesn't add up and step 8 lands exactly on toX:
        // from 200 to 20 the first move is at 200 - 180 * 1 / 8 = 178, the second at 155, the last
        // at 20.
        for (int step = 1; step <= 8; ++step) {
            clockNow += 10;
            touch(Engine::TouchPoint::Move, fromX + (toX - fromX) * step / 8, 200);
        }
        touch(Engine::TouchPoint::Release, toX, 200);
        // Gives the page transition enough cycles to finish, so activeName() read right after a
        // swipe is the page it settled on.
        cycles(60);
    }

};

TEST_F(Pages, TheStartPageForwardsToTheLandingPageItsSettingsChoose)
{
    struct Case {
        const char* landing;
        const char* camData;
        const char* expected;
    };
    // The camera page needs both values to be 1: landing 1 with camera data 0 or 2 falls back to
    // Home_QXW. Landing 2 leads to the menu even with no camera data.
    const Case cases[] = {
        { "0", "0", "Home_QXW" },    { "2", "0", "Menu_Root" },   { "1", "1", "Home_Camera" },
        { "1", "0", "Home_QXW" },    { "1", "2", "Home_QXW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LandingPage ") + c.landing + ", CamDataAvailable " + c.camData);
        set(std::string("LandingPage=") + c.landing);
        set(std::string("CamDataAvailable=") + c.camData);
        // Entering the start page again is what triggers the forwarding. The previous case has
        // left another page active, so changing the two variables alone would not test the choice.
        manager().setActivePage(&Start_Page::page);
        cycles();
        EXPECT_EQ(activeName(), c.expected);
    }
    // Camera data arriving later changes nothing until the start page is entered again.
    set("LandingPage=1");
    set("CamDataAvailable=0");
    // The forwarding decision is made here, with no camera data, and gives Home_QXW. The value set
    // after the cycles must not move the user off that page.
    manager().setActivePage(&Start_Page::page);
    cycles();
    set("CamDataAvailable=1");
    cycles();
    EXPECT_EQ(activeName(), "Home_QXW");
}

TEST_F(Pages, ASwipeMovesFromTheHomePageToItsNeighboursTheCameraPageOnlyWithCameraData)
{
    manager().setActivePage(&Home_QXW::page);
    swipe(200, 20);
    EXPECT_EQ(activeName(), "Menu_Root");

    // The first swipe ended on Menu_Root, so the home page is set again to give the opposite drag
    // the same starting point.
    manager().setActivePage(&Home_QXW::page);
    swipe(20, 200);
    EXPECT_EQ(activeName(), "Home_QXW") << "no camera data: no way to the camera page";

    set("CamDataAvailable=1");
    // The new camera state is run through the model before the home page is entered and swiped, so
    // the way to Home_Camera is open by the time the drag starts.
    cycles();
    manager().setActivePage(&Home_QXW::page);
    swipe(20, 200);
    EXPECT_EQ(activeName(), "Home_Camera");
}

TEST_F(Pages, TheCommandResultShowsProgressSuccessForTwoSecondsAndFailureUntilClosed)
{
    namespace page = global_LastCommandResult;
    set("LastCommandResult=1");
    set("LastCommandProgress=50");
    cycles();
    EXPECT_TRUE(page::progressBox.isVisibleInTree());
    EXPECT_FALSE(page::successBox.isVisibleInTree());
    // While a command runs the overlay is modal. The flag is dropped again on success, which is
    // checked below, so the success box doesn't hold up the user.
    EXPECT_TRUE(page::page.hasFlag(Engine::Object::Modal));

    set("LastCommandResult=2");
    cycles();
    EXPECT_TRUE(page::successBox.isVisibleInTree());
    EXPECT_FALSE(page::page.hasFlag(Engine::Object::Modal));
    // The 2 s are bracketed by cycle counts: after 90 further cycles the result must still be 2,
    // after 110 it must be 0. The limits depend on how much time one cycle adds to the faked
    // clock, so a change of that step means changing these counts.
    for (int i = 0; i < 90; ++i)
        cycles(1);
    EXPECT_EQ(GuiVariables::variable<GuiType::CEnum<int>>(Var::LastCommandResult)->value(), 2) << "before 2 s";
    for (int i = 0; i < 20; ++i)
        cycles(1);
    EXPECT_EQ(GuiVariables::variable<GuiType::CEnum<int>>(Var::LastCommandResult)->value(), 0) << "after 2 s";
    EXPECT_FALSE(page::successBox.isVisibleInTree());

    // A success under an edit overlay is not drawn and still ends.
    set("EditEnumIsVisible_Local=1");
    set("LastCommandResult=2");
    cycles();
    EXPECT_FALSE(page::successBox.isVisibleInTree());
    // The box can't be seen here, so only the variable tells that the success has ended. The 110
    // cycles match the total of the visible case above, which shows that the timing doesn't depend
    // on the box being drawn.
    for (int i = 0; i < 110; ++i)
        cycles(1);
    EXPECT_EQ(GuiVariables::variable<GuiType::CEnum<int>>(Var::LastCommandResult)->value(), 0);
    set("EditEnumIsVisible_Local=0");

    set("LastCommandResultText=Export failed: no stick");
    set("LastCommandResult=3");
    cycles();
    EXPECT_TRUE(page::failurePanel.isVisibleInTree());
    EXPECT_STREQ(page::failureMessage.text(), "Export failed: no stick");
    // 150 cycles is well past the 110 after which a success has ended, so a failure panel still
    // shown here can't be running on the same timeout.
    for (int i = 0; i < 150; ++i)
        cycles(1);
    EXPECT_TRUE(page::failurePanel.isVisibleInTree()) << "a failure stays until it is closed";
    // The key event only enters the manager's queue and takes effect in the following cycles.
    // Closing resets both the result and its text, so an old failure text can't turn up with a
    // later result.
    manager().postEvent(GuiEvents::Event_ButtonSoftLLPressed);
    cycles();
    EXPECT_EQ(GuiVariables::variable<GuiType::CEnum<int>>(Var::LastCommandResult)->value(), 0);
    EXPECT_STREQ(GuiVariables::variable<const char*>(Var::LastCommandResultText)->value(), "");
    EXPECT_FALSE(page::failurePanel.isVisibleInTree());
}

// The queue writes its two shared fields; here they come straight back into the GUI variables,
// where the program has them back from the broker.
class MessageQueue : public Pages {
protected:
    void SetUp() override
    {
        // The base resets the GUI variables first. Then the block is zeroed and registered, which
        // must happen before a test touches gui() or the queue. The registered pointer goes into
        // guiLocal's storage, so the vector must not be resized afterwards.
        Pages::SetUp();
        guiLocal.assign(gen::BlockTraits<gen::MemGuiLocal>::dataSize, 0);
        blocks.set(gen::BlockTraits<gen::MemGuiLocal>::memoryIndex, guiLocal.data());
    }
    gen::MemGuiLocal& gui() { return blocks.get<gen::MemGuiLocal>(); }
    void post(uint32_t id) { posted.push_back(id); }
    // What the page's write-back does when a key or the timer closes the message.
    void closeByPage()
    {
        // Copies the variable into the block, as the queue looks at the block and not at the GUI
        // variable. Without this step a page closed by key or timer would still count as open in
        // checkClosed().
        gui().MessageIsVisible = GuiVariables::variable<bool>(Var::MessageIsVisible)->value();
    }

    // Members are built in this order and destroyed in reverse, so the memory, the block set and
    // the list of posted ids exist before the queue whose callback uses them, and outlive it.
    std::vector<uint8_t> guiLocal;
    gen::BlockSet blocks;
    std::vector<uint32_t> posted;
    // The callback records each id and mirrors two fields at once: 518 copies MessageIsVisible and
    // 519 copies MessageType from the block to the GUI variables. The page therefore follows the
    // queue without a broker; other ids are only recorded.
    OverlayMessageHandling queue { blocks, [this](uint32_t id) {
                                      post(id);
                                      if (id == 518)
                                          set(std::string("MessageIsVisible=") + (gui().MessageIsVisible ? "1" : "0"));
                                      if (id == 519)
                                          set("MessageType=" + std::to_string(int(gui().MessageType)));
                                  } };
};

TEST_F(MessageQueue, TheMostUrgentMessageIsShownWithItsTextsAndTheNextFollowsAClose)
{
    namespace page = global_OverlayMessage;
    queue.postMessage(10); // ClearLogFiles, Info
    EXPECT_EQ(queue.current().id, 10);
    // The title is already right before any cycle has run, so the queue sets the page's texts
    // directly in postMessage(). Visibility in the widget tree is checked only after the cycles.
    EXPECT_EQ(page::title.textId(), 1325);
    EXPECT_EQ(gui().MessageIsVisible, 1);
    cycles();
    EXPECT_TRUE(page::page.isVisibleInTree());

    // The error displaces the info message 10, which isn't lost but goes back to waiting. With 5
    // posted twice and kept once, the closes below must bring 9, then 5, then 10, then 0 for
    // nothing shown.
    queue.postMessage(9); // FatalSystemError, Error: shown at once
    queue.postMessage(5); // FileNotFound, Warning: waits
    queue.postMessage(5); // queued once
    EXPECT_EQ(queue.current().id, 9);
    EXPECT_EQ(page::body.textId(), 1121);
    EXPECT_EQ(int(gui().MessageType), 0);
    EXPECT_FALSE(page::secondButton.hasFlag(Engine::Object::Visible));
    cycles();

    // The close key hides the page; the queue learns it from the field alone, before any record.
    manager().postEvent(GuiEvents::Event_ButtonSoftLLPressed);
    cycles();
    EXPECT_FALSE(GuiVariables::variable<bool>(Var::MessageIsVisible)->value());
    closeByPage();
    queue.checkClosed();
    EXPECT_EQ(queue.current().id, 5);
    EXPECT_EQ(int(gui().MessageType), 1);
    // The returning record of that close comes late and does not close the next message.
    queue.checkClosed();
    EXPECT_EQ(queue.current().id, 5);

    // Writing 0 to the field stands for a close by the user, without going through the page.
    gui().MessageIsVisible = 0;
    queue.checkClosed();
    EXPECT_EQ(queue.current().id, 10);
    gui().MessageIsVisible = 0;
    queue.checkClosed();
    EXPECT_EQ(queue.current().id, 0);
    // Nothing queued: a further close changes nothing.
    const size_t before = posted.size();
    queue.checkClosed();
    // Neither id 0, which current() also reports when nothing is shown, nor id 29 is accepted: the
    // callback isn't called, so the count of posted ids stays as it was.
    queue.postMessage(0);
    queue.postMessage(29);
    EXPECT_EQ(posted.size(), before);
}

TEST_F(MessageQueue, WhatTheProgramsOfTheBusSayIsShownWithItsText)
{
    namespace page = global_OverlayMessage;
    struct Case {
        gen::Message message;
        int type; // 0 Error, 1 Warning
        int body;
    };
    // A dead knob sensor; a motor of each axis that did not take a setting.
    for (const Case& c : { Case { gen::Message::KnobSensorFailed, 0, 1061 },
                           Case { gen::Message::FocusMotorSettingNotTaken, 1, 916 },
                           Case { gen::Message::IrisMotorSettingNotTaken, 1, 917 },
                           Case { gen::Message::ZoomMotorSettingNotTaken, 1, 918 },
                           Case { gen::Message::AUXMotorSettingNotTaken, 1, 919 } }) {
        SCOPED_TRACE(int(c.message));
        queue.postMessage(int32_t(c.message));
        EXPECT_EQ(queue.current().id, int32_t(c.message));
        EXPECT_EQ(int(gui().MessageType), c.type);
        EXPECT_EQ(page::title.textId(), 1448);
        EXPECT_EQ(page::body.textId(), c.body);
        EXPECT_EQ(page::firstButton.textId(), 1029);
        EXPECT_EQ(gui().MessageIsVisible, 1);
        // Empties the queue before the next case. Otherwise the error of the first case would stay
        // on screen and the warnings after it would only wait.
        queue.dismiss();
    }
}

TEST_F(MessageQueue, ASettingAMotorDidNotTakeNamesItsAxisInTheUsersLanguage)
{
    namespace page = global_OverlayMessage;
    struct Case {
        gen::Message message;
        const char* language; // the Language value
        const char* axis;     // as the body names it
    };
    const Case cases[] = {
        { gen::Message::FocusMotorSettingNotTaken, "0", "The Focus motor " },
        { gen::Message::IrisMotorSettingNotTaken, "0", "The Iris motor " },
        { gen::Message::ZoomMotorSettingNotTaken, "0", "The Zoom motor " },
        { gen::Message::AUXMotorSettingNotTaken, "0", "The AUX motor " },
        { gen::Message::FocusMotorSettingNotTaken, "3", "Der Fokus-Motor " },
        { gen::Message::IrisMotorSettingNotTaken, "3", "Der Blende-Motor " },
        { gen::Message::ZoomMotorSettingNotTaken, "3", "Der Zoom-Motor " },
        { gen::Message::AUXMotorSettingNotTaken, "3", "Der AUX-Motor " },
        { gen::Message::FocusMotorSettingNotTaken, "2", "El motor de Foco " },
        { gen::Message::IrisMotorSettingNotTaken, "2", "El motor de Iris " },
        { gen::Message::FocusMotorSettingNotTaken, "1", "焦点电机" },
        { gen::Message::IrisMotorSettingNotTaken, "1", "光圈电机" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.axis) + "in language " + c.language);
        set(std::string("Language=") + c.language);
        // The language is set before the message is posted, and the cycles let the label take up
        // its text, so text() is read in the language of this case.
        queue.postMessage(int32_t(c.message));
        cycles();
        // rfind with position 0 can match only at the very start, so this is a prefix test: it
        // gives 0 when the body begins with the axis name and npos otherwise. The rest of the
        // sentence is left open.
        EXPECT_EQ(std::string(page::body.text()).rfind(c.axis, 0), 0u) << page::body.text();
        queue.dismiss();
    }
    set("Language=0");
}

TEST_F(MessageQueue, AWithdrawnMessageLeavesItsQueueAndClosesWhenShown)
{
    struct Case {
        const char* name;
        std::vector<int32_t> posted;
        int32_t withdrawn;
        int32_t shownAfter; // 0: the page closed
    };
    const Case cases[] = {
        { "the only one, shown", { 15 }, 15, 0 },
        { "shown, another waits", { 15, 2 }, 15, 2 },
        { "waiting behind the shown one", { 13, 15 }, 15, 13 },
        { "never posted", { 2 }, 15, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t id : c.posted)
            queue.postMessage(id);
        // Withdrawing has three outcomes: the shown message makes way for the next or closes the
        // page, a waiting one disappears without touching the shown one, and an id not in the
        // queue changes nothing.
        queue.withdraw(c.withdrawn);
        EXPECT_EQ(queue.current().id, c.shownAfter);
        EXPECT_EQ(gui().MessageIsVisible, c.shownAfter != 0);
        // Closed by hand, the rest goes with no trace of the withdrawn one.
        for (int closed = 0; closed < 3 && queue.current().id != 0; ++closed) {
            EXPECT_NE(queue.current().id, c.withdrawn);
            gui().MessageIsVisible = 0;
            queue.checkClosed();
        }
        EXPECT_EQ(queue.current().id, 0);
    }
}

TEST_F(MessageQueue, AQuestionsKeysHideThePageAndPostTheirEvents)
{
    namespace page = global_OverlayMessage;
    queue.postMessage(6); // FileAlreadyExists
    cycles();
    EXPECT_TRUE(page::secondButton.hasFlag(Engine::Object::Visible));
    EXPECT_EQ(page::firstFire.eventId(), int32_t(GuiEvents::Event_EditCanceled));
    EXPECT_EQ(page::secondFire.eventId(), int32_t(GuiEvents::Event_EditOverwrite));
    EXPECT_TRUE(page::secondFire.isEnabled());

    queue.postMessage(5); // FileNotFound: no event behind its key
    // The question stays on screen while the warning waits, so its two events are still in place
    // when the key is pressed.
    EXPECT_EQ(queue.current().id, 6);
    manager().postEvent(GuiEvents::Event_ButtonSoftLRPressed);
    cycles();
    EXPECT_FALSE(GuiVariables::variable<bool>(Var::MessageIsVisible)->value());
    closeByPage();
    queue.checkClosed();
    EXPECT_EQ(queue.current().id, 5);
    // All messages share the same widgets, so showing one without a second button or event has to
    // undo what the question set: the button is hidden and the first key's event is switched off.
    EXPECT_FALSE(page::secondButton.hasFlag(Engine::Object::Visible));
    EXPECT_FALSE(page::firstFire.isEnabled());
    gui().MessageIsVisible = 0;
    queue.checkClosed();
}

TEST_F(MessageQueue, TheConfirmationsAskWithTheirTextsAndAnswerByTheirEvents)
{
    namespace page = global_OverlayMessage;
    const struct {
        int32_t id;
        int title, body, first, second;
        uint32_t no, yes;
    } cases[] = {
        { 10, 1325, 954, 1283, 1451, GuiEvents::Event_EditCanceled, GuiEvents::Event_EditConfirmed }, // ClearLogFiles
        { 17, 1025, 954, 1283, 1451, GuiEvents::Event_EditCanceled, GuiEvents::Event_EditConfirmed }, // ClearCustomRing
    };
    // Both confirmations use the same body and buttons and differ in their title, 1325 against
    // 1025. Each is answered with the second key and must leave the queue empty before the next is
    // posted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        queue.postMessage(c.id);
        cycles();
        EXPECT_EQ(queue.current().id, c.id);
        EXPECT_EQ(page::title.textId(), c.title);
        EXPECT_EQ(page::body.textId(), c.body);
        EXPECT_EQ(page::firstButton.textId(), c.first);
        EXPECT_EQ(page::secondButton.textId(), c.second);
        EXPECT_EQ(page::firstFire.eventId(), int32_t(c.no));
        EXPECT_EQ(page::secondFire.eventId(), int32_t(c.yes));
        manager().postEvent(GuiEvents::Event_ButtonSoftLRPressed);
        cycles();
        closeByPage();
        queue.checkClosed();
        EXPECT_EQ(queue.current().id, 0);
    }
}

TEST_F(MessageQueue, AnAutoClosingMessageClosesItselfAfterThreeSeconds)
{
    queue.postMessage(7); // EndSlateWarning
    cycles();
    EXPECT_TRUE(global_OverlayMessage::autoCloseTimer.isRunning());
    // As with the command result, the 3 s are bracketed by cycles: still visible after 140, gone
    // after 160. No key is pressed, so only the timer can have closed the page.
    for (int i = 0; i < 140; ++i)
        cycles(1);
    EXPECT_TRUE(GuiVariables::variable<bool>(Var::MessageIsVisible)->value()) << "before 3 s";
    for (int i = 0; i < 20; ++i)
        cycles(1);
    EXPECT_FALSE(GuiVariables::variable<bool>(Var::MessageIsVisible)->value()) << "after 3 s";
    closeByPage();
    queue.checkClosed();
    EXPECT_EQ(queue.current().id, 0);
    // A message that doesn't close itself must not inherit the timer of the one before it, or it
    // would vanish unread.
    queue.postMessage(5);
    EXPECT_FALSE(global_OverlayMessage::autoCloseTimer.isRunning());
    gui().MessageIsVisible = 0;
    queue.checkClosed();
}

TEST_F(Pages, RootTriggersPostOnTheEdgeOrAtEveryChange)
{
    // The names come from the table registered in SetUpTestSuite. The last check shows the
    // fallback: 402 has no name there and gives UnknownUserEvent.
    EXPECT_STREQ(Engine::Trace::instance().eventName(128), "Event_ButtonConfirmPressed");
    EXPECT_STREQ(Engine::Trace::instance().eventName(394), "Event_CamZoomUserButtonNotSupportedTrue");
    EXPECT_STREQ(Engine::Trace::instance().eventName(396), "Event_ManualCalibrationAxisOffEvent");
    EXPECT_STREQ(Engine::Trace::instance().eventName(397), "Event_FileBrowserFavouriteHighlightChanged");
    EXPECT_STREQ(Engine::Trace::instance().eventName(398), "Event_CamClipListSizeChangedEvent");
    EXPECT_STREQ(Engine::Trace::instance().eventName(399), "Event_QuestionClosed");
    EXPECT_STREQ(Engine::Trace::instance().eventName(401), "Event_QuestionGone");
    EXPECT_STREQ(Engine::Trace::instance().eventName(402), "UnknownUserEvent");

    // Posted events wait in the manager's queue until the next cycle.
    auto postedAfter = [](const std::string& assignment) {
        // Counts the events a single assignment adds. No cycle may run between the two readings,
        // since it would empty the queue and the unsigned difference would wrap.
        const uint32_t before = manager().queuedEventCount();
        set(assignment);
        return manager().queuedEventCount() - before;
    };
    set("RadioState=6");
    // Sets the starting value and drains whatever it posted, so the counts below come from the
    // transitions alone. The condition is false at 6 and true at 3 and 1: going 6, 3, 1, 6 posts
    // on entering and on leaving, but not in between.
    cycles();
    EXPECT_EQ(postedAfter("RadioState=3"), 1u) << "timer start";
    EXPECT_EQ(postedAfter("RadioState=1"), 0u) << "still true: no second start";
    EXPECT_EQ(postedAfter("RadioState=6"), 1u) << "timer stop";
    cycles();
    set("CamState=1");
    cycles();
    // Two triggers watch this variable, one for any change and one for an edge. Going from 1 to 3
    // fires both, going on to 0 fires only the first.
    EXPECT_EQ(postedAfter("CamState=3"), 2u) << "changed and run false";
    EXPECT_EQ(postedAfter("CamState=0"), 1u) << "changed only";
    cycles();
    set("LockedButtonPressed=0");
    cycles();
    EXPECT_EQ(postedAfter("LockedButtonPressed=1"), 1u);
    cycles();
}

} // namespace
