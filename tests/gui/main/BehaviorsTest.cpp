// The generated global behaviour modules as the rest of the unit sees them, on the engine's
// clock: vibration requests for user buttons, overrides, catches and the end slate; the record
// key with its end-slate mode and recording feedback; nudge and timer alerts and their
// acknowledgement by any key; the power-key double click and screen-saver toggle; the run LED
// colour for each camera state and its flashing in error; calibration completion per axis and
// in all; the radio-module update start and the distance-device source reset.
// The programs that own a request flag (vibration, sound) clear it, as the hardware controller
// does; here the fixture plays them after every refresh cycle and counts the requests.

#include "PageRender.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Action.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/Reactable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using GuiVariables::Var;

// Engine time in milliseconds, moved on by cycle() and by nothing else. It is shared by all tests
// and never set back, so time runs forward across the whole program and a timer left over from one
// test can still end in the next one's SetUp().
uint32_t clockNow = 1000;
uint32_t readClock() { return clockNow; }

// Records the GUI events that the behaviours fire, from a container after theirs.
std::vector<uint32_t> fired;

// An action whose effect is one entry in fired. It holds the id itself, so a single class serves
// all probed events and count() can tell them apart.
class RecordEvent final : public Engine::Action {
public:
    explicit RecordEvent(uint32_t id)
        : m_id(id)
    {
    }
    bool execute() override
    {
        fired.push_back(m_id);
        return true;
    }

private:
    uint32_t m_id;
};

// The events that count() can see. An id missing here is never recorded, so a check that it was
// fired 0 times would pass whatever the behaviours do; add the id here before counting it in a
// test.
constexpr uint32_t probed[] = { GuiEvents::Event_SelectCurrentEvent, GuiEvents::Event_ReleaseCurrentEvent,
                                GuiEvents::Event_PopupSymbolShow, GuiEvents::Event_RecordButtonPress,
                                GuiEvents::Event_AllCalibrationsFinishedEvent };

// Builds one reaction for each probed event: a matcher for the id and an action that records it.
// The parts refer to each other by raw pointer (reactionRefs to reactions, reactions to tables and
// matchers, tables to actions), so none of these vectors may grow after the constructor.
struct Probe {
    Probe()
    {
        // Each table points into the one before: no reallocation once filled.
        actions.reserve(std::size(probed));
        tables.reserve(std::size(probed));
        // The steps are separate loops on purpose: an element's address is taken once its vector
        // has all its entries. matchers is not reserved and may move while this loop fills it,
        // which does no harm because the first pointer into it is taken two loops later.
        for (size_t i = 0; i < std::size(probed); ++i) {
            actions.emplace_back(probed[i]);
            matchers.emplace_back(int(probed[i]));
        }
        for (size_t i = 0; i < std::size(probed); ++i)
            tables.push_back(&actions[i]);
        for (size_t i = 0; i < std::size(probed); ++i) {
            // &tables[i] is the address of one pointer inside tables, so reaction i reaches action
            // i and no other. Merging this with the loop above would make the addresses depend on
            // the reserve() alone.
            reactions.push_back(Engine::Reaction { &tables[i], 1, &matchers[i], true, nullptr, "probe" });
        }
        for (Engine::Reaction& r : reactions)
            reactionRefs.push_back(&r);
        // The container is given a raw pointer into reactionRefs, so the Probe has to live as long
        // as the manager uses the container. The fixture keeps it in a static for that reason.
        container.setReactions(reactionRefs.data(), nullptr, int16_t(reactionRefs.size()));
    }
    std::vector<RecordEvent> actions;
    std::vector<Engine::SingleEventMatcher> matchers;
    std::vector<Engine::Action*> tables;
    std::vector<Engine::Reaction> reactions;
    std::vector<Engine::Reaction*> reactionRefs;
    // Declared last, so it is destroyed before the vectors its reactions live in.
    Engine::BehaviorContainer container { "probe" };
};

// For plain variables; the tests read bool, int and float through it and leave enumerations to
// enumValue().
template <typename T>
T value(Var v)
{
    return GuiVariables::variable<T>(v)->value();
}
// An enumeration as shared memory holds it: by its value, not the GUI entry's position.
int enumValue(Var v)
{
    int raw = 0;
    GuiVariables::variable<GuiType::CEnum<int>>(v)->getTargetValue(raw);
    return raw;
}
bool flag(Var v) { return value<bool>(v); }

// The model, the manager and the probe live for the whole process, while the counters belong to
// the fixture object, which GoogleTest builds anew for every test. A test writes variables with
// set(), lets the behaviours react with cycle(), post() or advance(), and then reads variables,
// counters or fired.
class Behaviors : public ::testing::Test {
protected:
    // Runs once for each test suite, and the derived fixtures (RecordKey, PowerKey, Calibration)
    // are suites of their own. The function-local statics are therefore built on the first call,
    // and later calls hand the same objects to the engine again.
    static void SetUpTestSuite()
    {
        // The model is built once per process, as the program builds it.
        static PageRender model;
        render = &model;
        // From here the engine reads clockNow, so hours of timer running cost no real waiting and
        // the times in the tests are exact to one cycle.
        Engine::setClock(readClock);
        static Probe probe;
        // A copy of the generated table with the probe added at the end. It is static because the
        // manager receives a pointer to its data.
        static std::vector<Engine::BehaviorContainer*> containers = [] {
            std::vector<Engine::BehaviorContainer*> table(behaviorContainers, behaviorContainers + behaviorContainerCount);
            table.push_back(&probe.container);
            return table;
        }();
        manager().setBehaviorContainers(containers.data(), uint32_t(containers.size()));
    }
    void SetUp() override
    {
        // Variables keep their values from test to test, so the ones listed here start from a
        // known state; a test that depends on a variable outside the list has to set it itself, as
        // the nudge and beeper tests do. The three vibration lengths differ (0.05, 0.2 and 0.5),
        // which lets a test read from the duration which type was chosen.
        for (const char* a :
             { "CamState=Standby", "CamDataAvailable=Available", "CamStateErrorFlash=0", "ButtonsLocked=0",
               "DoubleClick_Power=0", "FUNCButtonPressed=0", "ScreenSaverActive=0", "EditErrorIsVisible_Local=0",
               "PopupSymbolIsVisible_Local=0", "LockedButtonPressed=0", "EndSlateModeActive=0",
               "EndSlateSuppressionFlag=0", "DisableRecButton=0", "RecButtonPressed=0", "ButtonRecord=0",
               "UserButtonsActive=0", "TimerAlertActive=0", "TimerStop=0", "TimerReset=0", "TimerStart=0",
               "VibrationTicLength=0.05", "VibrationShortLength=0.2", "VibrationLongLength=0.5",
               "VibrationDuration=0", "VibrationStrength=0", "VibrationStart=0", "PlaySound=0", "SoundDuration=0",
               "UserButtonVibrationType=Tic", "OverrideVibrationType=Tic", "EndSlateVibrationType=Off",
               "RecordingVibrationType=Off", "SymbolPopup_Local=0", "PopupNudgeIsVisible_Local=0" })
            set(a);
        // Long enough for every timer a test may have left running to end.
        advance(4000);
        // Cleared last, because the assignments above and timers that end during the 4 s can
        // themselves fire events or raise requests.
        fired.clear();
        vibrations = sounds = 0;
    }
    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    // name=value, an enumeration also by the name of its entry in the schema.
    static void set(const std::string& assignment)
    {
        std::string error;
        // ASSERT_TRUE leaves set() and not the calling test: after a refused assignment the test
        // is marked as failed but runs on.
        ASSERT_TRUE(render->set(byNumber(assignment), error)) << error;
    }
    // Turns an entry's name into its number, so "CamState=Run" becomes "CamState=1". The type is
    // recognised by the end of the variable's name: "UserButtonVibrationType=Short" ends in
    // VibrationType and becomes "UserButtonVibrationType=2".
    static std::string byNumber(const std::string& assignment)
    {
        struct Names {
            const char* type;
            std::vector<const char*> texts;
        };
        // An entry's position is the number that gets written, so the order has to follow the
        // enumeration's values; an entry inserted in the middle shifts all those after it.
        // InProgress, for example, is the fourteenth state and is written as 13.
        static const Names names[] = {
            { "CamState", { "Standby", "Run", "Inching", "Async", "NotReady", "Error", "PreRec", "PrePreRec",
                            "Playback", "Erase", "Unknown" } },
            { "CamDataAvailable", { "NotAvailable", "Available", "TemporaryGone" } },
            { "VibrationType", { "Off", "Tic", "Short", "Long" } },
            { "NudgeAlertPattern", { "Off", "Ticx1", "Ticx3", "Shortx3" } },
            { "LedRunColor", { "Red", "Green", "Blue", "Orange", "Off" } },
            { "SkipCalibSet", { "Skip", "StartCalibration", "None" } },
            { "FirmwareLoaderState", { "NoFileSelected", "CheckingFile", "FileValid", "FileNotFound", "FileCorrupt",
                                       "FileNotCompatible", "CopyingFile", "CopyingFailed", "RebootFailed",
                                       "Rebooting", "Success", "Failed", "DeviceNotFound", "InProgress" } },
            { "FirmwareLoaderStart", { "None", "Telx" } },
            { "MultiSegmentAssignment", { "Off", "CameraInfo", "Aux", "FocusBug", "Cinefade", "Clock", "Timer" } },
        };
        const size_t eq = assignment.find('=');
        const std::string name = assignment.substr(0, eq), text = assignment.substr(eq + 1);
        for (const Names& n : names) {
            // The length is compared first because the subtraction is unsigned: for a name shorter
            // than the type it would wrap to a huge position, and compare() would throw
            // std::out_of_range.
            if (name.size() < std::strlen(n.type) || name.compare(name.size() - std::strlen(n.type), std::string::npos, n.type) != 0)
                continue;
            for (size_t i = 0; i < n.texts.size(); ++i)
                if (text == n.texts[i])
                    return name + "=" + std::to_string(i);
        }
        // Numbers, plain fields and texts no list knows pass through as written.
        // "CamStateErrorFlash=0" also ends up here, since it contains CamState but does not end
        // with it.
        return assignment;
    }
    // One refresh cycle (10 ms unless told); the owners of the request flags take and clear them.
    void cycle(uint32_t ms = 10)
    {
        // Time moves before the events are processed, so the behaviours run at the new time.
        clockNow += ms;
        manager().processEvents();
        // The flag is looked at once per cycle, so two requests raised within one cycle count as
        // one. Clearing it matters as much as counting: a flag left at 1 would be counted again in
        // every following cycle.
        if (flag(Var::VibrationStart)) {
            ++vibrations;
            // The duration is read at the moment of the request, because a later request may
            // overwrite the variable.
            pulseLengths.push_back(value<float>(Var::VibrationDuration));
            set("VibrationStart=0");
        }
        if (flag(Var::PlaySound)) {
            ++sounds;
            set("PlaySound=0");
        }
    }
    // Runs whole cycles until at least ms have passed: advance(4000) makes 400 cycles of 10 ms and
    // advance(700, 50) makes 14. A remainder is rounded up, so advance(15) moves the clock by 20
    // ms. A larger step is quicker but blurs the moment at which a timer is seen to end.
    void advance(uint32_t ms, uint32_t step = 10)
    {
        for (uint32_t t = 0; t < ms; t += step)
            cycle(step);
    }
    // Each posted event costs one cycle, so it moves the clock by 10 ms. Tests near a time limit
    // have to add that to their own waiting time.
    void post(uint32_t id)
    {
        manager().postEvent(id);
        cycle();
    }
    // Gives an empty string while no page is active, so a comparison fails instead of
    // dereferencing null.
    static std::string activeName()
    {
        const Engine::Page* page = manager().activePage();
        return page ? page->name() : "";
    }
    // Counts since SetUp() or since the test last cleared fired.
    int count(uint32_t id) const { return int(std::count(fired.begin(), fired.end(), id)); }

    static PageRender* render;
    int vibrations { 0 };
    int sounds { 0 };
    // One entry per counted vibration, in order of the requests: the VibrationDuration that was
    // set when the request was taken.
    std::vector<float> pulseLengths;
};

PageRender* Behaviors::render = nullptr;

// ---- vibration feedback

TEST_F(Behaviors, AUserButtonVibratesWithTheLengthItsTypeChoosesAndOffOnlyWritesTheStrength)
{
    struct Case {
        const char* type;
        int pulses;
        float duration;
    };
    // Off is expected to leave the preset 0.3, which equals none of the three configured lengths,
    // so a duration that was overwritten would show. The strength is preset to 0 and expected to
    // be 100 in all four rows, Off included.
    const Case cases[] = { { "Tic", 1, 0.05f }, { "Short", 1, 0.2f }, { "Long", 1, 0.5f }, { "Off", 0, 0.3f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        set("VibrationDuration=0.3");
        set("VibrationStrength=0");
        set(std::string("UserButtonVibrationType=") + c.type);
        vibrations = 0;
        post(GuiEvents::Event_ButtonSoftUser1Pressed);
        EXPECT_EQ(vibrations, c.pulses);
        EXPECT_FLOAT_EQ(value<float>(Var::VibrationDuration), c.duration);
        EXPECT_EQ(value<int>(Var::VibrationStrength), 100);
    }
}

TEST_F(Behaviors, ACatchPulsesTwice500msApartWithTheTypeOfThatMomentAndAnOverrideOnce)
{
    set("OverrideVibrationType=Long");
    post(GuiEvents::Event_OverrideZoomForGuiCatchEvent);
    EXPECT_EQ(vibrations, 1);
    // The first pulse came in the cycle of the post. 480 ms later the second is still due; 40 ms
    // more bring the total to 520 ms, just past the 500 ms.
    advance(480);
    EXPECT_EQ(vibrations, 1) << "before 500 ms";
    advance(40);
    EXPECT_EQ(vibrations, 2) << "the second start of the catch";
    EXPECT_EQ(pulseLengths, (std::vector<float> { 0.5f, 0.5f }));

    set("OverrideVibrationType=Tic");
    post(GuiEvents::Event_OverrideFocusForGuiCatchEvent);
    // 600 ms cover the second pulse of the catch, so the total goes from 2 to 4. The type was
    // changed to Tic before this catch, hence the last length of 0.05.
    advance(600);
    EXPECT_EQ(vibrations, 4);
    EXPECT_FLOAT_EQ(pulseLengths.back(), 0.05f);

    post(GuiEvents::Event_OverrideAUXForGuiOverrideEvent);
    advance(600);
    EXPECT_EQ(vibrations, 5) << "an override pulses once";
}

TEST_F(Behaviors, TheThirdUserButtonSelectsAndReleasesOnlyWhileTheUserButtonFunctionsAreInactive)
{
    post(GuiEvents::Event_ButtonSoftUser3Pressed);
    post(GuiEvents::Event_ButtonSoftUser3Released);
    EXPECT_EQ(count(GuiEvents::Event_SelectCurrentEvent), 1);
    EXPECT_EQ(count(GuiEvents::Event_ReleaseCurrentEvent), 1);
    // Press and release together give one vibration, so the release adds none.
    EXPECT_EQ(vibrations, 1);

    set("UserButtonsActive=1");
    post(GuiEvents::Event_ButtonSoftUser3Pressed);
    post(GuiEvents::Event_ButtonSoftUser3Released);
    EXPECT_EQ(count(GuiEvents::Event_SelectCurrentEvent), 1);
    EXPECT_EQ(count(GuiEvents::Event_ReleaseCurrentEvent), 1);
    EXPECT_EQ(vibrations, 2) << "it still vibrates";
}

// ---- record key

class RecordKey : public Behaviors {
protected:
    // press() and release() each include a cycle, so the effect of the key event can be checked
    // straight after the call.
    void press() { post(GuiEvents::Event_ButtonSoftRecordPressed); }
    void release() { post(GuiEvents::Event_ButtonSoftRecordReleased); }
    // The engine sees the key down for heldMs plus the 10 ms cycle of the release: click(900) is a
    // hold of 910 ms, still under the second, and click(1200) one of 1210 ms.
    void click(uint32_t heldMs)
    {
        press();
        advance(heldMs);
        release();
    }
};

TEST_F(RecordKey, AShortPressTogglesRecordingOnReleaseAndMirrorsTheKey)
{
    press();
    EXPECT_TRUE(flag(Var::ButtonRecord));
    EXPECT_FALSE(flag(Var::RecButtonPressed)) << "the toggle waits for the release";
    release();
    EXPECT_FALSE(flag(Var::ButtonRecord));
    EXPECT_TRUE(flag(Var::RecButtonPressed));
    // A second click flips RecButtonPressed back, which shows a toggle and not a plain set.
    click(100);
    EXPECT_FALSE(flag(Var::RecButtonPressed));
}

TEST_F(RecordKey, WhileRecordingWithEndSlateAShortPressShowsTheEndSlatePopupAndRecordingGoesOn)
{
    set("EndSlateModeActive=1");
    set("CamState=Run");
    set("RecButtonPressed=1");
    // Lets the behaviours react to the prepared state first. What they fire because of it is then
    // dropped, so the count below belongs to the key press.
    cycle();
    fired.clear();
    click(100);
    EXPECT_TRUE(flag(Var::RecButtonPressed));
    EXPECT_EQ(enumValue(Var::SymbolPopup_Local), 3);
    EXPECT_EQ(count(GuiEvents::Event_PopupSymbolShow), 1);
}

TEST_F(RecordKey, AHoldOfASecondTogglesTheEndSlateModeWhereALongPressIsAllowed)
{
    struct Case {
        const char* what;
        const char* camState;
        const char* camData;
        bool endSlate;
        uint32_t heldMs;
        bool endSlateAfter;
        // RecButtonPressed is put to 0 before every case, so true means that the release flipped
        // it once, whether the description calls that a start or a stop.
        bool toggled;
    };
    // The first row traced: the end-slate mode is on and the key stays down for 1210 ms, so the
    // mode goes off after one second and the release flips RecButtonPressed from 0 to 1. In the
    // last row camera data are missing, so no long press takes place; the mode stays on and, as
    // with a short press during an end-slate recording, the release flips nothing.
    const Case cases[] = {
        { "recording with end slate, 1.2 s: the mode goes off, the release stops", "Run", "Available", true, 1200,
          false, true },
        { "standby, 1.2 s: the mode comes on, the release starts", "Standby", "Available", false, 1200, true, true },
        { "standby, released at 0.9 s: a short press", "Standby", "Available", false, 900, false, true },
        { "no camera data: no long press", "Standby", "TemporaryGone", false, 1200, false, true },
        { "recording with end slate, no camera data: slate hold", "Run", "NotAvailable", true, 1200, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(std::string("CamState=") + c.camState);
        set(std::string("CamDataAvailable=") + c.camData);
        set(std::string("EndSlateModeActive=") + (c.endSlate ? "1" : "0"));
        set("RecButtonPressed=0");
        // The new camera state and mode have to be processed before the key goes down, since they
        // decide what the press means.
        cycle();
        click(c.heldMs);
        EXPECT_EQ(flag(Var::EndSlateModeActive), c.endSlateAfter);
        EXPECT_EQ(flag(Var::RecButtonPressed), c.toggled);
        EXPECT_FALSE(flag(Var::EndSlateSuppressionFlag)) << "the flag lasts one release";
        // Longer than the one-second hold, so a hold timer that survived the release would change
        // the mode here and be noticed.
        advance(1200);
        EXPECT_EQ(flag(Var::EndSlateModeActive), c.endSlateAfter) << "nothing after the release";
    }
}

TEST_F(RecordKey, AChangeOfTheEndSlateModeVibratesWithItsOwnType)
{
    set("EndSlateVibrationType=Short");
    click(1200);
    EXPECT_TRUE(flag(Var::EndSlateModeActive));
    // A single entry of 0.2: the press itself does not vibrate, and the length comes from
    // EndSlateVibrationType.
    EXPECT_EQ(pulseLengths, (std::vector<float> { 0.2f }));
}

TEST_F(RecordKey, ADisabledKeyChangesNothingAndWarnsAtEachPress)
{
    set("DisableRecButton=1");
    // Two rounds, because the warning has to come again and not just the first time.
    // SymbolPopup_Local is put back to 0 before each, so the 23 is a fresh write in both.
    for (int i = 0; i < 2; ++i) {
        set("SymbolPopup_Local=0");
        // Held long enough for the end-slate toggle, so one click covers both the short-press and
        // the long-press function of the disabled key.
        click(1200);
        EXPECT_FALSE(flag(Var::ButtonRecord));
        EXPECT_FALSE(flag(Var::RecButtonPressed));
        EXPECT_FALSE(flag(Var::EndSlateModeActive));
        EXPECT_EQ(enumValue(Var::SymbolPopup_Local), 23);
    }
    EXPECT_EQ(count(GuiEvents::Event_PopupSymbolShow), 2);
    EXPECT_EQ(count(GuiEvents::Event_RecordButtonPress), 0);
}

TEST_F(RecordKey, RecordingStartAndStopBeepVibrateAndCoupleTheTimerShownInTheMultiSegment)
{
    struct Case {
        const char* what;
        const char* segment;
        bool sync;
        bool resetOnStart;
        bool start, reset, stop;
    };
    // Rows three and four ask for a reset on start and still expect none: the reset depends on the
    // coupling and on the timer being the segment shown, just as start and stop do.
    const Case cases[] = {
        { "coupled, no reset", "Timer", true, false, true, false, true },
        { "coupled with reset", "Timer", true, true, true, true, true },
        { "not coupled", "Timer", false, true, false, false, false },
        { "the segment shows the clock", "Clock", true, true, false, false, false },
    };
    set("RecBeeperStart=1");
    set("RecBeeperStop=0");
    set("RecordingVibrationType=Long");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(std::string("MultiSegmentAssignment=") + c.segment);
        set(std::string("TimerSyncToRec=") + (c.sync ? "1" : "0"));
        set(std::string("TimerResetOnRecStart=") + (c.resetOnStart ? "1" : "0"));
        // The fixture plays the owner of the vibration and sound flags but not of the timer flags.
        // Those stay at 1 once raised, so without this reset one case would pass on the results of
        // the case before.
        for (const char* a : { "TimerStart=0", "TimerReset=0", "TimerStop=0", "SoundDuration=0" })
            set(a);
        sounds = vibrations = 0;
        set("CamState=Run");
        // The change from Standby to Run is what counts as the start. SetUp() and the end of each
        // round leave the state at Standby, so every round begins with a real change.
        cycle();
        EXPECT_EQ(flag(Var::TimerStart), c.start);
        EXPECT_EQ(flag(Var::TimerReset), c.reset);
        EXPECT_FLOAT_EQ(value<float>(Var::SoundDuration), 0.5f);
        EXPECT_EQ(sounds, 1) << "the start beeper is on";
        EXPECT_EQ(vibrations, 1);
        set("CamState=Standby");
        cycle();
        EXPECT_EQ(flag(Var::TimerStop), c.stop);
        EXPECT_EQ(sounds, 1) << "the stop beeper is off";
        // The start and the stop each vibrate once, in all four cases: the vibration does not
        // depend on the timer coupling.
        EXPECT_EQ(vibrations, 2);
    }
}

// ---- nudge and timer alerts

TEST_F(Behaviors, ANudgePlaysThePatternItsSettingsChoose)
{
    struct Case {
        const char* pattern;
        bool vibration, audio;
        int pulses, beeps;
        float sound;
        float pulse;
    };
    // Durations are written even where nothing is played. Off gives a sound duration of 0.1
    // without a beep but leaves the vibration duration at the preset 0, while the fourth row
    // expects a vibration duration of 0.2 with vibration switched off and no pulse.
    const Case cases[] = {
        { "Off", true, true, 0, 0, 0.1f, 0.0f },        { "Ticx1", true, true, 1, 1, 0.1f, 0.05f },
        { "Ticx3", true, false, 3, 0, 0.1f, 0.05f },    { "Shortx3", false, true, 0, 3, 0.3f, 0.2f },
        { "Shortx3", true, true, 3, 3, 0.3f, 0.2f },
    };
    set("NudgeAlertPopup=0");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.vibration ? " vibration" : "") + (c.audio ? " audio" : ""));
        set(std::string("NudgeAlertPattern=") + c.pattern);
        set(std::string("NudgeAlertVibration=") + (c.vibration ? "1" : "0"));
        set(std::string("NudgeAlertAudio=") + (c.audio ? "1" : "0"));
        set("VibrationDuration=0");
        set("NudgeVibrationToggle=0");
        vibrations = sounds = 0;
        pulseLengths.clear();
        post(GuiEvents::Event_NudgeStateActTrue);
        EXPECT_TRUE(flag(Var::NudgeVibrationToggle));
        EXPECT_EQ(value<int>(Var::VibrationStrength), 100);
        // Well past the last pulse of a train, which starts 800 ms after the nudge, so a surplus
        // fourth pulse would be counted too.
        advance(1500);
        EXPECT_EQ(vibrations, c.pulses);
        EXPECT_EQ(sounds, c.beeps);
        EXPECT_FLOAT_EQ(value<float>(Var::SoundDuration), c.sound);
        EXPECT_FLOAT_EQ(value<float>(Var::VibrationDuration), c.pulse);
        EXPECT_FALSE(flag(Var::PopupNudgeIsVisible_Local));
    }
}

TEST_F(Behaviors, ANudgePopupClosesAfterASecondOrAtAKeyWhichAlsoEndsThePulsesButATouchDoesNot)
{
    set("NudgeAlertPattern=Ticx3");
    set("NudgeAlertVibration=1");
    set("NudgeAlertAudio=0");
    set("NudgeAlertPopup=1");

    post(GuiEvents::Event_NudgeStateActTrue);
    EXPECT_TRUE(flag(Var::PopupNudgeIsVisible_Local));
    // Checks both sides of the one-second limit: still open after 950 ms, closed after 1050 ms.
    advance(950);
    EXPECT_TRUE(flag(Var::PopupNudgeIsVisible_Local)) << "before 1 s";
    advance(100);
    EXPECT_FALSE(flag(Var::PopupNudgeIsVisible_Local)) << "after 1 s";

    // The first nudge's pulses have ended by now, so the count starts afresh with the next train.
    vibrations = 0;
    post(GuiEvents::Event_NudgeStateActTrue);
    advance(300);
    // The key arrives about 310 ms after the nudge, between the first pulse and the one due at 400
    // ms. That leaves a total of 1; the touch further down comes at the same point and leaves all
    // 3.
    post(GuiEvents::Event_ButtonSoftLMPressed);
    EXPECT_FALSE(flag(Var::PopupNudgeIsVisible_Local));
    advance(1500);
    EXPECT_EQ(vibrations, 1) << "a key ends the pulse train";
    EXPECT_FALSE(flag(Var::NudgeVibrationToggle));

    vibrations = 0;
    post(GuiEvents::Event_NudgeStateActTrue);
    advance(300);
    post(Engine::Event_TouchTouched);
    EXPECT_FALSE(flag(Var::PopupNudgeIsVisible_Local));
    advance(1500);
    EXPECT_EQ(vibrations, 3) << "a touch leaves the pulses at 400 and 800 ms";
}

TEST_F(Behaviors, AnyKeyOrTouchAcknowledgesARunningTimerAlarmAndNothingElse)
{
    const uint32_t inputs[] = { GuiEvents::Event_ButtonSoftULPressed, GuiEvents::Event_ButtonSoftUser2Pressed,
                                GuiEvents::Event_ButtonSoftPowerPressed, Engine::Event_TouchTouched };
    for (uint32_t input : inputs) {
        SCOPED_TRACE(input);
        set("TimerAlertActive=0");
        // With no alarm running, the same input must leave both timer flags alone; this is the
        // counterpart to the second post below.
        post(input);
        EXPECT_FALSE(flag(Var::TimerStop));
        EXPECT_FALSE(flag(Var::TimerReset));

        set("TimerAlertActive=1");
        post(input);
        EXPECT_TRUE(flag(Var::TimerStop));
        EXPECT_TRUE(flag(Var::TimerReset));
        EXPECT_TRUE(flag(Var::TimerAlertActive)) << "until the reset has been processed";
        // The timer's owner processes the reset.
        set("TimerStop=0");
        set("TimerReset=0");
        // The alert ends in the cycle after the owner has taken back TimerStop and TimerReset. It
        // also leaves both flags at 0 for the next input's first checks.
        cycle();
        EXPECT_FALSE(flag(Var::TimerAlertActive));
    }
}

// ---- power key

class PowerKey : public Behaviors {
protected:
    // The distance between the presses of two clicks is pauseMs plus two cycles, one for the
    // release and one for the next press: click(400) puts them 420 ms apart and click(600) 620 ms,
    // on either side of the 500 ms limit.
    void click(uint32_t pauseMs)
    {
        post(GuiEvents::Event_ButtonSoftPowerPressed);
        post(GuiEvents::Event_ButtonSoftPowerReleased);
        advance(pauseMs);
    }
};

TEST_F(PowerKey, ADoubleClickWithin500msLocksTheKeysAndShowsTheHomeScreenAndASecondUnlocks)
{
    // Starts from a page other than the home screen, so that the change to it can be seen.
    manager().setActivePage(findPage("Menu_Root"));
    click(400);
    // The long pause after the second click lets the double-click window run out, so this click
    // cannot pair with the first one of the next attempt.
    click(1000);
    EXPECT_TRUE(flag(Var::ButtonsLocked));
    EXPECT_EQ(activeName(), "Home_QXW");
    EXPECT_EQ(enumValue(Var::SymbolPopup_Local), 1);
    EXPECT_EQ(count(GuiEvents::Event_PopupSymbolShow), 1);

    // The ButtonLock pop-up is up: a double click does nothing until it has closed.
    set("PopupSymbolIsVisible_Local=1");
    click(400);
    click(1000);
    EXPECT_TRUE(flag(Var::ButtonsLocked));
    set("PopupSymbolIsVisible_Local=0");
    // Locking has moved to the home screen, so another page is chosen again to show that unlocking
    // stays where it is.
    manager().setActivePage(findPage("Menu_Root"));
    click(400);
    click(1000);
    EXPECT_FALSE(flag(Var::ButtonsLocked));
    EXPECT_EQ(activeName(), "Menu_Root") << "unlocking does not navigate";
    // One pop-up for locking and one for unlocking; the blocked double click in between added
    // none.
    EXPECT_EQ(count(GuiEvents::Event_PopupSymbolShow), 2);
}

TEST_F(PowerKey, ClicksFurtherApartThan500msDoNothing)
{
    // Three clicks, so that a window wrongly kept open by the second would show at the third.
    // Neighbouring presses are 620 ms apart.
    click(600);
    click(600);
    click(600);
    EXPECT_FALSE(flag(Var::ButtonsLocked));
    EXPECT_EQ(count(GuiEvents::Event_PopupSymbolShow), 0);
}

TEST_F(PowerKey, AnErrorPopupLetsTheDoubleClickThroughOnlyAfterALockedKeyWasPressed)
{
    // Used for both attempts so that they start from the same overlay state. What differs between
    // them is LockedButtonPressed, and that alone decides whether the keys are unlocked.
    const auto errorAboveSymbol = [this] {
        set("EditErrorIsVisible_Local=1");
        set("PopupSymbolIsVisible_Local=1");
        cycle();
    };
    set("ButtonsLocked=1");
    errorAboveSymbol();
    click(400);
    click(1000);
    EXPECT_TRUE(flag(Var::ButtonsLocked));
    // A locked key pressed; the overlays may answer it, then the error pop-up is up again.
    set("LockedButtonPressed=1");
    cycle();
    errorAboveSymbol();
    click(400);
    click(1000);
    EXPECT_FALSE(flag(Var::ButtonsLocked));
    // The permission is used up with the unlocking: the flag is back at 0.
    EXPECT_FALSE(flag(Var::LockedButtonPressed));
}

TEST_F(PowerKey, WithTheFunctionKeyHeldThePowerKeyTogglesTheScreenSaverAndOpensNoWindow)
{
    post(GuiEvents::Event_ButtonSoftFunctionPressed);
    EXPECT_TRUE(flag(Var::FUNCButtonPressed));
    // The two clicks are 120 ms apart and would count as a double click without the function key.
    // ButtonsLocked and DoubleClick_Power staying false show that they do not.
    click(100);
    EXPECT_TRUE(flag(Var::ScreenSaverActive));
    click(100);
    EXPECT_FALSE(flag(Var::ScreenSaverActive));
    EXPECT_FALSE(flag(Var::ButtonsLocked));
    EXPECT_FALSE(flag(Var::DoubleClick_Power));
    post(GuiEvents::Event_ButtonSoftFunctionReleased);
    EXPECT_FALSE(flag(Var::FUNCButtonPressed));
}

// ---- run LED

enum Led { Red, Green, Blue, Orange, Off };

TEST_F(Behaviors, TheRunLedTakesTheColourOfEachCameraStateAndKeepsItForTheOthers)
{
    struct Case {
        const char* state;
        int colour;
    };
    // In order: each state follows the one above it.
    const Case cases[] = { { "Standby", Green }, { "Run", Red },         { "Inching", Red },   { "NotReady", Blue },
                           { "Async", Blue },    { "PreRec", Orange },   { "PrePreRec", Orange }, { "Playback", Green },
                           { "Erase", Green },   { "Unknown", Off },     { "Standby", Green } };
    set("CamState=Unknown");
    // SetUp() leaves the state at Standby; going to Unknown first makes the first row a real
    // change.
    cycle();
    // Inching, Async, PrePreRec and Erase expect the same colour as the row before them, so moving
    // a row changes what it checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        set(std::string("CamState=") + c.state);
        cycle();
        EXPECT_EQ(enumValue(Var::LedRunColor), c.colour);
    }
    // Camera data coming or going re-applies the colour of the current state.
    set("LedRunColor=Off");
    set("CamDataAvailable=TemporaryGone");
    // The colour was overwritten by hand and the camera state is still Standby, so green can only
    // come from a new evaluation.
    cycle();
    EXPECT_EQ(enumValue(Var::LedRunColor), Green);
}

TEST_F(Behaviors, InErrorTheRunLedFlashesRedAndGreenEvery650msAndStopsWhenTheErrorEnds)
{
    set("CamStateErrorFlash=0");
    set("CamState=Error");
    cycle();
    // Taken after the cycle in which the error was seen, so the recorded times count from the
    // start of the flashing.
    const uint32_t start = clockNow;
    std::vector<std::pair<uint32_t, int>> changes;
    int last = enumValue(Var::LedRunColor);
    EXPECT_EQ(last, Green);
    // Two seconds hold exactly three changes, at about 650, 1300 and 1950 ms; the fourth would
    // come at 2600 ms.
    while (clockNow - start < 2000) {
        cycle();
        if (enumValue(Var::LedRunColor) != last) {
            last = enumValue(Var::LedRunColor);
            changes.emplace_back(clockNow - start, last);
        }
    }
    ASSERT_EQ(changes.size(), 3u);
    const int expected[] = { Red, Green, Red };
    for (size_t i = 0; i < 3; ++i) {
        // The tolerance is two cycles, as a change is noticed at the end of a 10 ms step.
        EXPECT_NEAR(double(changes[i].first), 650.0 * double(i + 1), 20.0) << i;
        EXPECT_EQ(changes[i].second, expected[i]) << i;
    }
    set("CamState=Standby");
    cycle();
    EXPECT_EQ(enumValue(Var::LedRunColor), Green);
    // Long enough for three more colour changes if the flashing timer were still running.
    advance(2000);
    EXPECT_EQ(enumValue(Var::LedRunColor), Green) << "no flashing outside the error";
}

TEST_F(Behaviors, TheErrorFlashingLastsBeyondItsHundredRuns)
{
    set("CamState=Error");
    cycle();
    // A hundred runs of 650 ms take 65 s, so 66 s lie beyond them. The 50 ms step keeps this to
    // 1320 cycles.
    advance(66000, 50);
    const int before = enumValue(Var::LedRunColor);
    // 700 ms is more than one flashing period and less than two, so exactly one change falls into
    // it and the colour must differ. With two changes it would be back where it was.
    advance(700, 50);
    EXPECT_NE(enumValue(Var::LedRunColor), before) << "still flashing after 65 s";
    set("CamState=Standby");
    cycle();
}

// ---- calibration completion

class Calibration : public Behaviors {
protected:
    // Adds the motor fields to the common reset. Putting them to 0 can itself end a calibration,
    // so the time has to run and fired has to be cleared a second time.
    void SetUp() override
    {
        Behaviors::SetUp();
        for (const char* axis : { "Focus", "Iris", "Zoom", "AUX" }) {
            for (const char* field : { "CalActive", "CalRequest", "CalSkippable", "CalFinished" })
                set(std::string(axis) + "Motor" + field + "=0");
            set(std::string(axis) + "SkipCalibSet=None");
        }
        set("AnyMotorCalSkippable=0");
        set("AutoSkipCal=0");
        // Longer than the 3 s after which a finished flag is cleared.
        advance(4000);
        fired.clear();
    }
    // Stores the two fields and runs no cycle, so a test can change several axes before the
    // behaviours react to them together.
    static void calibrate(const char* axis, bool active, bool request)
    {
        set(std::string(axis) + "MotorCalRequest=" + (request ? "1" : "0"));
        set(std::string(axis) + "MotorCalActive=" + (active ? "1" : "0"));
    }
};

TEST_F(Calibration, AnAxisIsFinishedWhenItsCalibrationHasEndedAndNoneIsRequestedThenClearedAfter3s)
{
    calibrate("Focus", true, true);
    cycle();
    EXPECT_FALSE(flag(Var::FocusMotorCalFinished));
    // The request ends while the calibration still runs; when it stops in the next step, nothing
    // is requested any more and the axis counts as finished.
    calibrate("Focus", true, false);
    cycle();
    calibrate("Focus", false, false);
    cycle();
    EXPECT_TRUE(flag(Var::FocusMotorCalFinished));
    EXPECT_EQ(count(GuiEvents::Event_AllCalibrationsFinishedEvent), 1);
    advance(2900);
    EXPECT_TRUE(flag(Var::FocusMotorCalFinished)) << "before 3 s";
    advance(200);
    EXPECT_FALSE(flag(Var::FocusMotorCalFinished)) << "after 3 s";
}

TEST_F(Calibration, AnAxisThatStillRequestsACalibrationIsNotFinished)
{
    calibrate("Iris", true, true);
    cycle();
    // Active falls while the request stays, so the end of this run is not the end of the axis's
    // calibration.
    calibrate("Iris", false, true);
    cycle();
    EXPECT_FALSE(flag(Var::IrisMotorCalFinished));
}

TEST_F(Calibration, AllCalibrationsAreFinishedOnlyWhenTheLastRunningOneHasEnded)
{
    calibrate("Focus", true, false);
    calibrate("Zoom", true, false);
    cycle();
    calibrate("Focus", false, false);
    cycle();
    EXPECT_TRUE(flag(Var::FocusMotorCalFinished));
    // The focus axis is already marked as finished at this point; the common event waits until no
    // axis is calibrating.
    EXPECT_EQ(count(GuiEvents::Event_AllCalibrationsFinishedEvent), 0) << "zoom still calibrates";
    calibrate("Zoom", false, false);
    cycle();
    EXPECT_EQ(count(GuiEvents::Event_AllCalibrationsFinishedEvent), 1);
    EXPECT_TRUE(flag(Var::ZoomMotorCalFinished));
    // Zoom ended one cycle after focus, so 3100 ms from here cover the 3 s of both.
    advance(3100);
    EXPECT_FALSE(flag(Var::FocusMotorCalFinished));
    EXPECT_FALSE(flag(Var::ZoomMotorCalFinished));
}

TEST_F(Calibration, AutomaticSkippingSkipsEverySkippableRequestedCalibrationOnly)
{
    struct Case {
        const char* what;
        bool autoSkip;
        bool zoomRequest;
        // Expected SkipCalibSet values by their position in the list of names: 0 is Skip and 2 is
        // None, the value set before each case.
        int focusSkip, zoomSkip;
    };
    const Case cases[] = {
        { "auto skip: both skippable and requested", true, true, 0, 0 },
        { "auto skip: zoom skippable, not requested", true, false, 0, 2 },
        { "no auto skip", false, true, 2, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("FocusSkipCalibSet=None");
        set("ZoomSkipCalibSet=None");
        set(std::string("AutoSkipCal=") + (c.autoSkip ? "1" : "0"));
        set("FocusMotorCalFinished=1");
        set("FocusMotorCalRequest=1");
        set("FocusMotorCalSkippable=1");
        set(std::string("ZoomMotorCalRequest=") + (c.zoomRequest ? "1" : "0"));
        set("ZoomMotorCalSkippable=1");
        set("AnyMotorCalSkippable=1");
        cycle();
        EXPECT_EQ(enumValue(Var::FocusSkipCalibSet), c.focusSkip);
        EXPECT_EQ(enumValue(Var::ZoomSkipCalibSet), c.zoomSkip);
        EXPECT_EQ(enumValue(Var::IrisSkipCalibSet), 2) << "iris is not skippable";
        // The test sets the finished flag by hand; an automatic skip takes it back, and without
        // one it stays.
        EXPECT_EQ(flag(Var::FocusMotorCalFinished), !c.autoSkip);
        set("AnyMotorCalSkippable=0");
        // AnyMotorCalSkippable goes back to 0 and is processed, so the next case raises it anew.
        cycle();
    }
}

// ---- radio module update and distance-device source

TEST_F(Behaviors, TheRadioModuleUpdateStartsWithProgressAndStateFirstAndShowsItsPage)
{
    set("FirmwareLoaderProgress=55");
    set("FirmwareLoaderState=Failed");
    set("FirmwareLoaderStart=None");
    post(GuiEvents::Event_ModemUpdateStart);
    EXPECT_EQ(value<int>(Var::FirmwareLoaderProgress), 0);
    // The state was Failed, number 11, and becomes InProgress, number 13, so a result left by an
    // earlier update does not remain.
    EXPECT_EQ(enumValue(Var::FirmwareLoaderState), 13);
    EXPECT_EQ(enumValue(Var::FirmwareLoaderStart), 1);
    EXPECT_EQ(activeName(), "Menu_Update_Modem");

    set("FirmwareLoaderProgress=10");
    // The start request is still at 1 from the first time. The progress going from 10 to 0 shows
    // that a second start is acted on all the same.
    post(GuiEvents::Event_ModemUpdateStart);
    EXPECT_EQ(value<int>(Var::FirmwareLoaderProgress), 0);
    EXPECT_EQ(enumValue(Var::FirmwareLoaderStart), 1);
}

TEST_F(Behaviors, SwitchingTheFocusBugDualModeOffPutsTheDistanceSourceBackTo1)
{
    set("FocusBugDualMode=1");
    set("ZvjActiveSource=2");
    // The mode has to be seen as on first, so that the next assignment is a change to off. Source
    // 2 is chosen so that the return to 1 is visible.
    cycle();
    set("FocusBugDualMode=0");
    cycle();
    EXPECT_EQ(value<int>(Var::ZvjActiveSource), 1);
}

} // namespace
