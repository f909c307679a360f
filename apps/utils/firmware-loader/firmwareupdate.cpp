#include "firmwareupdate.h"

#include "Gpio.h"
#include "Log.h"
#include "SetAndPost.h"
#include "StartupContext.h"
#include "telx.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <termios.h>

bool bootloaderTrace = false;

namespace {

constexpr int bufferSize = 138;
constexpr int blockBytes = 128;
constexpr int blockAttempts = 3;
constexpr int acknowledgeWindowMs = 120;
constexpr int identifyAttempts = 10;
constexpr int bootloaderSpeed = 115200;
constexpr uint16_t mainProgram = 0xA607;
constexpr uint16_t bootloader = 0xA606;

enum Command : uint8_t {
    GetVersion = 0x25,
    Erase = 0x70,
    WriteBlock = 0x71,
    JumpToBootloader = 0x73,
    JumpToMain = 0x74,
    WhoAreYou = 0x75,
};
constexpr uint8_t acknowledged = 0x23;

void trace(char direction, const uint8_t* bytes, int count)
{
    if (!bootloaderTrace)
        return;
    std::printf("%c", direction);
    for (int i = 0; i < count; ++i)
        std::printf("%02x ", bytes[i]);
    std::printf("\n");
    std::fflush(stdout);
}

uint16_t programIndex(const uint8_t* buffer) { return uint16_t(buffer[2] | buffer[3] << 8); }

// An output line of the procedure, active low, starting at 1.
std::unique_ptr<GpioLine> requestSwitch(GpioChip& chip, unsigned offset, const char* consumer, const char* failure)
{
    auto line = chip.requestOutput(offset, consumer, 1, true);
    if (!line)
        THROW_SYSTEM_ERROR(failure);
    return line;
}

// The bootloader dialogue once the port is open and the module restarted.
class Dialogue {
public:
    Dialogue(Telx& telx, const gen::BlockSet& blocks, const RadioFirmwareFile& file, bool force)
        : m_telx(telx)
        , m_device(blocks.get<gen::MemDeviceState>())
        , m_file(file)
        , m_force(force)
    {
    }

    void run()
    {
        m_telx.setBaudRate(bootloaderSpeed);
        identify();
        if (programIndex(m_buffer) == mainProgram) {
            if (!leaveMainProgram())
                return;
        } else {
            LOG(LogAll, "Not in main, maybe we are recovering?");
        }
        if (programIndex(m_buffer) != bootloader)
            RAISE_ERROR("Wrong program index %04x for bootloader (should be %04x)", programIndex(m_buffer), bootloader);
        setRequest({ Erase, 0x00, 0x07, 0xA6 });
        if (exchange(4, 2, 1000) == 0)
            RAISE_ERROR("Erase failed");
        transfer();
        if (m_buffer[0] != acknowledged || m_buffer[1] != 0x00)
            RAISE_ERROR("Transfer failed");
        LOG(LogLight, "Update successful, jumping back to main");
        m_buffer[0] = JumpToMain;
        exchange(1, 0, 1);
        checkNewImageRuns();
    }

private:
    int exchange(int n, int r, int timeoutMs) { return sendBootloaderCommand(m_telx, m_buffer, n, r, timeoutMs); }

    void setRequest(std::initializer_list<uint8_t> bytes) { std::memcpy(m_buffer, bytes.begin(), bytes.size()); }

    void identify()
    {
        for (int attempt = 0; attempt < identifyAttempts; ++attempt) {
            m_buffer[0] = WhoAreYou;
            if (exchange(1, 4, 50) == 4)
                return;
            pauseMs(50);
        }
        RAISE_ERROR("No response to WHO_ARE_YOU");
    }

    // The version the main program reports.
    FirmwareVersion moduleVersion()
    {
        setRequest({ GetVersion, 0x00, 0x07, 0xA6 });
        exchange(4, 8, 1000);
        // The module walks its version record on: each repeat echoes the reply's first byte
        // with the second one step on.
        for (int repeat = 0; repeat < 4; ++repeat) {
            m_buffer[1] = uint8_t(m_buffer[1] + 1);
            exchange(2, 8, 10);
        }
        return { m_buffer[2] | m_buffer[3] << 8, m_buffer[4] | m_buffer[5] << 8 };
    }

    // An image that did not land whole leaves the module in its bootloader or in its old
    // program: only the main program reporting the file's version is a success.
    void checkNewImageRuns()
    {
        identify();
        if (programIndex(m_buffer) != mainProgram)
            RAISE_ERROR("The module did not start the new image (program index %04x)", programIndex(m_buffer));
        const FirmwareVersion running = moduleVersion();
        const FirmwareVersion file = m_file.version();
        if (running.major != file.major || running.minor != file.minor)
            RAISE_ERROR("The module runs version %i.%i after the update, not %i.%i", running.major, running.minor,
                        file.major, file.minor);
    }

    // False when the module runs the file's version already and nothing is to be done.
    bool leaveMainProgram()
    {
        const FirmwareVersion module = moduleVersion();
        const int moduleMajor = module.major;
        const int moduleMinor = module.minor;
        const FirmwareVersion file = m_file.version();
        LOG(LogLight, "File version is '%s' (parsed as %i.%i), TELX version is %i.%i", m_file.versionText().c_str(),
            file.major, file.minor, moduleMajor, moduleMinor);
        if (file.major == moduleMajor && file.minor == moduleMinor && !m_force) {
            LOG(LogAll, "Version is identical and update isn't forced, nothing to do.");
            return false;
        }
        LOG(LogLight, "Jumping to bootloader");
        m_buffer[0] = JumpToBootloader;
        exchange(1, 5, 200);
        // The module restarts into its bootloader: it is asked again until it answers, as at
        // the start, so a slow start is not taken for a wrong program.
        identify();
        return true;
    }

    // Every block, the last one (fewer than 128 bytes, possibly none) included, must be
    // acknowledged by a valid reply beginning 23; its second byte is the next sequence byte.
    void transfer()
    {
        const std::vector<uint8_t>& image = m_file.image();
        const int fileSize = int(image.size());
        int sent = 0;
        int remaining = fileSize;
        int loggedTenth = -1;
        uint8_t sequence = m_buffer[1];
        for (;;) {
            const int n = remaining < blockBytes ? remaining : blockBytes;
            bool done = false;
            for (int attempt = 0; attempt < blockAttempts && !done; ++attempt) {
                m_buffer[0] = WriteBlock;
                m_buffer[1] = sequence;
                if (n > 0)
                    std::memcpy(m_buffer + 2, image.data() + sent, size_t(n));
                done = awaitAcknowledgement(n + 2, sequence);
            }
            if (!done)
                RAISE_ERROR("Too many retries, giving up.");
            sequence = m_buffer[1];
            const int percent = fileSize > 0 ? int(100LL * (sent + n) / fileSize) : 0;
            setAndPost(m_device.FirmwareLoaderProgress, Notify { gen::VarFirmwareLoaderProgressChanged, 0, 0 },
                       int32_t(percent));
            if (percent / 10 != loggedTenth) {
                LOG(LogLight, "%i%%", percent);
                loggedTenth = percent / 10;
            }
            if (remaining < blockBytes)
                return;
            sent += n;
            remaining -= n;
        }
    }

    // One block's request and the reply that answers it within the window: a reply that
    // still carries the block's own sequence byte answered the block before (repeated or
    // late) and is passed over, so the next block never goes out under a used sequence.
    bool awaitAcknowledgement(int n, uint8_t sequence)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(acknowledgeWindowMs);
        int got = exchange(n, 2, acknowledgeWindowMs);
        for (;;) {
            if (got == 2 && m_buffer[0] == acknowledged && m_buffer[1] != sequence)
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (got == 0 || left <= 0)
                return false;
            got = receiveBootloaderReply(m_telx, m_buffer, 2, int(left));
        }
    }

    Telx& m_telx;
    gen::MemDeviceState& m_device;
    const RadioFirmwareFile& m_file;
    const bool m_force;
    uint8_t m_buffer[bufferSize] {};
};

} // namespace

int sendBootloaderCommand(Telx& telx, uint8_t* buffer, int n, int r, int timeoutMs)
{
    uint8_t frame[bufferSize + 5];
    frame[0] = 0x23;
    frame[1] = 0xC1;
    frame[2] = uint8_t(n);
    frame[3] = 0x00;
    std::memcpy(frame + 4, buffer, size_t(n));
    uint8_t sum = 0;
    for (int i = 0; i < n + 4; ++i)
        sum = uint8_t(sum + frame[i]);
    frame[n + 4] = uint8_t(-sum);
    trace('>', frame, n + 5);
    // What an earlier reply brought too late belongs to no request: dropped, so it cannot
    // shift every reply after it.
    ::ioctl(telx.getFd(), TCFLSH, TCIFLUSH);
    telx.writeRaw(reinterpret_cast<const char*>(frame), n + 5);
    return receiveBootloaderReply(telx, buffer, r, timeoutMs);
}

int receiveBootloaderReply(Telx& telx, uint8_t* buffer, int r, int timeoutMs)
{
    const int expected = r + 5;
    int received = 0;
    while (received < expected) {
        const int got = telx.readRaw(buffer + received, expected - received, timeoutMs);
        if (got <= 0)
            break;
        received += got;
    }
    trace('<', buffer, received);

    if (received < 5 || buffer[0] != 0x3A || buffer[1] != 0xC2)
        return 0;
    const int m = buffer[2];
    uint8_t check = 0;
    for (int i = 0; i < received; ++i)
        check = uint8_t(check + buffer[i]);
    if (m + 5 > received || check != 0)
        return 0;
    std::memmove(buffer, buffer + 4, size_t(m));
    return m;
}

void runFirmwareUpdate(const gen::BlockSet& blocks, const RadioFirmwareFile& file, const std::string& device,
                       bool force)
{
    // Declared so that leaving releases in the order the module needs: the driver (port
    // closed, module held off, its two lines), then ModSw2, ModSw1, IoSw2, IoSw1 and Module
    // Enable, then lines the driver never took, then the chips.
    const std::unique_ptr<GpioChip> chip0 = openGpioChip("/dev/gpiochip0");
    if (!chip0)
        THROW_SYSTEM_ERROR("Gpio1 open");
    const std::unique_ptr<GpioChip> chip7 = openGpioChip("/dev/gpiochip7");
    if (!chip7)
        THROW_SYSTEM_ERROR("Gpio8 open");
    LineHandle hop(chip0.get(), 19);
    LineHandle commandData(chip7.get(), 8);
    std::unique_ptr<GpioLine> moduleEnable;
    std::unique_ptr<GpioLine> ioSw1;
    std::unique_ptr<GpioLine> ioSw2;
    std::unique_ptr<GpioLine> modSw1;
    std::unique_ptr<GpioLine> modSw2;
    modSw1 = requestSwitch(*chip7, 14, "ModSw1", "request modSw1");
    modSw2 = requestSwitch(*chip7, 15, "ModSw2", "request modSw2");
    ioSw1 = requestSwitch(*chip7, 6, "IoSw1", "request ioSw1");
    ioSw2 = requestSwitch(*chip7, 7, "IoSw2", "request ioSw2");
    moduleEnable = requestSwitch(*chip7, 1, "ModuleEnable", "request moduleEn");
    ioSw1->setValue(0);
    ioSw2->setValue(0);
    modSw1->setValue(1);
    modSw2->setValue(1);

    Telx telx(getEventPoll(), blocks, device.c_str(), std::move(hop), std::move(commandData), moduleEnable.get());
    if (!telx.open())
        RAISE_ERROR("Could not open TELX connection");
    telx.resetModule();
    Dialogue(telx, blocks, file, force).run();
}
