#pragma once
// Draws one page of the generated GUI model into a buffer of the screen's size, with the GUI
// variables set from name=value texts: what gui-render and the page tests use.

#include "OverlayMessageHandling.h"

#include "gen/BlockSet.h"

#include <cstdint>
#include <string>
#include <vector>

class PageRender {
public:
    static constexpr int width = 240;
    static constexpr int height = 400;

    // Builds the model once (variables, page modules, observers).
    PageRender();

    // name=value: a variable (an enumeration by number or by its shown text), Array.count=N,
    // Array[column][row]=value, Enum.flags=hex or Array.flags=hex bytes (the availability bits, as the backend handler
    // copies them). False, with the reason in error, for anything else.
    bool set(const std::string& assignment, std::string& error);
    // An assignment as set() takes, made once the page has been entered: what a program answers
    // to the page's entry. False, with the reason in error, when set() would refuse it.
    bool setAfterEntry(const std::string& assignment, std::string& error);
    // A flat JSON object of the same names.
    bool setFromJson(const std::string& text, std::string& error);
    // Queues a message on the overlay message page as the program does.
    void postMessage(int32_t id);
    // Queues a GUI event by its name; it is handled when the page is drawn. False for no such name.
    bool postEvent(const std::string& name);

    // Makes the page active (entering it), runs the refresh cycles that follow and draws it,
    // with the overlay pages above it when overlays is set. False for an unknown page.
    bool render(const std::string& page, int rotation, bool overlays);
    // The drawn pixels, ARGB8888, physical rows of width (height when rotated by 90 or 270).
    const std::vector<uint32_t>& pixels() const { return m_pixels; }
    int physWidth() const { return m_physWidth; }
    int physHeight() const { return m_physHeight; }

    // RGB PNG of pixels(); false when the file cannot be written.
    bool writePng(const std::string& path) const;

    // A run of glyphs of the latest unrotated render, on the screen within its clip: the
    // colour they were drawn in and the colour most of their cells held before (ARGB).
    struct Text {
        int x, y, width, height;
        uint32_t foreground, background;
    };
    const std::vector<Text>& texts() const { return m_texts; }
    // What must read of the latest unrotated render, as the frame check holds it: the runs of
    // glyphs and the indicators of active widgets, each with its widget (page/widget).
    struct Mark {
        Text area;
        bool text;
        std::string widget;
        // Of a disabled control's text: its pen when enabled (0 for the others).
        uint32_t enabled;
        // Of a text: the line height of its font.
        int lineHeight;
    };
    const std::vector<Mark>& marks() const { return m_marks; }

private:
    std::vector<uint8_t> m_guiLocal;
    std::vector<uint8_t> m_persistent;
    gen::BlockSet m_blocks;
    OverlayMessageHandling m_messages;
    std::vector<uint32_t> m_pixels;
    std::vector<Text> m_texts;
    std::vector<Mark> m_marks;
    std::vector<std::string> m_afterEntry;
    int m_physWidth { width };
    int m_physHeight { height };
};
