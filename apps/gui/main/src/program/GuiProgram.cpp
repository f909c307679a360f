#include "GuiProgram.h"

#include "AssignmentFlags.h"
#include "ButtonSimulation.h"
#include "DisplayLayout.h"
#include "ExportPreview.h"
#include "FramePace.h"
#include "GuiModel.h"
#include "HomeScreenWidgets.h"
#include "Log.h"
#include "PostOnChange.h"
#include "ScreenCaptureFile.h"
#include "SetAndPost.h"
#include "ShownMessages.h"
#include "TestPattern.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/Trace.h"

#include <cstring>
#include <iterator>
#include <sched.h>
#include <utility>

namespace {

// Replayed once before the first frame, in this order, so that what the program derives from
// them (rotation, marker colours, the export preview, ...) is right on the first frame.
constexpr uint32_t initialEvents[] = {
    gen::VarGuiRotateChanged,
    gen::VarFocusMotorChanged,
    gen::VarSliderAssignmentChanged,
    gen::VarCinefadeModeChanged,
    // Writes the multi-segment flags, which the GUI then loads before its first frame.
    gen::VarCinefadeAvailableChanged,
    gen::VarMultiSegmentFlagsChanged,
    gen::VarLensMarkerColorInternalChanged,
    gen::VarLensMarkerColorExternalChanged,
    gen::VarSvgExportMajorLineLengthChanged,
    gen::VarSvgExportMajorLineThicknessChanged,
    gen::VarSvgExportMajorValuePosXChanged,
    gen::VarSvgExportMajorValuePosYChanged,
    gen::VarSvgExportMinorLineLengthChanged,
    gen::VarSvgExportMinorLineThicknessChanged,
    gen::VarSvgExportMinorValuePosXChanged,
    gen::VarSvgExportMinorValuePosYChanged,
    gen::VarUsbStateChanged,
    // What the program derived from the records above and wrote: its own GUI variables learn
    // them at once, not a few frames later from the broker (the main page's columns and key
    // cells would lie on top of each other until then).
    gen::VarFocusPositionXChanged,
    gen::VarIrisPositionXChanged,
    gen::VarZoomPositionXChanged,
    gen::VarSingleAxisAssignmentChanged,
    gen::VarDisplayMainChanged,
    gen::VarDisplayMainCutOutChanged,
    gen::VarDisplayBottomLeftChanged,
    gen::VarDisplayBottomRightChanged,
    gen::VarDisplayAboveMainChanged,
    gen::VarDisplayBelowMainChanged,
};

// The screen-saver mode that shows the USB stick's images instead of the colour wave.
constexpr uint32_t slideshowMode = 10;
// The keys that page through the slideshow without waking the unit: the lower left and right.
constexpr int previousImageKey = 259;
constexpr int nextImageKey = 261;

// Overlay messages the program raises itself (gen::Message values).
constexpr int32_t wrongModemVersionMessage = 1;
constexpr int32_t fileAlreadyExistsMessage = 6;
constexpr int32_t radioWrongServerMessage = 13;
constexpr int32_t cinefadeModeMessage = 14;

// Device states that raise their overlay message once and are cleared, so the next report
// raises it again.
struct DeviceStateMessage {
    uint32_t event;
    uint8_t gen::MemDeviceState::*flag;
    int32_t message;
};
constexpr DeviceStateMessage deviceStateMessages[] = {
    { gen::VarOneWireFailedChanged, &gen::MemDeviceState::OneWireFailed, 2 },
    { gen::VarOneWireModemCorruptedChanged, &gen::MemDeviceState::OneWireModemCorrupted, 3 },
    { gen::VarOneWireRingCorruptedChanged, &gen::MemDeviceState::OneWireRingCorrupted, 4 },
    { gen::VarFileNotFoundChanged, &gen::MemDeviceState::FileNotFound, 5 },
    { gen::VarEndSlateWarningChanged, &gen::MemDeviceState::EndSlateWarning, 7 },
    { gen::VarMissingHardwareInfoWarningChanged, &gen::MemDeviceState::MissingHardwareInfoWarning, 8 },
    { gen::VarFatalSystemErrorChanged, &gen::MemDeviceState::FatalSystemError, 9 },
};

// The soft keys under each column position (0, 80, 160): lower and upper, press and release.
struct ColumnKeys {
    uint32_t lowerPressed, lowerReleased, upperPressed, upperReleased;
};
constexpr ColumnKeys columnKeys[] = {
    { GuiEvents::Event_ButtonSoftLLPressed, GuiEvents::Event_ButtonSoftLLReleased, GuiEvents::Event_ButtonSoftULPressed,
      GuiEvents::Event_ButtonSoftULReleased },
    { GuiEvents::Event_ButtonSoftLMPressed, GuiEvents::Event_ButtonSoftLMReleased, GuiEvents::Event_ButtonSoftUMPressed,
      GuiEvents::Event_ButtonSoftUMReleased },
    { GuiEvents::Event_ButtonSoftLRPressed, GuiEvents::Event_ButtonSoftLRReleased, GuiEvents::Event_ButtonSoftURPressed,
      GuiEvents::Event_ButtonSoftURReleased },
};
// What the keys under an axis's column post before their own events: focus, iris, zoom.
constexpr ColumnKeys axisKeys[] = {
    { GuiEvents::Event_ButtonSoftLFPressed, GuiEvents::Event_ButtonSoftLFReleased, GuiEvents::Event_ButtonSoftUFPressed,
      GuiEvents::Event_ButtonSoftUFReleased },
    { GuiEvents::Event_ButtonSoftLIPressed, GuiEvents::Event_ButtonSoftLIReleased, GuiEvents::Event_ButtonSoftUIPressed,
      GuiEvents::Event_ButtonSoftUIReleased },
    { GuiEvents::Event_ButtonSoftLZPressed, GuiEvents::Event_ButtonSoftLZReleased, GuiEvents::Event_ButtonSoftUZPressed,
      GuiEvents::Event_ButtonSoftUZReleased },
};


} // namespace

GuiProgram::Display::Display()
    : FramebufferDevice("/dev/fb0", 2)
{
    open(false);
}

GuiProgram::GuiProgram()
    : m_homeLayout(HomeScreenWidgets::layout())
    , m_messages(m_backend.blocks(), [this](uint32_t id) { m_backend.post(id); })
    , m_painter(m_display.width(), m_display.height(), 8, static_cast<unsigned int*>(m_display.backBuffer()), 0)
    , m_slideshow(m_display, m_backend.blocks(), m_backend.link())
    , m_joystick([](uint32_t event) { Engine::GuiManager::instance().postInput(event); })
{
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setPainter(&m_painter);
    auto& gui = m_backend.blocks().get<gen::MemGuiLocal>();
    Engine::Trace::instance().setUserEventNames(GuiEventNames, GuiEventNameCount);
    manager.setModelHooks(initGuiModel, syncGuiModel);
    manager.initModel();
    // After the model: attaching the observers leaves the trace without categories.
    Engine::Trace::instance().setCategories(reinterpret_cast<const volatile uint32_t*>(gui.TRACE_INFO_VARIABLE));
    static Engine::Page* const overlayPages[] = { &global_LastCommandResult::page, &global_Navigator::page,
                                                  &global_Overlay::page, &global_OverlayMessage::page };
    manager.setOverlayPages(overlayPages, std::size(overlayPages));
    manager.setBehaviorContainers(behaviorContainers, behaviorContainerCount);

    m_backend.registerCallbacks();
    manager.setActivePage(&Start_Page::page);

    m_input.emplace(m_display.width(), m_display.height(), [this] { onLockedButtonPressed(); });
    m_layoutPainter.emplace(m_painter);
    if (Engine::FrameCheck::requested())
        m_frameCheck.emplace();
    m_backend.preHook = [this](const Notify& record) {
        if (m_frameCheck)
            m_frameCheck->recordArrived();
        onBackendEvent(record);
    };

    for (const uint32_t id : initialEvents)
        m_backend.handleEvent(Notify { id, 0, 0 });
}

void GuiProgram::run()
{
    LOG(LogLight, "Ready.");
    Clock::time_point previous = Clock::now();
    while (!EventPoll::isQuitRequested()) {
        const Clock::time_point now = Clock::now();
        frame(now, previous);
        previous = now;
    }
    LOG(LogLight, "Stopped.");
}

void GuiProgram::frame(Clock::time_point now, Clock::time_point previous)
{
    countMissedFrames(std::chrono::duration_cast<std::chrono::nanoseconds>(now - previous).count());
    m_backend.poll();
    m_messages.checkClosed();
    refreshLabels();

    const auto& persistent = m_backend.blocks().get<gen::MemPersistent>();
    const auto& service = m_backend.blocks().get<gen::MemServiceMode>();
    const auto& gui = m_backend.blocks().get<gen::MemGuiLocal>();
    const bool stillActive = m_input->process(persistent.ButtonsLocked, persistent.DisableTouchscreen,
                                              service.ServiceModeEnabled, gui.ScreenSaverActive);
    wakeScreenSaver(stillActive);
    m_joystick.navigate(m_backend.blocks());
    draw();
    captureRequested();
}

void GuiProgram::captureRequested()
{
    for (const std::string& name : m_captureNames) {
        try {
            captureScreen(m_display, name);
        } catch (const std::exception&) {
            // Logged where it was raised; a failed capture must not end the GUI.
        }
    }
    m_captureNames.clear();
}

void GuiProgram::countMissedFrames(int64_t elapsedNs)
{
    const int missed = missedFrames(elapsedNs);
    if (missed <= 0)
        return;
    // Straight into shared memory, without an event: a reader looks when it wants to know.
    int32_t& total = m_backend.blocks().get<gen::MemGuiLocal>().GuiMissedFrames;
    total = addMissedFrames(total, missed);
    if (missed > 2)
        LOG(DebugLight, "Gui missed %i frame(s), with a total of %i missed frames", missed, total);
}

void GuiProgram::refreshLabels()
{
    if (!m_labelRefreshPending)
        return;
    fitFrameToLabel(m_painter, HomeScreenWidgets::ringTag());
    m_labelRefreshPending = false;
}

// A key pressed and released, or a touch, while the saver showed ends it; in the slideshow the
// lower left and right keys page through the images instead.
void GuiProgram::wakeScreenSaver(bool stillActive)
{
    auto& gui = m_backend.blocks().get<gen::MemGuiLocal>();
    if (!gui.ScreenSaverActive || stillActive)
        return;
    const bool slideshow = uint32_t(m_backend.blocks().get<gen::MemPersistent>().ScreenSaverMode) == slideshowMode;
    const int key = m_input->unlockCode();
    if (slideshow && (key == previousImageKey || key == nextImageKey)) {
        if (!m_slideshow.empty()) {
            m_slideshow.imageShown = m_slideshow.step(key == previousImageKey ? -1 : 1);
            if (m_slideshow.imageShown)
                m_display.flip();
        }
        // The key is consumed: the saver stays on, and the next frame's input locks again.
        return;
    }
    storeAndPost(gui.ScreenSaverActive, uint8_t(0), gen::VarScreenSaverActiveChanged, m_backend.link());
    if (slideshow)
        m_slideshow.imageShown = false;
}

void GuiProgram::draw()
{
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    if (m_backend.blocks().get<gen::MemGuiLocal>().ScreenSaverActive) {
        m_pagesShown = false;
        manager.pagesHidden();
        drawSaver();
        return;
    }
    const gen::DisplayTest pattern = m_backend.blocks().get<gen::MemServiceMode>().ServiceModeDisplayTest;
    if (pattern != gen::DisplayTest::Off) {
        m_pagesShown = false;
        manager.pagesHidden();
        m_fullRedrawPending = true;
        m_painter.setBuffer(static_cast<unsigned int*>(m_display.backBuffer()));
        drawTestPattern(m_painter, pattern);
        m_display.flip();
        return;
    }
    if (manager.processEvents() || m_fullRedrawPending || m_layoutPending) {
        drawPages();
        return;
    }
    // Nothing to draw: the display shows the pages as they are (a change that marked nothing
    // to draw is on it too), so an input made from now on acts on them.
    if (m_pagesShown)
        screenShown();
    if (m_frameCheck && m_pagesShown)
        m_frameCheck->afterIdleFrame(m_painter);
    waitForNextFrame();
}

void GuiProgram::drawSaver()
{
    Engine::GuiManager::instance().processEvents();
    if (uint32_t(m_backend.blocks().get<gen::MemPersistent>().ScreenSaverMode) != slideshowMode) {
        int width = m_display.width();
        int height = m_display.height();
        if (m_painter.rotation() & 1)
            std::swap(width, height);
        m_wave.render(static_cast<uint32_t*>(m_display.backBuffer()), width, height);
        m_display.flip();
        return;
    }
    if (!m_slideshow.imageShown && !m_slideshow.empty()) {
        m_slideshow.imageShown = m_slideshow.showCurrent();
        if (m_slideshow.imageShown) {
            m_display.flip();
            return;
        }
    }
    // The image stays on the screen: nothing to draw until the next refresh.
    waitForNextFrame();
}

void GuiProgram::drawPages()
{
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    Engine::Page* page = manager.activePage();
    layoutAxisLabels(*m_layoutPainter, HomeScreenWidgets::axisLabels(), m_backend.blocks().get<gen::MemGuiLocal>());
    m_layoutPending = false;
    // The buffer shown holds the previous frame of the pages only when nothing else was shown since.
    const bool previousShown = m_pagesShown && !m_fullRedrawPending;
    m_painter.setBuffer(static_cast<unsigned int*>(m_display.backBuffer()),
                        previousShown ? static_cast<const unsigned int*>(m_display.frontBuffer()) : nullptr);
    // A frame repaints what changed, not the page; a transition composites the whole screen from
    // pages that repaint what changed on them.
    const Engine::Rect screen { 0, 0, int16_t(m_painter.width()), int16_t(m_painter.height()) };
    if (manager.transitionPage()) {
        manager.render(m_frameArea.duringTransition(manager.dirtyArea(), screen, m_fullRedrawPending));
    } else {
        if (m_fullRedrawPending)
            m_frameArea.requestWhole();
        manager.render(m_frameArea.next(manager.dirtyAreas(), screen));
    }
    manager.composite();
    m_display.flip();
    screenShown();
    if (page && page != m_loggedPage)
        LOG(LogAll, "USER Page: %s", page->name());
    m_loggedPage = page;
    m_fullRedrawPending = false;
    m_pagesShown = true;
    if (m_frameCheck)
        m_frameCheck->afterDrawnFrame(m_painter);
}

// Named once the user can see it: an input made from now on acts on it.
void GuiProgram::screenShown()
{
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    if (manager.frameShown())
        LOG(LogAll, "USER Screen: %s", manager.screenText().c_str());
}

// Nothing to draw: give the processor away once, then sleep until the display refreshes.
void GuiProgram::waitForNextFrame()
{
    sched_yield();
    m_display.waitForVsync();
}

void GuiProgram::onBackendEvent(const Notify& record)
{
    const auto& blocks = m_backend.blocks();
    updateDisplayLayout(record, blocks, m_backend.link());
    auto& gui = blocks.get<gen::MemGuiLocal>();
    auto& persistent = blocks.get<gen::MemPersistent>();
    auto& devices = blocks.get<gen::MemDeviceState>();
    switch (record.id) {
    case gen::VarCinefadeAvailableChanged: {
        updateAssignmentFlags(blocks, m_backend.link());
        // Every segment of the multi-segment display may show a value.
        const uint16_t allSegments = 127;
        std::memcpy(gui.MultiSegmentFlags, &allSegments, sizeof allSegments);
        m_backend.post(gen::VarMultiSegmentFlagsChanged);
        break;
    }
    case gen::VarKnobAssignmentChanged:
    case gen::VarSliderAssignmentChanged:
    case gen::VarForcePadAssignmentChanged:
    case gen::VarSimpleQXWChanged:
        layOutAxisColumns();
        break;
    case gen::VarPreMarkedRingStringChanged:
    case gen::VarDiopterNameVisibleChanged:
    case gen::VarDiopterPowerChanged:
    case gen::VarRingProgrammingRingNameChanged:
        m_labelRefreshPending = true;
        break;
    case gen::VarFocusMotorChanged:
    case gen::VarIrisMotorChanged:
    case gen::VarZoomMotorChanged:
    case gen::VarAUXMotorChanged:
        summariseCalibration();
        m_layoutPending = true;
        break;
    case gen::VarRadioWrongServerWarningChanged: {
        auto& warning = blocks.get<gen::MemDynamic>().RadioWrongServerWarning;
        if (warning)
            m_messages.postMessage(radioWrongServerMessage);
        storeAndPost(warning, uint8_t(0), gen::VarRadioWrongServerWarningChanged, m_backend.link());
        break;
    }
    case gen::VarGuiRotateChanged:
        applyRotation();
        layOutAxisColumns();
        break;
    case gen::VarGuiScreenCaptureNameChanged:
        // Taken once this frame is drawn: it shows what came before the request (a change read in
        // the same poll), not the frame before.
        m_captureNames.emplace_back(gui.GuiScreenCaptureName,
                                    strnlen(gui.GuiScreenCaptureName, sizeof gui.GuiScreenCaptureName));
        break;
    case gen::VarScreenSaverActiveChanged:
        configureScreenSaver();
        break;
    case gen::VarMessageIsVisibleChanged:
        m_messages.checkClosed();
        break;
    case gen::VarMessageShowChanged: {
        auto& show = gui.MessageShow;
        if (uint32_t(show) & messageWithdrawBit)
            m_messages.withdraw(int32_t(uint32_t(show) & ~messageWithdrawBit));
        else
            m_messages.postMessage(int32_t(show));
        storeAndPost(show, gen::Message(0), gen::VarMessageShowChanged, m_backend.link());
        break;
    }
    case gen::VarLensMarkerColorInternalChanged:
        applyInternalMarkerColors(persistent.LensMarkerColorInternal, HomeScreenWidgets::internalMarks());
        break;
    case gen::VarLensMarkerColorExternalChanged:
        applyExternalMarkerColors(persistent.LensMarkerColorExternal, HomeScreenWidgets::externalMarks());
        break;
    case gen::VarWrongModemVersionChanged:
        if (devices.WrongModemVersion && !gui.UserIgnoredModemWarning) {
            m_messages.postMessage(wrongModemVersionMessage);
            storeAndPost(devices.WrongModemVersion, uint8_t(0), gen::VarWrongModemVersionChanged, m_backend.link());
            storeAndPost(gui.UserIgnoredModemWarning, uint8_t(1), gen::VarUserIgnoredModemWarningChanged,
                         m_backend.link());
        }
        break;
    case gen::VarFileAlreadyExistsChanged:
        // Left set: the next report of the same file comes as no change.
        if (devices.FileAlreadyExists)
            m_messages.postMessage(fileAlreadyExistsMessage);
        break;
    case gen::VarSvgExportMajorValuePosXChanged:
    case gen::VarSvgExportMajorValuePosYChanged:
    case gen::VarSvgExportMajorLineLengthChanged:
    case gen::VarSvgExportMajorLineThicknessChanged:
    case gen::VarSvgExportMinorValuePosXChanged:
    case gen::VarSvgExportMinorValuePosYChanged:
    case gen::VarSvgExportMinorLineLengthChanged:
    case gen::VarSvgExportMinorLineThicknessChanged:
        moveExportPreview(record.id, persistent, exportPreviewMajorMarks(), exportPreviewMinorMarks());
        break;
    case gen::VarSimulateButtonDownChanged:
    case gen::VarSimulateButtonUpChanged:
    case gen::VarSimulateButtonPressChanged:
    case gen::VarSimulateFuncDownChanged:
    case gen::VarSimulateFuncUpChanged:
        simulateFromShared(record.id);
        break;
    case gen::VarCinefadeModeChanged:
        updateAssignmentFlags(blocks, m_backend.link());
        if (blocks.get<gen::MemExternalDevices>().CinefadeMode == gen::CinefadeMode::Cinefade &&
            blocks.get<gen::MemCamera>().CamLensType != gen::LensType::MVRLens)
            m_messages.postMessage(cinefadeModeMessage);
        break;
    default:
        showDeviceStateMessage(record.id);
        break;
    }
}

void GuiProgram::showDeviceStateMessage(uint32_t id)
{
    auto& devices = m_backend.blocks().get<gen::MemDeviceState>();
    for (const DeviceStateMessage& state : deviceStateMessages) {
        if (state.event != id)
            continue;
        if (devices.*state.flag) {
            m_messages.postMessage(state.message);
            storeAndPost(devices.*state.flag, uint8_t(0), id, m_backend.link());
        }
        return;
    }
}

// Remote presses of the buttons: the request is carried out and set back, so the same request
// written again acts again.
void GuiProgram::simulateFromShared(uint32_t id)
{
    auto& debug = m_backend.blocks().get<gen::MemDebug>();
    switch (id) {
    case gen::VarSimulateButtonDownChanged:
        simulateButton(*m_input, debug.SimulateButtonDown, true);
        storeAndPost(debug.SimulateButtonDown, gen::ButtonName::None, id, m_backend.link());
        break;
    case gen::VarSimulateButtonUpChanged:
        simulateButton(*m_input, debug.SimulateButtonUp, false);
        storeAndPost(debug.SimulateButtonUp, gen::ButtonName::None, id, m_backend.link());
        break;
    case gen::VarSimulateButtonPressChanged:
        simulateButton(*m_input, debug.SimulateButtonPress, true);
        simulateButton(*m_input, debug.SimulateButtonPress, false);
        storeAndPost(debug.SimulateButtonPress, gen::ButtonName::None, id, m_backend.link());
        break;
    case gen::VarSimulateFuncDownChanged:
    case gen::VarSimulateFuncUpChanged: {
        const bool down = id == gen::VarSimulateFuncDownChanged;
        uint8_t& flag = down ? debug.SimulateFuncDown : debug.SimulateFuncUp;
        if (flag) {
            simulateButton(*m_input, gen::ButtonName::Func, down);
            storeAndPost(flag, uint8_t(0), id, m_backend.link());
        }
        break;
    }
    default:
        break;
    }
}

void GuiProgram::applyRotation()
{
    const bool rotated = m_backend.blocks().get<gen::MemPersistent>().GuiRotate;
    Engine::GuiManager::instance().setRotation(rotated ? 180 : 0);
    m_input->setRotated180(rotated);
    m_fullRedrawPending = true;
}

void GuiProgram::layOutAxisColumns()
{
    const auto& blocks = m_backend.blocks();
    updateAxisColumns(blocks, m_backend.link());
    bindColumnKeys();
    updateSingleAxisAssignment(blocks, m_backend.link());
    m_homeLayout.update(blocks, GuiVariables::variable<bool>(GuiVariables::Var::SimpleQXW));
    m_labelRefreshPending = true;
}

// The soft keys under a column post the axis's events before their own; a column at none of
// the three key positions leaves the keys as they are.
void GuiProgram::bindColumnKeys()
{
    const auto& gui = m_backend.blocks().get<gen::MemGuiLocal>();
    const int32_t columns[] = { gui.FocusPositionX, gui.IrisPositionX, gui.ZoomPositionX };
    for (size_t axis = 0; axis < std::size(columns); ++axis) {
        const int32_t x = columns[axis];
        if (x != 0 && x != 80 && x != 160)
            continue;
        const ColumnKeys& keys = columnKeys[x / 80];
        const ColumnKeys& events = axisKeys[axis];
        m_input->setKeyEvent(keys.lowerPressed, events.lowerPressed);
        m_input->setKeyEvent(keys.lowerReleased, events.lowerReleased);
        m_input->setKeyEvent(keys.upperPressed, events.upperPressed);
        m_input->setKeyEvent(keys.upperReleased, events.upperReleased);
    }
}

void GuiProgram::summariseCalibration()
{
    const auto& motors = m_backend.blocks().get<gen::MemMotors>();
    const gen::Motor* const all[] = { &motors.FocusMotor, &motors.IrisMotor, &motors.ZoomMotor, &motors.AUXMotor };
    bool request = false;
    bool skippable = false;
    bool active = false;
    bool allSkippable = true;
    for (const gen::Motor* motor : all) {
        request = request || motor->CalRequest;
        skippable = skippable || motor->CalSkippable;
        active = active || motor->CalActive;
        allSkippable = allSkippable && (!motor->CalRequest || motor->CalSkippable);
    }
    auto& gui = m_backend.blocks().get<gen::MemGuiLocal>();
    BrokerLink& link = m_backend.link();
    storeAndPost(gui.AnyMotorCalRequest, uint8_t(request), gen::VarAnyMotorCalRequestChanged, link);
    storeAndPost(gui.AnyMotorCalSkippable, uint8_t(request && skippable), gen::VarAnyMotorCalSkippableChanged, link);
    storeAndPost(gui.AnyMotorCalActive, uint8_t(active), gen::VarAnyMotorCalActiveChanged, link);
    storeAndPost(gui.AllMotorsCalSkippable, uint8_t(allSkippable), gen::VarAllMotorsCalSkippableChanged, link);
}

void GuiProgram::configureScreenSaver()
{
    if (m_backend.blocks().get<gen::MemGuiLocal>().ScreenSaverActive) {
        const auto& persistent = m_backend.blocks().get<gen::MemPersistent>();
        m_wave.mode = int(persistent.ScreenSaverMode);
        m_wave.colour = int(persistent.ScreenSaverMode);
        m_wave.speed = persistent.ScreenSaverSpeed;
        if (uint32_t(persistent.ScreenSaverMode) == slideshowMode)
            m_slideshow.load();
    }
    m_fullRedrawPending = true;
}

void GuiProgram::onLockedButtonPressed()
{
    if (storeChanged(m_backend.blocks().get<gen::MemGuiLocal>().LockedButtonPressed, uint8_t(1)))
        m_backend.post(gen::VarLockedButtonPressedChanged);
}
