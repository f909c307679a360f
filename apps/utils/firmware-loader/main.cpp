// firmware-loader: writes a new firmware image into the radio module. It checks the file,
// takes the module from the radio keeper by the handshake SuspendRadioKeeper /
// RadioKeeperIsSuspended, runs the bootloader update, reports state and progress in
// MemDeviceState and hands the module back. One run, one update, no event loop.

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
#include <exception>
#include <string>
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
    int option;
    while ((option = ::getopt(argc, argv, "d:fv")) != -1) {
        switch (option) {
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
    if (argc - optind != 1) {
        printUsage(argv[0]);
        return 1;
    }
    const std::string filePath = argv[optind];

    const gen::BlockSet* blocks = nullptr;
    try {
        blocks = &initFirmwareLoaderApp();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    gen::MemDynamic& dynamic = blocks->get<gen::MemDynamic>();
    gen::MemDeviceState& state = blocks->get<gen::MemDeviceState>();

    int status = 1;
    try {
        // A bad file is found before the radio keeper lets go or the module is touched.
        const RadioFirmwareFile file = RadioFirmwareFile::read(systemPath(filePath));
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
    setAndPost(state.FirmwareLoaderProgress, Notify { gen::VarFirmwareLoaderProgressChanged, 0, 0 }, int32_t(100));
    setAndPost(state.FirmwareLoaderStart, Notify { gen::VarFirmwareLoaderStartChanged, 0, 0 },
               gen::FirmwareLoaderType::None);
    setAndPost(dynamic.SuspendRadioKeeper, Notify { gen::VarSuspendRadioKeeperChanged, 0, 0 }, uint8_t(0));
    closeServerConnection();
    return status;
}
