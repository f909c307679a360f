// The GUI program's own services, in-process under the test root: the joystick as menu keys,
// the service test patterns, screen captures to PNG files (decoded again with libpng), the
// USB slideshow with its images on a framebuffer file and the frame check's records and pictures.
#include "DeviceTestRoot.h"
#include "FrameChecking.h"
#include "FramebufferDevice.h"
#include "HostFramebuffer.h"
#include "JoystickNavigation.h"
#include "ScreenCaptureFile.h"
#include "ShellBlocks.h"
#include "Slideshow.h"
#include "TestPattern.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Label.h"
#include "widget-engine/Page.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the GUI program's services directly, without the program around them, on framebuffer, image
// and log files under a test root. The small fixtures Joystick, Screen and Stick put inputs into
// zeroed shared blocks or into files. A test then calls the service and checks the events it
// posted, the pixels it drew, the files it left or the log text it added. The log and the folders
// under the root outlast a test, so several tests note the log's length first or empty a folder
// before they use it.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new devicetest::RootEnvironment({ "dev", "tmp", "media/usb" }));

using devicetest::failureOf;
using devicetest::readLog;

// The expected numbers below are worked out from 240 x 400, such as bars 60 pixels wide and an
// image's corner at 70,175, so another size needs new expectations.
constexpr int width = 240;
constexpr int height = 400;

// ---- joystick

struct Joystick {
    // The blocks start zeroed, which would leave the joystick without control of the GUI and the
    // scroll speed at 0. Speed 10 gives the step of 20 / 10 = 2 that the frame counts in the tests
    // rest on.
    Joystick()
    {
        shell.dynamic->JoystickControlsGui = 1;
        shell.persistent->MenuScrollSpeed = 10;
    }
    // One call of navigate() is one frame. The deflection stays in the block between calls, so the
    // count stands for how long the stick is held.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            navigation.navigate(shell.blocks);
    }
    // Takes effect at the next frames() call, since this just writes the block that navigate() is
    // given.
    void deflect(float x, float y)
    {
        shell.dynamic->JoystickX = x;
        shell.dynamic->JoystickY = y;
    }
    // Counts from the construction of the fixture on. The list is not emptied between steps, so
    // later expectations in a test include the earlier events.
    size_t count(uint32_t event) const { return size_t(std::count(posted.begin(), posted.end(), event)); }

    ShellBlocks shell;
    std::vector<uint32_t> posted;
    // Declared last because its callback writes to posted, which must exist before it and outlive
    // it. The callback holds this, so the fixture must stay where it was built.
    JoystickNavigation navigation { [this](uint32_t event) { posted.push_back(event); } };
};

// Holds one deflection and counts frames: the first posts at once, and the next event is due when
// the summed speed reaches the step of 2. After 25 frames the sum is 25 * 0.0778 = 1.94, after 26
// it is 2.02.
TEST(JoystickNavigation, ASteadyDeflectionPostsAtOnceThenOnceItHasSummedUpAStep)
{
    Joystick stick;
    // The log is shared with the other tests, so the records are searched from here on.
    const size_t logged = readLog().size();
    stick.deflect(0.0f, 0.3f);
    // v = 0.6^5 = 0.0778 a frame against a step of 20 / 10.
    stick.frames(1);
    EXPECT_EQ(stick.count(GuiEvents::Event_JoystickUp), 1u);
    stick.frames(24);
    EXPECT_EQ(stick.posted.size(), 1u);
    stick.frames(1);
    EXPECT_EQ(stick.count(GuiEvents::Event_JoystickUp), 2u);
    // Both axes are within the dead zone, so this counts as letting go, although the stick is not
    // exactly centred.
    stick.deflect(0.1f, -0.15f);
    stick.frames(1);
    const std::string log = readLog().substr(logged);
    // The first and the last match are the same place, so the second event added no second press
    // record. The number of events is told by the release record.
    EXPECT_EQ(log.find("USER: Pressed Event_JoystickUp"), log.rfind("USER: Pressed Event_JoystickUp")) << log;
    EXPECT_NE(log.find("USER: Released Event_JoystickUp, total 2 events"), std::string::npos) << log;
    // The count starts again after the release.
    stick.deflect(0.0f, -1.0f);
    stick.frames(1);
    EXPECT_EQ(stick.count(GuiEvents::Event_JoystickDown), 1u);
}

// Each block builds its own Joystick, so no sum, press or blocked state carries over from one case
// to the next.
TEST(JoystickNavigation, DeadZoneAxisChoiceClampAndBlock)
{
    {
        Joystick stick;
        stick.deflect(0.15f, -0.15f);
        // A hundred frames give even a small speed time to add up to a step, so an empty list
        // means that nothing was summed.
        stick.frames(100);
        EXPECT_TRUE(stick.posted.empty()) << "inside the dead zone";
    }
    {
        Joystick stick;
        stick.deflect(-0.4f, 0.4f);
        stick.frames(1);
        // Comparing the whole list also rules out an event to the left, which the equally large x
        // might have given.
        EXPECT_EQ(stick.posted, std::vector<uint32_t> { GuiEvents::Event_JoystickUp }) << "a diagonal is vertical";
    }
    {
        // Left, slow: b = -0.55 at most, so -0.06875 a frame: one event, then the 30th frame.
        Joystick stick;
        // The -5 is far outside the range and is clamped to -0.55. At 0.55 / 8 = 0.06875 a frame,
        // 29 frames sum to 1.994, just short of the step of 2, and 30 frames to 2.06.
        stick.deflect(-5.0f, 0.2f);
        stick.frames(29);
        EXPECT_EQ(stick.count(GuiEvents::Event_JoystickLeft), 1u);
        stick.frames(1);
        EXPECT_EQ(stick.count(GuiEvents::Event_JoystickLeft), 2u);
    }
    {
        // Fast: (2 * 0.55)^5 = 1.61 a frame against a step of 2: an event in most frames.
        Joystick stick;
        stick.shell.dynamic->JoystickFastX = 1;
        stick.deflect(0.9f, 0.0f);
        // With the remainder kept after each step the sums run 1.61, 3.22, 2.83, 2.44, 2.05 and
        // 1.66. The first frame posts at once, the next four reach 2 and the sixth does not, which
        // makes five events.
        stick.frames(6);
        EXPECT_EQ(stick.count(GuiEvents::Event_JoystickRight), 5u);
    }
    {
        // The GUI loses the joystick while it is deflected: nothing until it was centred.
        Joystick stick;
        stick.deflect(0.0f, -0.8f);
        stick.shell.dynamic->JoystickControlsGui = 0;
        stick.frames(1);
        stick.shell.dynamic->JoystickControlsGui = 1;
        // Control is back, but the stick has been held down all the while. Without the block the
        // first of these frames would post a Down that nobody meant for the menu.
        stick.frames(10);
        EXPECT_TRUE(stick.posted.empty());
        stick.deflect(0.0f, 0.0f);
        // One frame with the stick centred lifts the block. It has to be a frame of its own, as
        // navigate() sees just the values present when it is called.
        stick.frames(1);
        stick.deflect(0.0f, -0.8f);
        stick.frames(1);
        EXPECT_EQ(stick.count(GuiEvents::Event_JoystickDown), 1u);
        stick.shell.service->ServiceModeEnabled = 1;
        // The stick is still deflected, so the events would go on if service mode did not stop
        // them.
        stick.frames(50);
        EXPECT_EQ(stick.posted.size(), 1u) << "service mode";
    }
}

// The step is 20 / speed, which has no value at 0, is negative at -3 and is 0.00002 at 1000000.
// Summing up to such steps could loop without end or post thousands of events a frame, so three
// frames must give between 1 and 10.
TEST(JoystickNavigation, AScrollSpeedOutsideItsLimitsNeitherHangsNorFloods)
{
    for (const int32_t speed : { 0, -3, 1000000 }) {
        Joystick stick;
        stick.shell.persistent->MenuScrollSpeed = speed;
        stick.deflect(0.0f, 1.0f);
        stick.frames(3);
        EXPECT_GE(stick.posted.size(), 1u) << speed;
        EXPECT_LE(stick.posted.size(), 10u) << speed;
    }
}

// ---- test patterns

TEST(TestPattern, FillsAndBarsHaveTheirExactValues)
{
    // The start value is none of the colours expected below, so a pixel the pattern missed shows
    // up.
    std::vector<uint32_t> pixels(width * height, 0x12345678);
    Engine::Framebuffer<unsigned int> painter(width, height, 8, pixels.data(), 0);
    // Reads the memory by physical position, whatever the painter's rotation, which is what the
    // upside-down case at the end needs.
    const auto at = [&pixels](int x, int y) { return pixels[size_t(y) * width + size_t(x)]; };
    struct Fill {
        gen::DisplayTest pattern;
        uint32_t colour;
    };
    const Fill fills[] = { { gen::DisplayTest::Red, 0x00FF0000 },   { gen::DisplayTest::Green, 0x0000FF00 },
                           { gen::DisplayTest::Blue, 0x000000FF },  { gen::DisplayTest::White, 0x00FFFFFF },
                           { gen::DisplayTest::Black, 0x00000000 } };
    for (const Fill& fill : fills) {
        // With this clip in force a fill would reach just the first 10 x 10 pixels, and the checks
        // at 239,399 and 120,200 would find the old colour.
        painter.pushClip(Engine::Rect { 0, 0, 10, 10 }, true); // a clip left by the pages
        drawTestPattern(painter, fill.pattern);
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 239, 399 }, { 120, 200 } })
            EXPECT_EQ(at(x, y), fill.colour) << uint32_t(fill.pattern);
    }
    drawTestPattern(painter, gen::DisplayTest::Bars);
    // Line i has level 255 * i / 400 in grey, red, green and blue quarters 60 wide.
    for (const int y : { 0, 1, 200, 399 }) {
        const uint32_t l = uint32_t(255 * y / 400);
        EXPECT_EQ(at(0, y), l << 16 | l << 8 | l) << y;
        // The pairs of columns sit on the borders of the bars: 59 is the last grey one, 60 the
        // first red one, 120 the first green one and 239 the last blue one.
        EXPECT_EQ(at(59, y), l << 16 | l << 8 | l) << y;
        EXPECT_EQ(at(60, y), l << 16) << y;
        EXPECT_EQ(at(120, y), l << 8) << y;
        EXPECT_EQ(at(239, y), l) << y;
    }
    // Upside down the ramp rises toward the physical top.
    Engine::Framebuffer<unsigned int> rotated(width, height, 8, pixels.data(), 2);
    drawTestPattern(rotated, gen::DisplayTest::Bars);
    EXPECT_EQ(at(239, 399), 0u);
    EXPECT_EQ(at(239, 0), 0x00fefefeu);
    EXPECT_EQ(at(0, 0), 0x000000feu);
}

// ---- framebuffer file, captures and images

std::string fixedPath(const std::string& path) { return devicetest::root() + path; }

// A framebuffer device on a plain file. The member is constructed before the constructor's body
// runs, so the file is created after that but before open(), which needs it. The device is given
// the path without the root.
struct Screen {
    Screen()
    {
        hostfb::createFile(fixedPath("/dev/fb0"), width, height, 32, 2);
        device.open(false);
    }
    // Ask again after a flip(), since the buffer drawn to and the one shown change places then.
    uint32_t* back() { return static_cast<uint32_t*>(device.backBuffer()); }
    uint32_t* shown() { return static_cast<uint32_t*>(device.visibleBuffer()); }
    FramebufferDevice device { "/dev/fb0", 2 };
};

// Gives each channel its own course, so swapped channels or axes are noticed: pixel 1,2 is
// 0xff010203. Keep x below 256, or red would run into alpha. Rows from 256 on repeat in green
// apart from its lowest bit, which x ^ y then sets.
uint32_t patternPixel(int x, int y) { return 0xff000000u | uint32_t(x) << 16 | uint32_t(y & 0xff) << 8 | uint32_t(x ^ y); }

// RGBA rows as libpng's reader gives them; empty when it cannot read the file.
std::vector<uint8_t> decodePng(const std::string& path, png_uint_32& w, png_uint_32& h)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // The format must be set between the two reads: the first fills in the header, and
    // PNG_IMAGE_SIZE works out the buffer from the format and the size found there.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    // The size is handed out on success alone. Callers start with 0, so their check of the size
    // also catches a file that could not be read.
    w = image.width;
    h = image.height;
    return pixels;
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Draws a pattern, makes it the shown buffer, overdraws the other buffer in green and captures. A
// capture of the wrong buffer would therefore differ in nearly every pixel.
TEST(ScreenCapture, WritesTheShownBufferAsAPngThatLibpngReadsBack)
{
    // Emptied first, so that the one file found afterwards is the one this capture wrote.
    fs::remove_all(fixedPath("/tmp"));
    fs::create_directories(fixedPath("/tmp"));
    Screen screen;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            screen.back()[y * width + x] = patternPixel(x, y);
    screen.device.flip();
    // What is being drawn is not what is shown.
    std::fill_n(screen.back(), width * height, 0xff00ff00u);
    captureScreen(screen.device, "x");

    const std::vector<std::string> files = filesIn(fixedPath("/tmp"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(gui-capture-\d{8}-\d{6}-x\.png)"))) << files[0];
    png_uint_32 w = 0, h = 0;
    const std::vector<uint8_t> rgba = decodePng(fixedPath("/tmp/") + files[0], w, h);
    ASSERT_EQ(w, png_uint_32(width));
    ASSERT_EQ(h, png_uint_32(height));
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
            // The decoder gives bytes in the order red, green, blue, alpha, which are put together
            // as the framebuffer's 0xAARRGGBB value.
            const uint32_t argb = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            // Counts the wrong pixels so that a bad picture gives one failure instead of up to
            // 96000.
            wrong += argb != patternPixel(x, y);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ScreenCapture, TheFileNameIsTheLocalTimeAndTheNamesSafeCharacters)
{
    // The name uses local time, so the zone is fixed to make the expected text hold on any
    // machine. tzset() makes the C library take up the new value, which stays in force for the
    // rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    // 1 May 2026, 12:00:00 UTC.
    EXPECT_EQ(captureFileName("x", 1777636800), "/tmp/gui-capture-20260501-120000-x.png");
    // Dots, slashes, spaces and line ends are dropped, while letters, digits, '-' and '_' stay. An
    // empty name stays empty.
    EXPECT_EQ(captureNamePart("../x"), "x");
    EXPECT_EQ(captureNamePart("a/b c\n-_Z9.png"), "abc-_Z9png");
    EXPECT_EQ(captureNamePart(""), "");
}

TEST(ScreenCapture, AHostileNameWritesNothingOutsideAndFollowsNoLink)
{
    fs::remove_all(fixedPath("/tmp"));
    fs::create_directories(fixedPath("/tmp"));
    Screen screen;
    const size_t logged = readLog().size();
    // Taken as a path from the captures' folder, this name would leave it. The name is cut down to
    // "escape" and the capture is still written, with a record in the log.
    captureScreen(screen.device, "../../escape");
    EXPECT_FALSE(fs::exists(devicetest::root() + "/escape.png"));
    std::vector<std::string> files = filesIn(fixedPath("/tmp"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with("-escape.png")) << files[0];
    EXPECT_NE(readLog().substr(logged).find("Screen capture name refused"), std::string::npos);

    // A link planted under every name of the next seconds: the capture fails and the file the
    // links point at keeps its contents.
    const std::string target = devicetest::root() + "/precious";
    testsupport::writeFile(target, "keep");
    const std::time_t now = std::time(nullptr);
    // The name holds the second of the capture, which the test cannot know beforehand, so the
    // names from one second ago to 29 seconds ahead are all taken.
    for (std::time_t t = now - 1; t < now + 30; ++t)
        fs::create_symlink(target, fixedPath(captureFileName("link", t)));
    // The capture has to create its file anew and fail if the name exists, even as a link. Opening
    // it in the usual way would follow the link and overwrite the target.
    EXPECT_NE(failureOf([&] { captureScreen(screen.device, "link"); }).find("File exists"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(target), "keep");
    for (const auto& entry : fs::directory_iterator(fixedPath("/tmp")))
        if (entry.path().filename().string().ends_with("-link.png")) {
            // The links must still be links, so the capture did not replace one with a file of its
            // own either.
            EXPECT_TRUE(fs::is_symlink(entry.symlink_status())) << entry.path();
        }
}

// A PNG of w x h whose pixel (x, y) is patternPixel, written with libpng's simplified writer.
void writePng(const std::string& path, int w, int h)
{
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = patternPixel(x, y);
            uint8_t* q = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Takes the 0xAARRGGBB value apart into the byte order of PNG_FORMAT_RGBA, the reverse
            // of what the capture test does.
            q[0] = uint8_t(p >> 16);
            q[1] = uint8_t(p >> 8);
            q[2] = uint8_t(p);
            q[3] = 0xff;
        }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    // Makes the folders on the way, so a test can write to a product's folder without creating it.
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) << image.message;
}

// Keeps the first bytes, so a PNG cut this way still starts with a good header and fails later,
// while its rows are read.
void truncate(const std::string& path, size_t keep)
{
    fs::resize_file(path, keep);
}

// A mounted USB stick with an empty folder, a product name and a running screen saver. The saver
// starts at 1 so that a test can see the slideshow end it. The slideshow comes last because it is
// built from the screen's device and the blocks and link of the shell.
struct Stick {
    explicit Stick(const char* product = "Unit")
    {
        fs::remove_all(fixedPath("/media/usb"));
        fs::create_directories(fixedPath("/media/usb"));
        shell.media->UsbState = gen::UsbState::Connected;
        std::strncpy(shell.persistent->ProductName, product, sizeof shell.persistent->ProductName);
        shell.gui->ScreenSaverActive = 1;
    }
    // The folder the slideshow is expected to search for this product. The argument must match the
    // constructor's, and the result ends in a slash so that a file name can be added.
    static std::string images(const char* product = "Unit")
    {
        return fixedPath("/media/usb/KOVA/") + product + "/IMAGES/";
    }
    // Names without folders, sorted, so that a test does not depend on the order in which the
    // slideshow keeps its paths.
    std::vector<std::string> listed()
    {
        std::vector<std::string> names;
        for (const std::string& path : slideshow.paths())
            names.push_back(fs::path(path).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    Screen screen;
    ShellBlocks shell;
    Slideshow slideshow { screen.device, shell.blocks, shell.link };
};

TEST(Slideshow, ListsThePngFilesOfTheProductsFolderWhateverTheirCase)
{
    Stick stick;
    writePng(Stick::images() + "good.png", 10, 10);
    writePng(Stick::images() + "A.PNG", 10, 10);
    // A real PNG under another ending, which shows that load() picks files by name and not by
    // content.
    writePng(Stick::images() + "a.jpg", 10, 10);
    writePng(fixedPath("/media/usb/KOVA/Other/IMAGES/other.png"), 10, 10);
    // Only regular files: a FIFO, a folder and a link to a FIFO are no images.
    ASSERT_EQ(::mkfifo((Stick::images() + "pipe.png").c_str(), 0600), 0);
    fs::create_directory(Stick::images() + "folder.png");
    fs::create_symlink(Stick::images() + "pipe.png", Stick::images() + "link.png");
    stick.slideshow.load();
    // Capitals sort before small letters, hence A.PNG first.
    EXPECT_EQ(stick.listed(), (std::vector<std::string> { "A.PNG", "good.png" }));
    EXPECT_EQ(stick.shell.gui->ScreenSaverActive, 1);
    EXPECT_EQ(stick.shell.gui->MessageShow, gen::Message::None);
}

TEST(Slideshow, WithoutImagesTheSaverEndsWithTheMissingImagesMessage)
{
    struct Case {
        const char* what;
        const char* product;
        bool connected;
    };
    const Case cases[] = {
        { "no stick", "Unit", false },
        { "no folder", "Unit", true },
        { "a product name that climbs out", "..", true },
        { "a product name with a slash", "../../../tmp", true },
        { "a product folder that links out", "Linked", true },
    };
    // Each case builds a new Stick, which clears the stick's folder. Removing the link "Linked"
    // there does not touch the folder it points to.
    for (const Case& c : cases) {
        Stick stick(c.product);
        stick.shell.media->UsbState = c.connected ? gen::UsbState::Connected : gen::UsbState::NotConnected;
        // Images the refused names would reach.
        writePng(fixedPath("/tmp/IMAGES/outside.png"), 10, 10);
        writePng(fixedPath("/media/IMAGES/outside.png"), 10, 10);
        fs::create_directories(fixedPath("/media/usb/KOVA"));
        fs::create_directory_symlink(fixedPath("/tmp"), fixedPath("/media/usb/KOVA/Linked"));
        stick.slideshow.load();
        EXPECT_TRUE(stick.slideshow.empty()) << c.what;
        EXPECT_EQ(stick.shell.gui->MessageShow, gen::Message::ScreenSaverImagesMissing) << c.what;
        EXPECT_EQ(stick.shell.gui->ScreenSaverActive, 0) << c.what;
    }
}

TEST(Slideshow, ShowsAGoodImageCentredAndPassesOverTruncatedAndOversizedOnes)
{
    Stick stick;
    writePng(Stick::images() + "good.png", 100, 50);
    // One pixel too wide, as tall.png is one pixel too high, so both limits are tried at their
    // edge.
    writePng(Stick::images() + "big.png", 241, 10);
    writePng(Stick::images() + "tall.png", 10, 401);
    writePng(Stick::images() + "cut.png", 200, 200);
    truncate(Stick::images() + "cut.png", 300);
    testsupport::writeFile(Stick::images() + "text.png", "not a png");
    stick.slideshow.load();
    // All five are listed because load() does not look into the files. The broken ones are found
    // when they are to be shown.
    ASSERT_EQ(stick.slideshow.paths().size(), 5u);
    std::fill_n(stick.screen.back(), width * height, 0xffffffffu);

    // From the first image on, and paging either way from the good one, every broken image is
    // passed over and the good one comes again.
    for (const int direction : { 0, 1, -1 }) {
        // White, so that the black around the image must have been drawn by this call.
        std::fill_n(stick.screen.back(), width * height, 0xffffffffu);
        ASSERT_TRUE(direction == 0 ? stick.slideshow.showCurrent() : stick.slideshow.step(direction)) << direction;
        EXPECT_TRUE(stick.slideshow.paths()[stick.slideshow.index()].ends_with("good.png"));
    }
    const uint32_t* back = stick.screen.back();
    // Centred at ((240 - 100) / 2, (400 - 50) / 2) on black.
    EXPECT_EQ(back[175 * width + 70], patternPixel(0, 0));
    // The image's last pixel, 99 to the right and 49 below its first one. Together with the first
    // it shows that the image is neither scaled nor cut.
    EXPECT_EQ(back[(175 + 49) * width + 70 + 99], patternPixel(99, 49));
    EXPECT_EQ(back[175 * width + 69], 0u);
    EXPECT_EQ(back[174 * width + 70], 0u);
    EXPECT_EQ(back[0], 0u);
    EXPECT_EQ(stick.shell.gui->ScreenSaverActive, 1);
    const std::string log = readLog();
    EXPECT_NE(log.find("PNG: width exceeds framebuffer"), std::string::npos);
    EXPECT_NE(log.find("PNG: height exceeds framebuffer"), std::string::npos);
    EXPECT_NE(log.find("PNG: read error"), std::string::npos);
}

// A listed file that is a FIFO when it is shown (no writer ever opens it) is passed over at once.
TEST(Slideshow, AnImageThatBecameAFifoIsPassedOverWithoutWaiting)
{
    Stick stick;
    writePng(Stick::images() + "good.png", 10, 10);
    writePng(Stick::images() + "late.png", 10, 10);
    stick.slideshow.load();
    ASSERT_EQ(stick.slideshow.paths().size(), 2u);
    fs::remove(Stick::images() + "late.png");
    // Swapped after load(), so the check made while listing cannot catch it. Opening a FIFO to
    // read waits for a writer, and the test would hang here.
    ASSERT_EQ(::mkfifo((Stick::images() + "late.png").c_str(), 0600), 0);
    for (const int direction : { 0, 1, -1 }) {
        ASSERT_TRUE(direction == 0 ? stick.slideshow.showCurrent() : stick.slideshow.step(direction)) << direction;
        EXPECT_TRUE(stick.slideshow.paths()[stick.slideshow.index()].ends_with("good.png"));
    }
    // The file is dropped from the list once it has failed, so paging does not try it again.
    EXPECT_EQ(stick.slideshow.paths().size(), 1u);
    EXPECT_NE(readLog().find("late.png: not a regular file"), std::string::npos);
}

// Files were found here but none can be shown, which gives another message than an empty folder
// does. One image is a pixel too wide, the other file has no bytes at all.
TEST(Slideshow, WhenNoImageCanBeShownTheSaverEndsWithTheFileFormatMessage)
{
    Stick stick;
    writePng(Stick::images() + "big.png", 241, 400);
    testsupport::writeFile(Stick::images() + "empty.png", "");
    stick.slideshow.load();
    ASSERT_EQ(stick.slideshow.paths().size(), 2u);
    EXPECT_FALSE(stick.slideshow.showCurrent());
    EXPECT_EQ(stick.shell.gui->ScreenSaverActive, 0);
    EXPECT_EQ(stick.shell.gui->MessageShow, gen::Message::ScreenSaverFileFormat);
}

TEST(Slideshow, AnExactlyScreenSizedImageFillsTheScreen)
{
    Stick stick;
    writePng(Stick::images() + "full.png", width, height);
    stick.slideshow.load();
    ASSERT_TRUE(stick.slideshow.showCurrent());
    EXPECT_EQ(stick.screen.back()[0], patternPixel(0, 0));
    // The last pixel of the buffer, so an image that meets both limits exactly is accepted and
    // drawn without an offset.
    EXPECT_EQ(stick.screen.back()[width * height - 1], patternPixel(width - 1, height - 1));
}

// ---- frame check

TEST(FrameChecking, AFrameThatDiffersIsOneErrorRecordWhileItLastsAndTwoPicturesInTheRootsTmp)
{
    fs::remove_all(fixedPath("/tmp"));
    fs::create_directories(fixedPath("/tmp"));
    std::vector<uint32_t> pixels(width * height);
    Engine::Framebuffer<unsigned int> screen(width, height, 8, pixels.data(), 0);
    Engine::GuiManager& gui = Engine::GuiManager::instance();
    // The manager is one object for the whole process and keeps these pointers, so the end of the
    // test takes back the painter and the page before the locals go away.
    gui.setPainter(&screen);
    Engine::Page page(Engine::Page::Descriptor { 0xff000000, 1, 1, 0, 0, "Checked", "Checked" });
    const Engine::Widget::Descriptor box { 20, 30, 100, 40, 0, 0, true, 0xffffffff, 0xff204080, false, 0xffa5a5a5,
                                           0xff282828, 0, 0, nullptr, nullptr, nullptr, false, 0, 0, 0, 0xff000000, 0,
                                           nullptr, "box" };
    const Engine::Label::Descriptor text { &box, 0, "", 0, 0, false };
    Engine::Label label(text);
    Engine::Widget* children[] = { &label };
    page.setChildren(children, 1);
    gui.setActivePage(&page);
    FrameChecking checking;
    // The page has to be fully drawn into pixels before the first check, or that check would
    // already find a difference from a full repaint.
    gui.processEvents();
    gui.render(false);
    gui.composite();
    size_t mark = readLog().size();
    checking.afterDrawnFrame(screen);
    EXPECT_EQ(readLog().find("check failed", mark), std::string::npos) << readLog().substr(mark);
    EXPECT_TRUE(filesIn(fixedPath("/tmp")).empty());

    // Pixels the frame did not leave: what a widget that changed unmarked would leave.
    for (int y = 40; y < 50; ++y)
        std::fill_n(pixels.begin() + y * width + 30, 10, 0xffff0000u);
    mark = readLog().size();
    checking.afterDrawnFrame(screen);
    const std::string records = readLog().substr(mark);
    EXPECT_NE(records.find("Error       "), std::string::npos) << records;
    EXPECT_NE(records.find("Frame check failed: page Checked, 100 pixels differ from a full repaint in 30,40 10x10: "
                           "Checked/box 20,30 100x40 (100 at 30,40 shows 0xffff0000 for 0xff204080);"),
              std::string::npos)
        << records;
    EXPECT_EQ(filesIn(fixedPath("/tmp")), (std::vector<std::string> { "frame-check-1-repaint.png", "frame-check-1-shown.png" }));
    png_uint_32 w = 0, h = 0;
    const std::vector<uint8_t> shown = decodePng(fixedPath("/tmp/frame-check-1-shown.png"), w, h);
    ASSERT_EQ(w * h, png_uint_32(width * height));
    // Pixel 35,45 lies inside the overwritten square. Its first byte is red, and the + 2 further
    // down picks blue, the 0x80 of the box's 0xff204080.
    EXPECT_EQ(shown[(45 * width + 35) * 4], 0xff) << "the stale red, as it was shown";
    const std::vector<uint8_t> repaint = decodePng(fixedPath("/tmp/frame-check-1-repaint.png"), w, h);
    ASSERT_EQ(w * h, png_uint_32(width * height));
    EXPECT_EQ(repaint[(45 * width + 35) * 4 + 2], 0x80) << "the box's blue, as a full repaint draws it";

    // The same stale pixels are checked again. Neither a record nor a picture is added, so a
    // lasting difference does not fill the log and the folder.
    mark = readLog().size();
    checking.afterDrawnFrame(screen);
    EXPECT_EQ(readLog().find("check failed", mark), std::string::npos) << "told once while it lasts";
    EXPECT_EQ(filesIn(fixedPath("/tmp")).size(), 2u);
    gui.setActivePage(nullptr);
    gui.setPainter(nullptr);
}

} // namespace
