// haptics: plays one rumble effect on a force-feedback input device, the unit's vibration
// motor, with a chosen strength and length. Finds the device itself or takes it from the
// command line, sets the gain to the maximum, uploads the effect, starts it once, waits for its
// length and ends.

#include "ForceFeedback.h"
#include "Host.h"
#include "Log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

constexpr const char* inputFolder = "/dev/input";
constexpr int firstEffectBit = 0x50; // FF_RUMBLE
constexpr int lastEffectBit = 0x60;  // FF_GAIN
// The replay length is 16 bits of milliseconds.
constexpr float longestDuration = 65.535f;

[[noreturn]] void printUsage(const char* program)
{
    std::fprintf(stderr, "Usage: %s [-a amplitude] [-d duration] <input device>\n", program);
    std::fprintf(stderr, "  -a amplitude         in percent [0-100]\n");
    std::fprintf(stderr, "  -d duration          in seconds with fractions (e.g. 0.5)\n");
    std::fprintf(stderr, "  input device         path (/dev/input/event0) or device name (event0) or event number (0)\n");
    std::fprintf(stderr, "                       default is find first with force feedback capabilities\n");
    std::exit(1);
}

bool testBit(const uint8_t* bits, int n)
{
    return (bits[n / 8] >> (n % 8)) & 1;
}

bool printEffects(const uint8_t* bits, int first, int last)
{
    bool any = false;
    std::printf("Enabled effects: ");
    for (int n = first; n <= last; ++n) {
        if (!testBit(bits, n))
            continue;
        std::printf(any ? ", 0x%02x" : "0x%02x", n);
        any = true;
    }
    std::printf("\n");
    return any;
}

// A fixed path lies under the root; a relative one is the user's own.
std::string nodePath(const std::string& device)
{
    return device.front() == '/' ? host::path(device) : device;
}

std::unique_ptr<ForceFeedback> openDevice(const std::string& device)
{
    std::unique_ptr<ForceFeedback> opened = ForceFeedback::open(nodePath(device));
    if (!opened)
        THROW_SYSTEM_ERROR("open");
    return opened;
}

bool hasHaptics(const std::string& device)
{
    uint8_t bits[ForceFeedback::capabilityBytes] {};
    if (!openDevice(device)->capabilities(bits))
        return false;
    return printEffects(bits, firstEffectBit, lastEffectBit);
}

std::string findHapticsDevice()
{
    DIR* folder = ::opendir(host::path(inputFolder).c_str());
    if (folder == nullptr)
        THROW_SYSTEM_ERROR("opendir");
    // Under a root the simulated devices are unix sockets in place of character devices.
    const unsigned char nodeType = host::root().empty() ? DT_CHR : DT_SOCK;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_type != DT_CHR && entry->d_type != nodeType)
            continue;
        const std::string device = std::string(inputFolder) + "/" + entry->d_name;
        bool found = false;
        try {
            found = hasHaptics(device);
        } catch (...) {
            ::closedir(folder);
            throw;
        }
        if (found) {
            ::closedir(folder);
            return device;
        }
    }
    ::closedir(folder);
    RAISE_ERROR("Could not find a device with force feedback capabilities");
}

std::string resolveDevice(const std::string& argument)
{
    if (argument.empty())
        return findHapticsDevice();
    if (argument.find_first_not_of("0123456789") == std::string::npos)
        return std::string(inputFolder) + "/event" + argument;
    if (argument.find('/') == std::string::npos)
        return std::string(inputFolder) + "/" + argument;
    return argument;
}

void writeEvent(ForceFeedback& device, uint16_t code, int32_t value)
{
    input_event event {};
    event.type = EV_FF;
    event.code = code;
    event.value = value;
    if (device.write(event) != ssize_t(sizeof event))
        THROW_SYSTEM_ERROR("write");
}

void sleepMicroseconds(uint32_t microseconds)
{
    timespec left { time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000 };
    while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

int run(int argc, char** argv)
{
    long amplitude = 100;
    float duration = 1.0f;
    for (int option; (option = ::getopt(argc, argv, "d:a:")) != -1;) {
        switch (option) {
        case 'a':
            amplitude = std::strtol(optarg, nullptr, 10);
            break;
        case 'd':
            duration = float(std::strtod(optarg, nullptr));
            break;
        default:
            printUsage(argv[0]);
        }
    }
    // Outside these the effect's 16-bit fields would wrap while the tool sleeps the full time.
    if (amplitude < 0 || amplitude > 100 || !(duration <= longestDuration))
        printUsage(argv[0]);
    const std::string device = resolveDevice(optind < argc ? argv[optind] : "");
    std::printf("Using device %s\n", device.c_str());
    std::unique_ptr<ForceFeedback> feedback = openDevice(device);
    writeEvent(*feedback, FF_GAIN, 0xFFFF);

    const uint32_t milliseconds = duration > 0 ? uint32_t(duration * 1000.0f) : 0;
    ff_effect effect {};
    effect.type = FF_RUMBLE;
    effect.id = -1;
    effect.replay.length = uint16_t(milliseconds);
    effect.u.rumble.strong_magnitude = uint16_t(amplitude * 127 / 100);
    std::printf("Setting effect with amplitude %i%% (0x%04x) and length %.3fs(%i)\n", int(amplitude),
                effect.u.rumble.strong_magnitude, double(duration), int(effect.replay.length));
    std::fflush(stdout);
    if (!feedback->upload(effect))
        THROW_SYSTEM_ERROR("ioctl");
    std::printf("Playing effect %i\n", effect.id);
    std::fflush(stdout);
    writeEvent(*feedback, uint16_t(effect.id), 1);
    if (duration > 0)
        sleepMicroseconds(uint32_t(duration * 1000000.0f));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    emptyInitHook();
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        // Logged where it was raised; the bench sees it too.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
