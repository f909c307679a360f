// frame-feed: shows PNG images sent over TCP on the display. At start it draws a colour
// gradient, then serves one connection at a time: each carries one PNG file, decoded from a
// fixed 1 MiB buffer with libpng and copied unscaled into the top-left corner of the
// framebuffer's hidden buffer, which is then shown. Runs until SIGINT or SIGTERM.

#include "EventPoll.h"
#include "FrameImage.h"
#include "FramebufferDevice.h"
#include "Host.h"
#include "Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint16_t defaultPort = 5555;
constexpr size_t receiveBufferSize = 1024 * 1024;
// A client that stays silent this long, or takes longer than the overall limit, is cut off
// and what it sent is decoded: one stalled client must not hold the bench tool for ever.
constexpr int silenceSeconds = 5;
constexpr int connectionSeconds = 30;
const int32_t builtInThreshold = LogAll;

// Allocated once, before main runs; never freed.
uint8_t* const receiveBuffer = static_cast<uint8_t*>(std::malloc(receiveBufferSize));
size_t receivedBytes = 0;

[[noreturn]] void failWithErrno(const char* what)
{
    std::perror(what);
    std::exit(1);
}

[[noreturn]] void printUsage()
{
    std::fprintf(stderr, "Usage: frame-feed [PORT]\n");
    std::exit(1);
}

uint32_t packPixel(uint32_t red, uint32_t green, uint32_t blue)
{
    return red << 16 | green << 8 | blue;
}

// A decimal number 0 to 65535 and nothing else.
bool parsePort(const char* text, uint16_t& port)
{
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}

// Rows of the framebuffer: the driver's line length, which may exceed width × 4 bytes.
struct Screen {
    FramebufferDevice& device;
    size_t stride;

    uint32_t* row(int y) const
    {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(device.backBuffer()) + size_t(y) * stride);
    }
};

void drawGradient(const Screen& screen)
{
    const int width = screen.device.width();
    const int height = screen.device.height();
    for (int y = 0; y < height; ++y) {
        uint32_t* row = screen.row(y);
        for (int x = 0; x < width; ++x)
            row[x] = packPixel(255u * uint32_t(x) / uint32_t(width), 255u * uint32_t(y) / uint32_t(height), 0);
    }
}

// Reads one connection into the receive buffer until its end, an error, the buffer's end,
// the silence limit or the overall limit.
void receiveImage(int connection)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(connectionSeconds);
    receivedBytes = 0;
    while (receivedBytes < receiveBufferSize && !EventPoll::isQuitRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const auto wait = std::min<std::chrono::microseconds>(left, std::chrono::seconds(silenceSeconds));
        timeval timeout {};
        timeout.tv_sec = time_t(wait.count() / 1000000);
        timeout.tv_usec = suseconds_t(wait.count() % 1000000);
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const ssize_t n = ::recv(connection, receiveBuffer + receivedBytes, receiveBufferSize - receivedBytes, 0);
        if (n <= 0)
            break;
        receivedBytes += size_t(n);
    }
}

int run(uint16_t port)
{
    FramebufferDevice framebuffer("/dev/fb0", 2);
    framebuffer.open(false);
    if (framebuffer.bitsPerPixel() != 32) {
        std::fprintf(stderr, "frame-feed: the framebuffer has %i bits per pixel, it needs 32\n",
                     framebuffer.bitsPerPixel());
        return 1;
    }
    const size_t lineLength = framebuffer.fixedInfo().line_length;
    const Screen screen { framebuffer, lineLength != 0 ? lineLength : size_t(framebuffer.width()) * 4 };
    // Both buffers must lie inside the mapped video memory with rows that long.
    if (screen.stride < size_t(framebuffer.width()) * 4
        || screen.stride * size_t(framebuffer.height()) * 2 > framebuffer.fixedInfo().smem_len) {
        std::fprintf(stderr, "frame-feed: the framebuffer's line length %zu does not fit its memory\n", screen.stride);
        return 1;
    }
    drawGradient(screen);
    framebuffer.flip();

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        failWithErrno("socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Under a host root the tool is a test's or a developer's: loopback only.
    address.sin_addr.s_addr = htonl(host::root().empty() ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        failWithErrno("bind");
    if (::listen(listener, 5) < 0)
        failWithErrno("listen");
    socklen_t length = sizeof address;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        failWithErrno("getsockname");
    std::printf("Listening on port %i\n", int(ntohs(address.sin_port)));

    while (!EventPoll::isQuitRequested()) {
        sockaddr_in peer {};
        socklen_t peerLength = sizeof peer;
        const int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        std::printf("New connection from %s\n", text);
        receiveImage(connection);
        ::close(connection);
        std::printf("Read %zu bytes.\n", receivedBytes);
        const PixelRows rows { static_cast<uint8_t*>(framebuffer.backBuffer()), screen.stride, framebuffer.width(),
                               framebuffer.height() };
        PngInfo info;
        const bool drawn = drawPng(receiveBuffer, receivedBytes, rows, info);
        if (info.width != 0) {
            std::printf("Image is %ix%ix%i\n", int(info.width), int(info.height), info.bitDepth);
            std::printf("%p\n", framebuffer.backBuffer());
        }
        if (drawn)
            framebuffer.flip();
    }
    ::close(listener);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    emptyInitHook();
    logThreshold = &builtInThreshold;
    // Output goes to a terminal or a file on the bench; each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    uint16_t port = defaultPort;
    if (argc > 2 || (argc == 2 && !parsePort(argv[1], port)))
        printUsage();
    if (receiveBuffer == nullptr)
        failWithErrno("malloc");
    // SIGINT and SIGTERM set the quit flag and interrupt a blocking accept or receive.
    EventPoll signals;
    try {
        return run(port);
    } catch (const std::exception&) {
        // The layer has logged it.
        return 1;
    }
}
