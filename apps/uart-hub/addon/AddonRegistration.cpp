// The registration text (the one packet with blanks between its members) and the resource
// upload and remove packets.

#include "AddonLog.h"
#include "AddonProtocol.h"
#include "PacketText.h"

namespace {

bool fitsOrRefuse(PacketText& packet)
{
    if (packet.fits())
        return true;
    packet.refuse();
    return false;
}

// A node's members after its UID; a control node has none, and ends with no comma before its
// brace, so that the packet stays strict JSON.
void optionBody(PacketText& packet, const addon_api_menu_option& option)
{
    if (option.node_type != control)
        packet.append(", ");
    switch (option.node_type) {
    case toggle:
        packet.append("\"default_value\": %s }", (option.default_value & 0xFF) ? "true" : "false");
        break;
    case list:
    case list_alt:
        packet.append("\"options\": [");
        for (int i = 0; i < option.option_count; ++i)
            packet.append(i == 0 ? "\"%s\"" : ",\"%s\"", option.options[i]);
        packet.append("],\"default_value\": %i }", option.default_value);
        break;
    case range:
        packet.append("\"min\": %i, \"max\": %i, \"increment\": %i,\"default_value\": %i }", option.min, option.max,
                      option.increment, option.default_value);
        break;
    case control:
        packet.append(" }");
        break;
    }
}

} // namespace

int addon_api_format_registration(addon_lib_connection* connection, const char* name, int icon, int maxInstances,
                                  const addon_api_menu_option* options, int optionCount)
{
    PacketText packet(connection);
    packet.append(" { \"type\": %i, \"name\": \"%s\", \"icon\": %i, \"max_instances\": %i, \"menu_options\":[",
                  packet_registration, name, icon, maxInstances);
    if (!fitsOrRefuse(packet))
        return -1;
    bool first = true;
    for (int i = 0; i < optionCount; ++i) {
        const addon_api_menu_option& option = options[i];
        // Such a node would have no body and leave the packet unbalanced.
        if (option.node_type < toggle || option.node_type > control) {
            addon_lib_log(0, "addon_api: menu option %i has unknown node type %i and is not registered\n", option.UID,
                          option.node_type);
            continue;
        }
        if (!first)
            packet.append(",");
        first = false;
        packet.append(" { \"node_type\": %i, \"name\": \"%s\", \"UID\": %i", option.node_type, option.name,
                      option.UID);
        optionBody(packet, option);
        if (!fitsOrRefuse(packet))
            return -1;
    }
    packet.append("] }");
    if (!fitsOrRefuse(packet))
        return -1;
    return packet.length();
}

void addon_api_send_resource(addon_lib_connection* connection, const addon_api_resource* resource)
{
    if (connection->substrings) {
        addon_lib_log(0, "Attempted to send resource when previous resource(s) were not finished sending\n");
        return;
    }
    connection->current_resource = resource;
    connection->resources_left = 1;
    connection->substrings = addon_lib_split_substrings(resource->data);
    connection->stage = sending_resource;
}

void addon_api_remove_resource(addon_lib_connection* connection, int resourceId)
{
    PacketText packet(connection);
    packet.append("{\"type\":%i,\"resource_ID\":%i}", packet_resource_remove, resourceId);
    addon_lib_log(2, "sending resource remove: %s\n", packet.text());
    if (packet.send() != 0)
        addon_lib_log(0, "addon_lib: Resource write failed\n");
}
