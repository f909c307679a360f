#pragma once

// The Bluetooth manager's client of the system's Bluetooth service on the D-Bus system bus,
// on GIO: one proxy for the adapter and one per device, kept current from the service's
// object-manager signals, and the requests the program makes of them. Every call is
// synchronous; every signal is handled inside iterate(), on the program's one thread.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class EventPoll;

enum class DeviceChange : int {
    Connected = 0,
    Disconnected = 1,
    Name = 2,
    Alias = 3,
    // "Paired" became true: the one moment a device may be trusted.
    Paired = 4,
};

// What the manager reads of the devices the Bluetooth service reports, by object path, and
// the one thing it asks of them. BluetoothControl answers from its proxies' property caches.
class BluetoothDevices {
public:
    // Throw std::out_of_range for a path that is not known; "" when the service did not
    // give the property as a text.
    virtual std::string getDeviceName(const std::string& path) = 0;
    virtual std::string getDeviceAlias(const std::string& path) = 0;
    virtual std::string getDeviceAddress(const std::string& path) = 0;
    // False too when the property is not there.
    virtual bool isDevicePaired(const std::string& path) = 0;
    virtual void trustDevice(const std::string& path) = 0;

protected:
    ~BluetoothDevices() = default;
};

class BluetoothControl final : public BluetoothDevices {
public:
    class AdapterChanged {
    public:
        virtual void adapterAdded() = 0;
        virtual void adapterRemoved() = 0;

    protected:
        ~AdapterChanged() = default;
    };

    class DeviceChanged {
    public:
        virtual void deviceAdded(const std::string& path) = 0;
        virtual void deviceRemoved(const std::string& path) = 0;
        virtual void devicePropertyChanged(const std::string& path, DeviceChange change) = 0;

    protected:
        ~DeviceChanged() = default;
    };

    // Calls that the service does not answer within this give up, so a stuck service holds
    // the loop and the broker's events for at most this long, not the bus library's 25 s.
    static constexpr int callTimeoutMs = 2000;

    explicit BluetoothControl(EventPoll& poll);
    ~BluetoothControl();
    BluetoothControl(const BluetoothControl&) = delete;
    BluetoothControl& operator=(const BluetoothControl&) = delete;

    // Connects to the system bus (30 tries, 1 s apart), subscribes to the object-manager
    // signals and reports the adapter and the devices that exist. Raises when the bus or the
    // object manager cannot be reached.
    void createObjectManager();
    // One turn of GLib's default main context that does not wait.
    void iterate();

    bool isPowered() const { return powered; }
    bool isDiscoverable();
    bool isDiscovering();
    std::string getAddress();
    std::string getAlias();
    std::string getDeviceName(const std::string& path) override;
    std::string getDeviceAlias(const std::string& path) override;
    std::string getDeviceAddress(const std::string& path) override;
    bool isDevicePaired(const std::string& path) override;

    void setPowered(bool on);
    void setDiscoverable(bool on);
    void setDiscoverableTimeout(uint32_t seconds);
    void setAlias(const char* alias);
    void trustDevice(const std::string& path) override;
    void setDiscovering(bool on);
    bool registerNetworkServer(const char* role, const char* bridge);
    bool unregisterNetworkServer(const char* role);

    AdapterChanged* adapterChanged { nullptr };
    DeviceChanged* deviceChanged { nullptr };

    // How the service's data becomes what the manager hears, the same for its proxies and
    // for any other holder of the properties: the text of a property (a string or an object
    // path, else ""), its flag (none unless a boolean), the changes one PropertiesChanged
    // dictionary (a{sv}) of a device reports, and what a newly announced device reports.
    static std::string textOf(GVariant* value);
    static std::optional<bool> flagOf(GVariant* value);
    static void reportChanges(DeviceChanged& receiver, const std::string& path, GVariant* changed);
    static void reportAdded(DeviceChanged& receiver, const std::string& path, std::optional<bool> connected);

private:
    struct Unref {
        void operator()(void* object) const { g_object_unref(object); }
    };
    template <typename T>
    using Handle = std::unique_ptr<T, Unref>;

    bool callMethod(const char* path, const char* interface, const char* method, GVariant* parameters);
    static void createProxy(Handle<GDBusProxy>& handle, const char* path, const char* interface);
    static bool getBoolProperty(GDBusProxy* proxy, const char* name);
    static std::string getStringProperty(GDBusProxy* proxy, const char* name);
    void setProperty(GDBusProxy* proxy, const char* name, GVariant* value);
    GDBusProxy* device(const std::string& path) const { return devices.at(path); }

    void listObjects();
    void addInterfaces(const char* path, const char* interface);
    void removeInterfaces(const char* path, const char* interface);
    static void onObjectManagerSignal(GDBusConnection* connection, const char* sender, const char* objectPath,
                                      const char* interfaceName, const char* signalName, GVariant* parameters,
                                      gpointer self);
    static void onPropertiesChanged(GDBusProxy* proxy, GVariant* changed, const char* const* invalidated,
                                    gpointer self);
    void propertiesChanged(GDBusProxy* proxy, GVariant* changed);

    [[maybe_unused]] EventPoll& poll;
    Handle<GDBusConnection> connection;
    Handle<GDBusObjectManager> objectManager;
    Handle<GDBusProxy> adapter;
    std::map<std::string, GDBusProxy*> devices;
    bool powered { false };
    unsigned interfacesAddedId { 0 };
    unsigned interfacesRemovedId { 0 };
};
