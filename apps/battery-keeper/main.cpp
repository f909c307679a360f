// battery-keeper: the power manager. Measures the supply voltages, chooses the source that
// powers the unit, switches the VLink and system supply enables, follows the USB-C role and
// keeps the battery pack's values, all published in MemDynamic.

#include "Host.h"
#include "Log.h"
#include "StartupContext.h"
#include "battery.h"
#include "powermanager.h"

#include "gen/BlockSet.h"

#include <cstddef>
#include <cstdio>
#include <exception>

namespace {

constexpr gen::BlockInfo programBlocks[] = { gen::blockInfo<gen::MemDynamic>(), gen::blockInfo<gen::MemApp>() };

// The key shared with the genuine packs is a setting of the unit, never part of the program.
constexpr const char* authKeyPath = "/etc/battery-keeper/auth.key";

const gen::BlockSet& initPowerApp()
{
    StartupPlan plan;
    plan.blocks = programBlocks;
    plan.logLevelOffset = offsetof(gen::MemApp, AppBatteryKeeperLogLevel);
    return runStartup(plan);
}

} // namespace

int main()
{
    try {
        const gen::BlockSet& blocks = initPowerApp();
        Battery battery(getEventPoll(), blocks, readAuthKey(host::path(authKeyPath)), host::path("/dev/ttymxc5"));
        battery.open();
        PowerManager manager(getEventPoll(), blocks, battery);
        manager.start();
        manager.run();
    } catch (const std::exception& e) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
