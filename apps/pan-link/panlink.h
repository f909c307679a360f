#pragma once

// The Bluetooth manager: puts the adapter under the control of BluetoothPower,
// BluetoothDiscoverable and BluetoothScan, and publishes whether an adapter is there and which
// devices are connected to the unit in MemBluetooth.

#include "ServerConnection.h"
#include "bt-ctl.h"

#include "gen/BlockSet.h"

#include <string>

namespace gen {
struct MemBluetooth;
struct MemPersistent;
}

class PanLink final : public ServerConnection::EventHandler,
                      public BluetoothControl::AdapterChanged,
                      public BluetoothControl::DeviceChanged {
public:
    // devices: where the properties of the devices are read, when not from the service's own
    // proxies (a holder of them for tests); not owned, outlives this object.
    explicit PanLink(const gen::BlockSet& blocks, BluetoothDevices* devices = nullptr);

    // Until SIGINT or SIGTERM; unregisters the network access point at the end.
    void run();

    void handleEvent(const Notify& record) override;
    void adapterAdded() override;
    void adapterRemoved() override;
    void deviceAdded(const std::string& path) override;
    void deviceRemoved(const std::string& path) override;
    void devicePropertyChanged(const std::string& path, DeviceChange change) override;

private:
    void applyPower();
    void logDevice(const std::string& path, const char* word);
    void addDevice(const std::string& address, const std::string& name);
    int findDevice(const std::string& address) const;
    void updateDeviceName(const std::string& address, const std::string& name);
    void removeDevice(const std::string& address);
    void clearDeviceList();

    gen::MemBluetooth& bluetooth;
    const gen::MemPersistent& persistent;
    BluetoothControl control;
    BluetoothDevices& devices;
};
