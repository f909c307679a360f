// The status screen's drawing on a 480 x 800 framebuffer file: what each element covers, its
// clamping and cutting at the edges, and the two pages.

#include "gui.h"

#include "HostFramebuffer.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// A fresh framebuffer file at the root's "/dev/fb0".
void createScreen(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    const std::string file = testsupport::TestRoot::process().path("/dev/fb0");
    // Creating folders that already exist is no error, so each test in the process can call this
    // again on the shared root.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    hostfb::createFile(file, width, height, bitsPerPixel, 2);
}

constexpr int W = 480;
constexpr int H = 800;

// Because both ends count, { 460, 479, 250, 250 } is a run of 20 pixels in a single row.
struct Area {
    int x0, x1, y0, y1; // inclusive
};

class StatusScreenTest : public ::testing::Test {
protected:
    // The member screen is built before this body runs, so it is opened here, after the file it
    // opens exists.
    StatusScreenTest()
    {
        createScreen(W, H, 32);
        screen.open();
    }

    // Rows follow each other without padding, W pixels apart. Neither coordinate is checked, so
    // callers keep to 0..W-1 and 0..H-1.
    uint32_t pixel(int x, int y) const { return screen.backBuffer()[size_t(y) * W + size_t(x)]; }

    // Exactly the given areas of the back page are white, everything else black.
    void expectExactly(const std::vector<Area>& runs) const
    {
        // A mask of the whole page. Areas may overlap, as the two strokes of a cross do at its
        // centre, but they must lie inside the screen because the writes below are not bounded.
        std::vector<uint8_t> want(size_t(W) * H, 0);
        for (const Area& r : runs)
            for (int y = r.y0; y <= r.y1; ++y)
                for (int x = r.x0; x <= r.x1; ++x)
                    want[size_t(y) * W + size_t(x)] = 1;
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t p = pixel(x, y);
                const uint32_t expected = want[size_t(y) * W + size_t(x)] ? 0xFFFFFFFF : 0;
                // The right side of && runs only for a wrong pixel, so wrong counts all of them
                // while only the first five are printed.
                if (p != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << p;
            }
        EXPECT_EQ(wrong, 0);
    }

    StatusScreen screen;
};

TEST_F(StatusScreenTest, ElementsCoverTheirPixels)
{
    struct Case {
        const char* what;
        std::function<void(StatusScreen&)> draw;
        std::vector<Area> lit;
    };
    // The expected areas follow from a few sums. A level mark is 20 pixels wide: position 0.1
    // starts at 0.1 * (480 - 20) = 46, and level 0.5 lies in row 250 + 0.5 * 300 = 400. A cross of
    // size 20 at 240 covers 230..249, so one at 5 is cut to 0..14. A cross whose centre is off the
    // screen draws nothing, although 480 - 10 = 470 would still be visible.
    const std::vector<Case> cases = {
        { "knob at 0", [](StatusScreen& s) { s.drawLevel(1, 0); }, { { 460, 479, 250, 250 } } },
        { "slider at 1", [](StatusScreen& s) { s.drawLevel(0, 1); }, { { 0, 19, 550, 550 } } },
        { "light at half", [](StatusScreen& s) { s.drawLevel(0.1f, 0.5f); }, { { 46, 65, 400, 400 } } },
        { "level clamped low", [](StatusScreen& s) { s.drawLevel(0, -0.3f); }, { { 0, 19, 250, 250 } } },
        { "level clamped high", [](StatusScreen& s) { s.drawLevel(2, 1.7f); }, { { 460, 479, 550, 550 } } },
        { "BTN_0", [](StatusScreen& s) { s.showKey(256); }, { { 55, 104, 235, 244 } } },
        { "KEY_MENU", [](StatusScreen& s) { s.showKey(139); }, { { 375, 424, 75, 84 } } },
        { "KEY_SELECT", [](StatusScreen& s) { s.showKey(353); }, { { 55, 104, 715, 724 } } },
        { "BTN_9 has no cell", [](StatusScreen& s) { s.showKey(265); }, {} },
        { "joystick at rest", [](StatusScreen& s) { s.drawJoystick(0, 0); },
          { { 230, 249, 400, 400 }, { 240, 240, 390, 409 } } },
        { "joystick deflected", [](StatusScreen& s) { s.drawJoystick(1, -1); },
          { { 230, 249, 400, 400 }, { 240, 240, 390, 409 }, { 280, 299, 350, 350 }, { 290, 290, 340, 359 } } },
        { "cross at the top left", [](StatusScreen& s) { s.drawCross(5, 5, 20); },
          { { 0, 14, 5, 5 }, { 5, 5, 0, 14 } } },
        { "cross at the bottom right", [](StatusScreen& s) { s.drawCross(475, 795, 20); },
          { { 465, 479, 795, 795 }, { 475, 475, 785, 799 } } },
        { "touch", [](StatusScreen& s) { s.drawTouch(240, 400); }, { { 200, 279, 400, 400 }, { 240, 240, 360, 439 } } },
        { "cross off the right edge", [](StatusScreen& s) { s.drawCross(480, 10, 20); }, {} },
        { "cross off the left edge", [](StatusScreen& s) { s.drawCross(-1, 10, 20); }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases draw on the same back page, as nothing flips here; without this the marks of
        // earlier cases would stay lit.
        screen.clear();
        c.draw(screen);
        expectExactly(c.lit);
    }
}

TEST_F(StatusScreenTest, PagesAlternateAndTheDrawnOneIsShown)
{
    const std::string file = testsupport::TestRoot::process().path("/dev/fb0");
    // Reads the header from the file again at each call, so it shows the offset as the latest flip
    // left it.
    const auto header = [&] {
        hostfb::Header h {};
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(fd, &h, sizeof h, 0), ssize_t(sizeof h));
        ::close(fd);
        return h;
    };
    uint32_t* first = screen.backBuffer();
    // Until the first flip the display shows a buffer the program does not draw into.
    EXPECT_NE(header().yOffset, 0u);
    EXPECT_TRUE(std::all_of(first, first + W * H, [](uint32_t p) { return p == 0; }));
    // The page just drawn, at row 0, becomes the visible one and drawing moves one page on, W * H
    // pixels further. The second flip swaps them back, with the display starting at row 800.
    screen.flip();
    EXPECT_EQ(header().yOffset, 0u);
    EXPECT_EQ(screen.backBuffer(), first + W * H);
    screen.flip();
    EXPECT_EQ(header().yOffset, uint32_t(H));
    EXPECT_EQ(screen.backBuffer(), first);
}

// A plain TEST, since the fixture's constructor would already have opened a 32-bit screen.
TEST(StatusScreenFormat, ADisplayOfAnotherDepthIsRefused)
{
    createScreen(240, 400, 16);
    StatusScreen screen;
    EXPECT_THROW(screen.open(), std::runtime_error);
}

} // namespace
