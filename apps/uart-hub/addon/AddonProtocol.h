#pragma once

// The protocol core of the add-on link: procedural, with the connection record first, fixed
// 4096-byte buffers, results 0 for success and -1 for failure (or a length), and log lines
// through addon_lib_log. The add-on is reached only through its table of callbacks.

#include <cstdint>

struct json_object;
struct json_tokener;

constexpr int addon_lib_buffer_size = 4096;
// The longest piece of a resource's text in one upload packet.
constexpr int addon_lib_piece_size = 4000;

enum addon_lib_stage : int32_t {
    start = 0,
    connecting = 1,
    connected = 2,
    authenticating = 3,
    speed_requested = 4,
    load_resources = 5,
    sending_resource = 6,
    resource_sent = 7,
    ready_to_register = 8,
    registering = 9,
    registered = 10,
};

enum addon_api_node_type : int32_t {
    toggle = 0,
    list = 1,
    range = 2,
    list_alt = 3,
    control = 4,
};

enum addon_api_packet_type : int32_t {
    packet_connection_request = 0,
    packet_connection_response = 1,
    packet_authentication_response = 2,
    packet_authentication_status = 3,
    packet_registration = 4,
    packet_registration_response = 5,
    packet_instance_response = 7,
    packet_instance_add = 8,
    packet_instance_remove = 9,
    packet_instance_active = 10,
    packet_speed_request = 20,
    packet_speed_response = 21,
    packet_property_change = 50,
    packet_touch_event = 60,
    packet_resource_response = 70,
    packet_resource_upload = 71,
    packet_resource_remove = 72,
    packet_view_response = 100,
    packet_view_create = 101,
    packet_view_change = 102,
    packet_view_remove = 103,
    packet_view_info_request = 104,
    packet_view_info_response = 105,
    packet_heartbeat = 200,
    packet_error_message = 250,
};

// Handed on unchanged; the focus assist gives the values their meaning.
using addon_api_touch_type = int32_t;

struct addon_api_menu_option {
    int32_t node_type;
    const char* name;
    int32_t UID;
    union {
        const char* const* options; // list, list_alt
        int32_t min;                 // range
    };
    union {
        int32_t option_count; // list, list_alt
        int32_t max;          // range
    };
    int32_t increment;
    int32_t default_value;
};

struct addon_api_resource {
    int32_t resource_type;
    int32_t resource_ID;
    // Already escaped for JSON; goes into the packet unchanged.
    const char* data;
};

struct addon_api_option_value {
    int32_t words[3];
};

struct addon_lib_substrings {
    int32_t count;
    char** pieces;
    int32_t acknowledged;
};

struct addon_api_callbacks {
    int (*write)(void* user, const char* data, unsigned length);
    int (*read)(void* user, char* buffer, unsigned size);
    void (*registration_info)(void* user, const char** name, int* icon, int* maxInstances,
                              const addon_api_menu_option** options, int* optionCount);
    int (*instance_add)(void* user, int instance);
    int (*instance_remove)(void* user, int instance);
    void (*resource_info)(void* user, const addon_api_resource** resources, int* resourceCount);
    void (*resource_response)(void* user, int resourceId, int response, const char* msg);
    void (*registration_response)(void* user, int response, const char* msg);
    int (*option_type)(void* user, int uid);
    void (*property_change)(void* user, int instance, int uid, addon_api_option_value* value);
    void (*touch_event)(void* user, int instance, int viewUid, int eventType, int startX, int startY, int curX,
                        int curY);
    void (*view_response)(void* user, int requestId, int response, int sizeX, int sizeY, const char* msg);
    void (*view_info)(void* user, int instance, int viewUid, int sizeX, int sizeY, int positionX, int positionY,
                      int absoluteX, int absoluteY);
    void (*heartbeat_timeout)(void* user);
    void (*set_speed)(void* user, int speed);
    int (*get_speed)(void* user);
    void (*instance_active)(void* user, int instance, bool active);
};

// A run of bad reads of one kind: whether one is going on, when its last line was written and
// how many came since.
struct addon_lib_bad_reads {
    int32_t running;
    int32_t last_line;
    uint32_t unwritten;
};

struct addon_lib_connection {
    char packet_buffer[addon_lib_buffer_size];
    char input_buffer[addon_lib_buffer_size];
    addon_lib_substrings* substrings;
    const addon_api_resource* current_resource;
    int32_t resources_left;
    const addon_api_callbacks* callbacks;
    void* user;
    int32_t stage;
    json_tokener* tokener;
    char* ID;
    int32_t last_heartbeat;
    int32_t requested_speed;
    int32_t registered;
    // Counts the packets refused by the length rule, so that a queue mark made for one of them
    // is seen to be stale by the add-on and never applies to a later packet.
    uint32_t refused_packets;
    // Before the registration no heartbeat is watched: each request waits for its answer a
    // bounded time from when it went out, and is then sent again; after a few unanswered
    // ones the connection ends and the link goes back to the handshake.
    int32_t watched_stage;
    int32_t stage_began;
    int32_t unanswered_asks;
    // How much of the handshake's test token the last bytes read were: a host that restarted
    // its side sends it whatever the stage.
    uint32_t test_token_matched;
    int32_t host_restarted;
    // Packets that are no JSON, and JSON values that are no object.
    addon_lib_bad_reads not_json;
    addon_lib_bad_reads not_object;
};

// The description of a view for its create request.
struct ViewDescription {
    uint8_t visible;
    uint8_t alpha;
    uint8_t touch_enabled;
    int32_t x;
    int32_t y;
    union {
        struct {
            uint32_t bg_color;
            int32_t border_w;
            uint32_t border_color;
            int32_t width;
            int32_t height;
        } rect;
        struct {
            char text[257];
            int32_t font;
            int32_t size;
            uint32_t text_color;
            int32_t wrap_width;
            int32_t letter_spacing;
        } text;
        struct {
            int32_t resource;
            int32_t height;
        } icon;
    };
};

// Records.
addon_lib_connection* addon_lib_connection_create(const char* ID, const addon_api_callbacks* callbacks, void* user);
void addon_lib_connection_destroy(addon_lib_connection* connection);

// Readers of incoming packets.
int addon_api_get_packet_type(json_object* packet);
int addon_api_get_int_param(int* out, json_object* object, const char* key);
int addon_api_get_bool_param(uint8_t* out, json_object* object, const char* key);
int addon_api_get_string_param(const char** out, json_object* object, const char* key);

// Builders of outgoing packets.
void addon_api_request_view_create(addon_lib_connection* connection, int requestId, int instance, int viewUid,
                                   int viewType, int parentUid, const ViewDescription* description);
void addon_api_set_view_position(addon_lib_connection* connection, int requestId, int instance, int viewUid, int x,
                                 int y);
void addon_api_set_view_size(addon_lib_connection* connection, int requestId, int instance, int viewUid, int width,
                             int height);
void addon_api_set_view_visible(addon_lib_connection* connection, int requestId, int instance, int viewUid,
                                bool visible);
void addon_api_set_view_border_color(addon_lib_connection* connection, int requestId, int instance, int viewUid,
                                     uint32_t color);
void addon_api_set_view_background_color(addon_lib_connection* connection, int requestId, int instance,
                                         int viewUid, uint32_t color);
void addon_api_set_view_text(addon_lib_connection* connection, int requestId, int instance, int viewUid,
                             const char* text);
void addon_api_request_view_remove(addon_lib_connection* connection, int requestId, int instance, int viewUid);
void addon_api_request_view_info(addon_lib_connection* connection, int instance, int viewUid);
void addon_api_request_speed_renegotiation(addon_lib_connection* connection, int speed);
void addon_api_send_property_change(addon_lib_connection* connection, int instance, int uid, int nodeType,
                                    const addon_api_option_value* value);
// Formats into the packet buffer without writing; the length.
int addon_api_format_instance_response(addon_lib_connection* connection, int instance, int status);

// A new piece list of a resource's text, null when memory runs out; the caller frees it.
addon_lib_substrings* addon_lib_split_substrings(const char* text);
void addon_lib_free_substrings(addon_lib_substrings* substrings);

// Incoming packets of a running connection.
int addon_api_dispatch_packet(addon_lib_connection* connection, json_object* packet);

// Registration and resources.
int addon_api_format_registration(addon_lib_connection* connection, const char* name, int icon, int maxInstances,
                                  const addon_api_menu_option* options, int optionCount);
void addon_api_send_resource(addon_lib_connection* connection, const addon_api_resource* resource);
void addon_api_remove_resource(addon_lib_connection* connection, int resourceId);

// One processing step: 0 go on, -1 the connection is over.
int32_t addon_lib_process(addon_lib_connection* connection);
