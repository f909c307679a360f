// Incoming packets of a running connection, routed by type to the add-on's callbacks.

#include "AddonClock.h"
#include "AddonLog.h"
#include "AddonProtocol.h"
#include "PacketText.h"

#include <json-c/json.h>

namespace {

// One row of the dispatch table. The text in expected is a format that takes the type found, while
// failure is printed as plain text and may be empty when the handler logs its own failure. A
// nonzero result from handle ends the connection.
struct Handler {
    int type;
    const char* expected;
    const char* failure;
    int (*handle)(addon_lib_connection*, json_object*);
};

// Logs only when the object itself is absent or of another type; a missing coordinate fails
// without this line. x may already be written when y fails, so callers use the pair only on 0.
int point(json_object* packet, const char* key, const char* missing, int& x, int& y)
{
    json_object* object = nullptr;
    if (!json_object_object_get_ex(packet, key, &object) || !json_object_is_type(object, json_type_object)) {
        addon_lib_log(0, "%s", missing);
        return -1;
    }
    if (addon_api_get_int_param(&x, object, "x") || addon_api_get_int_param(&y, object, "y"))
        return -1;
    return 0;
}

// Sends what the caller has just formatted into the connection's packet_buffer, so nothing else
// may be formatted there in between. A short write counts as a failure, because the rest of the
// packet is not sent later.
int writeAnswer(addon_lib_connection* connection, int length, const char* failure)
{
    if (connection->callbacks->write(connection->user, connection->packet_buffer, unsigned(length)) != length) {
        addon_lib_log(0, "%s", failure);
        return -1;
    }
    return 0;
}

int instanceAdd(addon_lib_connection* c, json_object* packet)
{
    int instance = 0;
    if (addon_api_get_int_param(&instance, packet, "instance"))
        return -1;
    // Any nonzero result of the callback becomes 1, so the host sees only 0 or 1. A callback
    // result of 0 is answered with 0 here but with 1 in instanceRemove.
    const int status = c->callbacks->instance_add(c->user, instance) != 0 ? 1 : 0;
    addon_lib_log(2, "instance response: %i\n", status);
    return writeAnswer(c, addon_api_format_instance_response(c, instance, status),
                       "addon_lib: Instance add response write failed\n");
}

int instanceRemove(addon_lib_connection* c, json_object* packet)
{
    int instance = 0;
    if (addon_api_get_int_param(&instance, packet, "instance"))
        return -1;
    // The opposite sense of the add answer.
    const int status = c->callbacks->instance_remove(c->user, instance) == 0 ? 1 : 0;
    return writeAnswer(c, addon_api_format_instance_response(c, instance, status),
                       "addon_lib: Instance remove response write failed\n");
}

int instanceActive(addon_lib_connection* c, json_object* packet)
{
    int instance = 0;
    uint8_t active = 0;
    if (addon_api_get_int_param(&instance, packet, "instance") || addon_api_get_bool_param(&active, packet, "active"))
        return -1;
    if (c->callbacks->instance_active)
        c->callbacks->instance_active(c->user, instance, active != 0);
    return 0;
}

// Fills the words according to the kind of option. A kind not handled here succeeds and leaves the
// value as the caller set it up, which is all zeros in propertyChange.
int readValue(int nodeType, json_object* packet, addon_api_option_value& value)
{
    int32_t* w = value.words;
    if (nodeType == toggle) {
        uint8_t on = 0;
        if (addon_api_get_bool_param(&on, packet, "value"))
            return -1;
        w[0] = on;
    } else if (nodeType == list || nodeType == range || nodeType == list_alt) {
        return addon_api_get_int_param(&w[0], packet, "value");
    } else if (nodeType == control) {
        json_object* object = nullptr;
        if (!json_object_object_get_ex(packet, "value", &object) || !json_object_is_type(object, json_type_object))
            return -1;
        if (addon_api_get_int_param(&w[0], object, "type"))
            return -1;
        // The first word tells the receiver which of the others count: type 0 puts a direction in
        // the second, type 1 puts a touch point in the second and third. A touch at x 10, y 20
        // gives 1, 10, 20. Another type is passed on with the first word alone.
        if (w[0] == 0)
            return addon_api_get_int_param(&w[1], object, "direction");
        if (w[0] == 1) {
            json_object* touch = nullptr;
            if (!json_object_object_get_ex(object, "touch", &touch) || !json_object_is_type(touch, json_type_object))
                return -1;
            if (addon_api_get_int_param(&w[1], touch, "x") || addon_api_get_int_param(&w[2], touch, "y"))
                return -1;
        }
    }
    return 0;
}

// The packet does not say how its value is to be read, so the add-on is asked for the option's
// type first. Without that callback the change is dropped and the connection goes on.
int propertyChange(addon_lib_connection* c, json_object* packet)
{
    int instance = 0, uid = 0;
    if (addon_api_get_int_param(&instance, packet, "instance") || addon_api_get_int_param(&uid, packet, "UID"))
        return -1;
    if (!c->callbacks->option_type)
        return 0;
    const int nodeType = c->callbacks->option_type(c->user, uid);
    addon_api_option_value value {};
    if (readValue(nodeType, packet, value))
        return -1;
    if (c->callbacks->property_change)
        c->callbacks->property_change(c->user, instance, uid, &value);
    return 0;
}

// The members are checked before the callback is looked at, so an incomplete packet ends the
// connection even when the add-on takes no touch events.
int touchEvent(addon_lib_connection* c, json_object* packet)
{
    int instance = 0, viewUid = 0, eventType = 0, startX = 0, startY = 0, curX = 0, curY = 0;
    if (addon_api_get_int_param(&instance, packet, "instance") || addon_api_get_int_param(&viewUid, packet, "view_UID")
        || addon_api_get_int_param(&eventType, packet, "event_type"))
        return -1;
    if (point(packet, "start", "addon_lib: failed to get start object\n", startX, startY)
        || point(packet, "cur", "addon_lib: failed to get cur object\n", curX, curY))
        return -1;
    if (c->callbacks->touch_event)
        c->callbacks->touch_event(c->user, instance, viewUid, eventType, startX, startY, curX, curY);
    return 0;
}

// Counts the host's answer to one uploaded piece and hands control back to the send step. The
// add-on hears only of the end of an upload or of a nonzero response: with 3 pieces, the first two
// answers of 0 return early and the third reaches the callback.
int resourceResponse(addon_lib_connection* c, json_object* packet)
{
    int response = 0, resourceId = 0;
    const char* msg = nullptr;
    if (addon_api_get_int_param(&response, packet, "response")
        || addon_api_get_int_param(&resourceId, packet, "resource_ID")
        || addon_api_get_string_param(&msg, packet, "msg"))
        return -1;
    addon_lib_substrings* upload = c->substrings;
    // An answer for another resource must not advance the current upload. On a match the stage
    // change lets the next send step write the next piece, or free the pieces and move to the next
    // resource once all are acknowledged.
    if (upload && c->current_resource && resourceId == c->current_resource->resource_ID) {
        ++upload->acknowledged;
        c->stage = sending_resource;
    }
    addon_lib_log(2, "received resource response for %i\n", resourceId);
    // With no upload under way, a response of 0 has nothing to report and ends here as well.
    if (response == 0 && (!upload || upload->acknowledged < upload->count))
        return 0;
    if (c->callbacks->resource_response)
        c->callbacks->resource_response(c->user, resourceId, response, msg);
    return 0;
}

int viewResponse(addon_lib_connection* c, json_object* packet)
{
    int requestId = 0, response = 0, sizeX = 0, sizeY = 0;
    const char* msg = nullptr;
    if (addon_api_get_int_param(&requestId, packet, "request_ID")
        || addon_api_get_int_param(&response, packet, "response"))
        return -1;
    // The size is optional and stays 0 by 0 when absent, but once the object is there both of its
    // members are required.
    json_object* size = nullptr;
    if (json_object_object_get_ex(packet, "size", &size) && json_object_is_type(size, json_type_object)) {
        if (addon_api_get_int_param(&sizeX, size, "x") || addon_api_get_int_param(&sizeY, size, "y"))
            return -1;
    }
    if (addon_api_get_string_param(&msg, packet, "msg"))
        return -1;
    if (c->callbacks->view_response)
        c->callbacks->view_response(c->user, requestId, response, sizeX, sizeY, msg);
    return 0;
}

// Unlike in viewResponse, the size is required here, as are both positions; the first one missing
// ends the connection.
int viewInfo(addon_lib_connection* c, json_object* packet)
{
    int instance = 0, viewUid = 0, sizeX = 0, sizeY = 0, x = 0, y = 0, absX = 0, absY = 0;
    if (addon_api_get_int_param(&instance, packet, "instance") || addon_api_get_int_param(&viewUid, packet, "view_UID"))
        return -1;
    if (point(packet, "size", "addon_lib: failed to get size object\n", sizeX, sizeY)
        || point(packet, "position", "addon_lib: failed to get position object\n", x, y)
        || point(packet, "abs_position", "addon_lib: failed to get abs_position object\n", absX, absY))
        return -1;
    if (c->callbacks->view_info)
        c->callbacks->view_info(c->user, instance, viewUid, sizeX, sizeY, x, y, absX, absY);
    return 0;
}

int heartbeat(addon_lib_connection* c, json_object*)
{
    // Restarts the wait that addon_lib_process measures at the start of each step. It is set
    // before the answer is written, so it marks the host's sign of life and not the success of the
    // reply.
    c->last_heartbeat = addonclock::rawMilliseconds();
    PacketText answer(c);
    answer.append("{\"type\":%i}", packet_heartbeat);
    return writeAnswer(c, answer.length(), "addon_lib: Heartbeat write failed\n");
}

// The instance add row must stay first, because handlerFor picks it by index for a speed response.
// The other rows are found by type, so their order is free as long as no type appears twice.
constexpr Handler handlers[] = {
    { packet_instance_add, "addon_api: expected instance add got: %i\n", "addon_lib: Failed to handle instance add\n",
      instanceAdd },
    { packet_instance_remove, "addon_api: expected instance remove got: %i\n",
      "addon_lib: Failed to handle instance remove\n", instanceRemove },
    { packet_instance_active, "addon_api: expected instance active got: %i\n",
      "addon_lib: Failed to handle instance active\n", instanceActive },
    { packet_property_change, "addon_api: expected property change add got: %i\n",
      "addon_lib: Failed to handle property change\n", propertyChange },
    { packet_touch_event, "addon_api: expected touch event got: %i\n", "addon_lib: Failed to handle touch event\n",
      touchEvent },
    { packet_resource_response, "addon_api: expected resource response got: %i\n",
      "addon_lib: Failed to handle resource response\n", resourceResponse },
    { packet_view_response, "addon_api: expected view response got: %i\n", "addon_lib: Failed to handle view response\n",
      viewResponse },
    { packet_view_info_response, "addon_api: expected view info response got: %i\n",
      "addon_lib: Failed to handle view info response\n", viewInfo },
    // The heartbeat has no member that could be missing and its own write-failure line.
    { packet_heartbeat, "", "", heartbeat },
};

// Types that are logged and dropped without ending the connection. They are tested before the
// table, so a type listed here never reaches a handler.
constexpr int unexpectedTypes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 20, 71, 72, 101, 102, 103, 104, 250 };

const Handler* handlerFor(int type)
{
    // A speed response reaching the dispatch is rejected by the instance add handler's check.
    if (type == packet_speed_response)
        return &handlers[0];
    for (const Handler& handler : handlers)
        if (handler.type == type)
            return &handler;
    return nullptr;
}

} // namespace

// Serves both the wait for a resource answer and the registered stage, so heartbeats are answered
// during uploads too. A negative type or a failed handler returns -1, which the caller turns into
// the end of the connection. A type in neither list is ignored without a log line and returns 0.
int addon_api_dispatch_packet(addon_lib_connection* connection, json_object* packet)
{
    const int type = addon_api_get_packet_type(packet);
    if (type < 0) {
        addon_lib_log(0, "Failed to get type from packet %s\n", json_object_to_json_string(packet));
        return -1;
    }
    for (int unexpected : unexpectedTypes) {
        if (type == unexpected) {
            addon_lib_log(0, "addon_api: Unexpected packet type: %i\n", type);
            return 0;
        }
    }
    const Handler* handler = handlerFor(type);
    if (!handler)
        return 0;
    // For a row found by its type this comparison holds. It fails for a speed response, which was
    // given the instance add row: that logs the row's two texts and ends the connection.
    const int again = addon_api_get_packet_type(packet);
    if (again != handler->type) {
        addon_lib_log(0, handler->expected, again);
        addon_lib_log(0, "%s", handler->failure);
        return -1;
    }
    if (handler->handle(connection, packet) != 0) {
        // An empty text means the handler has logged the failure itself, as the heartbeat does
        // through writeAnswer.
        if (*handler->failure)
            addon_lib_log(0, "%s", handler->failure);
        return -1;
    }
    return 0;
}
