// The global behaviour modules as the user meets them, in the generated model on the engine's
// faked clock: every user-button function pressed and released on one of the nine buttons (a
// table of settings, the variables and the GUI events that follow), the module's timers, and the
// overlay requests with the new-motor prompt that the error pop-up carries.

#include "EventRecorder.h"
#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Action.h"
#include "widget-engine/BehaviorContainer.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/Reactable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// The fixture drives one engine singleton whose variables outlive a test. SetUp() puts back just
// the variables it lists, so a value such as ForcePadSpeed or CamType keeps what an earlier test
// or table row left in it. A test that depends on such a variable has to set it first.
class Behaviours : public ::testing::Test {
protected:
    // GoogleTest runs this once per suite, and NewMotorPrompt inherits it, so it can run a second
    // time in the same process. That is why the two helpers are created only while their pointers
    // are null and why the container table is rebuilt instead of extended.
    static void SetUpTestSuite()
    {
        FakeClock::install();
        if (!render)
            render = new PageRender;
        if (!recorder)
            recorder = new EventRecorder;
        // Static, because the manager is given a pointer into this vector and goes on using the
        // containers after the function has returned. A local vector would leave that pointer
        // dangling.
        static std::vector<Engine::BehaviorContainer*> table;
        // assign() replaces the old contents, so a second run does not list the generated modules
        // or the recorder twice.
        table.assign(behaviorContainers, behaviorContainers + behaviorContainerCount);
        // The recorder takes part as one more behaviour container next to the generated modules;
        // this is how the events they fire become visible to the tests.
        table.push_back(&recorder->container);
        manager().setBehaviorContainers(table.data(), uint32_t(table.size()));
    }
    // Besides GoogleTest's own call before each test, the looping tests call this directly to
    // return to rest between their cases. It must therefore work from any state a case leaves
    // behind, including another active page or a visible pop-up.
    void SetUp() override
    {
        // The clear-all-focus-marks function can leave the menu page active. Going back to
        // Home_QXW here is what lets the next row expect page=Home_QXW.
        manager().setActivePage(&Home_QXW::page);
        // A unit at rest: user buttons free, nothing pending, no camera, no distance device.
        for (const char* a : { "UserButtonsActive=1", "FUNCButtonPressed=0", "CamDataAvailable=0", "ZvjSource=0",
                               "CtmState=0", "SymbolPopup_Local=0", "PopupSymbolIsVisible_Local=0",
                               "EditErrorIsVisible_Local=0", "EditVariable_Local=0", "NewMotorConnected=0",
                               "RadioBoost=0", "RadioBoostWarningFlag=0", "PowerState=1", "MessageShow=0" })
            set(a);
        // Value 0 is the function None, so every button loses its assignment. A test that calls
        // SetUp() halfway has to assign its button again afterwards.
        for (int n = 1; n <= 9; ++n)
            set("UserButton" + std::to_string(n) + "=0");
        // The assignments above can themselves make the modules fire events. The cycles let that
        // happen now, and the take() after them throws the result away, so a test starts with an
        // empty record.
        cycles();
        recorder->take();
    }

    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    static void set(const std::string& assignment)
    {
        // ASSERT_TRUE leaves only the function it stands in. A refused assignment is recorded as a
        // failure with the text in error, but the calling test carries on with the variable
        // unchanged, so later mismatches in the same test may just be consequences of the first
        // one.
        std::string error;
        ASSERT_TRUE(render->set(assignment, error)) << error;
    }
    // A variable as shared memory holds it: flags true/false, enumerations by their value.
    static std::string get(const std::string& name) { return guiVariableText(name); }
    // name=value of a variable; page=Name of the active page.
    static void expectAll(const Texts& expected, const char* when) { expectGuiVariables(expected, when); }
    // The expected events appear in this order among those fired; the absent ones not at all.
    static void expectEvents(const Texts& fired, const Texts& expected, const Texts& absent, const char* when)
    {
        // The search position moves forward only. With A, B, C fired, expecting A then C passes
        // because events in between are allowed, while expecting C then A fails at A. An event
        // expected twice has to have fired twice.
        auto at = fired.begin();
        for (const std::string& e : expected) {
            at = std::find(at, fired.end(), e);
            EXPECT_NE(at, fired.end()) << e << " " << when << " in order among " << ::testing::PrintToString(fired);
            // Stops at the first missing event, because the increment below must not step past
            // end(). The absent list is then not checked for this call.
            if (at == fired.end())
                return;
            ++at;
        }
        // Absent events are looked for in the whole record, not just behind the last expected
        // match.
        for (const std::string& e : absent)
            EXPECT_EQ(std::find(fired.begin(), fired.end(), e), fired.end()) << e << " " << when;
    }
    // Refresh cycles of 20 ms each, as frames would run them.
    static void cycles(int count = 2) { FakeClock::cycles(count); }
    static void runFor(int ms) { FakeClock::runFor(ms); }
    static void post(uint32_t id) { FakeClock::post(id); }
    // The generated event ids alternate pressed and released for each button, so neighbouring
    // buttons lie two ids apart: button 3 gives Event_ButtonSoftUser1Pressed + 4. The argument is
    // counted from 1, and 0 would wrap to an id before the first button. The calculation depends
    // on the order of the generated enumeration.
    static void press(int button) { post(GuiEvents::Event_ButtonSoftUser1Pressed + 2 * uint32_t(button - 1)); }
    // Uses the same spacing of two as press(), counted from the first button's released event, so
    // button 3 gives Event_ButtonSoftUser1Released + 4.
    static void release(int button) { post(GuiEvents::Event_ButtonSoftUser1Released + 2 * uint32_t(button - 1)); }

    // Both helpers are shared by the two suites and stay allocated until the process ends; the
    // manager's container table points into the recorder, so it must not be deleted between tests.
    static PageRender* render;
    static EventRecorder* recorder;
};

PageRender* Behaviours::render = nullptr;
EventRecorder* Behaviours::recorder = nullptr;

// One row of the function table, filled by position. The trailing members default to empty lists,
// and an empty list checks nothing, so a row states just what matters for its function. To give
// absent, a row has to write out the lists before it, if need be as {}.
struct FunctionCase {
    int button;
    int function; // its value of the enumeration UserButton
    const char* name;
    // Assignments in the form set() accepts, with flags as 0 or 1. They are applied in order after
    // SetUp(), so they win over the resting values.
    Texts before;
    // Expectations are compared with the text get() returns, so a flag is written true or false
    // here although before writes it as 0 or 1. The entry page=Name checks the active page instead
    // of a variable.
    Texts afterPress;
    Texts pressEvents;
    Texts afterRelease = {};
    Texts releaseEvents = {};
    // Checked twice, after the press and again after the release, so an event named here must not
    // appear in either half. An event that belongs to one half goes into pressEvents or
    // releaseEvents.
    Texts absent = {};
};

// SetUp() switches the camera off, so a row that needs one has to name this in its before list.
const std::string camera = "CamDataAvailable=1";
// Focus tracking can start: a distance device reading, the focus motor connected and
// calibrated, a focus lens table, no diopter.
const Texts trackingReady = { "CtmState=4", "FocusMotorConnectState=1", "FocusMotorCalRequest=0",
                              "LensTableFocusMeterTableActive=1", "LensTableFocusImperialTableActive=0",
                              "DiopterActive=0", "CamDiopterActive=0", "FocusTrackingActive=0" };

// Takes base by value, so the shared trackingReady list stays as it is. The additions go to the
// end and set() runs in list order, so a later assignment to the same variable wins: CtmState=4
// from the base followed by CtmState=1 leaves 1.
Texts with(Texts base, const Texts& more)
{
    // The ranges come from two different vectors, base being a copy, so the insertion cannot
    // invalidate the iterators it reads from.
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

TEST_F(Behaviours, EveryUserButtonFunctionDoesWhatItsSettingSays)
{
    // Rows for one function come in variants that differ in a single condition, which shows what
    // decides the outcome. Uncalibrated focus tracking shows symbol 21, but with a diopter active
    // as well the row expects 24, so the diopter is reported first. In the same way CtmState=1
    // gives 19, a disconnected focus motor 20 and missing lens data 22. Rows run in order on the
    // same variables, so a new row should set each value it depends on.
    const FunctionCase cases[] = {
        { 1, 0, "None", {}, { "SymbolPopup_Local=17", "PopupSymbolIsVisible_Local=true" },
          { "Event_PopupSymbolShow", "Event_PopupSymbolShow_Internal" } },
        { 2, 1, "KnobMarker away from a mark", { "LensMarkerFocusNearMark=0", "LensMarkerFocusAddValue=0", "FocusMarkerClearValue=0" },
          { "LensMarkerFocusAddValue=true", "FocusMarkerClearValue=false" }, { "Event_ClearAllFocusMarksTimerStart" },
          { "LensMarkerFocusClearAllValue=false" }, { "Event_ClearAllFocusMarksTimerStop" } },
        { 3, 1, "KnobMarker near a mark", { "LensMarkerFocusNearMark=1", "LensMarkerFocusAddValue=0", "FocusMarkerClearValue=0" },
          { "LensMarkerFocusAddValue=false", "FocusMarkerClearValue=true" }, { "Event_ClearAllFocusMarksTimerStart" } },
        { 4, 2, "SliderMarker", { "LensMarkerIrisNearMark=0", "LensMarkerIrisAddValue=0" }, { "LensMarkerIrisAddValue=true" },
          { "Event_ClearAllIrisMarksTimerStart" }, {}, { "Event_ClearAllIrisMarksTimerStop" } },
        { 5, 3, "ForcePadMarker near a mark", { "LensMarkerZoomNearMark=1", "LensMarkerZoomClearValue=0", "LensMarkerZoomAddValue=0" },
          { "LensMarkerZoomClearValue=true", "LensMarkerZoomAddValue=false" }, { "Event_ClearAllZoomMarksTimerStart" } },
        { 6, 4, "ClearAllFocusMarks without a distance device", { "LensMarkerFocusClearAllValue=0" },
          { "LensMarkerFocusClearAllValue=true", "EditVariable_Local=0", "page=Home_QXW" }, {} },
        { 7, 4, "ClearAllFocusMarks with a distance device", { "ZvjSource=1", "LensMarkerFocusClearAllValue=0" },
          { "LensMarkerFocusClearAllValue=false", "EditVariable_Local=77", "page=Menu_Clear_All_Focus_Marks" }, {} },
        { 8, 5, "ClearAllIrisMarks", { "LensMarkerIrisClearAllValue=0" }, { "LensMarkerIrisClearAllValue=true" }, {} },
        { 9, 6, "ClearAllZoomMarks", { "LensMarkerZoomClearAllValue=0" }, { "LensMarkerZoomClearAllValue=true" }, {} },
        { 1, 7, "PageCamUserButtons", { camera, "CamUserButtonsNumber=2" }, {}, { "Event_NavigateToCamUserButtons" } },
        { 1, 7, "PageCamUserButtons, camera without buttons", { camera, "CamUserButtonsNumber=0" }, {}, {}, {}, {},
          { "Event_NavigateToCamUserButtons" } },
        { 2, 8, "PageControlSetup", {}, {}, { "Event_NavigateToControlSetup" } },
        { 3, 9, "PageCal", {}, {}, { "Event_NavigateToCal" } },
        { 4, 10, "PageRadio", {}, {}, { "Event_NavigateToRadio" } },
        { 5, 11, "PageLens", {}, {}, { "Event_NavigateToLens" } },
        { 6, 12, "PageFocusbug", { "ZvjSource=2" }, {}, { "Event_NavigateToFocusbug" } },
        { 6, 12, "PageFocusbug without a source", {}, {}, {}, {}, {}, { "Event_NavigateToFocusbug" } },
        { 7, 13, "PageCinefade", { "CinefadeAvailable=1" }, {}, { "Event_NavigateToCinefade" } },
        { 7, 13, "PageCinefade without one", { "CinefadeAvailable=0" }, {}, {}, {}, {}, { "Event_NavigateToCinefade" } },
        { 8, 14, "PageMotorSetup", {}, {}, { "Event_NavigateToMotorSetup" } },
        { 9, 15, "PageRings", {}, {}, { "Event_NavigateToRingMenu" } },
        { 1, 16, "PageRingFavorites", {}, {}, { "Event_NavigateToRingFavorites" } },
        { 2, 17, "PageDiopter", { "CamDiopterPresent=0" }, { "MessageShow=0" }, { "Event_NavigateToDiopter" } },
        { 2, 17, "PageDiopter with a camera diopter", { "CamDiopterPresent=1" }, { "MessageShow=24" }, {}, {}, {},
          { "Event_NavigateToDiopter" } },
        { 3, 18, "PageCamSDI", { camera, "CamType=0" }, {}, { "Event_NavigateToCamSDI" } },
        { 3, 18, "PageCamSDI on a camera without SDI settings", { camera, "CamType=10" }, {}, {}, {}, {},
          { "Event_NavigateToCamSDI" } },
        { 4, 19, "PageCamFPS while recording", { camera, "CamState=1", "CamSpeedListSize=3" }, { "UserButtonsActive=true" },
          {}, {}, {}, { "Event_NavigateToCamFPS" } },
        { 4, 19, "PageCamFPS", { camera, "CamState=0", "CamSpeedListSize=3" }, { "UserButtonsActive=false" },
          { "Event_NavigateToCamFPS" } },
        { 5, 20, "PageCamShutter by shutter angle", { camera, "CamState=0", "CamExposureTimeValid=1", "CamShutterListSize=1" },
          { "UserButtonsActive=false" }, { "Event_NavigateToCamShutter" } },
        { 5, 20, "PageCamShutter with an empty shutter list", { camera, "CamState=0", "CamExposureTimeValid=1",
          "CamShutterListSize=0", "CamExposureTimeListSize=4" }, { "UserButtonsActive=true" }, {}, {}, {},
          { "Event_NavigateToCamShutter" } },
        { 5, 20, "PageCamShutter by exposure time", { camera, "CamState=0", "CamExposureTimeValid=0",
          "CamShutterListSize=0", "CamExposureTimeListSize=4" }, { "UserButtonsActive=false" }, { "Event_NavigateToCamShutter" } },
        { 6, 21, "PageCamExposureIndex", { camera, "CamExposureIndexListSize=2" }, { "UserButtonsActive=false" },
          { "Event_NavigateToCamEI" } },
        { 7, 22, "PageCamNDFilter", { camera, "CamNdFilterListSize=2" }, { "UserButtonsActive=false" },
          { "Event_NavigateToCamND" } },
        { 8, 23, "PageCamWhiteBalance", { camera, "CamWhiteBalanceListSize=2" }, {}, { "Event_NavigateToCamWhiteBalance" } },
        { 8, 23, "PageCamWhiteBalance with one entry", { camera, "CamWhiteBalanceListSize=1" }, {}, {}, {}, {},
          { "Event_NavigateToCamWhiteBalance" } },
        { 9, 24, "PageCamPlayback", { camera, "CamState=0" }, {}, { "Event_NavigateToCamPlayback" } },
        { 9, 24, "PageCamPlayback without a camera", {}, {}, {}, {}, {}, { "Event_NavigateToCamPlayback" } },
        { 1, 25, "ZoomZap", { "ForcePadSpeed=40" }, { "ForcePadSpeed=100", "ForcePadSpeedTemp=40" }, {},
          { "ForcePadSpeed=40" } },
        { 2, 26, "RecStartStop", {}, {}, { "Event_RecordButtonPress" }, {}, { "Event_RecordButtonRelease" } },
        { 3, 27, "TouchscreenLockToggle", { "DisableTouchscreen=0" }, { "DisableTouchscreen=true" }, {} },
        { 4, 28, "StealthModeToggle", { "StealthMode=1" }, { "StealthMode=false" }, {} },
        { 5, 29, "DeactivateLumoRing", { "PreMarkedRingAutoDet=1", "PreMarkedRingMeter=2.5", "PreMarkedRingFeet=3",
          "PreMarkedRingInch=1.5" }, { "PreMarkedRingAutoDet=false", "PreMarkedRingMeter=0", "PreMarkedRingFeet=0",
          "PreMarkedRingInch=0" }, {} },
        { 6, 30, "DiopterToggle with a front diopter", { "FocusTrackingActive=0", "CamDiopterPresent=0", "DiopterType=1",
          "DiopterActive=0" }, { "DiopterActive=true", "SymbolPopup_Local=24" }, {}, {}, {}, { "Event_PopupSymbolShow" } },
        { 6, 30, "DiopterToggle with a rear diopter without a name", { "FocusTrackingActive=0", "CamDiopterPresent=0",
          "DiopterType=2", "DiopterName=", "DiopterActive=0" }, { "DiopterActive=false" }, {} },
        { 6, 30, "DiopterToggle with the camera's diopter", { "FocusTrackingActive=0", "CamDiopterPresent=1",
          "CamDiopterStateToggle=0", "DiopterType=1", "DiopterActive=0" },
          { "DiopterActive=false", "CamDiopterStateToggle=true" }, {} },
        { 6, 30, "DiopterToggle while tracking", { "FocusTrackingActive=1", "CamDiopterActive=0", "DiopterType=1",
          "DiopterActive=0" }, { "DiopterActive=false", "SymbolPopup_Local=24", "PopupSymbolIsVisible_Local=true" },
          { "Event_PopupSymbolShow" } },
        { 7, 31, "MultiSegmentControl", { "MultiSegmentAssignment=1" }, { "EditVariable_Local=97", "EditEnumIsVisible_Local=true" },
          { "Event_MultisegmentTouchStart", "Event_EditEnumShow", "Event_EditEnumShow_Internal" }, {},
          { "Event_MultisegmentTouchEnd" } },
        // The cell's tap on a stopwatch at rest starts it.
        { 7, 31, "MultiSegmentControl on the timer",
          { "MultiSegmentAssignment=6", "TimerFunction=1", "TimerActive=0", "TimerStart=0" },
          { "EditVariable_Local=0", "TimerStart=true" },
          { "Event_MultisegmentTouchStart" }, {}, { "Event_MultisegmentTouchEnd" }, { "Event_EditEnumShow" } },
        { 8, 32, "FocusTracking", trackingReady, { "FocusTrackingActive=true" }, {}, { "FocusTrackingActive=false" }, {},
          { "Event_PopupSymbolShow" } },
        { 8, 32, "FocusTracking without a distance device", with(trackingReady, { "CtmState=1" }),
          { "FocusTrackingActive=false", "SymbolPopup_Local=19" }, { "Event_PopupSymbolShow" } },
        { 8, 32, "FocusTracking without lens data", with(trackingReady, { "LensTableFocusMeterTableActive=0" }),
          { "FocusTrackingActive=false", "SymbolPopup_Local=22" }, { "Event_PopupSymbolShow" } },
        { 8, 32, "FocusTracking uncalibrated", with(trackingReady, { "FocusMotorCalRequest=1" }),
          { "FocusTrackingActive=false", "SymbolPopup_Local=21" }, { "Event_PopupSymbolShow" } },
        { 8, 32, "FocusTracking without focus control", with(trackingReady, { "FocusMotorConnectState=0" }),
          { "FocusTrackingActive=false", "SymbolPopup_Local=20" }, { "Event_PopupSymbolShow" } },
        { 8, 32, "FocusTracking uncalibrated with a diopter", with(trackingReady, { "FocusMotorCalRequest=1", "DiopterActive=1" }),
          { "FocusTrackingActive=false", "SymbolPopup_Local=24" }, { "Event_PopupSymbolShow" } },
        { 9, 33, "FocusTrackingToggle on", trackingReady, { "FocusTrackingActive=true" }, {}, { "FocusTrackingActive=true" } },
        { 9, 33, "FocusTrackingToggle off with a diopter", with(trackingReady, { "FocusTrackingActive=1", "CamDiopterActive=1" }),
          { "FocusTrackingActive=false", "SymbolPopup_Local=24" }, { "Event_PopupSymbolShow" } },
        { 9, 33, "FocusTrackingToggle cannot switch off without calibration",
          with(trackingReady, { "FocusTrackingActive=1", "FocusMotorCalRequest=1" }),
          { "FocusTrackingActive=true", "SymbolPopup_Local=21" }, { "Event_PopupSymbolShow" } },
        { 1, 34, "CancelOverride", { "OverrideFocusForGui=1", "OverrideZoomForGui=2", "OverrideAuxForGui=0",
          "OverrideIrisForGui=0", "OverrideFocusToCam=0", "OverrideZoomToCam=0", "OverrideAuxToCam=0", "OverrideIrisToCam=0" },
          { "OverrideFocusToCam=1", "OverrideZoomToCam=0", "OverrideAuxToCam=0", "OverrideIrisToCam=0" }, {} },
        { 2, 35, "NudgeSet", { "NudgeStateSet=0" }, { "NudgeStateSet=true" }, {} },
        { 3, 36, "TailSlateToggle", { "EndSlateModeActive=0" }, { "EndSlateModeActive=true" }, {} },
        { 4, 37, "Peaking", { "CamSDIPeakingToggle=0" }, { "CamSDIPeakingToggle=true" }, {} },
        { 5, 38, "ExposureTool", { "CamSDIExposureToolToggle=0" }, { "CamSDIExposureToolToggle=true" }, {} },
        { 6, 39, "CameraUserButton1", {}, { "CamUserButton1Set=true" }, {}, { "CamUserButton1Set=false" } },
        { 7, 44, "CameraUserButton6", {}, { "CamUserButton6Set=true" }, {}, { "CamUserButton6Set=false" } },
        { 8, 45, "ZvjToggleNextAvailable", { "ZvjTypeSwitchNext=0" }, { "ZvjTypeSwitchNext=true" }, {} },
        { 9, 46, "FocusBug2XToggle off", { "FocusBugDualMode=1", "FocusBugDualModeSet=1" }, { "FocusBugDualModeSet=false" }, {} },
        { 9, 46, "FocusBug2XToggle on", { "FocusBugDualMode=0", "FocusBugDualModeSet=0" }, { "FocusBugDualModeSet=true" }, {} },
        { 1, 47, "DistanceMeasureDeviceToggle", { "FocusBugDualMode=1", "ZvjSourceSwitchDisabled=0", "ZvjActiveSource=1" },
          { "ZvjActiveSource=2" }, {}, {}, {}, { "Event_PopupSymbolShow" } },
        { 1, 47, "DistanceMeasureDeviceToggle switch disabled", { "FocusBugDualMode=1", "ZvjSourceSwitchDisabled=1",
          "ZvjActiveSource=1" }, { "ZvjActiveSource=1", "SymbolPopup_Local=12" }, { "Event_PopupSymbolShow" } },
        { 1, 47, "DistanceMeasureDeviceToggle single mode", { "FocusBugDualMode=0", "ZvjSourceSwitchDisabled=1",
          "ZvjActiveSource=1" }, { "ZvjActiveSource=1", "SymbolPopup_Local=0" }, {}, {}, {}, { "Event_PopupSymbolShow" } },
        { 2, 48, "FocusBugFieldOfViewToggle", {}, {}, { "Event_FocusBugFieldOfViewToggleEvent" } },
        { 3, 49, "FocusBugLimitToggle", { "FocusBugLimitActive=0" }, { "FocusBugLimitActiveSet=true" }, {} },
        { 4, 50, "FocusBugLockoutToggle", { "FocusBugLockoutActive=1", "FocusBugLockoutActiveSet=1" },
          { "FocusBugLockoutActiveSet=false" }, {} },
        { 5, 51, "FocusBugCrossoverModeToggle", { "FocusBugCrossoverMode=0" }, { "FocusBugCrossoverModeSet=true" }, {} },
        { 6, 52, "FocusBugNextSource", { "FocusBugSwitchToNextSource=0" }, { "FocusBugSwitchToNextSource=true" }, {} },
        { 7, 53, "FocusBugSwitchToHornStd", { "FocusBugSwitchSourceAndFOV=0" }, { "FocusBugSwitchSourceAndFOV=1" }, {} },
        { 8, 55, "FocusBugSwitchToHornXWide", {}, { "FocusBugSwitchSourceAndFOV=3" }, {} },
        { 9, 59, "FocusBugSwitchToBug4", {}, { "FocusBugSwitchSourceAndFOV=7" }, {} },
        { 1, 60, "CinefadeFilterInc", { "CinefadeFilterIncActive=0" }, { "SymbolPopup_Local=15", "CinefadeFilterIncActive=true" },
          { "Event_SymbolPopup_FilterIncrementingEvent" },
          { "SymbolPopup_Local=0", "CinefadeFilterIncActive=false", "CinefadeUBStateShow=false" },
          { "Event_SymbolPopup_NoneEvent" } },
        { 2, 61, "CinefadeFilterDec", {}, { "SymbolPopup_Local=16", "CinefadeFilterDecActive=true" },
          { "Event_SymbolPopup_FilterDecrementingEvent" }, { "SymbolPopup_Local=0", "CinefadeFilterDecActive=false" },
          { "Event_SymbolPopup_NoneEvent" } },
        { 3, 62, "CinefadeSet", { "CinefadeSetToggle=0" }, { "CinefadeSetToggle=true" }, {} },
        { 4, 63, "CinefadeFilterLimitSet", { "SetMotorLimitFilter=0", "CinefadeMotorSoftBndActive=0" },
          { "SetMotorLimitFilter=true" }, { "Event_SetMotorLimitFilterActive" } },
        { 5, 64, "OffsetFocus", { "CamLensType=3" }, { "FocusOffsetPressed=true" }, { "Event_FocusOffsetActive" },
          { "FocusOffsetPressed=false" }, { "Event_FocusOffsetInactive" } },
        { 5, 64, "OffsetFocus without a lens that offers it", { "CamLensType=2", "FocusOffsetPressed=0" },
          { "FocusOffsetPressed=false" }, {} },
        { 6, 65, "VFZoom", {}, { "VFZoomActive=true" }, {}, { "VFZoomActive=false" } },
        { 7, 69, "SDI1ZoomSmart", {}, { "SDI1ZoomSmartActive=true" }, {}, { "SDI1ZoomSmartActive=false" } },
        { 8, 75, "SDI2TrackingZoom", {}, { "SDI2TrackingZoomActive=true" }, {}, { "SDI2TrackingZoomActive=false" } },
    };
    // Traced for ZoomZap: before sets ForcePadSpeed to 40 and button 1 gets function 25. The press
    // keeps 40 in ForcePadSpeedTemp and raises the speed to 100, and the release brings 40 back.
    for (const FunctionCase& c : cases) {
        // The expectations sit in shared helpers, so without this trace a failure would not tell
        // which row it came from.
        SCOPED_TRACE(std::string("button ") + std::to_string(c.button) + ": " + c.name);
        // GoogleTest calls SetUp() once for the whole test, so each row has to ask for its own
        // fresh start. It also takes the function off the button the previous row used.
        SetUp();
        for (const std::string& a : c.before)
            set(a);
        set("UserButton" + std::to_string(c.button) + "=" + std::to_string(c.function));
        // Lets the modules react to the row's settings before the button goes down. The take()
        // that follows discards those reactions; otherwise an event caused by the preparation
        // could pass for one caused by the press.
        cycles();
        recorder->take();
        press(c.button);
        cycles();
        expectAll(c.afterPress, "after the press");
        // Taking the record also empties it, so the release below is judged by its own events
        // alone.
        Texts fired = recorder->take();
        expectEvents(fired, c.pressEvents, c.absent, "after the press");
        // Sent even when the row expects nothing of it. Functions that hold something while the
        // button is down, such as a running clear-all timer or a raised camera button flag, are
        // ended before the next row begins.
        release(c.button);
        cycles();
        expectAll(c.afterRelease, "after the release");
        fired = recorder->take();
        // A release event is looked for only here. RecStartStop shows the split:
        // Event_RecordButtonPress belongs to the first record and Event_RecordButtonRelease to the
        // second.
        expectEvents(fired, c.releaseEvents, c.absent, "after the release");
    }
}

TEST_F(Behaviours, ButtonsDoNothingWhileTheFunctionKeyIsHeldOrTheButtonsAreTaken)
{
    set("UserButton2=25"); // ZoomZap
    set("ForcePadSpeed=30");
    // The two blockers are independent of each other: one is the function key being held, the
    // other the flag a page lowers when it takes the buttons for itself.
    for (const char* blocker : { "FUNCButtonPressed=1", "UserButtonsActive=0" }) {
        SCOPED_TRACE(blocker);
        set(blocker);
        // The module has to notice the blocker before the button events arrive.
        cycles();
        press(2);
        release(2);
        EXPECT_EQ(get("ForcePadSpeed"), "30");
        // Puts both blockers back, since the two flags are in its list, but it also clears the
        // assignment of button 2. Function and speed are therefore set again, for the next blocker
        // and for the part after the loop.
        SetUp();
        set("UserButton2=25");
        set("ForcePadSpeed=30");
    }
    // A release that arrives while the module is disabled runs nothing.
    press(2);
    // Read straight after the press without a cycle, so the press must take full effect while the
    // event is being posted. The checks after a bare press() in the tests below depend on the same
    // thing.
    EXPECT_EQ(get("ForcePadSpeed"), "100");
    set("FUNCButtonPressed=1");
    // There is no cycle between raising the function key flag and this release, so the flag has to
    // disable the module as soon as it is set. ZoomZap restores the speed on release, and as this
    // release is ignored, the 100 stays.
    release(2);
    EXPECT_EQ(get("ForcePadSpeed"), "100");
    set("FUNCButtonPressed=0");
    // Lets the module become active again before the next part presses a button.
    cycles();

    // The camera speed page takes the buttons: the next press does nothing.
    set("ForcePadSpeed=30");
    set("CamDataAvailable=1");
    set("CamState=0");
    set("CamSpeedListSize=2");
    set("UserButton1=19");
    // Button 1 now holds function 19, the camera speed page. It opens only with camera data, a
    // camera that is not recording (CamState=0) and a filled speed list, which the settings above
    // provide.
    cycles();
    press(1);
    release(1);
    // Opening the page lowers this flag and the release does not raise it again. The buttons stay
    // taken until the flag is set back, which the test does by hand below.
    EXPECT_EQ(get("UserButtonsActive"), "false");
    press(2);
    release(2);
    EXPECT_EQ(get("ForcePadSpeed"), "30");
    set("UserButtonsActive=1");
    cycles();
    press(2);
    // The same button works again once the flag is back, so the assignment itself has survived the
    // time the buttons were taken.
    EXPECT_EQ(get("ForcePadSpeed"), "100");
}

TEST_F(Behaviours, HoldingAMarkerButtonASecondClearsAllMarksOfItsAxisOnce)
{
    // Pairs a marker function of the user buttons with the flag that clears all marks on its axis:
    // 1 for focus, 2 for iris, 3 for zoom.
    struct Axis {
        int function;
        const char* clearAll;
    };
    for (const Axis& axis : { Axis { 1, "LensMarkerFocusClearAllValue" }, Axis { 2, "LensMarkerIrisClearAllValue" },
                              Axis { 3, "LensMarkerZoomClearAllValue" } }) {
        SCOPED_TRACE(axis.clearAll);
        // Each axis starts from rest, with the function of the previous axis removed from button
        // 4.
        SetUp();
        set("UserButton4=" + std::to_string(axis.function));
        set(std::string(axis.clearAll) + "=0");
        cycles();
        // Released after half a second: only the mark itself.
        press(4);
        // Half of the 1000 ms hold time. After the release the test waits another 1500 ms, 2000 ms
        // since the press, so a timer that had not been stopped would have fired by then.
        runFor(500);
        release(4);
        runFor(1500);
        EXPECT_EQ(get(axis.clearAll), "false");
        // Held for 1.5 s: all marks, at 1000 ms after the press.
        press(4);
        // The checks lie at 900 ms and 1100 ms, 100 ms to either side of the limit. That margin is
        // wider than a 20 ms refresh cycle, so the exact frame in which the timer fires does not
        // matter.
        runFor(900);
        EXPECT_EQ(get(axis.clearAll), "false") << "before the second is over";
        runFor(200);
        EXPECT_EQ(get(axis.clearAll), "true");
        set(std::string(axis.clearAll) + "=0");
        // The flag was lowered by hand while the button is still down. Waiting to 2600 ms after
        // the press covers a second period, so a repeating timer would raise the flag again and
        // fail the check.
        runFor(1500);
        release(4);
        EXPECT_EQ(get(axis.clearAll), "false") << "once";
    }
    // The function key pressed meanwhile keeps the stop event away; the timer still fires.
    SetUp();
    set("UserButton4=1");
    set("LensMarkerFocusClearAllValue=0");
    cycles();
    press(4);
    // 300 ms here and 900 ms after the release make 1200 ms since the press, past the 1000 ms
    // limit. The release falls in the time the function key is held, so it stops nothing and the
    // flag must come up.
    runFor(300);
    set("FUNCButtonPressed=1");
    release(4);
    set("FUNCButtonPressed=0");
    runFor(900);
    EXPECT_EQ(get("LensMarkerFocusClearAllValue"), "true");
}

// The press raises the flag at 0 ms and a run follows every 166 ms. Runs 1 to 99 invert it, and
// after an odd number of inversions it is false. Run 100, at 16600 ms, sets it to false once more,
// which shows no change. So 99 changes are seen, the last at 99 x 166 = 16434 ms.
TEST_F(Behaviours, TheFilterButtonsPulseTheirFlagForAtMostHundredRuns)
{
    set("UserButton5=60");
    set("CinefadeFilterIncActive=0");
    set("CinefadeUBStateShow=0");
    cycles();
    press(5);
    EXPECT_EQ(get("CinefadeFilterIncActive"), "true");
    // Held for 20 s, in frames of 2 ms so that the 166 ms periods are not stretched to whole
    // frames: the flag is inverted at every run but the last, which ends it false.
    std::vector<int> changes;
    // Read after the press, so the flag's first rise is not counted among the changes.
    std::string last = get("CinefadeFilterIncActive");
    for (int t = 2; t <= 20000; t += 2) {
        // The clock is moved and the events are processed by hand here, because cycles() and
        // runFor() work in frames of 20 ms. As 166 is a multiple of 2, each run falls exactly on a
        // step.
        FakeClock::now += 2;
        manager().processEvents();
        if (get("CinefadeFilterIncActive") != last) {
            changes.push_back(t);
            last = get("CinefadeFilterIncActive");
        }
        // A sample from the middle of the hold: the state display has to stay on while the flag
        // itself goes up and down, and it goes off with the release checked below.
        if (t == 10000) {
            EXPECT_EQ(get("CinefadeUBStateShow"), "true");
        }
    }
    // An ASSERT and not an EXPECT, because the lines below index the vector and call back(), which
    // needs these entries to exist.
    ASSERT_EQ(changes.size(), 99u);
    EXPECT_EQ(changes[1] - changes[0], 166);
    // The calculated value is 16434 ms; the tolerance of 200 ms is a little more than one period.
    EXPECT_NEAR(changes.back(), 16400, 200);
    EXPECT_EQ(get("CinefadeFilterIncActive"), "false") << "from 16.6 s until the release";
    release(5);
    EXPECT_EQ(get("CinefadeUBStateShow"), "false");
    EXPECT_EQ(get("SymbolPopup_Local"), "0");

    // The release stops the pulsing at once.
    press(5);
    // Long enough for two runs, at about 166 and 332 ms, which bring the flag back to true. The
    // release therefore has a raised flag to clear.
    runFor(400);
    release(5);
    runFor(1000);
    EXPECT_EQ(get("CinefadeFilterIncActive"), "false");
}

// The same button behaves in two ways. With CinefadeMotorSoftBndActive set, a press gives a pulse
// that ends by itself; without it, each press inverts SetMotorLimitFilter and the value stays.
TEST_F(Behaviours, TheFilterLimitButtonPulsesOnlyWithTheCinefadeSoftLimitsActive)
{
    set("UserButton6=63");
    set("SetMotorLimitFilter=0");
    set("CinefadeMotorSoftBndActive=1");
    cycles();
    press(6);
    EXPECT_EQ(get("SetMotorLimitFilter"), "true");
    // The two waits check at 100 ms and at 200 ms, on either side of the 150 ms pulse.
    runFor(100);
    EXPECT_EQ(get("SetMotorLimitFilter"), "true");
    runFor(100);
    EXPECT_EQ(get("SetMotorLimitFilter"), "false") << "a 150 ms pulse";
    release(6);

    set("CinefadeMotorSoftBndActive=0");
    // The pulse has left the flag false, so the next press inverts it to true. The module has to
    // see the lowered soft limit flag first.
    cycles();
    press(6);
    runFor(1000);
    EXPECT_EQ(get("SetMotorLimitFilter"), "true") << "stays until the next press";
    // The release leaves the flag alone; the second press is what turns it back to false.
    release(6);
    press(6);
    EXPECT_EQ(get("SetMotorLimitFilter"), "false");
}

TEST_F(Behaviours, TheDistanceDeviceToggleAlternatesTheSource)
{
    set("FocusBugDualMode=1");
    set("ZvjSourceSwitchDisabled=0");
    set("ZvjActiveSource=1");
    set("UserButton1=47");
    cycles();
    // Starting from source 1 the presses give 2, 1 and 2, so the toggle goes both ways. It needs
    // dual mode and an enabled switch, both set above: with the switch disabled the source stays
    // and a symbol appears, and in single mode nothing happens.
    for (const char* expected : { "2", "1", "2" }) {
        press(1);
        release(1);
        EXPECT_EQ(get("ZvjActiveSource"), expected);
    }
}

TEST_F(Behaviours, TheCameraRefusingAZoomButtonShowsItsWarning)
{
    set("CamZoomUserButtonNotSupported=1");
    cycles();
    // The module lowers the flag itself after reacting to it. SetUp() had put MessageShow to 0, so
    // the 25 below comes from this notice.
    EXPECT_EQ(get("CamZoomUserButtonNotSupported"), "false");
    EXPECT_EQ(get("MessageShow"), "25");
}

// ---- overlay requests

TEST_F(Behaviours, EachOverlayRequestMakesItsOverlayVisibleAndTellsTheOverlayLayer)
{
    // Ties a public request to the visibility flag it must raise and to the internal event that
    // must follow for the overlay layer.
    struct Case {
        uint32_t request;
        const char* flag;
        const char* internal;
    };
    const Case cases[] = {
        { GuiEvents::Event_EditBoolShow, "EditBoolIsVisible_Local", "Event_EditBoolShow_Internal" },
        { GuiEvents::Event_EditEnumShow, "EditEnumIsVisible_Local", "Event_EditEnumShow_Internal" },
        { GuiEvents::Event_EditIntegerListShow, "EditIntegerListIsVisible_Local", "Event_EditIntegerListShow_Internal" },
        { GuiEvents::Event_EditListListShow, "EditListListIsVisible_Local", "Event_EditListListShow_Internal" },
        { GuiEvents::Event_EditOverlayShow, "EditOverlayIsVisible_Local", "Event_EditOverlayShow_Internal" },
        { GuiEvents::Event_EditOverlayIntegerShow, "EditOverlayIntegerIsVisible_Local",
          "Event_EditOverlayIntegerShow_Internal" },
        { GuiEvents::Event_EditOverlayFloatShow, "EditOverlayFloatIsVisible_Local", "Event_EditOverlayFloatShow_Internal" },
        { GuiEvents::Event_EditErrorShow, "EditErrorIsVisible_Local", "Event_EditErrorShow_Internal" },
        { GuiEvents::Event_PopupSymbolShow, "PopupSymbolIsVisible_Local", "Event_PopupSymbolShow_Internal" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        set(std::string(c.flag) + "=0");
        // The error pop-up asks a question.
        if (c.request == GuiEvents::Event_EditErrorShow)
            set("CancelConfirmation=1");
        // The flag was lowered just before, so finding it true afterwards is the effect of this
        // request. It is lowered again at the end of the pass, so that overlays do not stay up
        // together during the loop.
        post(c.request);
        cycles();
        EXPECT_EQ(get(c.flag), "true");
        expectEvents(recorder->take(), { c.internal }, {}, "after the request");
        set(std::string(c.flag) + "=0");
    }
    // The error pop-up and the symbol pop-up hide each other.
    post(GuiEvents::Event_PopupSymbolShow);
    set("CancelConfirmation=1");
    // The symbol pop-up is up at this point, and this request must lower its flag while raising
    // its own. The flags are read without a cycle, so the exchange is complete when the post
    // returns.
    post(GuiEvents::Event_EditErrorShow);
    EXPECT_EQ(get("PopupSymbolIsVisible_Local"), "false");
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "true");
    post(GuiEvents::Event_PopupSymbolShow);
    EXPECT_EQ(get("PopupSymbolIsVisible_Local"), "true");
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "false");
    // The question flag was raised before the error pop-up was requested and is dropped when the
    // symbol replaces that pop-up, so no later key press can answer a question that is no longer
    // shown.
    EXPECT_EQ(get("CancelConfirmation"), "false") << "the question the pop-up took the place of ends";
}

TEST_F(Behaviours, ThePowerKeyStartsAndStopsTheHoldCountdownAndTheSymbolsFollowTheUnit)
{
    post(GuiEvents::Event_ButtonSoftPowerPressed);
    // Each take() empties the record, so the start event checked here cannot be mistaken for
    // something the release fired.
    expectEvents(recorder->take(), { "Event_PowerTimerStart" }, {}, "power key pressed");
    set("PowerHoldIsVisible_Local=1");
    // The hold display was raised by hand just before, so the test need not wait for the
    // countdown. The release has to send the stop event and hide the display as well.
    post(GuiEvents::Event_ButtonSoftPowerReleased);
    expectEvents(recorder->take(), { "Event_PowerTimerStop" }, {}, "power key released");
    EXPECT_EQ(get("PowerHoldIsVisible_Local"), "false");
    // With the function key held there is no countdown; the release still stops it.
    set("FUNCButtonPressed=1");
    cycles();
    post(GuiEvents::Event_ButtonSoftPowerPressed);
    post(GuiEvents::Event_ButtonSoftPowerReleased);
    // The press and the release are judged in one record: the stop event must be in it, the start
    // event must not.
    expectEvents(recorder->take(), { "Event_PowerTimerStop" }, { "Event_PowerTimerStart" }, "with the function key");
    set("FUNCButtonPressed=0");

    // Running on the gold cap shows NoBattery; a battery again hides it.
    set("PowerState=4");
    // PowerState=4 brings up symbol 2, and going back to 1 hides the pop-up again.
    cycles();
    EXPECT_EQ(get("SymbolPopup_Local"), "2");
    EXPECT_EQ(get("PopupSymbolIsVisible_Local"), "true");
    set("PowerState=1");
    cycles();
    EXPECT_EQ(get("PopupSymbolIsVisible_Local"), "false");
    // A locked key's symbol is not the battery's to hide.
    set("PowerState=4");
    cycles();
    set("LockedButtonPressed=1");
    // The locked key replaces symbol 2 with 18 in the same pop-up while PowerState is still 4.
    // When the power returns, the pop-up stays because the symbol on show is no longer 2.
    cycles();
    EXPECT_EQ(get("SymbolPopup_Local"), "18");
    set("PowerState=1");
    cycles();
    EXPECT_EQ(get("PopupSymbolIsVisible_Local"), "true");
    set("LockedButtonPressed=0");
    // Every notification while the warning stands asks for the error pop-up again.
    set("MissingHardwareInfoWarning=1");
    cycles();
    expectEvents(recorder->take(), { "Event_EditErrorShow", "Event_EditErrorShow_Internal" }, {}, "hardware warning");
    set("MissingHardwareInfoWarning=0");
}

// ---- the new-motor prompt

class NewMotorPrompt : public Behaviours {
protected:
    // The overlay page is set before the base fixture runs, so the box is already in place during
    // the cycles of that reset. The array is static because the manager keeps using it after this
    // function ends.
    void SetUp() override
    {
        // The box whose keys answer.
        static Engine::Page* const overlays[] = { &global_Overlay::page };
        manager().setOverlayPages(overlays, 1);
        Behaviours::SetUp();
        // Puts all five axes into state 1 with no answer given and no acceptance set, so a motor
        // left waiting by an earlier test cannot join the queue of the next one.
        for (const char* axis : { "Focus", "Iris", "Zoom", "AUX", "Cinefade" }) {
            set(std::string(axis) + "MotorState=1");
            set(std::string(axis) + "MotorEventHandled=0");
            set(std::string(axis) + "ConnectNewSet=0");
        }
        // Changing the motor states can itself raise the prompt. These cycles let that happen, and
        // the lines after them lower the box and drop the events, so a test sees only the prompts
        // it causes.
        cycles();
        set("EditErrorIsVisible_Local=0");
        recorder->take();
    }
    // A motor's state as the motor bus side reports it.
    void motor(const char* axis, int state)
    {
        set(std::string(axis) + "MotorState=" + std::to_string(state));
        // The prompt follows from the change of state, so the modules get time to react before the
        // caller checks or answers. State 4 makes the motor wait for an answer; state 1 is the
        // resting state from SetUp().
        cycles();
    }
    // The manager is a singleton, so overlays left in place would also receive the keys of the
    // tests in the plain Behaviours suite.
    void TearDown() override { manager().setOverlayPages(nullptr, 0); }
    // The box's "yes" or "no": the answer of the question it shows.
    void answer(bool confirm)
    {
        // The answer goes in as an ordinary key event, so it reaches whichever question the box
        // holds at that moment. No question is named here, and the tests with two pending
        // questions depend on that.
        post(confirm ? GuiEvents::Event_ButtonSoftLRPressed : GuiEvents::Event_ButtonSoftLLPressed);
        cycles();
    }
};

TEST_F(NewMotorPrompt, EachConfirmAcceptsTheFirstWaitingMotorAndAsksAgainForTheNext)
{
    // Traced: two motors wait, the first yes sets FocusConnectNewSet only, and NewMotorConnected
    // stays true because zoom is still open. The second yes sets ZoomConnectNewSet and lowers
    // NewMotorConnected, since no motor is left to ask about.
    motor("Focus", 4);
    motor("Zoom", 4);
    EXPECT_EQ(get("NewMotorConnected"), "true");
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "true");
    expectEvents(recorder->take(), { "Event_NewFocusMotorEvent", "Event_EditErrorShow" }, {}, "a new motor");

    answer(true);
    EXPECT_EQ(get("FocusConnectNewSet"), "true");
    EXPECT_EQ(get("ZoomConnectNewSet"), "false");
    EXPECT_EQ(get("NewMotorConnected"), "true");
    // The box is requested again as part of the answer itself; the test has changed no motor state
    // in between.
    expectEvents(recorder->take(), { "Event_EditErrorShow" }, {}, "the prompt for the zoom motor");

    // The motor bus side takes the focus motor: its answered flag is cleared, the prompt stays.
    motor("Focus", 1);
    EXPECT_EQ(get("FocusMotorEventHandled"), "false");
    EXPECT_EQ(get("NewMotorConnected"), "true");
    expectEvents(recorder->take(), { "Event_FocusMotorChangedEvent", "Event_EditErrorShow" }, {}, "asked again");
    // The focus motor is in state 1 by now, so this yes has to go to zoom although focus was the
    // first to ask.
    answer(true);
    EXPECT_EQ(get("ZoomConnectNewSet"), "true");
    EXPECT_EQ(get("NewMotorConnected"), "false");
    expectEvents(recorder->take(), {}, { "Event_EditErrorShow" }, "no further prompt");
    // The last state change comes with no motor waiting, so it must not bring the box back.
    motor("Zoom", 1);
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "false");
    EXPECT_EQ(get("NewMotorConnected"), "false");
}

TEST_F(NewMotorPrompt, ACancelLeavesTheMotorUndrivenAndEndsThePrompt)
{
    motor("Iris", 4);
    // Drops the events of the prompt itself; its Event_EditErrorShow would otherwise break the
    // check that none follows the cancel.
    recorder->take();
    answer(false);
    // The cancel moves the motor from state 4 to 5 and does not raise its ConnectNewSet flag. In
    // state 5 it no longer counts as waiting, so NewMotorConnected falls and the box closes.
    EXPECT_EQ(get("IrisMotorState"), "5");
    EXPECT_EQ(get("IrisConnectNewSet"), "false");
    EXPECT_EQ(get("NewMotorConnected"), "false");
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "false");
    Texts fired = recorder->take();
    expectEvents(fired, { "Event_IrisMotorChangedEvent" }, { "Event_EditErrorShow" }, "after the cancel");

    // Nothing pending, boost answered: a confirm changes nothing.
    answer(true);
    // All five axes are checked, so a stray yes cannot have accepted a motor on an axis that never
    // asked.
    for (const char* v : { "FocusConnectNewSet", "IrisConnectNewSet", "ZoomConnectNewSet", "AUXConnectNewSet",
                           "CinefadeConnectNewSet", "NewMotorConnected", "RadioBoostWarningFlag" })
        EXPECT_EQ(get(v), "false") << v;
}

// The radio boost warning and a new motor's question are two questions: each "yes" answers the
// one the box shows. The motor's change takes the box from the warning and asks the motor; the
// warning asks again at the modem's next notice.
TEST_F(NewMotorPrompt, OneConfirmAnswersOneOfTheRadioBoostWarningAndTheMotor)
{
    set("RadioBoost=1");
    set("ModemType=2");
    cycles();
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "true") << "boost with the Dune module";
    // The box is already up for the warning when this motor arrives, so the flag alone cannot show
    // whose question it is. The answer below does: it raises AUXConnectNewSet and leaves
    // RadioBoostWarningFlag false.
    motor("AUX", 4);
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "true") << "the motor asked";
    answer(true);
    EXPECT_EQ(get("AUXConnectNewSet"), "true");
    EXPECT_EQ(get("RadioBoostWarningFlag"), "false") << "the motor's yes is not the warning's";
    set("ModemType=1");
    set("ModemType=2");
    // ModemType went to 1 and back to 2, because setting 2 over 2 would be no change of value.
    // With boost on and the warning still unanswered, the box has to come back.
    cycles();
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "true") << "the warning asked again";
    // This yes belongs to the warning: it marks the warning as answered and leaves boost on. The
    // motor's earlier acceptance is not touched.
    answer(true);
    EXPECT_EQ(get("RadioBoostWarningFlag"), "true");
    EXPECT_EQ(get("RadioBoost"), "true");
    EXPECT_EQ(get("AUXConnectNewSet"), "true");
    EXPECT_EQ(get("NewMotorConnected"), "false");
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "false");
    // Answered: the modem type no longer asks.
    set("EditErrorIsVisible_Local=0");
    set("ModemType=1");
    set("ModemType=2");
    // The same change of modem type as before, but RadioBoostWarningFlag is now true, so the box
    // has to stay hidden.
    cycles();
    EXPECT_EQ(get("EditErrorIsVisible_Local"), "false");

    // A cancel of the warning switches boost off.
    set("RadioBoostWarningFlag=0");
    set("ModemType=1");
    set("ModemType=2");
    cycles();
    // The flag was lowered by hand to make the warning ask once more. A no also counts as an
    // answer, so the flag comes back true, but unlike the yes it turns RadioBoost off.
    answer(false);
    EXPECT_EQ(get("RadioBoost"), "false");
    EXPECT_EQ(get("RadioBoostWarningFlag"), "true");
    set("ModemType=0");
}

} // namespace
