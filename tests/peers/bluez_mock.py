"""A dbusmock template: dbusmock's own template of the Bluetooth service, and what that lacks
for the Bluetooth manager's tests. Loaded by bluetoothbus.py into `python3 -m dbusmock -t`.

- Adapters carry the network server on "org.bluez.NetworkServer1", as the real service offers
  it (the stock template puts it on "org.bluez.Network1"); added inside AddAdapter, so a client
  that reacts to the adapter's announcement finds the methods there.
- The search starts and stops without a discovery filter (the stock methods need one).
- AddBareDevice: a device object without a "Connected" property, announced like any other.
"""

import os

import dbus

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 the stock template's names and methods

NETWORK_SERVER1 = "org.bluez.NetworkServer1"


def _discovering(adapter, on):
    adapter.props[bluez5.ADAPTER_IFACE]["Discovering"] = dbus.Boolean(on)
    adapter.EmitSignal(dbus.PROPERTIES_IFACE, "PropertiesChanged", "sa{sv}as", [
        bluez5.ADAPTER_IFACE, {"Discovering": dbus.Boolean(on, variant_level=1)}, []])


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature="ss", out_signature="s")
def AddAdapter(self, device_name, system_name):
    path = bluez5.AddAdapter(self, device_name, system_name)
    # Logged with the interface, so a test tells them from the stock template's Network1 ones.
    adapter = mockobject.objects[path]
    adapter.AddMethods(bluez5.ADAPTER_IFACE, [
        ("StartDiscovery", "", "", lambda adapter: _discovering(adapter, True)),
        ("StopDiscovery", "", "", lambda adapter: _discovering(adapter, False)),
    ])
    adapter.AddMethods(NETWORK_SERVER1, [
        ("Register", "ss", "", 'self.log("NetworkServer1.Register %s %s" % tuple(args))'),
        ("Unregister", "s", "", 'self.log("NetworkServer1.Unregister %s" % tuple(args))'),
    ])
    return path


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature="sss", out_signature="s")
def AddBareDevice(self, adapter_device_name, device_address, name):
    path = "/org/bluez/%s/dev_%s" % (adapter_device_name, device_address.replace(":", "_").upper())
    properties = {
        "Address": dbus.String(device_address, variant_level=1),
        "Name": dbus.String(name, variant_level=1),
        "Alias": dbus.String(name, variant_level=1),
        "Paired": dbus.Boolean(False, variant_level=1),
    }
    self.AddObject(path, bluez5.DEVICE_IFACE, properties, [])
    mockobject.objects["/"].EmitSignal(OBJECT_MANAGER_IFACE, "InterfacesAdded", "oa{sa{sv}}",
                                       [dbus.ObjectPath(path), {bluez5.DEVICE_IFACE: properties}])
    return path


def load(mock, parameters):
    """parameters (all optional): "adapters", [[name, system name], ...] there before the first
    call is answered; "loaded", a file written once the service is set up (its name is taken
    before the template loads, and calls wait for the loop that runs after)."""
    bluez5.load(mock, parameters)
    # dbusmock files the main object under its path only after the load; an adapter's
    # announcement goes through it.
    mockobject.objects[bluez5.MAIN_OBJ] = mock
    for name, system_name in parameters.get("adapters", []):
        AddAdapter(mock, name, system_name)
    if "loaded" in parameters:
        with open(parameters["loaded"] + ".tmp", "w"):
            pass
        os.rename(parameters["loaded"] + ".tmp", parameters["loaded"])
