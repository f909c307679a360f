#pragma once

// The display's framebuffer: a virtual screen of several buffers stacked vertically, drawn
// into one at a time and shown by panning (page flipping). A device built with a buffer
// count is the GUI's, read-write; one built with only a path reads the screen (screen
// capture) and never changes the geometry, the pan or a pixel.
//
// The path is a fixed device path ("/dev/fb0"), joined with the host root. A regular file
// there is the host's stand-in (HostFramebuffer.h), driven through the same operations.

#include "FramebufferDriver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <linux/fb.h>
#include <memory>
#include <optional>
#include <string>

class FramebufferDevice {
public:
    FramebufferDevice(std::string path, int bufferCount);
    explicit FramebufferDevice(std::string path);
    ~FramebufferDevice();
    FramebufferDevice(const FramebufferDevice&) = delete;
    FramebufferDevice& operator=(const FramebufferDevice&) = delete;

    // Opens and maps the device; a read-write device gets bufferCount buffers, shows the last,
    // draws into the first and, unless keepContents, has every buffer cleared. Raises on every
    // failure.
    void open(bool keepContents);

    // The buffer to draw into next.
    void* backBuffer() const { return buffer(m_index); }
    // The buffer shown last.
    void* frontBuffer() const { return buffer(m_index == 0 ? std::max(m_bufferCount - 1, 0) : m_index - 1); }
    // Reads the pan position again: the buffer the display shows now, whoever flipped it.
    void* visibleBuffer();
    // How often the display has panned so far, where its driver counts it (the host's file
    // does, the kernel keeps no count): a reader that sees the same count before and after
    // copying the visible buffer has read one frame whole, however many flips came between.
    std::optional<uint32_t> panCount();

    // Shows the back buffer and moves on to the next one.
    void flip();
    void waitForVsync();
    // Zeroes the back buffer.
    void clear();

    const std::string& path() const { return m_path; }
    bool isReadOnly() const { return m_readOnly; }
    int bufferCount() const { return m_bufferCount; }
    int index() const { return m_index; }
    // The screen information as last read.
    const fb_var_screeninfo& variableInfo() const { return m_var; }
    const fb_fix_screeninfo& fixedInfo() const { return m_fix; }
    int width() const { return int(m_var.xres); }
    int height() const { return int(m_var.yres); }
    int bitsPerPixel() const { return int(m_var.bits_per_pixel); }
    int bytesPerPixel() const { return int((m_var.bits_per_pixel + 7) / 8); }
    // Bytes of one buffer: rows of exactly xres pixels.
    size_t bufferSize() const { return size_t(m_var.xres) * m_var.yres * size_t(bytesPerPixel()); }

private:
    void* buffer(int k) const { return static_cast<uint8_t*>(m_map) + size_t(k) * bufferSize(); }
    void readVariable();
    void panTo(uint32_t yOffset);
    void refuseWhenReadOnly() const;
    void logGeometry() const;

    std::string m_path;
    int m_fd { -1 };
    int m_bufferCount { 0 };
    int m_index { 0 };
    bool m_readOnly { false };
    fb_var_screeninfo m_var {};
    fb_fix_screeninfo m_fix {};
    void* m_map { reinterpret_cast<void*>(-1) };
    size_t m_mapLength { 0 };
    std::unique_ptr<FramebufferDriver> m_driver;
};
