// One processing step of a connection: the heartbeat watch, one read, the packets in it by
// stage, and one send step.

#include "AddonClock.h"
#include "AddonLog.h"
#include "AddonProtocol.h"
#include "PacketText.h"

#include <json-c/json.h>

namespace {

constexpr int32_t heartbeatLimitMs = 5000;
constexpr int32_t answerLimitMs = 5000;
// Requests sent again before the connection gives up on its host.
constexpr int32_t unansweredAsksLimit = 3;

// The stage that sends again what a stage waiting for the host's answer asked for; -1 for a
// stage that waits for no answer.
int32_t askAgainStage(int32_t stage)
{
    switch (stage) {
    case connecting:
    case authenticating:
        return start;
    case speed_requested:
        return connected;
    case resource_sent:
        return sending_resource;
    case registering:
        return ready_to_register;
    default:
        return -1;
    }
}

// A host that does not answer before the registration would leave the connection waiting for
// good: after a bounded wait the request goes out again, and after a few unanswered ones the
// connection ends (-1), so the link goes back to the handshake at its default speed.
int askAgainWhenUnanswered(addon_lib_connection* c)
{
    const int32_t now = int32_t(addonclock::rawMilliseconds());
    if (c->stage != c->watched_stage) {
        // An answer moved the connection on: the next request has its own asks.
        if (askAgainStage(c->watched_stage) != c->stage)
            c->unanswered_asks = 0;
        c->watched_stage = c->stage;
        c->stage_began = now;
        return 0;
    }
    const int32_t again = askAgainStage(c->stage);
    if (c->registered || again < 0 || int32_t(uint32_t(now) - uint32_t(c->stage_began)) <= answerLimitMs)
        return 0;
    if (++c->unanswered_asks >= unansweredAsksLimit) {
        addon_lib_log(0, "addon_lib: no answer in stage %i to %i requests, back to the handshake\n", int(c->stage),
                      int(c->unanswered_asks));
        return -1;
    }
    addon_lib_log(0, "addon_lib: no answer in stage %i for %i ms, asking again\n", int(c->stage), int(answerLimitMs));
    c->stage = again;
    // The request goes out again in this step's send, and waits its own time from now.
    c->stage_began = now;
    return 0;
}

// Follows the test token through the bytes of one read, wherever it comes among them.
bool hostRestarted(addon_lib_connection* c, int n)
{
    static constexpr char token[] = "wvx-addon-usb-protocol-test"; // sent with its NUL
    for (int i = 0; i < n; ++i) {
        const char byte = c->input_buffer[i];
        if (byte == token[c->test_token_matched])
            ++c->test_token_matched;
        else
            c->test_token_matched = byte == token[0] ? 1 : 0;
        if (c->test_token_matched == sizeof token) {
            c->test_token_matched = 0;
            return true;
        }
    }
    return false;
}

// A host that sends garbage gives one bad read after the other: the first of a kind is logged
// whole at once; while they go on, at most one line a minute says how many came since; a read
// that parses again says how many went unwritten. Each kind is counted on its own, so kinds in
// turn do not end each other's run.
constexpr int32_t badReadsIntervalMs = 60'000;
constexpr const char* notJson = "Failed to parse json";
constexpr const char* notAnObject = "Failed to parse json, Expected type object.";

// True when this bad read is to be logged.
bool badReadDue(addon_lib_bad_reads& run, const char* kind)
{
    const int32_t now = addonclock::rawMilliseconds();
    if (run.running && int32_t(uint32_t(now) - uint32_t(run.last_line)) < badReadsIntervalMs) {
        ++run.unwritten;
        return false;
    }
    if (run.running)
        addon_lib_log(0, "addon_lib: %s: %u more bad reads in the last minute\n", kind, unsigned(run.unwritten));
    run = addon_lib_bad_reads { 1, now, 0 };
    return true;
}

void badReadsEnded(addon_lib_bad_reads& run, const char* kind)
{
    if (run.running && run.unwritten > 0)
        addon_lib_log(0, "addon_lib: %s: %u more bad reads, then it ended\n", kind, unsigned(run.unwritten));
    run = addon_lib_bad_reads {};
}

int fail(const char* text)
{
    addon_lib_log(0, "%s", text);
    return -1;
}

int connectionResponse(addon_lib_connection* c, json_object* packet)
{
    const char* failed = "addon_api: get connection request failed\n";
    const int type = addon_api_get_packet_type(packet);
    if (type != packet_connection_response) {
        addon_lib_log(0, "addon_api: expected request response got: %i\n", type);
        return fail(failed);
    }
    int response = 0;
    if (addon_api_get_int_param(&response, packet, "response") || response == 0)
        return fail(failed);
    if (response != 1) {
        int authType = 0;
        if (addon_api_get_int_param(&authType, packet, "auth_type") || (authType != 0 && authType != 1))
            return fail(failed);
        if (authType == 1) {
            const char* key = nullptr;
            if (addon_api_get_string_param(&key, packet, "auth_key"))
                return fail(failed);
            PacketText answer(c);
            answer.append("{\"type\":%i,\"auth_response\":\"", packet_authentication_response);
            answer.appendEscaped(key);
            answer.append("\"}");
            if (answer.send() != 0) {
                addon_lib_log(0, "addon_lib: Auth response write failed\n");
                return fail(failed);
            }
            c->stage = authenticating;
            addon_lib_log(2, "authenticating\n");
            return 0;
        }
    }
    c->stage = connected;
    addon_lib_log(2, "connected\n");
    return 0;
}

int authenticationStatus(addon_lib_connection* c, json_object* packet)
{
    const char* failed = "addon_api: get auth status failed\n";
    const int type = addon_api_get_packet_type(packet);
    if (type != packet_authentication_status) {
        addon_lib_log(0, "addon_api: expected authentication status got: %i\n", type);
        return fail(failed);
    }
    int status = 0;
    if (addon_api_get_int_param(&status, packet, "status"))
        return fail(failed);
    if (status == 0)
        addon_lib_log(0, "addon_api: Auth status failed\n");
    if (status != 1)
        return fail(failed);
    c->stage = connected;
    addon_lib_log(2, "connected\n");
    return 0;
}

int speedResponse(addon_lib_connection* c, json_object* packet)
{
    const char* failed = "addon_lib: Failed to handle a speed response\n";
    const int type = addon_api_get_packet_type(packet);
    int response = 0;
    if (type != packet_speed_response) {
        addon_lib_log(0, "addon_api: expected speed response got: %i\n", type);
        c->requested_speed = 0;
        return fail(failed);
    }
    if (addon_api_get_int_param(&response, packet, "response")) {
        c->requested_speed = 0;
        return fail(failed);
    }
    if (response == 0) {
        if (c->requested_speed != 0 && c->callbacks->set_speed) {
            addon_lib_log(2, "Exiting to switch to speed: %i\n", c->requested_speed);
            c->callbacks->set_speed(c->user, c->requested_speed);
            return -1;
        }
        return fail(failed);
    }
    if (response == 1 || response == 2)
        addon_lib_log(0, "addon_lib: Failed negotiate a new speed\n");
    addon_lib_log(0, "addon_lib: Failed to negotiate a new speed\n");
    c->stage = load_resources;
    return 0;
}

int registrationResponse(addon_lib_connection* c, json_object* packet)
{
    const char* failed = "addon_api: Failed to register addon\n";
    const int type = addon_api_get_packet_type(packet);
    if (type != packet_registration_response) {
        addon_lib_log(0, "addon_api: expected registration response got: %i\n", type);
        return fail(failed);
    }
    int response = 0;
    const char* msg = nullptr;
    if (addon_api_get_int_param(&response, packet, "response") || addon_api_get_string_param(&msg, packet, "msg"))
        return fail(failed);
    if (c->callbacks->registration_response)
        c->callbacks->registration_response(c->user, response, msg);
    if (response != 0)
        return fail(failed);
    c->registered = 1;
    c->last_heartbeat = addonclock::rawMilliseconds();
    c->stage = registered;
    addon_lib_log(2, "registered\n");
    return 0;
}

int handlePacket(addon_lib_connection* c, json_object* packet)
{
    json_object* type = nullptr;
    if (json_object_object_get_ex(packet, "type", &type) && json_object_is_type(type, json_type_int)
        && json_object_get_int(type) == packet_error_message) {
        const char* msg = nullptr;
        if (addon_api_get_string_param(&msg, packet, "msg") == 0)
            addon_lib_log(0, "addon_lib: received error message: '%s'\n", msg);
    }
    switch (c->stage) {
    case connecting:
        return connectionResponse(c, packet);
    case authenticating:
        return authenticationStatus(c, packet);
    case speed_requested:
        return speedResponse(c, packet);
    case resource_sent:
        return addon_api_dispatch_packet(c, packet) ? fail("addon_api: get resource response failed\n") : 0;
    case registering:
        return registrationResponse(c, packet);
    case registered:
        return addon_api_dispatch_packet(c, packet) ? fail("addon_api: exiting\n") : 0;
    default:
        return 0; // dropped unread
    }
}

// Cuts the bytes of one read into packets and handles each; -1 when one of them ends the
// connection.
int parse(addon_lib_connection* c, int n)
{
    json_tokener* tokener = c->tokener;
    int p = 0;
    while (p < n) {
        json_object* value = json_tokener_parse_ex(tokener, c->input_buffer + p, n - p);
        const json_tokener_error error = json_tokener_get_error(tokener);
        if (error == json_tokener_continue)
            return 0; // the tokener keeps the bytes; the packet completes in a later read
        if (error != json_tokener_success || !value) {
            if (badReadDue(c->not_json, notJson)) {
                addon_lib_log(0, "addon_lib: no object obtained from string: %s\n", json_tokener_error_desc(error));
                addon_lib_log(0, "addon_lib: %.*s\n", n - p, c->input_buffer + p);
                addon_lib_log(0, "addon_lib: %s\n", notJson);
            }
            // Without a reset the tokener would keep its error and every later packet misparse.
            json_tokener_reset(tokener);
            return 0;
        }
        if (!json_object_is_type(value, json_type_object)) {
            if (badReadDue(c->not_object, notAnObject)) {
                addon_lib_log(0, "addon_lib: parsed object not expected type\n");
                addon_lib_log(0, "addon_lib: %s\n", notAnObject);
            }
            json_object_put(value);
            json_tokener_reset(tokener);
            return 0;
        }
        badReadsEnded(c->not_json, notJson);
        badReadsEnded(c->not_object, notAnObject);
        const int consumed = int(json_tokener_get_parse_end(tokener));
        const int handled = handlePacket(c, value);
        json_object_put(value);
        if (handled != 0)
            return -1;
        p += consumed > 0 ? consumed : n - p;
    }
    return 0;
}

int writeResourcePiece(addon_lib_connection* c)
{
    const addon_api_resource* resource = c->current_resource;
    PacketText packet(c);
    packet.append("{\"type\":%i,\"resource_ID\":%i,\"resource_type\":%i,\"data\":\"%s\"}", packet_resource_upload,
                  resource->resource_ID, resource->resource_type, c->substrings->pieces[c->substrings->acknowledged]);
    addon_lib_log(2, "sending resource: %s\n", packet.text());
    if (packet.send() != 0)
        return fail("addon_lib: Resource write failed\n");
    c->stage = resource_sent;
    return 0;
}

int sendResources(addon_lib_connection* c)
{
    for (;;) {
        if (!c->substrings) {
            addon_lib_log(0, "addon_api: internal error; substrings not present when sending resources\n");
            c->stage = ready_to_register;
            return 0;
        }
        if (c->substrings->acknowledged < c->substrings->count) {
            if (c->current_resource->resource_type == 0)
                return writeResourcePiece(c);
            // Only type 0 is uploaded; another one is passed over so the registration follows.
            addon_lib_log(0, "addon_api: resource %i of type %i is not uploaded\n", c->current_resource->resource_ID,
                          c->current_resource->resource_type);
        }
        addon_lib_free_substrings(c->substrings);
        c->substrings = nullptr;
        --c->resources_left;
        ++c->current_resource;
        if (c->resources_left <= 0) {
            c->stage = c->registered ? registered : ready_to_register;
            return 0;
        }
        c->substrings = addon_lib_split_substrings(c->current_resource->data);
    }
}

int sendStep(addon_lib_connection* c)
{
    switch (c->stage) {
    case start: {
        PacketText packet(c);
        packet.append("{\"type\":%i,\"ID\":\"", packet_connection_request);
        packet.appendEscaped(c->ID);
        packet.append("\"}");
        if (packet.send() != 0)
            return fail("addon_lib: Connection write failed\n");
        c->stage = connecting;
        addon_lib_log(2, "connecting\n");
        return 0;
    }
    case connected:
        if (c->callbacks->get_speed && c->callbacks->set_speed) {
            const int speed = c->callbacks->get_speed(c->user);
            if (speed != 0) {
                addon_api_request_speed_renegotiation(c, speed);
                c->stage = speed_requested;
                return 0;
            }
        }
        c->stage = load_resources;
        return 0;
    case load_resources: {
        const addon_api_resource* resources = nullptr;
        int count = 0;
        if (c->callbacks->resource_info)
            c->callbacks->resource_info(c->user, &resources, &count);
        if (count <= 0 || !resources) {
            addon_lib_log(2, "ready to register\n");
            c->stage = ready_to_register;
            return 0;
        }
        c->current_resource = resources;
        c->resources_left = count;
        c->substrings = addon_lib_split_substrings(resources->data);
        c->stage = sending_resource;
        return sendResources(c);
    }
    case sending_resource:
        return sendResources(c);
    case ready_to_register: {
        const char* name = "";
        int icon = 0, maxInstances = 0, optionCount = 0;
        const addon_api_menu_option* options = nullptr;
        c->callbacks->registration_info(c->user, &name, &icon, &maxInstances, &options, &optionCount);
        const int length = addon_api_format_registration(c, name, icon, maxInstances, options, optionCount);
        if (length < 0)
            return -1;
        if (c->callbacks->write(c->user, c->packet_buffer, unsigned(length)) != length)
            return fail("addon_lib: Register write failed\n");
        c->stage = registering;
        addon_lib_log(2, "registering\n");
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

int32_t addon_lib_process(addon_lib_connection* c)
{
    if (c->last_heartbeat != 0 && c->callbacks->heartbeat_timeout) {
        // Signed 32-bit differences, so the wrap of the clock does no harm.
        const int32_t since = int32_t(uint32_t(addonclock::rawMilliseconds()) - uint32_t(c->last_heartbeat));
        if (since > heartbeatLimitMs) {
            c->callbacks->heartbeat_timeout(c->user);
            return -1;
        }
    }
    const int n = c->callbacks->read(c->user, c->input_buffer, addon_lib_buffer_size);
    if (n < 0)
        return -1;
    if (n > 0 && hostRestarted(c, n)) {
        addon_lib_log(0, "addon_lib: the host begins a new handshake in stage %i\n", int(c->stage));
        c->host_restarted = 1;
        return -1;
    }
    if (n > 0 && parse(c, n) != 0)
        return -1;
    if (askAgainWhenUnanswered(c) != 0)
        return -1;
    return sendStep(c);
}
