#pragma once
// The GUI program: the screen, the backend handler and the GUI model built in a fixed order,
// its own reaction to broker records, a replay of a few records so that the first frame is
// right, and the frame loop until SIGINT or SIGTERM. A frame drains the broker, reads the
// input, wakes the screen saver and draws the saver or the pages, or waits for vertical sync.

#include "ColorWave.h"
#include "FrameArea.h"
#include "FramebufferDevice.h"
#include "InputEventHandling.h"
#include "OverlayMessageHandling.h"
#include "backend/BackendHandler.h"

#include "widget-engine/Framebuffer.h"

#include <chrono>
#include <optional>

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
    void configureScreenSaver();

    void frame(Clock::time_point now, Clock::time_point previous);
    void countMissedFrames(int64_t elapsedNs);
    void wakeScreenSaver(bool stillActive);
    void draw();
    void drawPages();
    void waitForNextFrame();

    ColorWave m_wave;
    Display m_display;
    BackendHandler m_backend;
    OverlayMessageHandling m_messages;
    Engine::Framebuffer<unsigned int> m_painter;
    std::optional<InputEventHandling> m_input;
    bool m_fullRedrawPending { false };
    FrameArea m_frameArea { m_display.bufferCount() };
    Engine::Page* m_loggedPage { nullptr };
};
