// frame-feed as the bench runs it: the real tool in a temporary root on the framebuffer file,
// images sent by the PNG client of tests/peers over loopback. The test reads the buffer the
// file shows and what the tool prints.

#include "ChildProgram.h"
#include "HostFramebuffer.h"
#include "PeerProcess.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::eventually;
using testsupport::readFile;

namespace {

constexpr int W = 240;
constexpr int H = 400;

uint32_t pack(uint32_t r, uint32_t g, uint32_t b)
{
    return r << 16 | g << 8 | b;
}
// The client's pixel formula.
uint32_t imagePixel(int x, int y)
{
    return pack((7 * x) % 256, (5 * y) % 256, (x + y) % 256);
}
uint32_t gradientPixel(int x, int y)
{
    return pack(255 * x / W, 255 * y / H, 0);
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

using Page = std::vector<uint32_t>;

class FrameFeedTest : public ::testing::Test {
protected:
    FrameFeedTest()
    {
        root.exportEnvironment();
        std::filesystem::create_directories(root.path("/dev"));
        screen(32);
    }
    ~FrameFeedTest() override
    {
        if (program && program->running()) {
            program->signal(SIGKILL);
            program->wait();
        }
    }

    void screen(uint32_t bitsPerPixel) const { hostfb::createFile(root.path("/dev/fb0"), W, H, bitsPerPixel, 2); }

    void start(const std::vector<std::string>& args)
    {
        program = std::make_unique<testsupport::ChildProgram>(FRAME_FEED_BINARY, args, root.path("/frame-feed.log"),
                                                              root.path("/out"), root.path("/err"));
    }
    // Starts it on a free port and returns once it listens.
    void startListening()
    {
        start({ "0" });
        ASSERT_TRUE(eventually([&] { return output().find("Listening on port ") != std::string::npos || !program->running(); }));
        std::istringstream line(output().substr(output().find("Listening on port ") + 18));
        line >> port;
        ASSERT_GT(port, 0) << output() << errors();
    }
    std::string output() const { return readFile(root.path("/out")); }
    std::string errors() const { return readFile(root.path("/err")); }

    // Runs the client to its end; what it printed.
    std::string send(const std::vector<std::string>& args)
    {
        std::vector<std::string> all { std::to_string(port) };
        all.insert(all.end(), args.begin(), args.end());
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t pid = testsupport::startPeerScript("pngsender.py", all, input, out[1]);
        ::close(out[1]);
        ::close(input);
        std::string text;
        char bytes[256];
        for (ssize_t n; (n = ::read(out[0], bytes, sizeof bytes)) > 0;)
            text.append(bytes, size_t(n));
        ::close(out[0]);
        const int status = testsupport::waitForChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        return text;
    }
    // Sends an image and returns once it is shown.
    void show(const std::vector<std::string>& args)
    {
        const uint32_t flips = header().flipCount;
        send(args);
        EXPECT_TRUE(eventually([&] { return header().flipCount == flips + 1 || !program->running(); }))
            << output() << errors();
    }
    // Sends a stream and returns once the tool has said why it does not show it.
    void refuse(const std::vector<std::string>& args)
    {
        const size_t before = count(errors(), "Image not shown: ");
        const uint32_t flips = header().flipCount;
        send(args);
        EXPECT_TRUE(eventually([&] { return count(errors(), "Image not shown: ") == before + 1 || !program->running(); }))
            << output() << errors();
        EXPECT_EQ(header().flipCount, flips);
    }

    hostfb::Header header() const
    {
        hostfb::Header h {};
        const int fd = ::open(root.path("/dev/fb0").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(fd, &h, sizeof h, 0), ssize_t(sizeof h));
        ::close(fd);
        return h;
    }
    Page buffer(int index) const
    {
        Page page(size_t(W) * H);
        const int fd = ::open(root.path("/dev/fb0").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(fd, page.data(), page.size() * 4, hostfb::dataOffset + off_t(index) * W * H * 4),
                  ssize_t(page.size() * 4));
        ::close(fd);
        return page;
    }
    Page shown() const { return buffer(int(header().yOffset) / H); }

    testsupport::TestRoot root { "frame-feed" };
    std::unique_ptr<testsupport::ChildProgram> program;
    int port { 0 };
};

// Where a page differs from what is expected at (x, y): the first such pixel, or "".
std::string firstDifference(const Page& page, const std::function<uint32_t(int, int)>& expected)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (page[size_t(y) * W + x] != expected(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "(%i, %i) is %08x, not %08x", x, y, page[size_t(y) * W + x], expected(x, y));
                return text;
            }
    return "";
}

// An image drawn over what its buffer held, in the top-left w x h rectangle.
std::function<uint32_t(int, int)> over(int w, int h, std::function<uint32_t(int, int)> image,
                                        std::function<uint32_t(int, int)> behind)
{
    return [=](int x, int y) { return x < w && y < h ? image(x, y) : behind(x, y); };
}

TEST_F(FrameFeedTest, ShowsTheGradientThenEachImageInTheOtherBuffer)
{
    startListening();
    EXPECT_EQ(firstDifference(shown(), gradientPixel), "");
    EXPECT_EQ(shown()[0], 0u);
    EXPECT_EQ(shown()[W - 1], pack(255 * (W - 1) / W, 0, 0));

    // The first image lands in the buffer the tool never cleared: the fresh file's zeros.
    show({ "rgb", "100", "50" });
    EXPECT_EQ(firstDifference(shown(), over(100, 50, imagePixel, [](int, int) { return 0u; })), "");
    EXPECT_NE(output().find("New connection from 127.0.0.1\n"), std::string::npos);
    EXPECT_NE(output().find("Image is 100x50x8\n"), std::string::npos);

    // Transparent pixels show their colour, opaque, over the gradient of the other buffer.
    show({ "rgba", "30", "20" });
    EXPECT_EQ(firstDifference(shown(), over(30, 20, imagePixel, gradientPixel)), "");

    // Larger than the screen: its top-left part, clipped.
    show({ "rgb", "300", "500" });
    EXPECT_EQ(firstDifference(shown(), imagePixel), "");

    // More than the receive buffer: the first 1 MiB is read and the rows on screen lie in it.
    show({ "stored", "240", "1600" });
    EXPECT_NE(output().find("Read 1048576 bytes.\n"), std::string::npos);
    EXPECT_EQ(firstDifference(shown(), imagePixel), "");
}

TEST_F(FrameFeedTest, OtherFormatsAreConvertedAndBadStreamsReportedWhileTheNextImageShows)
{
    startListening();
    show({ "palette", "64", "32" });
    EXPECT_EQ(firstDifference(shown(), over(64, 32, [](int x, int y) {
        const uint32_t i = uint32_t(x + y) % 256;
        return pack(i, 255 - i, 7);
    }, [](int, int) { return 0u; })), "");
    show({ "rgb16", "16", "8" });
    EXPECT_EQ(firstDifference(shown(), over(16, 8, imagePixel, gradientPixel)), "");

    const std::vector<std::vector<std::string>> bad {
        { "empty" }, { "truncated", "80", "60" }, { "garbage", "5000" }, { "interlaced", "8", "8" },
    };
    int size = 10;
    for (const auto& stream : bad) {
        SCOPED_TRACE(stream[0]);
        refuse(stream);
        // Each stream's successor is a differently sized image, so the check sees it.
        const Page before = buffer(int(header().yOffset) / H == 0 ? 1 : 0);
        show({ "rgb", std::to_string(size), std::to_string(size) });
        EXPECT_EQ(firstDifference(shown(), over(size, size, imagePixel, [&](int x, int y) { return before[size_t(y) * W + x]; })), "");
        ++size;
    }
    EXPECT_NE(output().find("Read 0 bytes.\n"), std::string::npos);
    EXPECT_NE(errors().find("Image not shown: interlaced images are not supported"), std::string::npos);
}

TEST_F(FrameFeedTest, ASilentClientIsDroppedAndTheNextOneServed)
{
    startListening();
    std::thread silent([&] { send({ "silent" }); });
    ASSERT_TRUE(eventually([&] { return count(output(), "New connection") == 1; }));
    show({ "rgb", "20", "20" });
    silent.join();
    EXPECT_NE(output().find("Read 0 bytes.\n"), std::string::npos);
    EXPECT_EQ(firstDifference(shown(), over(20, 20, imagePixel, [](int, int) { return 0u; })), "");
}

TEST_F(FrameFeedTest, ListensOnLoopbackAndEndsOnSigterm)
{
    startListening();
    char local[32];
    std::snprintf(local, sizeof local, " 0100007F:%04X ", port);
    const std::string table = readFile("/proc/net/tcp");
    const size_t at = table.find(local);
    ASSERT_NE(at, std::string::npos) << table;
    // The state column of a listening socket.
    EXPECT_EQ(table.substr(at + std::strlen(local) + 14, 2), "0A") << table.substr(at, 60);
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0);
}

TEST_F(FrameFeedTest, WrongArgumentsGiveTheUsageWithTheScreenUntouched)
{
    const std::vector<std::vector<std::string>> cases { { "1", "2" }, { "abc" }, { "70000" }, { "-1" }, { "" } };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        start(args);
        EXPECT_EQ(program->wait(), 1);
        EXPECT_EQ(errors(), "Usage: frame-feed [PORT]\n");
        EXPECT_EQ(header().flipCount, 0u);
        EXPECT_EQ(firstDifference(buffer(0), [](int, int) { return 0u; }), "");
    }
}

TEST_F(FrameFeedTest, APortInUseOrAnotherDepthEndsWithStatusOne)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    start({ std::to_string(ntohs(address.sin_port)) });
    EXPECT_EQ(program->wait(), 1);
    ::close(taken);
    EXPECT_NE(errors().find("bind: Address already in use"), std::string::npos) << errors();

    screen(16);
    start({ "0" });
    EXPECT_EQ(program->wait(), 1);
    EXPECT_NE(errors().find("16 bits per pixel"), std::string::npos) << errors();
}

} // namespace
