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
// shows the earlier one, its title (or none) with its text, never a title of the other.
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
            set(b.state);
            set(a.state);
            post(Event_EditErrorShow);
            ASSERT_TRUE(ov::EditErrorOverlay.isVisibleInTree());
            EXPECT_EQ(shownTitles(), a.title ? Texts { a.title } : Texts {});
            EXPECT_EQ(ov::EditErrorMessage.textId(), a.text);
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
