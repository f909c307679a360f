#pragma once
// The frame check in the program (HU_FRAME_CHECK=1; off on the device): every frame that drew
// the pages is checked, and so is a frame that drew nothing after an input, a broker record or
// a frame that drew (a state may change without marking anything to draw). A fault is an Error record of the log
// ("Frame check failed: ..." or "Contrast check failed: ...", once while it lasts), and a frame
// that differs leaves its two pictures in the root's tmp/ folder:
// "frame-check-<n>-shown.png" and "frame-check-<n>-repaint.png".

#include "widget-engine/FrameCheck.h"

class FrameChecking {
public:
    FrameChecking();

    // shown is the screen's painter over the buffer the display shows.
    void afterDrawnFrame(const Engine::Framebuffer<unsigned int>& shown);
    void afterIdleFrame(const Engine::Framebuffer<unsigned int>& shown);
    void recordArrived() { m_recordsSinceCheck = true; }

private:
    void check(const Engine::Framebuffer<unsigned int>& shown);

    Engine::FrameCheck m_check;
    bool m_recordsSinceCheck { false };
    unsigned m_pictures { 0 };
};
