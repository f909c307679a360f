// Any bytes from the host on a connection: the first byte chooses the stage the connection
// starts in, the second the size of each read. A step gives only 0 or -1, and after -1 nothing
// more is called; every packet the core writes fits its buffer, ends in the buffer's NUL and
// (the registration aside, whose control nodes end in a comma) is one strict JSON object in
// valid UTF-8, whatever texts the host sent to be echoed.

#include "AddonClock.h"
#include "AddonProtocol.h"
#include "FuzzCheck.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using fuzzsupport::check;

namespace {

struct Host {
    std::string_view stream;
    size_t step = 1;
    int written = 0;
};

int32_t now = 1;

void checkPacket(const char* data, unsigned length)
{
    check(length < unsigned(addon_lib_buffer_size) && data[length] == '\0' && strlen(data) == length);
    if (length >= 14 && std::string_view(data, 14) == " { \"type\": 4, ")
        return;
    json_tokener* strict = json_tokener_new();
    json_tokener_set_flags(strict, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
    json_object* value = json_tokener_parse_ex(strict, data, int(length));
    check(value && json_object_is_type(value, json_type_object));
    check(size_t(json_tokener_get_parse_end(strict)) == length);
    json_object_put(value);
    json_tokener_free(strict);
}

Host& host(void* user)
{
    return *static_cast<Host*>(user);
}

const char* const choices[] = { "A", "B" };
addon_api_menu_option options[5];
std::string longIcon;
addon_api_resource resources[3];

void buildTables()
{
    options[0] = { toggle, "T", 1, {}, {}, 0, 1 };
    options[1] = { list, "L", 2, {}, {}, 0, 1 };
    options[1].options = choices;
    options[1].option_count = 2;
    options[2] = { range, "R", 3, {}, {}, 5, 0 };
    options[2].min = 0;
    options[2].max = 100;
    options[3] = { list_alt, "LA", 4, {}, {}, 0, 0 };
    options[4] = { control, "C", 5, {}, {}, 0, 0 };
    for (int i = 0; i < 1000; ++i)
        longIcon += "<g a=\\\"1\\\"/>";
    resources[0] = { 0, 1, "<svg/>" };
    resources[1] = { 2, 2, "not uploaded" };
    resources[2] = { 0, 3, longIcon.c_str() };
}

addon_api_callbacks table()
{
    addon_api_callbacks t {};
    t.write = [](void* user, const char* data, unsigned length) {
        checkPacket(data, length);
        ++host(user).written;
        return int(length);
    };
    t.read = [](void* user, char* buffer, unsigned size) {
        Host& h = host(user);
        const size_t take = std::min({ h.step, h.stream.size(), size_t(size) });
        memcpy(buffer, h.stream.data(), take);
        h.stream.remove_prefix(take);
        return int(take);
    };
    t.registration_info = [](void*, const char** name, int* icon, int* maxInstances,
                             const addon_api_menu_option** o, int* count) {
        *name = "WVX APP";
        *icon = 1;
        *maxInstances = 1;
        *o = options;
        *count = 5;
    };
    t.instance_add = [](void*, int instance) { return instance == 0 ? 0 : 1; };
    t.instance_remove = [](void*, int instance) { return instance == 0 ? 0 : 1; };
    t.resource_info = [](void*, const addon_api_resource** r, int* count) {
        *r = resources;
        *count = 3;
    };
    t.option_type = [](void*, int uid) { return uid % 6; };
    t.property_change = [](void*, int, int, addon_api_option_value* value) {
        check(value != nullptr);
    };
    t.heartbeat_timeout = [](void*) {};
    t.set_speed = [](void*, int speed) { check(speed == 230400); };
    t.get_speed = [](void*) { return 230400; };
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const bool built = (buildTables(), true);
    (void)built;
    static const addon_api_callbacks callbacks = table();
    addonclock::setRawMilliseconds([] { return now += 700; });
    now = 1;

    Host h;
    h.step = data[1] % 64 + 1;
    h.stream = std::string_view(reinterpret_cast<const char*>(data + 2), size - 2);
    addon_lib_connection* connection = addon_lib_connection_create("Test A", &callbacks, &h);
    check(connection != nullptr);
    connection->stage = data[0] % (registered + 1);
    if (connection->stage == resource_sent || connection->stage == sending_resource) {
        connection->current_resource = resources;
        connection->resources_left = 3;
        connection->substrings = addon_lib_split_substrings(resources[0].data);
    }
    if (connection->stage == speed_requested)
        connection->requested_speed = 230400;
    // Every read takes a piece; a few steps more run the send steps with nothing to read.
    for (int extra = 0; extra < 8;) {
        if (h.stream.empty())
            ++extra;
        const int result = addon_lib_process(connection);
        check(result == 0 || result == -1);
        check(connection->stage >= start && connection->stage <= registered);
        if (result != 0)
            break;
    }
    addon_lib_connection_destroy(connection);
    return 0;
}
