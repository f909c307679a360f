// Questions as a user answers them while the other programs go on: whatever layer comes over a
// question after its answer was given (a command's panel, a message, the power-off countdown, the
// nudge notice, the symbol pop-up, the new-motor question), the answer reaches the page that asked,
// "no" leaves none of its flags behind, "yes" acts once, and the next question says only its own
// title and text.

#include "HomePageFixture.h"

#include "gen/EventIds.h"
#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Label.h"
#include "widget-engine/Trace.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace GuiEvents;
using GuiVariables::Var;
namespace ov = global_Overlay;
namespace msg = global_OverlayMessage;
namespace Focal = lens_file_programming_Lens_Programming_4_Focal_Length;
namespace Browser = home_lens_File_Browser_Select;

constexpr uint32_t leftKey = 1, rightKey = 2;

// Every title the question box can show.
const Engine::Label* const titles[] = { &ov::EditErrorTitleVLinkDevices, &ov::EditErrorTitleLensFiles,
                                        &ov::EditErrorTitleCancelConfirmation, &ov::EditErrorTitleNewMotor,
                                        &ov::EditErrorTitleFactoryReset, &ov::EditErrorTitleUserSetups,
                                        &ov::EditErrorTitleFileName, &ov::EditErrorTitleWarning,
                                        &ov::EditErrorTitleErase, &ov::EditErrorTitleUpdate,
                                        &ov::EditErrorTitleClearLogfiles };

using Texts = std::vector<std::string>;

struct Question {
    const char* name;
    std::function<void()> raise;
    // What "no" and "yes" leave.
    Texts refused, confirmed;
    // What "yes" fires, once.
    Texts confirmEvents;
    // What the program that runs a confirmed operation does when it ends, and what is left then.
    Texts ends, ended;
};

struct Layer {
    const char* name;
    Texts over, away;
};

class QuestionAnswer : public HomePageFixture {
protected:
    static void SetUpTestSuite()
    {
        build({ Event_EditErrorShow, Event_EditConfirmed, Event_EditCanceled, Event_FileBrowserDeleteFile });
        // The real behaviours raise the questions; the recorder sees what is posted.
        static std::vector<Engine::BehaviorContainer*> containers;
        containers.assign(behaviorContainers, behaviorContainers + behaviorContainerCount);
        containers.push_back(&posted->container);
        manager().setBehaviorContainers(containers.data(), uint32_t(containers.size()));
        static Engine::Page* const overlays[] = { &global_LastCommandResult::page, &global_Navigator::page,
                                                  &global_Overlay::page, &global_OverlayMessage::page };
        manager().setOverlayPages(overlays, 4);
    }
    void SetUp() override
    {
        HomePageFixture::SetUp();
        manager().onEventQueued = nullptr;
        manager().setActivePage(&Debug::page);
        cycles();
        set({ "LastCommandResult=0", "MessageIsVisible=0", "PowerHoldIsVisible_Local=0", "PopupNudgeIsVisible_Local=0",
              "PopupSymbolIsVisible_Local=0", "EditErrorIsVisible_Local=0", "NewMotorConnected=0", "FocusMotorState=0",
              "LensProgrammingCancelConfirmation=0", "LensProgrammingBackButtonCancel=0", "LensProgrammingActive=0",
              "LensEditingActive=0", "FactoryResetConfirmation=0", "FactoryReset=0", "FileBrowserOperation=0",
              "FileBrowserOperationStart=0", "FileAlreadyExists=0", "EditVariable_Local=0", "VLinkUpdateStart=0",
              "ContainerTransferState=0", "CancelConfirmation=0", "RingProgrammingCancelConfirmation=0",
              "UpdateConfirmation=0", "RemoveLogFilesConfirmation=0", "AutoCalSkipConfirmation=0", "PopupBig_Local=0",
              "LensProgrammingRepeat=0", "RadioBoost=0", "FileBrowserType=0", "UserButtonsActive=0", "LensFileOverwriteFile=0",
              "LensProgrammingSaveButtonPressed=0", "SymbolPopup_Local=0" });
        posted->take();
    }
    void TearDown() override { manager().onEventQueued = nullptr; }

    // A key of the user's, pressed once the screen was read.
    static void press(uint32_t event, uint32_t key)
    {
        frame();
        FakeClock::lookFirst();
        manager().postInput(event, key, true, FakeClock::now);
        cycles();
        manager().postInput(event + 1, key, false, FakeClock::now);
        cycles();
    }
    // The reset row of the setups menu asks by its select key or by user key 3.
    static Question factoryReset(const char* name, uint32_t key)
    {
        return { name,
                 [key] {
                     openOver(Debug::page, Menu_User_Setups::page);
                     selectRow(2, Menu_User_Setups::list);
                     post(key);
                 },
                 { "FactoryResetConfirmation=false", "FactoryReset=false", "page=Menu_User_Setups" },
                 { "FactoryResetConfirmation=false", "FactoryReset=true", "page=Menu_User_Setups" },
                 { "Event_EditConfirmed" },
                 {}, {} };
    }
    static std::vector<std::string> shownTitles()
    {
        std::vector<std::string> names;
        for (const Engine::Label* t : titles)
            if (t->isVisibleInTree())
                names.push_back(t->name());
        return names;
    }
};

TEST_F(QuestionAnswer, AnAnswerReachesTheAskingPageWhateverLayerCameOverTheQuestion)
{
    const Question questions[] = {
        { "lens wizard quit",
          [] {
              openOver(Debug::page, Focal::page);
              set({ "LensProgrammingActive=1", "LensEditingActive=1" });
              post(Event_ButtonSoftPagePressed);
          },
          { "LensProgrammingCancelConfirmation=false", "page=lens_file_programming_Lens_Programming_4_Focal_Length",
            "LensProgrammingActive=true" },
          { "LensProgrammingCancelConfirmation=false", "page=Home_QXW", "LensProgrammingActive=false" },
          { "Event_EditConfirmed" },
          {}, {} },
        factoryReset("factory reset", Event_ButtonSoftLRPressed),
        factoryReset("factory reset by user key 3", Event_ButtonSoftUser3Pressed),
        { "lens file overwrite",
          [] {
              openOver(Debug::page, Focal::page);
              set({ "EditVariable_Local=63", "FileAlreadyExists=1" });
              post(Event_EditErrorShow);
          },
          { "FileAlreadyExists=false", "LensFileOverwriteFile=false" },
          { "LensFileOverwriteFile=true" },
          {},
          { "LensFileOverwriteFile=0", "FileAlreadyExists=0" },
          {} },
        // The erase question is the program's message box, with the erase as its "yes".
        { "file erase",
          [] {
              set({ "FileBrowserSelectionVisible=1", "FileBrowserSelectionCount=1" });
              openOver(Debug::page, Browser::page);
              msg::firstFire.setEnabled(false);
              msg::secondFire.setEnabled(true);
              msg::secondFire.setEventId(Event_FileBrowserDeleteFile);
              msg::secondButton.setVisible(true);
              set({ "MessageIsVisible=1" });
          },
          { "FileBrowserOperationStart=false", "page=home_lens_File_Browser_Select" },
          { "FileBrowserOperation=3", "FileBrowserOperationStart=true" },
          { "Event_FileBrowserDeleteFile" },
          { "FileBrowserOperationStart=0", "LastCommandResult=2" },
          { "FileBrowserOperation=0" } },
    };
    const Layer layers[] = {
        { "nothing", {}, {} },
        { "a command's failure", { "LastCommandResult=3" }, { "LastCommandResult=0" } },
        { "a command in progress", { "LastCommandResult=1" }, { "LastCommandResult=0" } },
        { "another program's message", { "MessageIsVisible=1" }, { "MessageIsVisible=0" } },
        { "the power-off countdown", { "PowerHoldIsVisible_Local=1" }, { "PowerHoldIsVisible_Local=0" } },
        { "the nudge notice", { "PopupNudgeIsVisible_Local=1" }, { "PopupNudgeIsVisible_Local=0" } },
        { "the symbol pop-up", { "SymbolPopup_Local=13", "PopupSymbolIsVisible_Local=1" }, { "PopupSymbolIsVisible_Local=0" } },
        { "a new motor's question", { "NewMotorConnected=1", "EditErrorIsVisible_Local=1" },
          { "NewMotorConnected=0", "EditErrorIsVisible_Local=0" } },
    };
    for (const Question& q : questions) {
        for (const Layer& l : layers) {
            for (bool confirm : { false, true }) {
                SCOPED_TRACE(std::string(q.name) + " under " + l.name + (confirm ? ": yes" : ": no"));
                SetUp();
                q.raise();
                ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree() || msg::page.isVisibleInTree()) << "asked";
                posted->take();
                // The layer comes the moment the answer is on its way to the page (its own state only:
                // what it posts comes after the answer).
                bool raised = false;
                manager().onEventQueued = [&](uint32_t id) {
                    if (raised || (id != Event_EditCanceled && id != Event_EditConfirmed
                                   && id != Event_FileBrowserDeleteFile && id != Event_ButtonSoftLLReleased
                                   && id != Event_ButtonSoftLRReleased))
                        return;
                    raised = true;
                    for (const std::string& a : l.over) {
                        std::string error;
                        EXPECT_TRUE(render->set(a, error)) << error;
                    }
                };
                press(confirm ? Event_ButtonSoftLRPressed : Event_ButtonSoftLLPressed, confirm ? rightKey : leftKey);
                manager().onEventQueued = nullptr;
                cycles();
                Texts fired = posted->take();
                fired.erase(std::remove_if(fired.begin(), fired.end(),
                                           [](const std::string& e) { return e == "Event_EditCanceled" || e == "Event_EditErrorShow"; }),
                            fired.end());
                expect(confirm ? q.confirmed : q.refused, "answered");
                EXPECT_EQ(fired, confirm ? q.confirmEvents : Texts {}) << "the action, once";
                set(l.away);
                if (confirm) {
                    set(q.ends);
                    expect(q.ended, "the operation ended");
                }
                cycles();

                // The next question says its own title and text, none of the one before.
                openOver(Debug::page, Focal::page);
                set({ "LensProgrammingActive=1", "LensEditingActive=1", "EditVariable_Local=0" });
                post(Event_ButtonSoftPagePressed);
                ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree());
                EXPECT_EQ(shownTitles(), Texts { "EditErrorTitleCancelConfirmation" });
                EXPECT_EQ(ov::EditErrorMessage.textId(), 1010);
                set({ "EditErrorIsVisible_Local=0", "LensProgrammingCancelConfirmation=0" });
                TearDown();
            }
        }
    }
}

} // namespace

// Every question the box can ask, in the order its text is chosen: of two asked at once, the box
// shows the earlier one (or the one that was up first), its title (or none) with its text, never
// a title of the other.
TEST_F(QuestionAnswer, TheBoxShowsOneQuestionTitleAndTextOfTheSameQuestion)
{
    struct Asked {
        Texts state;
        const char* title; // null: the question has no title of its own
        int text;
    };
    const Asked asked[] = {
        { { "FatalSystemError=1" }, "EditErrorTitleWarning", 1121 },
        { { "WrongModemVersion=1" }, "EditErrorTitleWarning", 1450 },
        { { "OneWireFailed=1" }, "EditErrorTitleWarning", 1290 },
        { { "FileNotFound=1" }, "EditErrorTitleWarning", 1130 },
        { { "OneWireRingCorrupted=1" }, "EditErrorTitleWarning", 1292 },
        { { "CameraNotSupported=1" }, "EditErrorTitleWarning", 1001 },
        { { "FileAlreadyExists=1", "EditVariable_Local=63" }, "EditErrorTitleFileName", 1127 },
        { { "FileAlreadyExists=1", "EditVariable_Local=64" }, "EditErrorTitleUserSetups", 1127 },
        { { "LensProgrammingRepeat=1" }, nullptr, 1217 },
        { { "FactoryResetConfirmation=1" }, "EditErrorTitleFactoryReset", 1118 },
        { { "NewMotorConnected=1" }, "EditErrorTitleNewMotor", 1276 },
        { { "LensProgrammingCancelConfirmation=1" }, "EditErrorTitleCancelConfirmation", 1010 },
        { { "CancelConfirmation=1" }, "EditErrorTitleCancelConfirmation", 1010 },
        { { "RingProgrammingCancelConfirmation=1" }, nullptr, 1010 },
        { { "UpdateConfirmation=1" }, "EditErrorTitleUpdate", 1425 },
        { { "OneWireModemCorrupted=1" }, "EditErrorTitleWarning", 1291 },
        { { "MissingHardwareInfoWarning=1" }, "EditErrorTitleWarning", 1263 },
        { { "RadioBoost=1" }, "EditErrorTitleWarning", 1173 },
        { { "RemoveLogFilesConfirmation=1" }, "EditErrorTitleClearLogfiles", 954 },
        { { "PopupBig_Local=1" }, "EditErrorTitleWarning", 1087 },
        { { "AutoCalSkipConfirmation=1" }, "EditErrorTitleWarning", 961 },
        { { "FileBrowserOperation=3" }, "EditErrorTitleErase", 1416 },
        { { "ContainerTransferState=2" }, "EditErrorTitleLensFiles", 1416 },
        { { "VLinkUpdateStart=1" }, "EditErrorTitleVLinkDevices", 1416 },
    };
    const auto variables = [](const Asked& a) {
        Texts names;
        for (const std::string& s : a.state)
            names.push_back(s.substr(0, s.find('=')));
        return names;
    };
    const auto clear = [&] {
        for (const Asked& a : asked)
            for (const std::string& v : variables(a))
                set({ v + "=0" });
        set({ "EditErrorIsVisible_Local=0", "FirmwareLoaderStart=0", "VLinkUpdateState=0" });
    };
    for (size_t first = 0; first < std::size(asked); ++first) {
        for (size_t second = first; second < std::size(asked); ++second) {
            const Asked& a = asked[first];
            const Asked& b = asked[second];
            const Texts av = variables(a), bv = variables(b);
            if (first != second && std::find_first_of(av.begin(), av.end(), bv.begin(), bv.end()) != av.end())
                continue;
            SCOPED_TRACE(a.state.front() + " with " + b.state.front());
            clear();
            // One that asks by itself (a warning's trigger) is up before the other comes, and
            // stays until it has been answered.
            set(b.state);
            const Asked& shown = ov::EditErrorOverlay.isVisibleInTree() ? b : a;
            set(a.state);
            post(Event_EditErrorShow);
            ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree());
            EXPECT_EQ(shownTitles(), shown.title ? Texts { shown.title } : Texts {});
            EXPECT_EQ(ov::EditErrorMessage.textId(), shown.text);
        }
    }
    clear();
}

// A question the box drops unanswered (a symbol pop-up or a motor's change takes its place) ends
// there: the next question on the page asks its own, and its "yes" resets nothing.
TEST_F(QuestionAnswer, AQuestionDroppedUnansweredLeavesNothingBehind)
{
    struct Dropper {
        const char* name;
        Texts state;
        uint32_t event;
    };
    const Dropper droppers[] = {
        { "the symbol pop-up", { "SymbolPopup_Local=13" }, Event_PopupSymbolShow },
        { "a motor's change", { "FocusMotorState=2" }, Event_FocusMotorChangedEvent },
    };
    for (const Dropper& d : droppers) {
        SCOPED_TRACE(d.name);
        SetUp();
        openOver(Debug::page, Menu_User_Setups::page);
        selectRow(2, Menu_User_Setups::list);
        post(Event_ButtonSoftLRPressed);
        expect({ "FactoryResetConfirmation=true", "EditErrorIsVisible_Local=true" }, "asked");
        set(d.state);
        post(d.event);
        expect({ "EditErrorIsVisible_Local=false", "FactoryResetConfirmation=false" }, "dropped");
        set({ "PopupSymbolIsVisible_Local=0", "FocusMotorState=0" });
        // A new motor asks next, on the same row: its "yes" connects the motor and resets nothing.
        set({ "FocusMotorState=4" });
        post(Event_NewFocusMotorEvent);
        ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree());
        EXPECT_EQ(shownTitles(), Texts { "EditErrorTitleNewMotor" });
        EXPECT_EQ(ov::EditErrorMessage.textId(), 1278);
        press(Event_ButtonSoftLRPressed, rightKey);
        expect({ "FactoryReset=false", "FocusConnectNewSet=true" }, "the motor's yes");
        set({ "FocusConnectNewSet=0", "FocusMotorState=0", "NewMotorConnected=0", "EditErrorIsVisible_Local=0" });
    }
}

namespace {

// What the box shows of a question: its title, text, the colour of its title bar and its keys.
struct Shown {
    std::vector<std::string> titles;
    int text = 0;
    uint32_t colour = 0;
    std::vector<std::string> keys;
    bool operator==(const Shown&) const = default;
};

std::string describe(const Shown& s)
{
    std::string out = "text " + std::to_string(s.text) + " colour " + std::to_string(s.colour) + " titles";
    for (const std::string& t : s.titles)
        out += " " + t;
    out += " keys";
    for (const std::string& k : s.keys)
        out += " " + k;
    return out;
}

std::vector<std::string> split(const char* text)
{
    std::vector<std::string> out;
    std::string part;
    for (const char* c = text; *c; ++c) {
        if (*c == ';') {
            out.push_back(part);
            part.clear();
        } else {
            part += *c;
        }
    }
    if (!part.empty())
        out.push_back(part);
    return out;
}

const QuestionBox::Question& questionOf(const char* key)
{
    for (const QuestionBox::Question& q : QuestionBox::questions)
        if (std::string(q.key) == key)
            return q;
    ADD_FAILURE() << "no question " << key;
    return QuestionBox::questions[0];
}

} // namespace

// Every question the box can show (the model's list) ended every way the box can leave the
// screen (the model's list too), then a new motor's question and a page's question: each shows
// its own title, text, colour and keys, each "yes" does its own action once and nothing else,
// and no flag of a question stays set while the box is down.
TEST_F(QuestionAnswer, EveryQuestionEndedEveryWayLeavesTheNextQuestionsTheirOwn)
{
    const auto shown = [] {
        Shown s { shownTitles(), ov::EditErrorMessage.textId(), uint32_t(ov::EditErrorTitleBar.backgroundColor()), {} };
        for (uint16_t i = 0; i < ov::EditErrorButtonBar.childCount(); ++i)
            if (const Engine::Widget* key = ov::EditErrorButtonBar.child(i); key && key->isVisibleInTree())
                s.keys.push_back(key->objectName());
        return s;
    };
    // The other programs' ends of what they asked, and every action a "yes" may take.
    const auto clear = [&] {
        for (const QuestionBox::Question& q : QuestionBox::questions)
            for (const std::string& a : split(q.raise))
                set({ a.substr(0, a.find('=')) + "=0" });
        set({ "EditErrorIsVisible_Local=0", "PopupSymbolIsVisible_Local=0", "SymbolPopup_Local=0", "VLinkUpdateState=0",
              "FirmwareLoaderStart=0", "FocusConnectNewSet=0", "FocusMotorEventHandled=0", "FactoryReset=0",
              "HostUpdateStart=0", "LensFileAcceptSaveFileName=0", "LensFileOverwriteFile=0", "EditVariable_Local=0" });
    };
    const Texts untouched = { "FactoryReset=false", "HostUpdateStart=false", "LensFileAcceptSaveFileName=false",
                              "RemoveLogFiles=0", "CustomRingClear=false", "FocusConnectNewSet=false" };
    const auto raise = [&](const QuestionBox::Question& q) {
        clear();
        set(split(q.raise));
        post(Event_EditErrorShow);
        cycles();
    };
    // What each question shows when it is asked alone, on a box that asked nothing before.
    std::vector<Shown> alone;
    for (const QuestionBox::Question& q : QuestionBox::questions) {
        SetUp();
        raise(q);
        ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree()) << q.key;
        alone.push_back(shown());
    }
    const QuestionBox::Question& motor = questionOf("NewMotorConnected");
    const QuestionBox::Question& reset = questionOf("FactoryResetConfirmation");

    // What a way of leaving needs besides its event: the state it reacts to.
    const auto leave = [&](const QuestionBox::Closer& way) {
        if (way.timer) {
            FakeClock::runFor(3500);
            return;
        }
        if (way.event == Event_ButtonSoftLLPressed || way.event == Event_ButtonSoftLRPressed) {
            press(way.event, way.event == Event_ButtonSoftLLPressed ? leftKey : rightKey);
            return;
        }
        if (way.event == Event_PopupSymbolShow)
            set({ "SymbolPopup_Local=13" });
        if (way.event == Event_EditErrorShow_Internal)
            set({ "ContainerTransferState=4" });
        if (way.event == Event_VLinkUpdateFailedEvent || way.event == Event_VLinkUpdateSucceededEvent)
            set({ "VLinkUpdateState=10" });
        post(way.event);
        cycles();
        // A pop-up that took the box's place goes by its timer.
        if (ov::PopupSymbolOverlay.isVisibleInTree())
            FakeClock::runFor(4000);
    };
    const auto noFlagWhileDown = [&](const std::string& when) {
        if (ov::EditErrorOverlay.isVisibleInTree())
            return;
        for (const QuestionBox::Question& q : QuestionBox::questions)
            if (q.dropped)
                expect({ std::string(q.key) + "=false" }, when + ": the box is down");
    };

    for (size_t n = 0; n < std::size(QuestionBox::questions); ++n) {
        const QuestionBox::Question& q = QuestionBox::questions[n];
        for (const QuestionBox::Closer& way : QuestionBox::closers) {
            SCOPED_TRACE(std::string(q.key) + " left by " + (way.timer ? way.timer : Engine::Trace::instance().eventName(way.event)));
            SetUp();
            raise(q);
            ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree());
            EXPECT_EQ(shown(), alone[n]) << describe(shown()) << " / alone: " << describe(alone[n]);
            // The moment the box has ended its question, before any other shows.
            bool ended = false;
            manager().onEventQueued = [&](uint32_t id) {
                if (id != Event_QuestionClosed || ended)
                    return;
                ended = true;
                EXPECT_FALSE(ov::EditErrorOverlay.isVisibleInTree()) << "ended while shown";
                if (q.dropped)
                    expect({ std::string(q.key) + "=false" }, "ended");
            };
            leave(way);
            manager().onEventQueued = nullptr;
            noFlagWhileDown("left");
            // What the other programs asked ends with them; a question of the GUI's own still up
            // is refused.
            if (ov::EditErrorOverlay.isVisibleInTree() && q.dropped)
                press(Event_ButtonSoftLLPressed, leftKey);
            noFlagWhileDown("refused");
            clear();
            set({ "FactoryReset=0", "HostUpdateStart=0", "LensFileAcceptSaveFileName=0", "RemoveLogFiles=0",
                  "CustomRingClear=0", "FocusConnectNewSet=0" });
            posted->take();

            // A new motor asks its own, and its "yes" takes the motor and nothing else.
            set({ "FocusMotorState=4" });
            post(Event_NewFocusMotorEvent);
            cycles();
            ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree()) << "the motor asks";
            EXPECT_EQ(shown(), alone[motor.number - 1]) << describe(shown());
            press(Event_ButtonSoftLRPressed, rightKey);
            cycles();
            Texts motorDone = untouched;
            motorDone.back() = "FocusConnectNewSet=true";
            expect(motorDone, "the motor's yes");
            noFlagWhileDown("the motor answered");
            set({ "FocusConnectNewSet=0", "FocusMotorState=1" });
            post(Event_FocusMotorChangedEvent);
            cycles();
            EXPECT_FALSE(ov::EditErrorOverlay.isVisibleInTree()) << describe(shown());

            // A page's question asks its own, and its "yes" resets and takes no motor.
            openOver(Debug::page, Menu_User_Setups::page);
            selectRow(2, Menu_User_Setups::list);
            post(Event_ButtonSoftLRPressed);
            cycles();
            ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree()) << "the page asks";
            EXPECT_EQ(shown(), alone[reset.number - 1]) << describe(shown());
            posted->take();
            press(Event_ButtonSoftLRPressed, rightKey);
            Texts resetDone = untouched;
            resetDone.front() = "FactoryReset=true";
            expect(resetDone, "the page's yes");
            Texts fired = posted->take();
            EXPECT_EQ(std::count(fired.begin(), fired.end(), "Event_EditConfirmed"), 1) << "the answer, once";
            noFlagWhileDown("the page answered");
            EXPECT_FALSE(ov::EditErrorOverlay.isVisibleInTree()) << describe(shown());
            clear();
        }
    }
}
