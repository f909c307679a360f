// The framebuffer device over the host's framebuffer file: what the GUI's flips leave in the
// file's header, what a reader sees, and the failures of broken or missing devices.

#include "DeviceTestRoot.h"
#include "FramebufferDevice.h"
#include "HostFramebuffer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// Drives FramebufferDevice against an ordinary file that plays the display: a header with
// geometry, pan offset and flip count, then the pixel buffers from hostfb::dataOffset on. The
// tests prepare that file directly, let a device open, draw and flip, and then read the header
// again or look through a second, read-only device. The file is the only state they share, and the
// fixture builds it anew before each test. The environment is registered before main runs so that
// the dev folder exists by then, and googletest owns and deletes it.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new devicetest::RootEnvironment({ "dev" }));

using devicetest::failureOf;
using devicetest::readLog;

constexpr uint32_t width = 240;
constexpr uint32_t height = 400;
// 240 * 400 * 4 = 384000 bytes, four for each 32-bit pixel; also the distance from one buffer to
// the next.
constexpr size_t bufferBytes = size_t(width) * height * 4;

std::string devicePath() { return devicetest::root() + "/dev/fb0"; }

// Opens the file anew on each call, so it sees what the device has written since. If the file
// cannot be read, the header stays zero.
hostfb::Header readHeader()
{
    hostfb::Header header {};
    std::ifstream file(devicePath(), std::ios::binary);
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    return header;
}

// Overwrites the header in place without truncating, so the pixels behind it stay. A failed ASSERT
// only leaves this helper, not the calling test.
void writeHeader(const hostfb::Header& header)
{
    const int fd = ::open(devicePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &header, sizeof header, 0), ssize_t(sizeof header));
    ::close(fd);
}

// Every byte of buffer k set to the value.
void fillBuffer(int k, uint8_t value)
{
    const std::string bytes(bufferBytes, char(value));
    const int fd = ::open(devicePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Buffer 0 starts right at dataOffset, buffer 1 another 384000 bytes further on.
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), hostfb::dataOffset + off_t(k) * off_t(bufferBytes)),
              ssize_t(bytes.size()));
    ::close(fd);
}

bool allBytesAre(const void* buffer, size_t size, uint8_t value)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != value)
            return false;
    }
    return true;
}

class FramebufferDeviceTest : public ::testing::Test {
protected:
    // Room for two buffers, set up as a fresh display: one screen high, not panned.
    void SetUp() override
    {
        // Removes a symbolic link itself and not its target, which matters after the case that
        // links the device to /dev/null.
        std::filesystem::remove(devicePath());
        hostfb::createFile(devicePath(), width, height, 32, 2);
        hostfb::Header header = readHeader();
        // The file keeps room for two buffers while the header claims one screen, so opening for
        // the GUI has to raise the virtual height itself.
        header.virtualHeight = height;
        writeHeader(header);
    }
};

// The first frame is drawn into a buffer that is not shown, as every later one.
TEST_F(FramebufferDeviceTest, OpeningForTheGuiStacksItsBuffersShowsTheLastAndClearsThemAll)
{
    // Non-zero pixels beforehand, so that finding zeros later proves the clearing.
    fillBuffer(0, 0x5a);
    fillBuffer(1, 0x5a);
    // Asking for a number of buffers gives the writing device of the GUI; without it the device is
    // read-only.
    FramebufferDevice device("/dev/fb0", 2);
    device.open(false);

    const hostfb::Header header = readHeader();
    EXPECT_EQ(header.virtualHeight, 2 * height);
    // An offset of 400 lines shows buffer 1, which leaves buffer 0 as the one to draw into.
    // Opening has panned once, hence the flip count of 1.
    EXPECT_EQ(header.yOffset, height);
    EXPECT_EQ(header.flipCount, 1u);
    EXPECT_EQ(device.bufferCount(), 2);
    EXPECT_EQ(device.index(), 0);
    EXPECT_EQ(device.width(), int(width));
    EXPECT_EQ(device.height(), int(height));
    EXPECT_EQ(device.bytesPerPixel(), 4);
    EXPECT_TRUE(allBytesAre(device.backBuffer(), bufferBytes, 0));
    // The front buffer right after opening is the last one, the one shown, black.
    EXPECT_EQ(static_cast<uint8_t*>(device.frontBuffer()), static_cast<uint8_t*>(device.backBuffer()) + bufferBytes);
    FramebufferDevice reader("/dev/fb0");
    reader.open(false);
    EXPECT_TRUE(allBytesAre(reader.visibleBuffer(), bufferBytes, 0));
    EXPECT_TRUE(allBytesAre(device.frontBuffer(), bufferBytes, 0));
    EXPECT_NE(readLog().find("Framebuffer is 240x400x32, virtual is 240x800"), std::string::npos);
}

TEST_F(FramebufferDeviceTest, KeepingTheContentsLeavesEveryPixel)
{
    fillBuffer(0, 0x5a);
    FramebufferDevice device("/dev/fb0", 2);
    device.open(true);
    EXPECT_TRUE(allBytesAre(device.backBuffer(), bufferBytes, 0x5a));
}

TEST_F(FramebufferDeviceTest, FlipsPanToEachBufferInTurnAndWhatIsDrawnIsWhatTheFileHolds)
{
    FramebufferDevice device("/dev/fb0", 2);
    device.open(false);
    std::memset(device.backBuffer(), 0x11, bufferBytes);

    // Opening leaves buffer 1 on show, so the first flip shows buffer 0 at offset 0 and moves
    // drawing to buffer 1, and the next ones alternate.
    const uint32_t expectedOffsets[] = { 0, height, 0 };
    const int expectedIndex[] = { 1, 0, 1 };
    for (int flip = 0; flip < 3; ++flip) {
        device.flip();
        const hostfb::Header header = readHeader();
        EXPECT_EQ(header.yOffset, expectedOffsets[flip]) << "flip " << flip;
        // The count is already 1 after opening, so the three flips give 2, 3 and 4.
        EXPECT_EQ(header.flipCount, uint32_t(flip + 2)) << "flip " << flip;
        EXPECT_EQ(device.index(), expectedIndex[flip]) << "flip " << flip;
    }
    std::ifstream file(devicePath(), std::ios::binary);
    file.seekg(hostfb::dataOffset);
    char first[4] {};
    file.read(first, 4);
    EXPECT_EQ(std::string(first, 4), std::string(4, '\x11'));
}

TEST_F(FramebufferDeviceTest, AReaderFollowsTheFlipsOfTheGui)
{
    FramebufferDevice gui("/dev/fb0", 2);
    gui.open(false);
    std::memset(gui.backBuffer(), 0x01, bufferBytes);
    gui.flip();
    // Drawn into the buffer not on show, so the reader must still find 0x01 until the next flip.
    std::memset(gui.backBuffer(), 0x02, bufferBytes);

    FramebufferDevice reader("/dev/fb0");
    reader.open(false);
    EXPECT_EQ(reader.bufferCount(), 2);
    EXPECT_TRUE(allBytesAre(reader.visibleBuffer(), bufferBytes, 0x01));
    gui.flip();
    EXPECT_TRUE(allBytesAre(reader.visibleBuffer(), bufferBytes, 0x02));
    // Nothing was redrawn, so buffer 0 comes back with its old contents.
    gui.flip();
    EXPECT_TRUE(allBytesAre(reader.visibleBuffer(), bufferBytes, 0x01));
}

TEST_F(FramebufferDeviceTest, AReadOnlyDeviceChangesNothing)
{
    // A display panned to buffer 1 with a flip count of 7; a reader that panned or reset anything
    // would alter these values.
    hostfb::Header header = readHeader();
    header.virtualHeight = 2 * height;
    header.yOffset = height;
    header.flipCount = 7;
    writeHeader(header);
    fillBuffer(0, 0x33);
    fillBuffer(1, 0x44);

    FramebufferDevice reader("/dev/fb0");
    reader.open(false);
    EXPECT_TRUE(reader.isReadOnly());
    EXPECT_EQ(reader.bufferCount(), 2);
    EXPECT_EQ(failureOf([&] { reader.flip(); }), "Not allowed in read only mode");
    EXPECT_EQ(failureOf([&] { reader.clear(); }), "Not allowed in read only mode");

    const hostfb::Header after = readHeader();
    EXPECT_EQ(std::memcmp(&header, &after, sizeof header), 0);
    EXPECT_TRUE(allBytesAre(reader.visibleBuffer(), bufferBytes, 0x44));
    // The drawing index stays 0 although buffer 1 is on show; visibleBuffer follows the header
    // instead.
    EXPECT_EQ(reader.index(), 0);
}

TEST_F(FramebufferDeviceTest, WaitingForVsyncReturns)
{
    FramebufferDevice device("/dev/fb0", 2);
    device.open(true);
    device.waitForVsync();
    device.waitForVsync();
}

struct BrokenDevice {
    const char* name;
    std::function<void()> prepare;
    bool readOnly;
    // The failed step and the system's error text, compared exactly once failureOf has cut off the
    // source position.
    const char* failure;
};

TEST_F(FramebufferDeviceTest, BrokenOrMissingDevicesRaiseTheStepThatFailed)
{
    // The two size cases differ in who opens: one byte short of a screen fails even a reader,
    // while room for exactly one buffer fails the GUI, which asks for two.
    const BrokenDevice cases[] = {
        { "no device", [] { std::filesystem::remove(devicePath()); }, true,
          "frambuffer open: No such file or directory" },
        { "not a framebuffer file",
          [] {
              hostfb::Header header = readHeader();
              header.magic[0] = 'X';
              writeHeader(header);
          },
          true, "screen info: Invalid argument" },
        { "file shorter than its geometry",
          [] { std::filesystem::resize_file(devicePath(), hostfb::dataOffset + bufferBytes - 1); }, true,
          "screen info: Invalid argument" },
        { "fewer buffers than the GUI needs",
          [] { std::filesystem::resize_file(devicePath(), hostfb::dataOffset + bufferBytes); }, false,
          "screen info: Invalid argument" },
        { "a device that is no framebuffer",
          [] {
              std::filesystem::remove(devicePath());
              // Opening /dev/null succeeds, so the failure comes from the screen info request,
              // which that device does not know.
              std::filesystem::create_symlink("/dev/null", devicePath());
          },
          true, "screen info: Inappropriate ioctl for device" },
    };
    for (const BrokenDevice& c : cases) {
        // Rebuilds the file for each case, since the one before has damaged or removed it.
        SetUp();
        c.prepare();
        // Construction and opening both run inside the step, so an error from either is caught.
        const std::string failure = failureOf([&] {
            std::unique_ptr<FramebufferDevice> device = c.readOnly
                ? std::make_unique<FramebufferDevice>("/dev/fb0")
                : std::make_unique<FramebufferDevice>("/dev/fb0", 2);
            device->open(false);
        });
        EXPECT_EQ(failure, c.failure) << c.name;
    }
}

} // namespace
