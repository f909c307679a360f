/*
 * Controls BlueZ over the system D-Bus with GLib: actions are blocking method calls, while
 * property reads come from the caches of one adapter proxy and one proxy per device path.
 * createObjectManager comes first, since callMethod fails without its connection; it subscribes to
 * object signals and lists the objects already there. Both ways lead to addInterfaces, which
 * creates the proxies and tells the adapterChanged and deviceChanged receivers. Later signals are
 * handled when iterate() turns the main context. Errors raised while handling a device change or
 * an object signal are logged before they can reach GLib.
 */
#include "bt-ctl.h"

#include "Log.h"

#include <exception>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr const char* serviceName = "org.bluez";
constexpr const char* adapterInterface = "org.bluez.Adapter1";
constexpr const char* deviceInterface = "org.bluez.Device1";
constexpr const char* networkServerInterface = "org.bluez.NetworkServer1";
constexpr int connectAttempts = 30;

// The text of a variant with its type annotations, freed with the object.
struct Printed {
    explicit Printed(GVariant* value)
        : text(value ? g_variant_print(value, TRUE) : nullptr)
    {
    }
    ~Printed() { g_free(text); }
    Printed(const Printed&) = delete;
    Printed& operator=(const Printed&) = delete;
    const char* c_str() const { return text ? text : "(null)"; }
    char* text;
};

// Calls take(name, value) for each entry of a property dictionary (a{sv}).
template <typename Take>
void forEachProperty(GVariant* dictionary, Take take)
{
    // name points into the dictionary and value is released once take returns, so take must copy
    // or reference what it wants to keep. It also has to handle its own exceptions, since one
    // passing through here would skip the release.
    GVariantIter iter;
    g_variant_iter_init(&iter, dictionary);
    const char* name;
    GVariant* value;
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        take(name, value);
        g_variant_unref(value);
    }
}

// GLib wants the error pointer to be null when a call starts, so a holder can take one failure.
// The text from message() lives in the error and ends with the holder.
struct ErrorHolder {
    ~ErrorHolder() { g_clear_error(&error); }
    const char* message(const char* otherwise) const { return error ? error->message : otherwise; }
    GError* error { nullptr };
};

} // namespace

BluetoothControl::BluetoothControl(EventPoll& poll)
    : poll(poll)
{
}

BluetoothControl::~BluetoothControl()
{
    // The subscriptions go first, because their callbacks carry a pointer to this object. Ending
    // them needs the connection, which is therefore released last. An id of 0 means there is no
    // subscription.
    if (connection) {
        if (interfacesAddedId)
            g_dbus_connection_signal_unsubscribe(connection.get(), interfacesAddedId);
        if (interfacesRemovedId)
            g_dbus_connection_signal_unsubscribe(connection.get(), interfacesRemovedId);
    }
    for (auto& [path, proxy] : devices)
        g_object_unref(proxy);
    devices.clear();
    adapter.reset();
    objectManager.reset();
    connection.reset();
}

// ---- calls and properties -----------------------------------------------------------------

bool BluetoothControl::callMethod(const char* path, const char* interface, const char* method,
                                  GVariant* parameters)
{
    // g_variant_new returns a floating reference, which the call would consume. Taking it here
    // lets the value be printed first and released once on each way out. Null stands for a method
    // without arguments.
    if (parameters)
        g_variant_ref_sink(parameters);
    {
        Printed printed(parameters);
        LOG(LogMost, "D-Bus call %s(%s)", method, printed.c_str());
    }
    // Callers pass a null path when there is no adapter: that counts as a failed call and nothing
    // is sent.
    if (!path || !connection) {
        if (parameters)
            g_variant_unref(parameters);
        LOG(Warn, "Failed: %s", method);
        return false;
    }
    ErrorHolder failure;
    // Blocks for up to callTimeoutMs. The reply is logged and dropped, so the caller learns of
    // success or failure but gets no returned value.
    GVariant* reply = g_dbus_connection_call_sync(connection.get(), serviceName, path, interface, method,
                                                  parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                                  nullptr, &failure.error);
    if (parameters)
        g_variant_unref(parameters);
    if (!reply) {
        LOG(Warn, "Failed: %s", failure.message(method));
        return false;
    }
    Printed printed(reply);
    LOG(LogMost, "Success: %s", printed.c_str());
    g_variant_unref(reply);
    return true;
}

// Failure shows as an empty handle, which callers test afterwards. Without special flags the proxy
// loads the object's properties and follows their changes; this fills the cache that the getters
// read.
void BluetoothControl::createProxy(Handle<GDBusProxy>& handle, const char* path, const char* interface)
{
    ErrorHolder failure;
    handle.reset(g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE, nullptr, serviceName,
                                               path, interface, nullptr, &failure.error));
    if (!handle) {
        LOG(LogLight, "Failed to create proxy for %s:%s: %s", path, interface, failure.message(interface));
        return;
    }
    g_dbus_proxy_set_default_timeout(handle.get(), callTimeoutMs);
}

// A bool has no spare value for "unknown", so a missing proxy, a missing property or one of
// another type raises an error. getStringProperty returns empty text in those cases.
bool BluetoothControl::getBoolProperty(GDBusProxy* proxy, const char* name)
{
    GVariant* value = proxy ? g_dbus_proxy_get_cached_property(proxy, name) : nullptr;
    // A value of another type is as good as none: the service's own data, never trusted.
    if (value && !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        g_variant_unref(value);
        value = nullptr;
    }
    if (!value)
        RAISE_ERROR("Unknown property %s", name);
    const bool result = g_variant_get_boolean(value);
    g_variant_unref(value);
    return result;
}

// Copies the text, so the caller can release the variant at once. Null or another type gives an
// empty string.
std::string BluetoothControl::textOf(GVariant* value)
{
    if (value && (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)))
        return g_variant_get_string(value, nullptr);
    return {};
}

// Keeps "false" apart from "not there": reportAdded raises an error on the second, while
// isDevicePaired takes it as false.
std::optional<bool> BluetoothControl::flagOf(GVariant* value)
{
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return g_variant_get_boolean(value) != FALSE;
    return std::nullopt;
}

std::string BluetoothControl::getStringProperty(GDBusProxy* proxy, const char* name)
{
    GVariant* value = proxy ? g_dbus_proxy_get_cached_property(proxy, name) : nullptr;
    std::string result = textOf(value);
    if (value)
        g_variant_unref(value);
    return result;
}

// Takes over the floating value. A failed call is logged and not reported to the caller. The
// cached property follows when the service's change signal is dispatched, so a getter called
// straight afterwards may still give the old value.
void BluetoothControl::setProperty(GDBusProxy* proxy, const char* name, GVariant* value)
{
    if (!proxy) {
        // No call will consume the value on this path, so it is sunk and released here.
        g_variant_unref(g_variant_ref_sink(value));
        LOG(Error, "Can't set property %s, no adapter", name);
        return;
    }
    callMethod(g_dbus_proxy_get_object_path(proxy), "org.freedesktop.DBus.Properties", "Set",
               g_variant_new("(ssv)", g_dbus_proxy_get_interface_name(proxy), name, value));
}

bool BluetoothControl::isDiscoverable()
{
    return getBoolProperty(adapter.get(), "Discoverable");
}

bool BluetoothControl::isDiscovering()
{
    return getBoolProperty(adapter.get(), "Discovering");
}

std::string BluetoothControl::getAddress()
{
    return getStringProperty(adapter.get(), "Address");
}

std::string BluetoothControl::getAlias()
{
    return getStringProperty(adapter.get(), "Alias");
}

std::string BluetoothControl::getDeviceName(const std::string& path)
{
    return getStringProperty(device(path), "Name");
}

std::string BluetoothControl::getDeviceAlias(const std::string& path)
{
    return getStringProperty(device(path), "Alias");
}

std::string BluetoothControl::getDeviceAddress(const std::string& path)
{
    return getStringProperty(device(path), "Address");
}

bool BluetoothControl::isDevicePaired(const std::string& path)
{
    GVariant* value = g_dbus_proxy_get_cached_property(device(path), "Paired");
    const bool paired = flagOf(value).value_or(false);
    if (value)
        g_variant_unref(value);
    return paired;
}

// powered keeps the last request, whatever the adapter answers. setDiscoverable and setDiscovering
// test it, so a request made while it is false is dropped and has to be repeated after power-on.
void BluetoothControl::setPowered(bool on)
{
    powered = on;
    setProperty(adapter.get(), "Powered", g_variant_new_boolean(on));
}

void BluetoothControl::setDiscoverable(bool on)
{
    if (!powered)
        return;
    setProperty(adapter.get(), "Discoverable", g_variant_new_boolean(on));
}

void BluetoothControl::setDiscoverableTimeout(uint32_t seconds)
{
    setProperty(adapter.get(), "DiscoverableTimeout", g_variant_new_uint32(seconds));
}

void BluetoothControl::setAlias(const char* alias)
{
    setProperty(adapter.get(), "Alias", g_variant_new_string(alias));
}

void BluetoothControl::trustDevice(const std::string& path)
{
    setProperty(device(path), "Trusted", g_variant_new_boolean(TRUE));
}

void BluetoothControl::setDiscovering(bool on)
{
    if (!powered)
        return;
    if (!adapter) {
        LOG(LogLight, "Can't change discovery, no adapter");
        return;
    }
    // Spares a call that would change nothing: asking for discovery while the cache says it runs
    // sends nothing. Raises an error when the adapter does not report the property.
    if (getBoolProperty(adapter.get(), "Discovering") == on)
        return;
    callMethod(g_dbus_proxy_get_object_path(adapter.get()), adapterInterface, on ? "StartDiscovery" : "StopDiscovery",
               nullptr);
}

// Without an adapter the path is null, and callMethod releases the arguments and returns false.
// unregisterNetworkServer works the same way.
bool BluetoothControl::registerNetworkServer(const char* role, const char* bridge)
{
    return callMethod(adapter ? g_dbus_proxy_get_object_path(adapter.get()) : nullptr, networkServerInterface,
                      "Register", g_variant_new("(ss)", role, bridge));
}

bool BluetoothControl::unregisterNetworkServer(const char* role)
{
    return callMethod(adapter ? g_dbus_proxy_get_object_path(adapter.get()) : nullptr, networkServerInterface,
                      "Unregister", g_variant_new("(s)", role));
}

void BluetoothControl::onPropertiesChanged(GDBusProxy* proxy, GVariant* changed, const char* const*, gpointer self)
{
    static_cast<BluetoothControl*>(self)->propertiesChanged(proxy, changed);
}

void BluetoothControl::propertiesChanged(GDBusProxy* proxy, GVariant* changed)
{
    // Adapter and device proxies share this handler, and whatever is not the current adapter
    // counts as a device. Adapter changes are logged but not passed on.
    if (proxy != adapter.get()) {
        if (deviceChanged)
            reportChanges(*deviceChanged, g_dbus_proxy_get_object_path(proxy), changed);
        return;
    }
    forEachProperty(changed, [](const char* name, GVariant* value) {
        Printed printed(value);
        LOG(LogAll, "Adapter property %s changed to %s", name, printed.c_str());
    });
}

// Connected is reported both ways, Paired just when it is true: a change of both to false gives
// one event, Disconnected. Name and Alias are reported without their text; GLib updates the cache
// before it emits this signal, so the receiver can read the new text through the getters.
void BluetoothControl::reportChanges(DeviceChanged& receiver, const std::string& path, GVariant* changed)
{
    if (!changed || !g_variant_is_of_type(changed, G_VARIANT_TYPE_VARDICT))
        return;
    forEachProperty(changed, [&](const char* name, GVariant* value) {
        // An exception must not cross GLib's C frames: it would end the process.
        try {
            Printed printed(value);
            LOG(DebugLight, "property %s changed to %s", name, printed.c_str());
            const std::string_view property = name;
            const std::optional<bool> flag = flagOf(value);
            if (property == "Connected" && flag)
                receiver.devicePropertyChanged(path, *flag ? DeviceChange::Connected : DeviceChange::Disconnected);
            else if (property == "Name")
                receiver.devicePropertyChanged(path, DeviceChange::Name);
            else if (property == "Alias")
                receiver.devicePropertyChanged(path, DeviceChange::Alias);
            else if (property == "Paired" && flag.value_or(false))
                receiver.devicePropertyChanged(path, DeviceChange::Paired);
        } catch (const std::exception& error) {
            LOG(Warn, "Property %s of %s not handled: %s", name, path.c_str(), error.what());
        }
    });
}

// The receiver hears of the device before a missing Connected raises the error, so it knows the
// device even then. A device that is not connected gets no second event.
void BluetoothControl::reportAdded(DeviceChanged& receiver, const std::string& path, std::optional<bool> connected)
{
    receiver.deviceAdded(path);
    if (!connected)
        RAISE_ERROR("Unknown property Connected");
    if (*connected)
        receiver.devicePropertyChanged(path, DeviceChange::Connected);
}

// FALSE keeps this from waiting when nothing is pending. The signal handlers run from the default
// context turned here, so it has to be called regularly or device changes go unnoticed.
void BluetoothControl::iterate()
{
    g_main_context_iteration(nullptr, FALSE);
}

// ---- object tracking ----------------------------------------------------------------------

void BluetoothControl::createObjectManager()
{
    // Pauses a second after each failure, which gives the bus about half a minute to come up
    // before the error is raised.
    for (int attempt = 1; !connection; ++attempt) {
        ErrorHolder failure;
        connection.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure.error));
        if (connection)
            break;
        sleep(1);
        if (attempt == connectAttempts)
            RAISE_ERROR("D-Bus connect: %s", failure.message("no connection"));
    }
    // Subscribed before the listing, so that an object appearing in the meantime is not lost. Such
    // an object can be both listed and signalled, and addInterfaces drops the second announcement
    // of a device.
    interfacesAddedId = g_dbus_connection_signal_subscribe(
        connection.get(), serviceName, "org.freedesktop.DBus.ObjectManager", "InterfacesAdded", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onObjectManagerSignal, this, nullptr);
    interfacesRemovedId = g_dbus_connection_signal_subscribe(
        connection.get(), serviceName, "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onObjectManagerSignal, this, nullptr);
    {
        ErrorHolder failure;
        objectManager.reset(g_dbus_object_manager_client_new_sync(connection.get(),
                                                                  G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_NONE, serviceName,
                                                                  "/", nullptr, nullptr, nullptr, nullptr,
                                                                  &failure.error));
        if (!objectManager)
            RAISE_ERROR("Failed to create ObjectManager: %s", failure.message("no object manager"));
    }
    listObjects();
}

void BluetoothControl::listObjects()
{
    GList* objects = g_dbus_object_manager_get_objects(objectManager.get());
    for (GList* item = g_list_last(objects); item; item = item->prev) {
        const char* path = g_dbus_object_get_object_path(G_DBUS_OBJECT(item->data));
        // Also serves the XML parsing below, which is reached just when the call has left it
        // empty.
        ErrorHolder failure;
        GVariant* reply = g_dbus_connection_call_sync(connection.get(), serviceName, path,
                                                      "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                                                      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                                      nullptr, &failure.error);
        GDBusNodeInfo* node = nullptr;
        if (reply) {
            // Points into reply, so the XML has to be parsed before the reply is released.
            const char* xml;
            g_variant_get(reply, "(&s)", &xml);
            node = g_dbus_node_info_new_for_xml(xml, &failure.error);
            g_variant_unref(reply);
        }
        if (!node) {
            LOG(Warn, "Failed: %s", failure.message("Introspect"));
            continue;
        }
        for (GDBusInterfaceInfo** interface = node->interfaces; interface && *interface; ++interface) {
            // One object that the program cannot take must not end the start-up.
            try {
                addInterfaces(path, (*interface)->name);
            } catch (const std::exception& error) {
                LOG(Warn, "Interface %s at %s skipped: %s", (*interface)->name, path, error.what());
            }
        }
        g_dbus_node_info_unref(node);
    }
    g_list_free_full(objects, g_object_unref);
}

void BluetoothControl::addInterfaces(const char* path, const char* interface)
{
    LOG(DebugLight, "Add Interface %s at %s", interface, path);
    const std::string_view name = interface;
    if (name == adapterInterface) {
        // One adapter is held: a further one replaces the proxy of the former.
        createProxy(adapter, path, interface);
        if (adapterChanged)
            adapterChanged->adapterAdded();
        // Tested because createProxy may have failed; the receiver has been told in either case.
        if (adapter)
            g_signal_connect(adapter.get(), "g-properties-changed", G_CALLBACK(onPropertiesChanged), this);
    } else if (name == deviceInterface) {
        // Announced again (by a signal that crossed the start-up listing): the first entry
        // stays and the receiver has heard of it already.
        if (devices.contains(path)) {
            LOG(DebugLight, "Device %s known already", path);
            return;
        }
        Handle<GDBusProxy> proxy;
        createProxy(proxy, path, interface);
        if (!proxy)
            return;
        // The map takes over the proxy's reference as a plain pointer. Erasing an entry does not
        // release it, so removeInterfaces and the destructor do that by hand.
        GDBusProxy* entry = devices.emplace(path, proxy.release()).first->second;
        // Connected before anything can throw, so the entry follows its changes whatever
        // the receiver does with the announcement.
        g_signal_connect(entry, "g-properties-changed", G_CALLBACK(onPropertiesChanged), this);
        if (deviceChanged) {
            // A device that is connected already sends no change signal for it, so the state is
            // taken from the properties loaded with the proxy.
            GVariant* connected = g_dbus_proxy_get_cached_property(entry, "Connected");
            const std::optional<bool> flag = flagOf(connected);
            if (connected)
                g_variant_unref(connected);
            reportAdded(*deviceChanged, path, flag);
        }
    }
}

void BluetoothControl::removeInterfaces(const char* path, const char* interface)
{
    LOG(DebugLight, "Remove Interface %s at %s", interface, path);
    const std::string_view name = interface;
    if (name == adapterInterface) {
        // Told while the proxy still exists, so the receiver can still query the adapter. Devices
        // below follow the same order, and the path handed over lives in the map entry that is
        // erased afterwards.
        if (adapterChanged)
            adapterChanged->adapterRemoved();
        adapter.reset();
    } else if (name == deviceInterface) {
        const auto entry = devices.find(path);
        if (entry == devices.end()) {
            LOG(Warn, "Removal of unknown device %s ignored", path);
            return;
        }
        if (deviceChanged) {
            // Released however the receiver ends.
            try {
                deviceChanged->deviceRemoved(entry->first);
            } catch (...) {
                g_object_unref(entry->second);
                devices.erase(entry);
                throw;
            }
        }
        g_object_unref(entry->second);
        devices.erase(entry);
    }
}

void BluetoothControl::onObjectManagerSignal(GDBusConnection*, const char*, const char*, const char*,
                                             const char* signalName, GVariant* parameters, gpointer self)
{
    auto& control = *static_cast<BluetoothControl*>(self);
    {
        Printed printed(parameters);
        LOG(DebugMost, "SIGNAL: %s%s", signalName, printed.c_str());
    }
    const std::string_view signal = signalName;
    const char* path;
    GVariantIter* iter = nullptr;
    // An exception must not cross GLib's C frames: each interface is handled on its own.
    const auto guarded = [&](const char* interface, auto&& step) {
        try {
            step();
        } catch (const std::exception& error) {
            LOG(Warn, "Interface %s at %s not handled: %s", interface, path, error.what());
        }
    };
    // The type is checked first, because g_variant_get must not be given a format that does not
    // fit the value. The first form is an object path with its interfaces and their properties,
    // the second a path with interface names. Other signals leave iter null and change nothing.
    if (signal == "InterfacesAdded" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sa{sv}})"))) {
        g_variant_get(parameters, "(&oa{sa{sv}})", &path, &iter);
        const char* interface;
        GVariant* properties;
        // Each turn yields a new reference to the properties. guarded stops a failure, so the
        // release is still reached and the next interface gets its turn. The properties themselves
        // go unused, as a new proxy loads its own.
        while (g_variant_iter_next(iter, "{&s@a{sv}}", &interface, &properties)) {
            guarded(interface, [&] { control.addInterfaces(path, interface); });
            g_variant_unref(properties);
        }
    } else if (signal == "InterfacesRemoved" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oas)"))) {
        g_variant_get(parameters, "(&oas)", &path, &iter);
        const char* interface;
        while (g_variant_iter_next(iter, "&s", &interface))
            guarded(interface, [&] { control.removeInterfaces(path, interface); });
    }
    if (iter)
        g_variant_iter_free(iter);
}
