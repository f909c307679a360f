#include "panlink.h"

#include "Log.h"
#include "SetAndPost.h"
#include "StartupContext.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* fallbackHostName = "Jq-6";
// The largest time-out there is; 0 would mean "for ever" to the service, and is not sent.
constexpr uint32_t discoverableTimeout = 4294967295u;
constexpr const char* networkRole = "nap";
constexpr const char* networkBridge = "pan0";
constexpr int waitMs = 100;
constexpr int listCapacity = std::size(gen::MemBluetooth {}.BluetoothDeviceList);

void postEvent(uint32_t id)
{
    post(int(id), 0, 0);
}

// The receivers run inside GLib's signal dispatch: nothing may leave them.
template <typename Step>
void guarded(const char* what, const std::string& path, Step&& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        LOG(Warn, "%s %s failed: %s", what, path.c_str(), error.what());
    }
}

} // namespace

PanLink::PanLink(const gen::BlockSet& blocks, BluetoothDevices* devices)
    : bluetooth(blocks.get<gen::MemBluetooth>())
    , persistent(blocks.get<gen::MemPersistent>())
    , control(*getEventPoll())
    , devices(devices ? *devices : control)
{
}

void PanLink::run()
{
    EventPoll& poll = *getEventPoll();
    clearDeviceList();
    control.adapterChanged = this;
    control.deviceChanged = this;
    control.createObjectManager();
    getServerConnection()->handler = this;
    // GLib's descriptors are not in the loop: its context is turned after every wait.
    while (poll.wait(waitMs) != EventPoll::Quit)
        control.iterate();
    getServerConnection()->handler = nullptr;
    control.unregisterNetworkServer(networkRole);
}

void PanLink::handleEvent(const Notify& record)
{
    guarded("Event", std::to_string(record.id), [&] {
        switch (record.id) {
        case gen::VarBluetoothPowerChanged:
            applyPower();
            break;
        case gen::VarBluetoothDiscoverableChanged:
            control.setDiscoverable(bluetooth.BluetoothDiscoverable != 0);
            break;
        case gen::VarBluetoothScanChanged:
            control.setDiscovering(bluetooth.BluetoothScan != 0);
            break;
        default:
            LOG(Warn, "Unhandled event: %i", int(record.id));
        }
    });
}

void PanLink::applyPower()
{
    if (persistent.BluetoothPower) {
        control.setPowered(true);
        // What was asked while the power was off reaches the adapter now.
        handleEvent(Notify { gen::VarBluetoothDiscoverableChanged, 0, 0 });
        handleEvent(Notify { gen::VarBluetoothScanChanged, 0, 0 });
    } else {
        control.setPowered(false);
        clearDeviceList();
    }
}

void PanLink::adapterAdded()
{
    guarded("Adapter", "set-up", [&] {
        LOG(LogLight, "Adapter plugged in");
        char hostName[64];
        if (gethostname(hostName, sizeof hostName) != 0 || !std::memchr(hostName, 0, sizeof hostName))
            std::strcpy(hostName, fallbackHostName);
        control.setAlias(hostName);
        control.setDiscoverableTimeout(discoverableTimeout);
        control.registerNetworkServer(networkRole, networkBridge);
        applyPower();
        setAndPost(bluetooth.BluetoothAdapterAvailable, Notify { gen::VarBluetoothAdapterAvailableChanged, 0, 0 },
                   uint8_t(1));
    });
}

void PanLink::adapterRemoved()
{
    LOG(LogLight, "Adapter removed");
    guarded("Adapter", "removal", [&] {
        setAndPost(bluetooth.BluetoothAdapterAvailable, Notify { gen::VarBluetoothAdapterAvailableChanged, 0, 0 },
                   uint8_t(0));
    });
}

void PanLink::deviceAdded(const std::string& path)
{
    guarded("Device", path, [&] {
        logDevice(path, "added");
        // Trusted only once the user has paired it: a trusted device may use the unit's
        // network without being asked.
        if (devices.isDevicePaired(path)) {
            devices.trustDevice(path);
            logDevice(path, "trusted");
        }
    });
}

void PanLink::deviceRemoved(const std::string& path)
{
    guarded("Device", path, [&] { logDevice(path, "removed"); });
}

void PanLink::devicePropertyChanged(const std::string& path, DeviceChange change)
{
    guarded("Device", path, [&] {
        switch (change) {
        case DeviceChange::Connected:
            addDevice(devices.getDeviceAddress(path), devices.getDeviceName(path));
            logDevice(path, "connected");
            break;
        case DeviceChange::Disconnected:
            removeDevice(devices.getDeviceAddress(path));
            logDevice(path, "disconnected");
            break;
        case DeviceChange::Name:
            updateDeviceName(devices.getDeviceAddress(path), devices.getDeviceName(path));
            logDevice(path, "name");
            break;
        case DeviceChange::Alias:
            logDevice(path, "alias");
            break;
        case DeviceChange::Paired:
            devices.trustDevice(path);
            logDevice(path, "trusted");
            break;
        }
    });
}

void PanLink::logDevice(const std::string& path, const char* word)
{
    LOG(LogLight, "Device %s as %s (%s) %s", devices.getDeviceName(path).c_str(),
        devices.getDeviceAlias(path).c_str(), devices.getDeviceAddress(path).c_str(), word);
}

void PanLink::addDevice(const std::string& address, const std::string& name)
{
    // The list tells devices apart by address alone: one without cannot be listed, one
    // reported connected again keeps its entry.
    if (address.empty()) {
        LOG(Warn, "Bluetooth device %s without an address not listed", name.c_str());
        return;
    }
    if (findDevice(address) >= 0) {
        updateDeviceName(address, name);
        return;
    }
    if (bluetooth.BluetoothDeviceListSize > listCapacity - 1) {
        LOG(Warn, "Bluetooth device list full, can't add %s(%s)", name.c_str(), address.c_str());
        return;
    }
    // A size that another program left outside the list is taken as an empty list.
    if (bluetooth.BluetoothDeviceListSize < 0)
        bluetooth.BluetoothDeviceListSize = 0;
    gen::BluetoothDeviceStruct& entry = bluetooth.BluetoothDeviceList[bluetooth.BluetoothDeviceListSize];
    std::memset(&entry, 0, sizeof entry);
    storeTextChanged(entry.BluetoothDeviceName, sizeof entry.BluetoothDeviceName,
                     (name.empty() ? address : name).c_str());
    storeTextChanged(entry.BluetoothDeviceAddress, sizeof entry.BluetoothDeviceAddress, address.c_str());
    entry.BluetoothDeviceState = gen::BluetoothDeviceState::Connected;
    ++bluetooth.BluetoothDeviceListSize;
    postEvent(gen::VarBluetoothDeviceListSizeChanged);
    postEvent(gen::VarBluetoothDeviceListChanged);
}

int PanLink::findDevice(const std::string& address) const
{
    // The address as its field holds it: the whole of it, cut where the field ends.
    constexpr size_t kept = sizeof gen::BluetoothDeviceStruct {}.BluetoothDeviceAddress - 1;
    const std::string_view key = std::string_view(address).substr(0, kept);
    if (key.empty())
        return -1;
    for (int i = 0; i < listCapacity; ++i) {
        const gen::BluetoothDeviceStruct& entry = bluetooth.BluetoothDeviceList[i];
        const std::string_view stored(entry.BluetoothDeviceAddress, strnlen(entry.BluetoothDeviceAddress, kept));
        if (entry.BluetoothDeviceState == gen::BluetoothDeviceState::Connected && stored == key)
            return i;
    }
    return -1;
}

void PanLink::updateDeviceName(const std::string& address, const std::string& name)
{
    const int index = findDevice(address);
    if (index < 0)
        return;
    gen::BluetoothDeviceStruct& entry = bluetooth.BluetoothDeviceList[index];
    storeTextChanged(entry.BluetoothDeviceName, sizeof entry.BluetoothDeviceName, name.c_str());
    postEvent(gen::VarBluetoothDeviceListChanged);
}

void PanLink::removeDevice(const std::string& address)
{
    const int index = findDevice(address);
    if (index >= 0) {
        const int last = std::clamp(int(bluetooth.BluetoothDeviceListSize), 0, listCapacity) - 1;
        if (index < last)
            std::memmove(&bluetooth.BluetoothDeviceList[index], &bluetooth.BluetoothDeviceList[index + 1],
                         sizeof(gen::BluetoothDeviceStruct) * (last - index));
        // An entry found past the used part (left there by another writer) is cleared alone.
        std::memset(&bluetooth.BluetoothDeviceList[std::max(index, last)], 0, sizeof(gen::BluetoothDeviceStruct));
        if (index <= last)
            bluetooth.BluetoothDeviceListSize = last;
        postEvent(gen::VarBluetoothDeviceListSizeChanged);
        postEvent(gen::VarBluetoothDeviceListChanged);
    } else {
        LOG(Warn, "Can't find bluetooth device %s in list, ignoring", address.c_str());
    }
    postEvent(gen::VarBluetoothDeviceListChanged);
}

void PanLink::clearDeviceList()
{
    std::memset(bluetooth.BluetoothDeviceList, 0, sizeof bluetooth.BluetoothDeviceList);
    setAndPost(bluetooth.BluetoothDeviceListSize, Notify { gen::VarBluetoothDeviceListSizeChanged, 0, 0 }, 0);
    postEvent(gen::VarBluetoothDeviceListChanged);
}
