// firmware-loader: writes a new firmware image into the radio module. It checks the file,
// takes the module from the radio keeper by the handshake SuspendRadioKeeper /
// RadioKeeperIsSuspended, runs the bootloader update, reports state and progress in
// MemDeviceState and hands the module back. One run, one update, no event loop.
//
// A run holds the update record locked (the kernel lets go of a killed run's lock) and
// marks in it that the radio keeper is suspended until it hands the module back, so the
// next run, or the radio keeper's start with -r, finds an update that was killed midway.

#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"
#include "StartupContext.h"
#include "firmwarefile.h"
#include "firmwareupdate.h"
#include "telx.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char* defaultDevice = "/dev/ttymxc2";
constexpr int suspendPolls = 10;
constexpr int suspendPollMs = 100;

void printUsage(const char* program)
{
    std::fprintf(stderr, "Usage: %s [-d DEVICE] [-f] FILE\n", program);
    std::fprintf(stderr, "  -d DEVICE        serial device to use for update (default /dev/ttymxc2)\n");
    std::fprintf(stderr, "  -f               force update, even if the version is the same\n");
}

constexpr const char* updateRecordPath = "/var/volatile/firmware-loader.run";
constexpr char suspendedMark[] = "suspended\n";

// The record of the run under way: locked for the process's life, holding the mark while
// the radio keeper is suspended.
class UpdateRecord {
public:
    UpdateRecord()
        : m_fd(::open(host::path(updateRecordPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd < 0)
            THROW_SYSTEM_ERROR("open update record");
        m_locked = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        if (!m_locked && errno != EWOULDBLOCK)
            THROW_SYSTEM_ERROR("lock update record");
    }
    ~UpdateRecord() { ::close(m_fd); }
    UpdateRecord(const UpdateRecord&) = delete;
    UpdateRecord& operator=(const UpdateRecord&) = delete;

    // False while another run holds the record.
    bool locked() const { return m_locked; }
    // A run killed with the radio keeper suspended left its mark.
    bool interrupted() const
    {
        char text[sizeof suspendedMark] {};
        return ::pread(m_fd, text, sizeof text - 1, 0) == ssize_t(sizeof text - 1) && text == std::string(suspendedMark);
    }
    void mark(bool suspended)
    {
        if (::ftruncate(m_fd, 0) != 0
            || (suspended && ::pwrite(m_fd, suspendedMark, sizeof suspendedMark - 1, 0) != ssize_t(sizeof suspendedMark - 1)))
            LOG(Error, "Could not write the update record: %s", std::strerror(errno));
    }

private:
    int m_fd { -1 };
    bool m_locked { false };
};

// The closing of every run that took the radio keeper's module, also of one killed midway.
void handBack(gen::MemDynamic& dynamic, gen::MemDeviceState& state)
{
    setAndPost(state.FirmwareLoaderProgress, Notify { gen::VarFirmwareLoaderProgressChanged, 0, 0 }, int32_t(100));
    setAndPost(state.FirmwareLoaderStart, Notify { gen::VarFirmwareLoaderStartChanged, 0, 0 },
               gen::FirmwareLoaderType::None);
    setAndPost(dynamic.SuspendRadioKeeper, Notify { gen::VarSuspendRadioKeeperChanged, 0, 0 }, uint8_t(0));
}

// All 23 blocks in memory order, the broker for posting only, AppIntrospectLogLevel last so
// the connection's own lines are always written.
const gen::BlockSet& initFirmwareLoaderApp()
{
    emptyInitHook();
    StartupPlan plan;
    plan.blocks = gen::blocksInMemoryOrder;
    plan.logLevelOffset = offsetof(gen::MemApp, AppIntrospectLogLevel);
    return runStartup(plan);
}

// A fixed path of the system lies under the root; a relative one is the user's own.
std::string systemPath(const std::string& path) { return path.starts_with('/') ? host::path(path) : path; }

void suspendRadioKeeper(gen::MemDynamic& dynamic)
{
    LOG(LogLight, "Suspending radio keeper");
    setAndPost(dynamic.SuspendRadioKeeper, Notify { gen::VarSuspendRadioKeeperChanged, 0, 0 }, uint8_t(1));
    const volatile uint8_t& answer = dynamic.RadioKeeperIsSuspended;
    for (int poll = 0; !answer; ++poll) {
        if (poll == suspendPolls)
            RAISE_ERROR("radio-keeper didn't suspend within one second");
        pauseMs(suspendPollMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string device = defaultDevice;
    bool force = false;
    bool recoverOnly = false;
    int option;
    while ((option = ::getopt(argc, argv, "d:fvr")) != -1) {
        switch (option) {
        case 'r':
            recoverOnly = true;
            break;
        case 'd':
            device = optarg;
            break;
        case 'f':
            force = true;
            break;
        case 'v':
            bootloaderTrace = true;
            break;
        default:
            printUsage(argv[0]);
            return 1;
        }
    }
    if (argc - optind != (recoverOnly ? 0 : 1)) {
        printUsage(argv[0]);
        return 1;
    }
    const std::string filePath = recoverOnly ? "" : argv[optind];

    const gen::BlockSet* blocks = nullptr;
    try {
        blocks = &initFirmwareLoaderApp();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    gen::MemDynamic& dynamic = blocks->get<gen::MemDynamic>();
    gen::MemDeviceState& state = blocks->get<gen::MemDeviceState>();

    std::unique_ptr<UpdateRecord> record;
    try {
        record = std::make_unique<UpdateRecord>();
    } catch (const std::exception&) {
        closeServerConnection();
        return 1;
    }
    // A second run would hand the module back under the first one's update.
    if (!record->locked()) {
        LOG(Error, "firmware-loader is running already");
        closeServerConnection();
        return recoverOnly ? 0 : 1;
    }
    if (record->interrupted()) {
        LOG(Error, "The last update of the radio module was interrupted%s",
            recoverOnly ? ": the radio keeper takes the module back" : ": the module is written again");
        setAndPost(state.FirmwareLoaderState, Notify { gen::VarFirmwareLoaderStateChanged, 0, 0 },
                   gen::UpdateState::Failed);
        if (recoverOnly) {
            handBack(dynamic, state);
            record->mark(false);
        }
    }
    if (recoverOnly) {
        closeServerConnection();
        return 0;
    }

    int status = 1;
    try {
        // A bad file is found before the radio keeper lets go or the module is touched.
        const RadioFirmwareFile file = RadioFirmwareFile::read(systemPath(filePath));
        record->mark(true);
        suspendRadioKeeper(dynamic);
        const char* start = gen::enumText(state.FirmwareLoaderStart);
        LOG(LogLight, "Starting %s update with %s", start ? start : "unknown", filePath.c_str());
        setAndPost(state.FirmwareLoaderState, Notify { gen::VarFirmwareLoaderStateChanged, 0, 0 },
                   gen::UpdateState::InProgress);
        runFirmwareUpdate(*blocks, file, systemPath(device), force);
        setAndPost(state.FirmwareLoaderState, Notify { gen::VarFirmwareLoaderStateChanged, 0, 0 },
                   gen::UpdateState::Success);
        setAndPost(state.WrongModemVersion, Notify { gen::VarWrongModemVersionChanged, 0, 0 }, uint8_t(0));
        status = 0;
    } catch (const std::exception& e) {
        // Raised failures were logged where they arose; the file's parse errors were not.
        std::fprintf(stderr, "%s\n", e.what());
        setAndPost(state.FirmwareLoaderState, Notify { gen::VarFirmwareLoaderStateChanged, 0, 0 },
                   gen::UpdateState::Failed);
    }
    handBack(dynamic, state);
    record->mark(false);
    closeServerConnection();
    return status;
}
