// Screen captures of the host's framebuffer file, decoded again with libpng's reader: size,
// format and every pixel against the pattern written into the buffer that is shown, flips of
// the GUI, failures, and fb2png run as a program.

#include "DeviceTestRoot.h"
#include "FramebufferDevice.h"
#include "HostFramebuffer.h"
#include "ScreenCapture.h"
#include "TestProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <png.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef FB2PNG_PROGRAM
#error FB2PNG_PROGRAM names the program under test
#endif

namespace {

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new devicetest::RootEnvironment({ "dev" }));

using devicetest::failureOf;
using devicetest::readFile;

constexpr int width = 240;
constexpr int height = 400;

std::string devicePath() { return devicetest::root() + "/dev/fb0"; }

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// A pattern that tells every channel, row and column apart; `seed` tells frames apart.
Rgba patternPixel(int x, int y, int seed)
{
    return { uint8_t(x + seed), uint8_t(y), uint8_t((x * 7 + y * 3) ^ seed), uint8_t(255 - (y >> 1)) };
}

// Writes the pattern into buffer k of the file as the GUI's 32-bit pixels: blue, green, red,
// alpha in memory.
void drawPattern(int k, int seed)
{
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = patternPixel(x, y, seed);
            uint8_t* at = &bytes[(size_t(y) * width + x) * 4];
            at[0] = p.b;
            at[1] = p.g;
            at[2] = p.r;
            at[3] = p.a;
        }
    }
    const int fd = ::open(devicePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), hostfb::dataOffset + off_t(k) * off_t(bytes.size())),
              ssize_t(bytes.size()));
    ::close(fd);
}

struct Decoded {
    bool ok { false };
    std::string error;
    int width { 0 };
    int height { 0 };
    int bitDepth { 0 };
    int colorType { 0 };
    int interlace { 0 };
    std::vector<Rgba> pixels;

    Rgba at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

uint32_t bigEndian(const std::string& data, size_t at)
{
    return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16
        | uint32_t(uint8_t(data[at + 2])) << 8 | uint32_t(uint8_t(data[at + 3]));
}

// Decodes exactly one PNG at the start of `data`; `used` tells where it ended. The header
// fields come from the IHDR chunk as written, the pixels from libpng's reader as RGBA.
Decoded decodePng(const std::string& data, size_t* used = nullptr)
{
    Decoded result;
    size_t end = 8;
    bool ended = false;
    while (!ended && end + 12 <= data.size()) {
        const uint32_t length = bigEndian(data, end);
        const std::string type = data.substr(end + 4, 4);
        if (type == "IHDR" && length == 13) {
            result.width = int(bigEndian(data, end + 8));
            result.height = int(bigEndian(data, end + 12));
            result.bitDepth = uint8_t(data[end + 16]);
            result.colorType = uint8_t(data[end + 17]);
            result.interlace = uint8_t(data[end + 20]);
        }
        ended = type == "IEND";
        end += 12 + size_t(length);
    }
    if (!ended || end > data.size()) {
        result.error = "no complete PNG";
        return result;
    }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), end)) {
        result.error = std::string("libpng: ") + image.message;
        return result;
    }
    image.format = PNG_FORMAT_RGBA;
    result.pixels.resize(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) {
        result.error = std::string("libpng: ") + image.message;
        return result;
    }
    if (int(image.width) != result.width || int(image.height) != result.height) {
        result.error = "IHDR and image disagree";
        return result;
    }
    result.ok = true;
    if (used)
        *used = end;
    return result;
}

// Every pixel of the image, or the first one that differs from the pattern.
std::string comparePattern(const Decoded& image, int seed)
{
    if (!image.ok)
        return image.error;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The display ignores alpha: the image is opaque, as the screen shows it.
            Rgba want = patternPixel(x, y, seed);
            want.a = 255;
            const Rgba got = image.at(x, y);
            if (!(got == want)) {
                std::ostringstream text;
                text << "pixel " << x << "," << y << " is " << int(got.r) << " " << int(got.g) << " " << int(got.b)
                     << " " << int(got.a) << ", not " << int(want.r) << " " << int(want.g) << " " << int(want.b)
                     << " " << int(want.a);
                return text.str();
            }
        }
    }
    return "";
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove(devicePath());
        hostfb::createFile(devicePath(), width, height, 32, 2);
        drawPattern(0, 0);
        drawPattern(1, 99);
    }
};

TEST_F(ScreenCaptureTest, TheCaptureIsAnRgbaPngOfTheShownBufferPixelForPixel)
{
    ScreenCapture capture;
    std::stringstream out;
    captureScreenPng(capture, out);
    const std::string png = out.str();
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");

    size_t used = 0;
    const Decoded image = decodePng(png, &used);
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_EQ(used, png.size()) << "nothing follows the image";
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.bitDepth, 8);
    EXPECT_EQ(image.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(image.interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(comparePattern(image, 0), "");
}

TEST_F(ScreenCaptureTest, APixelLyingBlueGreenRedAlphaComesOutRedGreenBlueOpaque)
{
    // A test pattern's fills carry alpha 0.
    const uint8_t pixel[4] = { 0x33, 0x22, 0x11, 0x00 };
    const int fd = ::open(devicePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, pixel, 4, hostfb::dataOffset), 4);
    ::close(fd);

    ScreenCapture capture;
    std::stringstream out;
    out << capture;
    const Decoded image = decodePng(out.str());
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_EQ(image.at(0, 0), (Rgba { 0x11, 0x22, 0x33, 0xff }));
}

TEST_F(ScreenCaptureTest, EachCaptureShowsTheBufferTheGuiFlippedToAtItsOwnTime)
{
    ScreenCapture capture;
    FramebufferDevice gui("/dev/fb0", 2);
    gui.open(true); // shows buffer 1

    std::stringstream both;
    captureScreenPng(capture, both);
    gui.flip(); // shows buffer 0
    captureScreenPng(capture, both);

    const std::string data = both.str();
    size_t first = 0;
    const Decoded before = decodePng(data, &first);
    const Decoded after = decodePng(data.substr(first));
    EXPECT_EQ(comparePattern(before, 99), "");
    EXPECT_EQ(comparePattern(after, 0), "");
}

// Every pixel of a frame of the GUI below, of its number; 0 is the black of the start.
uint32_t frameColour(int frame) { return frame == 0 ? 0 : 0xff000000u | uint32_t(frame) * 0x00103050u; }

// Which frame the capture shows, -1 when it is not one whole frame.
int shownFrame(const Decoded& image, int frames)
{
    if (!image.ok)
        return -1;
    for (int frame = 0; frame <= frames; ++frame) {
        const uint32_t c = frameColour(frame);
        const Rgba want { uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255 };
        if (std::all_of(image.pixels.begin(), image.pixels.end(), [&](const Rgba& p) { return p == want; }))
            return frame;
    }
    return -1;
}

// Cold starts of a GUI that stops half way through each frame until a capture was taken, then
// draws further frames as fast as it can while captures go on: every capture shows a frame the
// GUI finished (the black of the start before its first flip), never one it draws.
TEST_F(ScreenCaptureTest, ACaptureShowsOnlyFramesTheGuiFinishedFromTheColdStartOn)
{
    constexpr int halted = 3, running = 6;
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE("cold start " + std::to_string(start));
        std::filesystem::remove(devicePath());
        hostfb::createFile(devicePath(), width, height, 32, 2);
        int halfDrawn[2], captured[2];
        ASSERT_EQ(::pipe(halfDrawn), 0);
        ASSERT_EQ(::pipe(captured), 0);
        const pid_t gui = ::fork();
        ASSERT_GE(gui, 0);
        if (gui == 0) {
            FramebufferDevice display("/dev/fb0", 2);
            display.open(false);
            const size_t pixels = size_t(width) * height;
            for (int frame = 1; frame <= halted + running; ++frame) {
                auto* buffer = static_cast<uint32_t*>(display.backBuffer());
                std::fill(buffer, buffer + pixels / 2, frameColour(frame));
                char token = 0;
                if (frame <= halted && (::write(halfDrawn[1], &token, 1) != 1 || ::read(captured[0], &token, 1) != 1))
                    _exit(1);
                std::fill(buffer + pixels / 2, buffer + pixels, frameColour(frame));
                display.flip();
            }
            _exit(0);
        }
        ::close(halfDrawn[1]);
        ::close(captured[0]);
        std::unique_ptr<ScreenCapture> capture;
        for (int frame = 1; frame <= halted; ++frame) {
            char token = 0;
            ASSERT_EQ(::read(halfDrawn[0], &token, 1), 1);
            if (!capture)
                capture = std::make_unique<ScreenCapture>();
            std::stringstream out;
            captureScreenPng(*capture, out);
            EXPECT_EQ(shownFrame(decodePng(out.str()), halted), frame - 1) << "frame " << frame << " half drawn";
            ASSERT_EQ(::write(captured[1], &token, 1), 1);
        }
        int status = 0, previous = halted - 1;
        while (::waitpid(gui, &status, WNOHANG) == 0) {
            std::stringstream out;
            captureScreenPng(*capture, out);
            const int shown = shownFrame(decodePng(out.str()), halted + running);
            EXPECT_GE(shown, previous) << "a capture while the GUI draws freely";
            previous = std::max(previous, shown);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ::close(halfDrawn[0]);
        ::close(captured[1]);
    }
}

// A display that flips twice within one copy, back to the buffer the copy reads, after a new
// frame was drawn into it: what a capture kept from the processor for two refreshes meets.
// The frames of this GUI are stamped with their number in the first pixel of each row, drawn
// and shown by hand in bursts of two, each at another moment of the captures' loop (up to 2 ms
// in, spread over the copies' time on any machine); after each burst it waits until a copy
// was taken. Every copy, whenever the burst came, holds one frame whole.
TEST_F(ScreenCaptureTest, ACopyDuringWhichTheDisplayFlippedTwiceIsTakenAgain)
{
    // A screen large enough that a copy takes far longer than a burst.
    constexpr uint32_t side = 1024, bursts = 200;
    constexpr size_t bufferWords = size_t(side) * side;
    std::filesystem::remove(devicePath());
    hostfb::createFile(devicePath(), side, side, 32, 2);
    int burst[2], copied[2];
    ASSERT_EQ(::pipe(burst), 0);
    ASSERT_EQ(::pipe(copied), 0);
    const pid_t gui = ::fork();
    ASSERT_GE(gui, 0);
    if (gui == 0) {
        const int fd = ::open(devicePath().c_str(), O_RDWR | O_CLOEXEC);
        void* map = ::mmap(nullptr, 2 * bufferWords * 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, hostfb::dataOffset);
        if (fd < 0 || map == MAP_FAILED)
            _exit(1);
        auto* words = static_cast<uint32_t*>(map);
        hostfb::Header header {};
        uint32_t frame = 0;
        for (uint32_t round = 0; round < bursts; ++round) {
            const timespec moment { 0, long(round * 7919 % 2000) * 1000 };
            ::nanosleep(&moment, nullptr);
            for (int flip = 0; flip < 2; ++flip) {
                if (::pread(fd, &header, sizeof header, 0) != ssize_t(sizeof header))
                    _exit(1);
                const uint32_t back = header.yOffset == 0 ? 1 : 0;
                uint32_t* buffer = words + back * bufferWords;
                ++frame;
                for (size_t row = 0; row < side; ++row)
                    buffer[row * side] = frame;
                const uint32_t position[2] = { back * side, header.flipCount + 1 };
                if (::pwrite(fd, position, sizeof position, offsetof(hostfb::Header, yOffset)) != ssize_t(sizeof position))
                    _exit(1);
            }
            char token = 0;
            if (::write(burst[1], &token, 1) != 1 || ::read(copied[0], &token, 1) != 1)
                _exit(1);
        }
        _exit(0);
    }
    ::close(burst[1]);
    ::close(copied[0]);
    ::fcntl(burst[0], F_SETFL, O_NONBLOCK);
    ScreenCapture capture;
    uint32_t mixed = 0, done = 0;
    std::string first;
    while (done < bursts) {
        char token = 0;
        const bool burstEnded = ::read(burst[0], &token, 1) == 1;
        const ShownFrame frame = copyShownFrame(capture.device());
        ASSERT_EQ(frame.pixels.size(), bufferWords * 4);
        uint32_t top = 0;
        std::memcpy(&top, frame.pixels.data(), 4);
        for (size_t row = 1; row < side; ++row) {
            uint32_t stamp = 0;
            std::memcpy(&stamp, frame.pixels.data() + row * side * 4, 4);
            if (stamp == top)
                continue;
            if (mixed++ == 0)
                first = "frame " + std::to_string(top) + " at the top of the copy, " + std::to_string(stamp) + " in row "
                    + std::to_string(row);
            break;
        }
        if (burstEnded) {
            ++done;
            ASSERT_EQ(::write(copied[1], &token, 1), 1);
        }
    }
    int status = 0;
    ::waitpid(gui, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mixed, 0u) << first;
    ::close(burst[0]);
    ::close(copied[1]);
}

// A stream that fails every write, and throws once asked to.
class FailingBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(ScreenCaptureTest, AStreamThatThrowsEndsTheCaptureWithAnErrorOfItsStage)
{
    ScreenCapture capture;
    FailingBuffer buffer;
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit);
    // The signature goes out with the header, so the header's stage reports it.
    EXPECT_EQ(failureOf([&] { captureScreenPng(capture, out); }), "PNG: write info error");
    // The capture works again afterwards.
    std::stringstream good;
    captureScreenPng(capture, good);
    EXPECT_EQ(comparePattern(decodePng(good.str()), 0), "");
}

TEST_F(ScreenCaptureTest, ScreensTheCaptureCannotReadAreRefused)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* failure;
    };
    const Case cases[] = {
        { "no framebuffer", [] { std::filesystem::remove(devicePath()); }, "frambuffer open: No such file or directory" },
        { "16 bits per pixel", [] { hostfb::createFile(devicePath(), width, height, 16, 2); },
          "PNG: cannot capture 16 bits per pixel" },
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare();
        std::stringstream out;
        EXPECT_EQ(failureOf([&] {
            ScreenCapture capture;
            captureScreenPng(capture, out);
        }),
                  c.failure)
            << c.name;
        EXPECT_EQ(out.str(), "") << c.name;
    }
}

int runProgram(const std::vector<std::string>& args)
{
    testsupport::ProgramCommand command = testsupport::programCommand(FB2PNG_PROGRAM, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv = command.execArgv();
        ::execv(command.file.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ScreenCaptureTest, Fb2pngSavesTheShownBuffer)
{
    FramebufferDevice gui("/dev/fb0", 2);
    gui.open(true);
    gui.flip();
    gui.flip();
    const std::string output = devicetest::root() + "/shown.png";
    ASSERT_EQ(runProgram({ output }), 0);
    EXPECT_EQ(comparePattern(decodePng(readFile(output)), 99), "");

    ASSERT_EQ(runProgram({ "-d", "/dev/fb0", output }), 0);
    EXPECT_EQ(comparePattern(decodePng(readFile(output)), 99), "");
}

TEST_F(ScreenCaptureTest, Fb2pngFailsWithoutAFramebufferOrAnOutput)
{
    const std::string output = devicetest::root() + "/none.png";
    EXPECT_EQ(runProgram({ "-d", "/dev/fb7", output }), 1);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(runProgram({}), 2);
}

} // namespace
