// Whatever the Bluetooth service reports of its devices: devices announced with a property
// dictionary, PropertiesChanged dictionaries (a{sv}, as the bus delivers them, not trusted)
// and devices removed, handled by the Bluetooth manager as it handles them from the bus. The
// list of connected devices in MemBluetooth stays a list: its size within its room, its used
// entries connected with terminated texts, the rest cleared, no address twice, and what the
// service says of one device never changes another's entry.
//   input: steps, each an operation byte (bits 0..1: 0 announce, 1 properties changed, 2
//   removed; bits 2..3: which of four device paths), for 0 and 1 a length (two bytes,
//   little-endian, held to what is left) and that many bytes of a serialised a{sv}

#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "panlink.h"

#include "gen/Blocks.h"

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using fuzzsupport::check;

namespace {

// The devices' properties as the service's proxies would cache them.
class Devices final : public BluetoothDevices {
public:
    ~Devices()
    {
        for (auto& [path, properties] : m_devices)
            forget(properties);
    }

    // Merges a dictionary into the device's properties, as a proxy's cache takes changes.
    void take(const std::string& path, GVariant* dictionary)
    {
        auto& properties = m_devices[path];
        GVariantIter iter;
        g_variant_iter_init(&iter, dictionary);
        const char* name;
        GVariant* value;
        while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
            auto [entry, added] = properties.emplace(name, value);
            if (!added) {
                g_variant_unref(entry->second);
                entry->second = value;
            }
        }
    }
    void remove(const std::string& path)
    {
        const auto it = m_devices.find(path);
        if (it == m_devices.end())
            return;
        forget(it->second);
        m_devices.erase(it);
    }
    bool known(const std::string& path) const { return m_devices.contains(path); }
    GVariant* property(const std::string& path, const char* name)
    {
        const auto& properties = m_devices.at(path);
        const auto it = properties.find(name);
        return it == properties.end() ? nullptr : it->second;
    }

    std::string getDeviceName(const std::string& path) override { return BluetoothControl::textOf(property(path, "Name")); }
    std::string getDeviceAlias(const std::string& path) override { return BluetoothControl::textOf(property(path, "Alias")); }
    std::string getDeviceAddress(const std::string& path) override
    {
        return BluetoothControl::textOf(property(path, "Address"));
    }
    bool isDevicePaired(const std::string& path) override
    {
        return BluetoothControl::flagOf(property(path, "Paired")).value_or(false);
    }
    void trustDevice(const std::string& path) override { m_devices.at(path); }

private:
    static void forget(std::map<std::string, GVariant*>& properties)
    {
        for (auto& [name, value] : properties)
            g_variant_unref(value);
        properties.clear();
    }

    std::map<std::string, std::map<std::string, GVariant*>> m_devices;
};

using Entry = std::pair<std::string, std::string>; // address, name

std::string field(const char* text, size_t size)
{
    check(std::memchr(text, 0, size) != nullptr);
    return text;
}

// The used entries, after checking the list's shape.
std::vector<Entry> entriesOf(const gen::MemBluetooth& bluetooth)
{
    constexpr int capacity = int(std::size(gen::MemBluetooth {}.BluetoothDeviceList));
    const int used = bluetooth.BluetoothDeviceListSize;
    check(used >= 0 && used <= capacity);
    std::vector<Entry> entries;
    for (int i = 0; i < capacity; ++i) {
        const gen::BluetoothDeviceStruct& entry = bluetooth.BluetoothDeviceList[i];
        if (i >= used) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
            check(std::all_of(bytes, bytes + sizeof entry, [](unsigned char b) { return b == 0; }));
            continue;
        }
        check(entry.BluetoothDeviceState == gen::BluetoothDeviceState::Connected);
        entries.emplace_back(field(entry.BluetoothDeviceAddress, sizeof entry.BluetoothDeviceAddress),
                             field(entry.BluetoothDeviceName, sizeof entry.BluetoothDeviceName));
    }
    std::vector<std::string> addresses;
    for (const Entry& entry : entries)
        addresses.push_back(entry.first);
    std::sort(addresses.begin(), addresses.end());
    check(std::adjacent_find(addresses.begin(), addresses.end()) == addresses.end());
    return entries;
}

// The entries of every other address than the device's before and after the step, in order;
// an address is kept as far as its field holds it.
std::vector<Entry> others(std::vector<Entry> entries, const std::string& before, const std::string& after)
{
    constexpr size_t kept = sizeof gen::BluetoothDeviceStruct {}.BluetoothDeviceAddress - 1;
    std::erase_if(entries, [&](const Entry& entry) {
        return entry.first == before.substr(0, kept) || entry.first == after.substr(0, kept);
    });
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::FuzzWorld& world = fuzzsupport::FuzzWorld::get();
    world.clear();
    Devices devices;
    PanLink link(world.blocks(), &devices);
    const gen::MemBluetooth& bluetooth = world.blocks().get<gen::MemBluetooth>();
    size_t at = 0;
    while (at < size) {
        const uint8_t operation = data[at++];
        const std::string path = std::string("/org/bluez/hci0/dev_") + char('A' + (operation >> 2 & 3));
        GVariant* dictionary = nullptr;
        if ((operation & 3) < 2) {
            const size_t length = at + 2 <= size ? std::min(size_t(data[at] | data[at + 1] << 8), size - at - 2) : 0;
            at = std::min(at + 2, size);
            // A copy of its own, as a message's body is: the dictionary is read from it later.
            void* copy = g_memdup2(data + at, length);
            dictionary = g_variant_ref_sink(
                g_variant_new_from_data(G_VARIANT_TYPE_VARDICT, copy, length, FALSE, g_free, copy));
            at += length;
        }
        const std::string before = devices.known(path) ? devices.getDeviceAddress(path) : std::string();
        const std::vector<Entry> entries = entriesOf(bluetooth);
        switch (operation & 3) {
        case 0:
            if (devices.known(path))
                break; // announced again: the first entry stays, as the service's client keeps it
            devices.take(path, dictionary);
            try {
                BluetoothControl::reportAdded(link, path, BluetoothControl::flagOf(devices.property(path, "Connected")));
            } catch (const std::exception&) {
                // Refused with a warning, as the bus's signal handler does.
            }
            break;
        case 1:
            if (!devices.known(path))
                break; // no proxy for it: nothing reaches the manager
            devices.take(path, dictionary);
            BluetoothControl::reportChanges(link, path, dictionary);
            break;
        default:
            if (devices.known(path)) {
                link.deviceRemoved(path);
                devices.remove(path);
            }
            break;
        }
        if (dictionary)
            g_variant_unref(dictionary);
        const std::string after = devices.known(path) ? devices.getDeviceAddress(path) : std::string();
        check(others(entriesOf(bluetooth), before, after) == others(entries, before, after));
    }
    return 0;
}
