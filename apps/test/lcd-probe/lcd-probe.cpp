// lcd-probe: the service bench's display panel tool. Sets the backlight, can send one panel
// command over SPI (on, off, or a reset pulse and one of four initialisation sequences) and
// can then draw a test pattern on the framebuffer.

#include "AttributeFile.h"
#include "CommandRunner.h"
#include "Host.h"
#include "Log.h"
#include "SpiPort.h"
#include "patterns.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Above every level: the tool writes nothing to the kernel log but its failures.
const int32_t quietThreshold = Error;

constexpr uint32_t clockHz = 1000000;
// Stands in the delay field, so a table entry can ask for at most 254 ms.
constexpr uint8_t endOfTable = 0xFF;

// The delay comes before the write, not after it: { 96, 0x19, 0x01 } sleeps 96 ms and then writes
// register 0x19.
struct RegisterWrite {
    uint8_t delayMs;
    uint16_t registerIndex;
    uint16_t registerValue;
};

// Written with 8-bit registers: only the low bytes go out. No end marker.
constexpr RegisterWrite oldTable[] = {
    { 0, 0xE2, 0x15 }, { 0, 0xE5, 0x00 }, { 0, 0xE7, 0x00 }, { 0, 0xE8, 0x58 }, { 0, 0xEC, 0x09 },
    { 0, 0xED, 0x06 }, { 0, 0xEE, 0x20 }, { 0, 0xEF, 0x59 }, { 0, 0xE1, 0x0E }, { 0, 0x23, 0x93 },
    { 0, 0x24, 0x3E }, { 0, 0x25, 0x51 }, { 0, 0x29, 0x01 }, { 0, 0x2B, 0x03 }, { 0, 0x1A, 0x01 },
    { 0, 0x1B, 0x1E }, { 0, 0xE2, 0x15 }, { 96, 0x19, 0x01 }, { 10, 0x1F, 0x8C }, { 0, 0x1F, 0x84 },
    { 16, 0x1F, 0x94 }, { 16, 0x1F, 0xD4 }, { 5, 0x40, 0x00 }, { 0, 0x55, 0x3F }, { 0, 0x41, 0x2E },
    { 0, 0x54, 0x11 }, { 0, 0x42, 0x2C }, { 0, 0x53, 0x13 }, { 0, 0x48, 0x07 }, { 0, 0x5C, 0x18 },
    { 0, 0x46, 0x2C }, { 0, 0x57, 0x53 }, { 0, 0x49, 0x07 }, { 0, 0x5B, 0x18 }, { 0, 0x4A, 0x0B },
    { 0, 0x5A, 0x14 }, { 0, 0x4B, 0x16 }, { 0, 0x59, 0x09 }, { 0, 0x47, 0x7F }, { 0, 0x56, 0x00 },
    { 0, 0x4C, 0x1C }, { 0, 0x58, 0x03 }, { 0, 0x43, 0x35 }, { 0, 0x52, 0x0A }, { 0, 0x44, 0x2D },
    { 0, 0x51, 0x12 }, { 0, 0x45, 0x2D }, { 0, 0x50, 0x12 }, { 0, 0x5D, 0xFF }, { 0, 0x31, 0x02 },
    { 0, 0x16, 0x7B }, { 0, 0x17, 0x66 }, { 5, 0x28, 0x20 }, { 48, 0x28, 0x38 }, { 48, 0x28, 0x3C },
};
// initOld() walks this table by its size, so an entry lost or doubled in an edit is caught here at
// compile time.
static_assert(std::size(oldTable) == 55);

// The 16-bit register controller's tables, each ending with its marker.
constexpr RegisterWrite xoqTable1[] = {
    { 0, 0x0000, 0x1509 }, { 0, 0x0400, 0x3100 }, { 0, 0x0001, 0x0100 }, { 0, 0x0002, 0x0100 },
    { 0, 0x0003, 0x1230 }, { 0, 0x0008, 0x0808 }, { 0, 0x000B, 0x0010 }, { 0, 0x000C, 0x0111 },
    { 0, 0x000F, 0x0000 }, { 0, 0x0010, 0x001F }, { 0, 0x0011, 0x0000 }, { 0, 0x0012, 0x0000 },
    { 0, 0x0020, 0x021E }, { 0, 0x0021, 0x0000 }, { 0, 0x0022, 0x0000 }, { 0, 0x0210, 0x0000 },
    { 0, 0x0211, 0x00EF }, { 0, 0x0212, 0x0000 }, { 0, 0x0213, 0x018F }, { 0, 0x0300, 0x0706 },
    { 0, 0x0301, 0x0607 }, { 0, 0x0302, 0x0301 }, { 0, 0x0303, 0x0202 }, { 0, 0x0304, 0x0303 },
    { 0, 0x0305, 0x0207 }, { 0, 0x0306, 0x0808 }, { 0, 0x0307, 0x0706 }, { 0, 0x0308, 0x0607 },
    { 0, 0x0309, 0x0301 }, { 0, 0x030A, 0x0303 }, { 0, 0x030B, 0x0202 }, { 0, 0x030C, 0x0207 },
    { 0, 0x030D, 0x1F1F }, { 0, 0x0401, 0x0001 }, { 0, 0x0404, 0x0000 }, { endOfTable, 0, 0 },
};
constexpr RegisterWrite xoqTable2[] = {
    { 0, 0x0007, 0x0001 }, { 0, 0x0110, 0x0001 }, { 0, 0x0112, 0x0060 }, { 0, 0x0100, 0x17B0 },
    { 0, 0x0101, 0x0007 }, { 0, 0x0102, 0x01A8 }, { 0, 0x0103, 0x2E00 }, { 0, 0x0281, 0x0015 },
    { 0, 0x0101, 0x0014 }, { 0, 0x0102, 0x01AC }, { endOfTable, 0, 0 },
};
// Sent 150 ms after the second table. Its last entry waits another 50 ms before it writes register
// 0x0007 for the third time.
constexpr RegisterWrite xoqTable3[] = {
    { 0, 0x0007, 0x0021 }, { 1, 0x0110, 0x0001 }, { 0, 0x0100, 0x16B0 }, { 0, 0x0101, 0x0117 },
    { 0, 0x0102, 0x01B8 }, { 0, 0x0103, 0x2E00 }, { 0, 0x0281, 0x0015 }, { 0, 0x0007, 0x0061 },
    { 50, 0x0007, 0x0173 }, { endOfTable, 0, 0 },
};

// A target selects nothing but the GPIO of the reset line; the initialisation sequence follows
// from the command alone.
struct Target {
    const char* name;
    int resetGpio;
};
constexpr Target targets[] = { { "xoq-tb", 68 }, { "imx-tb", 137 } };

const char* programName = "lcd-probe";

// Ends the process with status 1, so callers need no return path after it.
[[noreturn]] void printUsage()
{
    std::fprintf(stderr, "Usage: %s [-t target] [-b brightness] [-c command] [-r]\n", programName);
    std::fprintf(stderr, "  -t target           [xoq-tb|imx-tb]     default = xoq-tb\n");
    std::fprintf(stderr, "  -b brightness       [0-255]             brightness of backlight, default = 255\n");
    std::fprintf(stderr, "  -c command          [on|off|init]       switch display on/off or send init+on commands, default = init+on\n");
    std::fprintf(stderr, "  -r index            run test patterns, 0 = horizontal and vertical bars, 1 = scale\n");
    std::exit(1);
}

// Flushing stdout first keeps the lines already printed ahead of the error text when both streams
// go to one place.
[[noreturn]] void exitWithError(const char* what)
{
    std::fflush(stdout);
    std::perror(what);
    std::exit(1);
}

// When a signal interrupts the sleep, nanosleep stores the remaining time in the same variable and
// the loop sleeps on, so the panel's pauses are not cut short. 120 ms becomes 0 s and 120000000
// ns.
void sleepMilliseconds(long milliseconds)
{
    timespec left { milliseconds / 1000, (milliseconds % 1000) * 1000000 };
    while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

// The bench output shows each sysfs write as the shell line that would make it; the file is
// written directly (the fixed path under the root), and a failed write is reported the same.
void writeAttribute(const std::string& line, const std::string& fixedPath, const std::string& text)
{
    std::printf("%s\n", line.c_str());
    if (!AttributeFile::writeOnce(fixedPath, text))
        std::printf("error executing %s: %s\n", line.c_str(), std::strerror(errno));
    std::fflush(stdout);
}

// The pattern must take exactly one int. Text longer than 255 characters is cut.
std::string format(const char* pattern, int value)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The bench sees the line it runs: every LED named "backlight" and one more character, as the
// shell's glob backlight? matches them (under a root, the root's LEDs). A panel without its
// backlight LED is a failed bench step, never a silent one.
void setBacklight(int brightness)
{
    // Formatted twice below: with the path under the root for the script that is run, and with the
    // plain path for the line that is printed.
    const std::string loop = "for i in %s/backlight?; do echo %i > $i/brightness; done";
    char script[512];
    std::snprintf(script, sizeof script, loop.c_str(), host::path("/sys/class/leds").c_str(), brightness);
    char line[256];
    std::snprintf(line, sizeof line, ("sh -c '" + loop + "'").c_str(), "/sys/class/leds", brightness);
    std::printf("%s\n", line);
    std::fflush(stdout);
    host::Command command;
    command.argv = { "/bin/sh", "-c", script };
    const host::CommandResult result = host::runCommand(command);
    // A negative status is explained by the result's own error text, any other by its number.
    // Neither ends the tool; that is decided by the search below.
    if (result.status != 0) {
        const std::string why = result.status < 0 ? result.error : "exit status " + std::to_string(result.status);
        std::printf("error executing %s: %s\n", line, why.c_str());
        std::fflush(stdout);
    }
    bool found = false;
    if (DIR* folder = ::opendir(host::path("/sys/class/leds").c_str())) {
        // Applies the glob's rule by hand: "backlight0" has ten characters and matches, while
        // "backlight" with nine and "backlight10" with eleven do not. A folder that cannot be
        // opened counts as no match.
        while (const dirent* entry = ::readdir(folder))
            found = found || (std::strlen(entry->d_name) == 10 && std::strncmp(entry->d_name, "backlight", 9) == 0);
        ::closedir(folder);
    }
    if (!found) {
        std::fprintf(stderr, "No backlight LED: /sys/class/leds/backlight? matches nothing\n");
        std::exit(1);
    }
}

// Pulls the panel's reset line to 0 and back to 1. A write that fails is only printed, and the
// sequence goes on.
void resetPanel(int gpio)
{
    const std::string folder = format("/sys/class/gpio/gpio%i", gpio);
    struct stat status {};
    // The kernel refuses to export a GPIO that is already exported, so this is done only while its
    // folder does not exist.
    if (::stat(host::path(folder).c_str(), &status) != 0)
        writeAttribute(format("echo %i > /sys/class/gpio/export", gpio), "/sys/class/gpio/export", std::to_string(gpio) + "\n");
    // The direction comes first, since the value can be driven only on an output.
    writeAttribute(format("echo out > /sys/class/gpio/gpio%i/direction", gpio), folder + "/direction", "out\n");
    writeAttribute(format("echo 0 > /sys/class/gpio/gpio%i/value", gpio), folder + "/value", "0\n");
    sleepMilliseconds(10);
    writeAttribute(format("echo 1 > /sys/class/gpio/gpio%i/value", gpio), folder + "/value", "1\n");
    // Gives the panel 10 ms after the pulse before the caller's first SPI transfer.
    sleepMilliseconds(10);
}

// One panel message: the command byte, then its parameters, each a 9-bit word in a 16-bit
// little-endian unit with bit 8 set for a parameter.
void panelMessage(SpiPort& port, uint8_t command, std::initializer_list<uint8_t> parameters = {})
{
    // The command 0x36 with the parameter 0x00 becomes the bytes 36 00 00 01: the command with bit
    // 8 clear, then the parameter with bit 8 set. All units go out in one write.
    std::vector<uint8_t> units { command, 0 };
    for (uint8_t parameter : parameters) {
        units.push_back(parameter);
        units.push_back(1);
    }
    if (!port.write(SpiSettings { clockHz, 9 }, units.data(), units.size()))
        exitWithError("SPI send");
}

// Prints the bytes in hex and flushes them before sending, so when a transfer fails its bytes are
// already on the output.
void sendSpiBytes(SpiPort& port, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t byte : bytes)
        std::printf("%02x ", byte);
    std::printf("\n");
    std::fflush(stdout);
    if (!port.write(SpiSettings { clockHz, 8 }, bytes.begin(), bytes.size()))
        exitWithError("SPI send");
}

// For the pauses that belong to a register table: they show up in the output between the bytes,
// unlike those made with sleepMilliseconds() directly.
void sleepLine(uint8_t delayMs)
{
    std::printf("SLEEP %i\n", delayMs);
    std::fflush(stdout);
    sleepMilliseconds(delayMs);
}

// The table must end with the marker, as the loop has no other bound. The first entry is written
// without a look at its delay field, so a table needs at least one real entry before the marker.
void writeRegisterTable(SpiPort& port, const RegisterWrite* table)
{
    for (const RegisterWrite* entry = table; entry == table || entry->delayMs != endOfTable; ++entry) {
        if (entry->delayMs != 0)
            sleepLine(entry->delayMs);
        // The index goes out after 0x70 and the value after 0x72, each high byte first: { 0,
        // 0x0211, 0x00EF } is sent as 70 02 11 and then 72 00 ef.
        sendSpiBytes(port, { 0x70, uint8_t(entry->registerIndex >> 8), uint8_t(entry->registerIndex) });
        sendSpiBytes(port, { 0x72, uint8_t(entry->registerValue >> 8), uint8_t(entry->registerValue) });
    }
}

// Only the first parameter differs between the two uses: initTouch() sends 0x81 early in its
// sequence and 0x78 after the 120 ms pause.
void sendPowerSetting(SpiPort& port, uint8_t first)
{
    panelMessage(port, 0xB1, { first, 0x24, 0x04, 0x02, 0x02, 0x03, 0x10, 0x10, 0x34, 0x3C, 0x3F, 0x3F });
}

void displayOn(SpiPort& port)
{
    panelMessage(port, 0x29);
}

void displayOff(SpiPort& port)
{
    panelMessage(port, 0x28);
}

// Sends displayOn() straight after the reset; main() sends it once more when this returns.
void init(SpiPort& port, int gpio)
{
    resetPanel(gpio);
    displayOn(port);
    panelMessage(port, 0x11);
    sleepMilliseconds(120);
    panelMessage(port, 0x36, { 0x00 });
    panelMessage(port, 0x3A, { 0x70 });
    panelMessage(port, 0xB0, { 0x00 });
    panelMessage(port, 0xB0, { 0x03 });
}

// Keeps the display off throughout, from the displayOff() after the reset to the end; main()
// switches it on afterwards.
void initTouch(SpiPort& port, int gpio)
{
    resetPanel(gpio);
    displayOff(port);
    panelMessage(port, 0xB9, { 0xFF, 0x83, 0x63 });
    sendPowerSetting(port, 0x81);
    panelMessage(port, 0x11);
    sleepMilliseconds(5);
    panelMessage(port, 0x20);
    panelMessage(port, 0x36, { 0x00 });
    panelMessage(port, 0x3A, { 0x70 });
    sleepMilliseconds(120);
    sendPowerSetting(port, 0x78);
    panelMessage(port, 0xB3, { 0x01 });
    panelMessage(port, 0xB4, { 0x00, 0x08, 0x56, 0x07, 0x01, 0x01, 0x4D, 0x01, 0x42 });
    panelMessage(port, 0xCC, { 0x0B });
    panelMessage(port, 0xE0, { 0x01, 0x48, 0x4D, 0x4E, 0x58, 0xF6, 0x0B, 0x4E, 0x12, 0xD5, 0x15, 0x95, 0x55, 0x8E, 0x11,
                               0x01, 0x48, 0x4D, 0x55, 0x5F, 0xFD, 0x0A, 0x4E, 0x51, 0xD3, 0x17, 0x95, 0x96, 0x4E, 0x11 });
    sleepMilliseconds(5);
}

// Here index and value are one byte each, so { 0, 0xE2, 0x15 } goes out as 70 e2 and then 72 15.
// The loop covers the whole array and looks for no marker.
void initOld(SpiPort& port, int gpio)
{
    resetPanel(gpio);
    for (const RegisterWrite& entry : oldTable) {
        if (entry.delayMs != 0)
            sleepLine(entry.delayMs);
        sendSpiBytes(port, { 0x70, uint8_t(entry.registerIndex) });
        sendSpiBytes(port, { 0x72, uint8_t(entry.registerValue) });
    }
}

// The three tables depend on their order and on the pause: registers such as 0x0007 and 0x0101 are
// written again with other values in the third.
void initXoq(SpiPort& port, int gpio)
{
    resetPanel(gpio);
    writeRegisterTable(port, xoqTable1);
    writeRegisterTable(port, xoqTable2);
    sleepMilliseconds(150);
    writeRegisterTable(port, xoqTable3);
    // An index on its own, with no 0x72 value after it.
    sendSpiBytes(port, { 0x70, 0x02, 0x02 });
}

// A whole decimal number from 0 to 255.
bool parseBrightness(const char* text, int& brightness)
{
    // Demanding a digit first rules out the empty text and the spaces and signs strtol would
    // accept. Three characters at most keep the value at 999 or below, so it cannot overflow.
    if (*text < '0' || *text > '9' || std::strlen(text) > 3)
        return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Refuses "1a" for the character left over and "256" for its size. The caller's brightness is
    // changed only on success.
    if (*end != '\0' || value > 255)
        return false;
    brightness = int(value);
    return true;
}

} // namespace

// Reads all options and checks the target before it touches any hardware. The backlight is then
// set on every run, to 255 without -b; after that come the command, if one is given, and the
// pattern.
int main(int argc, char** argv)
{
    logThreshold = &quietThreshold;
    programName = argv[0];
    std::string target = "xoq-tb";
    int brightness = 255;
    const char* command = nullptr;
    // A negative index means no pattern.
    int pattern = -1;
    for (int option; (option = ::getopt(argc, argv, "b:c:t:r:")) != -1;) {
        switch (option) {
        case 'b':
            if (!parseBrightness(optarg, brightness))
                printUsage();
            break;
        case 'c':
            command = optarg;
            break;
        case 't':
            target = optarg;
            break;
        case 'r':
            pattern = int(std::strtol(optarg, nullptr, 10));
            break;
        default:
            printUsage();
        }
    }
    const Target* chosen = nullptr;
    for (const Target& t : targets)
        if (target == t.name)
            chosen = &t;
    if (chosen == nullptr) {
        std::fprintf(stderr, "Unknown target: %s\n", target.c_str());
        printUsage();
    }
    setBacklight(brightness);

    if (command != nullptr) {
        // The port is opened only when there is a command, and closed at the end of this block,
        // before a pattern starts.
        std::unique_ptr<SpiPort> port = openSpiPort("/dev/spidev3.0");
        if (!port)
            exitWithError("SPI open");
        const std::string name = command;
        if (name == "on") {
            displayOn(*port);
        } else if (name == "init") {
            init(*port, chosen->resetGpio);
            displayOn(*port);
        } else if (name == "inittouch") {
            initTouch(*port, chosen->resetGpio);
            displayOn(*port);
        } else if (name == "initold") {
            // The two register table sequences are not followed by displayOn(), which speaks in
            // 9-bit messages.
            initOld(*port, chosen->resetGpio);
        } else if (name == "initxoq") {
            initXoq(*port, chosen->resetGpio);
        } else if (name == "off") {
            displayOff(*port);
        } else {
            // An unknown name is noticed only at this point, with the backlight already set and
            // the port open.
            std::fflush(stdout);
            std::fprintf(stderr, "Unknown command: %s\n", command);
            printUsage();
        }
    }
    if (pattern < 0)
        return 0;
    runTestPattern(pattern);
    std::fflush(stdout);
    // Reached only for an index without a pattern: 0 and 1 draw until the process is stopped, and
    // 2 exits by itself. The usage text then ends the run with status 1.
    printUsage();
}
