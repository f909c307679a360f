#pragma once
// The screen saver's image slideshow: the PNG files of the product's folder on the USB stick,
// shown full screen one at a time, paged by two keys.

#include "gen/BlockSet.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ShowPng.h"

class BrokerLink;
class FramebufferDevice;

class Slideshow {
public:
    Slideshow(FramebufferDevice& device, const gen::BlockSet& blocks, BrokerLink& link);

    // The stick's images in directory order. Without any (no stick, no folder, no PNG) the saver
    // ends with the message that the images are missing.
    void load();
    // The image at the current position, or the first one after it that can be shown; one that
    // cannot is logged and leaves the show, so it is not tried again until the next load. When none can, the saver ends with the message that
    // the file format is wrong. True when an image was drawn (the caller flips).
    bool showCurrent();
    // One image back (direction -1) or on (+1), wrapping, then as showCurrent but passing over
    // in that direction. Nothing without images.
    bool step(int direction);

    bool empty() const { return m_paths.empty(); }
    const std::vector<std::string>& paths() const { return m_paths; }
    size_t index() const { return m_index; }

    // Whether the shown image is still on the screen: the frame loop draws one only when not.
    bool imageShown { false };

private:
    bool showFrom(int direction);
    void showStickImage(const std::string& path);
    void endSaver();

    FramebufferDevice& m_device;
    const gen::BlockSet& m_blocks;
    BrokerLink& m_link;
    std::vector<std::string> m_paths;
    size_t m_index { 0 };
};
