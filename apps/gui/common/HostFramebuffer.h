#pragma once

// The host's stand-in for the display's framebuffer: under a root, "/dev/fb0" is a regular
// file holding this header and, from dataOffset on, the buffers stacked vertically. The
// header's words are what a driver keeps: the geometry, the pan position and a count of
// pans, so a reader (screen capture, fb2png, a test) sees what the GUI showed last, and a count
// of the refreshes the GUI waited for, by which a reader knows that it finished a frame.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace hostfb {

inline constexpr char magic[4] = { 'H', 'U', 'F', 'B' };

// Little-endian 32-bit words, the byte order of both the host and the device.
struct Header {
    char magic[4];
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
    uint32_t virtualHeight; // height of all buffers together
    uint32_t yOffset;       // first line shown
    uint32_t flipCount;     // pans so far
    uint32_t refreshCount;  // refreshes waited for, a pan's among them, counted as its frame is shown
};
static_assert(sizeof(Header) == 32);

// The buffers start one page into the file, so they can be mapped on their own.
inline constexpr off_t dataOffset = 4096;

// Bytes of video memory a file of that size holds (0 when it is shorter than the header).
inline uint64_t videoMemorySize(uint64_t fileSize)
{
    return fileSize > uint64_t(dataOffset) ? fileSize - uint64_t(dataOffset) : 0;
}

// Writes a fresh framebuffer file (all pixels 0, shown from line 0) at a path as given,
// for scripts and tests; raises on failure.
void createFile(const std::string& file, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                uint32_t bufferCount);

} // namespace hostfb
