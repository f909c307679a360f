// Any bytes as a PNG file of the slideshow, drawn on a 240 x 400 framebuffer file: shown or
// refused with an exception (logged), never writing outside the back buffer, whatever the
// header claims.

#include "FramebufferDevice.h"
#include "FuzzCheck.h"
#include "HostFramebuffer.h"
#include "ShowPng.h"
#include "TestRoot.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using fuzzsupport::check;

namespace {

struct Screen {
    Screen()
    {
        std::filesystem::create_directories(testsupport::TestRoot::process().path("/dev"));
        std::filesystem::create_directories(testsupport::TestRoot::process().path("/media/usb"));
        hostfb::createFile(testsupport::TestRoot::process().path("/dev/fb0"), 240, 400, 32, 2);
        device.open(false);
    }
    FramebufferDevice device { "/dev/fb0", 2 };
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Screen screen;
    static const std::string path = testsupport::TestRoot::process().path("/media/usb/image.png");
    // A new file each time: truncating one makes some file systems flush it on close.
    ::unlink(path.c_str());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    try {
        showPng(screen.device, path);
    } catch (const std::exception&) {
        // Refused: not a PNG, damaged, or larger than the screen.
    }
    check(screen.device.width() == 240 && screen.device.height() == 400);
    return 0;
}
