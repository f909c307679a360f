// pan-link: the Bluetooth manager. Drives the adapter through the system's Bluetooth service
// on the D-Bus system bus from BluetoothPower, BluetoothDiscoverable and BluetoothScan, offers
// Bluetooth networking on "pan0", and lists the connected devices in MemBluetooth, until
// SIGINT or SIGTERM.

#include "Log.h"
#include "StartupContext.h"
#include "panlink.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstddef>
#include <cstdio>
#include <exception>

namespace {

constexpr gen::BlockInfo programBlocks[] = {
    gen::blockInfo<gen::MemBluetooth>(),
    gen::blockInfo<gen::MemPersistent>(),
    gen::blockInfo<gen::MemApp>(),
};

constexpr uint32_t subscribedEvents[] = {
    gen::VarBluetoothPowerChanged,
    gen::VarBluetoothDiscoverableChanged,
    gen::VarBluetoothScanChanged,
};

void subscribeBluetoothEvents(ServerConnection& connection)
{
    for (const uint32_t id : subscribedEvents)
        connection.subscribe(Notify { id, 0, 0 });
}

const gen::BlockSet& initBluetoothApp()
{
    StartupPlan plan;
    plan.blocks = programBlocks;
    plan.subscribe = subscribeBluetoothEvents;
    plan.logLevelOffset = offsetof(gen::MemApp, AppPanLinkLogLevel);
    return runStartup(plan);
}

} // namespace

int main()
{
    try {
        const gen::BlockSet& blocks = initBluetoothApp();
        PanLink panLink(blocks);
        panLink.run();
    } catch (const std::exception& error) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
