// The connection record, the readers of incoming packets, the builders of the outgoing ones
// outside the connection phase, and the cutting of a resource's text into upload pieces.

#include "AddonLog.h"
#include "AddonProtocol.h"
#include "PacketText.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>

addon_lib_connection* addon_lib_connection_create(const char* ID, const addon_api_callbacks* callbacks, void* user)
{
    auto* connection = static_cast<addon_lib_connection*>(calloc(1, sizeof(addon_lib_connection)));
    if (!connection)
        return nullptr;
    connection->callbacks = callbacks;
    connection->user = user;
    connection->stage = start;
    connection->tokener = json_tokener_new();
    connection->ID = strdup(ID ? ID : "");
    if (!connection->tokener || !connection->ID) {
        addon_lib_connection_destroy(connection);
        return nullptr;
    }
    return connection;
}

void addon_lib_connection_destroy(addon_lib_connection* connection)
{
    if (!connection)
        return;
    free(connection->ID);
    if (connection->tokener)
        json_tokener_free(connection->tokener);
    addon_lib_free_substrings(connection->substrings);
    free(connection);
}

int addon_api_get_packet_type(json_object* packet)
{
    json_object* type = nullptr;
    if (!json_object_object_get_ex(packet, "type", &type) || !json_object_is_type(type, json_type_int)) {
        addon_lib_log(0, "addon_lib: Failed to find packet type: %s\n", json_object_to_json_string(packet));
        return -1;
    }
    return json_object_get_int(type);
}

namespace {

json_object* member(json_object* object, const char* key, json_type kind)
{
    json_object* value = nullptr;
    if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, kind)) {
        addon_lib_log(0, "addon_api: Failed to find expected param %s\n", key);
        return nullptr;
    }
    return value;
}

} // namespace

int addon_api_get_int_param(int* out, json_object* object, const char* key)
{
    json_object* value = member(object, key, json_type_int);
    if (!value)
        return -1;
    *out = json_object_get_int(value);
    return 0;
}

int addon_api_get_bool_param(uint8_t* out, json_object* object, const char* key)
{
    json_object* value = member(object, key, json_type_boolean);
    if (!value)
        return -1;
    *out = json_object_get_boolean(value) ? 1 : 0;
    return 0;
}

int addon_api_get_string_param(const char** out, json_object* object, const char* key)
{
    json_object* value = member(object, key, json_type_string);
    if (!value)
        return -1;
    *out = json_object_get_string(value);
    return 0;
}

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// Colours travel as signed 32-bit numbers, so alpha 128 and above reads negative.
int signedColor(uint32_t color)
{
    return int(int32_t(color));
}

void sendOrLog(PacketText& packet, const char* failure)
{
    if (packet.send() != 0)
        addon_lib_log(0, "%s", failure);
}

void viewHead(PacketText& packet, int requestId, int instance, int viewUid)
{
    packet.append("{\"type\":%i,\"request_ID\":%i,\"instance\":%i,\"view_UID\":%i", packet_view_change, requestId,
                  instance, viewUid);
}

} // namespace

void addon_api_request_view_create(addon_lib_connection* connection, int requestId, int instance, int viewUid,
                                   int viewType, int parentUid, const ViewDescription* d)
{
    PacketText packet(connection);
    packet.append("{\"type\":%i,\"request_ID\":%i,\"instance\":%i,\"view_UID\":%i,\"view_type\":%i,\"parent_UID\":%i,"
                  "\"touch_enabled\":%s,\"visible\":%s,\"alpha\":%i,\"position\":{\"x\":%i,\"y\":%i},",
                  packet_view_create, requestId, instance, viewUid, viewType, parentUid, boolText(d->touch_enabled),
                  boolText(d->visible), int(d->alpha), d->x, d->y);
    switch (viewType) {
    case 0:
        packet.append("\"rect_properties\":{\"bg_color\":%i,\"border_w\":%i,\"border_color\":%i,"
                      "\"size\":{\"x\":%i,\"y\":%i}}}",
                      signedColor(d->rect.bg_color), d->rect.border_w, signedColor(d->rect.border_color),
                      d->rect.width, d->rect.height);
        break;
    case 1: {
        // The record's text is at most 256 characters, NUL or not.
        char text[sizeof d->text.text];
        memcpy(text, d->text.text, sizeof text - 1);
        text[sizeof text - 1] = '\0';
        packet.append("\"text_properties\":{\"text\":\"");
        packet.appendEscaped(text);
        packet.append("\",\"font\":%i,\"size\":%i,\"text_color\":%i,\"wrap_width\":%i,\"letter_spacing\":%i}}",
                      d->text.font, d->text.size, signedColor(d->text.text_color), d->text.wrap_width,
                      d->text.letter_spacing);
        break;
    }
    case 2:
        packet.append("\"icon_properties\":{\"resource\":%i,\"height\":%i}}", d->icon.resource, d->icon.height);
        break;
    default:
        addon_lib_log(0, "addon_lib: request view create failed: unknown view type %i\n", viewType);
        return;
    }
    sendOrLog(packet, "addon_lib: request view create failed\n");
}

void addon_api_set_view_position(addon_lib_connection* connection, int requestId, int instance, int viewUid, int x,
                                 int y)
{
    PacketText packet(connection);
    viewHead(packet, requestId, instance, viewUid);
    packet.append(",\"position\":{\"x\":%i,\"y\":%i}}", x, y);
    sendOrLog(packet, "addon_lib: set view position failed\n");
}

void addon_api_set_view_size(addon_lib_connection* connection, int requestId, int instance, int viewUid, int width,
                             int height)
{
    PacketText packet(connection);
    viewHead(packet, requestId, instance, viewUid);
    packet.append(",\"rect_properties\":{\"size\":{\"x\":%i,\"y\":%i}}}", width, height);
    sendOrLog(packet, "addon_lib: set view size failed\n");
}

void addon_api_set_view_visible(addon_lib_connection* connection, int requestId, int instance, int viewUid,
                                bool visible)
{
    PacketText packet(connection);
    viewHead(packet, requestId, instance, viewUid);
    packet.append(",\"visible\":%s}", boolText(visible));
    sendOrLog(packet, "addon_lib: set view visible failed\n");
}

namespace {

void colorChange(addon_lib_connection* connection, int requestId, int instance, int viewUid, const char* member,
                 uint32_t color, const char* failure)
{
    PacketText packet(connection);
    viewHead(packet, requestId, instance, viewUid);
    packet.append(",\"rect_properties\":{\"%s\":%i}}", member, signedColor(color));
    sendOrLog(packet, failure);
}

} // namespace

void addon_api_set_view_border_color(addon_lib_connection* connection, int requestId, int instance, int viewUid,
                                     uint32_t color)
{
    colorChange(connection, requestId, instance, viewUid, "border_color", color,
                "addon_lib: set view border color failed\n");
}

void addon_api_set_view_background_color(addon_lib_connection* connection, int requestId, int instance,
                                         int viewUid, uint32_t color)
{
    colorChange(connection, requestId, instance, viewUid, "bg_color", color,
                "addon_lib: set view background color failed\n");
}

void addon_api_set_view_text(addon_lib_connection* connection, int requestId, int instance, int viewUid,
                             const char* text)
{
    PacketText packet(connection);
    viewHead(packet, requestId, instance, viewUid);
    packet.append(",\"text_properties\":{\"text\":\"");
    packet.appendEscaped(text);
    packet.append("\"}}");
    sendOrLog(packet, "addon_lib: set view text failed\n");
}

void addon_api_request_view_remove(addon_lib_connection* connection, int requestId, int instance, int viewUid)
{
    PacketText packet(connection);
    packet.append("{\"type\":%i,\"request_ID\":%i,\"instance\":%i,\"view_UID\":%i}", packet_view_remove, requestId,
                  instance, viewUid);
    sendOrLog(packet, "addon_lib: request view remove failed\n");
}

void addon_api_request_view_info(addon_lib_connection* connection, int instance, int viewUid)
{
    PacketText packet(connection);
    packet.append("{\"type\":%i,\"instance\":%i,\"view_UID\":%i}", packet_view_info_request, instance, viewUid);
    sendOrLog(packet, "addon_lib: request view info failed\n");
}

void addon_api_request_speed_renegotiation(addon_lib_connection* connection, int speed)
{
    connection->requested_speed = speed;
    PacketText packet(connection);
    packet.append("{\"type\":%i,\"speed\":%i}", packet_speed_request, speed);
    sendOrLog(packet, "addon_lib: request speed renegotiation failed\n");
}

void addon_api_send_property_change(addon_lib_connection* connection, int instance, int uid, int nodeType,
                                    const addon_api_option_value* value)
{
    PacketText packet(connection);
    const int32_t* w = value->words;
    switch (nodeType) {
    case toggle:
        packet.append("{\"type\":%i,\"instance\":%d,\"UID\":%d,\"value\":%s}", packet_property_change, instance, uid,
                      boolText((w[0] & 0xFF) != 0));
        break;
    case list:
    case range:
    case list_alt:
        packet.append("{\"type\":%i,\"instance\":%d,\"UID\":%d,\"value\":%d}", packet_property_change, instance, uid,
                      w[0]);
        break;
    case control:
        if (w[0] == 0)
            packet.append("{\"type\":%i,\"instance\":%d,\"UID\":%d,\"value\":{\"type\":%i,\"direction\":%i}}",
                          packet_property_change, instance, uid, 0, w[1]);
        else if (w[0] == 1)
            packet.append("{\"type\":%i,\"instance\":%d,\"UID\":%d,\"value\":{\"type\":%i,\"touch\":{\"x\":%i,\"y\":%i}}}",
                          packet_property_change, instance, uid, 1, w[1], w[2]);
        else
            return;
        break;
    default:
        return;
    }
    sendOrLog(packet, "addon_lib: send property change failed\n");
}

int addon_api_format_instance_response(addon_lib_connection* connection, int instance, int status)
{
    PacketText packet(connection);
    packet.append("{\"type\":%i,\"instance\":%i,\"status\":%i}", packet_instance_response, instance, status);
    return packet.length();
}

addon_lib_substrings* addon_lib_split_substrings(const char* text)
{
    const size_t total = strlen(text);
    // Each piece is 4000 or 3999 characters (or the rest), so this many slots suffice.
    const size_t most = total / (addon_lib_piece_size - 1) + 1;
    auto* substrings = static_cast<addon_lib_substrings*>(calloc(1, sizeof(addon_lib_substrings)));
    if (!substrings)
        return nullptr;
    substrings->pieces = static_cast<char**>(calloc(most, sizeof(char*)));
    if (!substrings->pieces) {
        free(substrings);
        return nullptr;
    }
    size_t at = 0;
    do {
        size_t take = total - at;
        if (take > size_t(addon_lib_piece_size)) {
            // A piece never ends between the backslash and the quote of an escape.
            take = text[at + addon_lib_piece_size] == '"' ? addon_lib_piece_size - 1 : addon_lib_piece_size;
        }
        char* piece = static_cast<char*>(malloc(addon_lib_piece_size + 1));
        if (!piece) {
            addon_lib_free_substrings(substrings);
            return nullptr;
        }
        memcpy(piece, text + at, take);
        piece[take] = '\0';
        substrings->pieces[substrings->count++] = piece;
        at += take;
    } while (at < total);
    return substrings;
}

void addon_lib_free_substrings(addon_lib_substrings* substrings)
{
    if (!substrings)
        return;
    for (int32_t i = 0; i < substrings->count; ++i)
        free(substrings->pieces[i]);
    free(substrings->pieces);
    free(substrings);
}
