#pragma once
// The GUI program: the screen, the backend handler and the GUI model built in a fixed order,
// its own reaction to broker records, a replay of a few records so that the first frame is
// right, and the frame loop until SIGINT or SIGTERM. A frame drains the broker, refits the
// title frames, reads the input, wakes the screen saver, turns the joystick into menu keys and
// draws the saver, a test pattern or the pages, or waits for vertical sync; with HU_FRAME_CHECK=1
// it checks what the pages' frames show.

#include "ColorWave.h"
#include "FrameArea.h"
#include "FrameChecking.h"
#include "FramebufferDevice.h"
#include "HomeScreenLayout.h"
#include "InputEventHandling.h"
#include "JoystickNavigation.h"
#include "OverlayMessageHandling.h"
#include "Slideshow.h"
#include "backend/BackendHandler.h"

#include "widget-engine/Framebuffer.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Engine {
class Page;
}

class GuiProgram {
public:
    // Start-up up to the first frame; every failure is its exception.
    GuiProgram();
    // Frames until a quit is requested.
    void run();

private:
    using Clock = std::chrono::steady_clock;

    // The device is open before the backend handler exists.
    struct Display : FramebufferDevice {
        Display();
    };

    void onBackendEvent(const Notify& record);
    void onLockedButtonPressed();
    void applyRotation();
    // The columns, their soft keys, the single assignment and the page's geometry.
    void layOutAxisColumns();
    void bindColumnKeys();
    void summariseCalibration();
    void configureScreenSaver();
    void showDeviceStateMessage(uint32_t id);
    void simulateFromShared(uint32_t id);

    void frame(Clock::time_point now, Clock::time_point previous);
    void countMissedFrames(int64_t elapsedNs);
    void refreshLabels();
    void wakeScreenSaver(bool stillActive);
    void draw();
    void drawSaver();
    void drawPages();
    void waitForNextFrame();
    // The display shows the pages as they are now.
    void screenShown();
    // The screen captures asked for in this frame, of the frame just shown.
    void captureRequested();

    HomeScreenLayout m_homeLayout;
    ColorWave m_wave;
    Display m_display;
    BackendHandler m_backend;
    OverlayMessageHandling m_messages;
    Engine::Framebuffer<unsigned int> m_painter;
    Slideshow m_slideshow;
    bool m_labelRefreshPending { true };
    std::optional<InputEventHandling> m_input;
    // Measures the texts of the axis labels; layoutPending asks for a layout and a redraw.
    std::optional<Engine::Framebuffer<unsigned int>> m_layoutPainter;
    bool m_layoutPending { false };
    bool m_fullRedrawPending { false };
    FrameArea m_frameArea { m_display.bufferCount() };
    JoystickNavigation m_joystick;
    Engine::Page* m_loggedPage { nullptr };
    // With HU_FRAME_CHECK=1; pagesShown: the screen holds the pages' last frame (no saver or
    // test pattern since).
    std::optional<FrameChecking> m_frameCheck;
    bool m_pagesShown { false };
    std::vector<std::string> m_captureNames;
};
