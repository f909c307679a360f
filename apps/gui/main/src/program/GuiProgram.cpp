#include "GuiProgram.h"

#include "AssignmentFlags.h"
#include "FramePace.h"
#include "GuiModel.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Pages_gen.h"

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
};

// The screen-saver mode that shows the USB stick's images instead of the colour wave.
constexpr uint32_t slideshowMode = 10;

} // namespace

GuiProgram::Display::Display()
    : FramebufferDevice("/dev/fb0", 2)
{
    open(false);
}

GuiProgram::GuiProgram()
    : m_messages(m_backend.blocks(), [this](uint32_t id) { m_backend.post(id); })
    , m_painter(m_display.width(), m_display.height(), 8, static_cast<unsigned int*>(m_display.backBuffer()), 0)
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
    m_backend.preHook = [this](const Notify& record) { onBackendEvent(record); };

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

    const auto& persistent = m_backend.blocks().get<gen::MemPersistent>();
    const auto& service = m_backend.blocks().get<gen::MemServiceMode>();
    const auto& gui = m_backend.blocks().get<gen::MemGuiLocal>();
    const bool stillActive = m_input->process(persistent.ButtonsLocked, persistent.DisableTouchscreen,
                                              service.ServiceModeEnabled, gui.ScreenSaverActive);
    wakeScreenSaver(stillActive);
    draw();
}

void GuiProgram::countMissedFrames(int64_t elapsedNs)
{
    const int missed = missedFrames(elapsedNs);
    if (missed <= 0)
        return;
    // Straight into shared memory, without an event: a reader looks when it wants to know.
    int32_t& total = m_backend.blocks().get<gen::MemGuiLocal>().GuiMissedFrames;
    total += missed;
    if (missed > 2)
        LOG(DebugLight, "Gui missed %i frame(s), with a total of %i missed frames", missed, total);
}

// A key pressed and released, or a touch, while the saver showed ends it.
void GuiProgram::wakeScreenSaver(bool stillActive)
{
    auto& gui = m_backend.blocks().get<gen::MemGuiLocal>();
    if (!gui.ScreenSaverActive || stillActive)
        return;
    if (storeChanged(gui.ScreenSaverActive, uint8_t(0)))
        m_backend.post(gen::VarScreenSaverActiveChanged);
}

void GuiProgram::draw()
{
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    const auto& persistent = m_backend.blocks().get<gen::MemPersistent>();
    if (m_backend.blocks().get<gen::MemGuiLocal>().ScreenSaverActive) {
        manager.processEvents();
        if (uint32_t(persistent.ScreenSaverMode) == slideshowMode) {
            waitForNextFrame();
            return;
        }
        int width = m_display.width();
        int height = m_display.height();
        if (m_painter.rotation() & 1)
            std::swap(width, height);
        m_wave.render(static_cast<uint32_t*>(m_display.backBuffer()), width, height);
        m_display.flip();
        return;
    }
    if (manager.processEvents() || m_fullRedrawPending) {
        drawPages();
        return;
    }
    waitForNextFrame();
}

void GuiProgram::drawPages()
{
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    Engine::Page* page = manager.activePage();
    if (page && page != m_loggedPage)
        LOG(LogAll, "USER Page: %s", page->name());
    m_painter.setBuffer(static_cast<unsigned int*>(m_display.backBuffer()));
    // A frame repaints what changed, not the page; a transition composites the whole screen.
    if (m_fullRedrawPending || manager.transitionPage())
        m_frameArea.requestWhole();
    const Engine::Rect screen { 0, 0, int16_t(m_painter.width()), int16_t(m_painter.height()) };
    manager.render(m_frameArea.next(manager.dirtyArea(), screen));
    manager.composite();
    m_display.flip();
    m_loggedPage = page;
    m_fullRedrawPending = false;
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
    switch (record.id) {
    case gen::VarCinefadeAvailableChanged: {
        updateAssignmentFlags(blocks, m_backend.link());
        // Every segment of the multi-segment display may show a value.
        const uint16_t allSegments = 127;
        std::memcpy(blocks.get<gen::MemGuiLocal>().MultiSegmentFlags, &allSegments, sizeof allSegments);
        m_backend.post(gen::VarMultiSegmentFlagsChanged);
        break;
    }
    case gen::VarCinefadeModeChanged:
        updateAssignmentFlags(blocks, m_backend.link());
        break;
    case gen::VarGuiRotateChanged:
        applyRotation();
        break;
    case gen::VarScreenSaverActiveChanged:
        configureScreenSaver();
        break;
    case gen::VarMessageIsVisibleChanged:
        m_messages.checkClosed();
        break;
    case gen::VarMessageShowChanged: {
        auto& show = blocks.get<gen::MemGuiLocal>().MessageShow;
        m_messages.postMessage(int32_t(show));
        if (storeChanged(show, gen::Message(0)))
            m_backend.post(gen::VarMessageShowChanged);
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

void GuiProgram::configureScreenSaver()
{
    if (m_backend.blocks().get<gen::MemGuiLocal>().ScreenSaverActive) {
        const auto& persistent = m_backend.blocks().get<gen::MemPersistent>();
        m_wave.mode = int(persistent.ScreenSaverMode);
        m_wave.colour = int(persistent.ScreenSaverMode);
        m_wave.speed = persistent.ScreenSaverSpeed;
    }
    m_fullRedrawPending = true;
}

void GuiProgram::onLockedButtonPressed()
{
    if (storeChanged(m_backend.blocks().get<gen::MemGuiLocal>().LockedButtonPressed, uint8_t(1)))
        m_backend.post(gen::VarLockedButtonPressedChanged);
}
