#pragma once

// The check of what a frame shows, for the GUI program and the tests (HU_FRAME_CHECK=1; off on
// the device). After a frame the GUI manager repaints the whole shown state (active page,
// overlay pages, a running transition) into a buffer of the check's own, leaving no trace, and
// the check compares it with what the frame left in the shown buffer: a widget that changed
// what it draws without marking itself leaves stale pixels there. The repaint's texts and
// indicators are also held against their ground: text at a contrast of 4.5 at least, what is
// no text (scroll thumbs, fills, tick boxes, selections) at 3.

#include "widget-engine/Framebuffer.h"
#include "widget-engine/Object.h"
#include "widget-engine/Readability.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

class GuiManager;

class FrameCheck {
public:
    // HU_FRAME_CHECK=1 asks for the check; unset (the device) or anything else leaves it off.
    static bool requested();

    // A record fits one line of the process log (about 480 characters): it names as many of
    // the widgets (the most pixels first) and of the latest inputs as fit, and how many more.
    static constexpr size_t recordLength = 470;
    // Inputs kept for a record, the latest.
    static constexpr size_t inputsKept = 8;

    // Keeps the manager's inputs from now on, for the records.
    explicit FrameCheck(GuiManager& manager);
    ~FrameCheck();
    FrameCheck(const FrameCheck&) = delete;
    FrameCheck& operator=(const FrameCheck&) = delete;

    struct Result {
        // False when there was nothing to repaint: no page, or a transition that ended with
        // this frame (what it showed is gone from the pages' state).
        bool checked { false };
        bool frameDiffers { false };
        bool contrastFails { false };
        // "Frame check failed: ..." and "Contrast check failed: ...", each only the first time
        // the same fault is found in a row of frames (empty otherwise).
        std::string frameRecord;
        std::string contrastRecord;
    };
    // After a frame: shown is the screen painter over the buffer the display shows now.
    Result check(const Framebuffer<unsigned int>& shown);

    // The latest check's repaint, physical rows as the shown buffer has them.
    const std::vector<uint32_t>& repaint() const { return m_repaint; }
    // Whether a frame that draws nothing is to be checked: an event or touch came since the
    // latest check, or that check was of a frame that drew. A state may change without marking
    // anything, after an input or within a draw (a strip that snaps as it is drawn): the idle
    // frame after shows it, before the next input repaints it or is blamed for it.
    bool idleCheckDue() const { return m_inputsSinceCheck || m_checkedFrameDrew; }
    uint64_t framesChecked() const { return m_frames; }

private:
    struct Input {
        uint64_t frame;
        bool touch;
        uint32_t event;
        TouchPoint point;
    };
    void keep(const Input& input);
    std::string inputText(const Input& input) const;
    // The latest inputs that fit into room characters, oldest first.
    std::string inputsText(size_t room) const;
    std::string frameRecord(const Framebuffer<unsigned int>& shown, std::string& signature);
    std::string contrastRecord(std::string& signature);

    GuiManager& m_manager;
    std::vector<uint32_t> m_repaint;
    Readability m_readability;
    std::vector<Input> m_inputs;
    bool m_inputsSinceCheck { true };
    bool m_checkedFrameDrew { false };
    uint64_t m_renderedAtCheck { 0 };
    uint64_t m_frames { 0 };
    std::string m_frameSignature;
    std::string m_contrastSignature;
};

} // namespace Engine
