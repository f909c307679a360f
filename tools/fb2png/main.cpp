// fb2png: saves what the display shows as a PNG file, from the framebuffer device or, under
// a host root, its framebuffer file.
//   fb2png [-d DEVICE] OUTPUT.png    (DEVICE: a device path, /dev/fb0 by default; OUTPUT "-"
//                                     for standard output)

#include "Log.h"
#include "ScreenCapture.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: fb2png [-d DEVICE] OUTPUT.png\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string device = "/dev/fb0";
    int option;
    while ((option = getopt(argc, argv, "d:h")) != -1) {
        switch (option) {
        case 'd': device = optarg; break;
        default: return usage();
        }
    }
    if (optind + 1 != argc)
        return usage();
    const std::string output = argv[optind];

    try {
        FramebufferDevice framebuffer(device);
        framebuffer.open(false);
        // The whole image first: a failed capture leaves no half-written file.
        std::ostringstream png;
        writeFramebufferPng(framebuffer, png);
        if (output == "-") {
            std::cout << png.str() << std::flush;
            if (!std::cout)
                RAISE_ERROR("standard output: write failed");
        } else {
            std::ofstream file(output, std::ios::binary | std::ios::trunc);
            file << png.str();
            file.close();
            if (!file)
                RAISE_ERROR("%s: write failed", output.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fb2png: %s\n", error.what());
        return 1;
    }
    return 0;
}
