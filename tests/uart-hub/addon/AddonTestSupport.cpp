/*
 * Surrounds the protocol core with replacements a test controls in its own process: log lines land
 * in a vector, both clocks read plain variables, and a callback table leads back to its Recorder
 * through the user pointer. The test sets the Recorder's fields first, then calls the core; the
 * callbacks answer from those fields and note what they were asked as readable strings. dispatch()
 * joins the pieces by parsing a text and handing it to the recorder's connection. Sink and clocks
 * are installed by constructors, and the destructors do not bring back an earlier one, so objects
 * of the same kind should not overlap in time.
 */
#include "AddonTestSupport.h"

#include "AddonClock.h"
#include "AddonLog.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace addontest {

LogLines::LogLines()
{
    // The sink keeps this object's address, so the object must stay where it is until its
    // destructor has replaced the sink. The text is stored as it comes, including a final line
    // feed.
    addon_lib_set_log_sink([this](LogLevel level, const std::string& text) {
        lines.push_back(std::to_string(int(level)) + " " + text);
    });
}

LogLines::~LogLines()
{
    addon_lib_set_log_sink({});
}

// Matches a whole line only, so the argument needs the level in front and the line feed at the
// end, if there was one.
bool LogLines::has(const std::string& line) const
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

namespace {

// Kept outside the class because the clock sources are lambdas without captures and can reach only
// static data.
int32_t manualMs = 0;
int64_t manualNs = 0;

Recorder& of(void* user)
{
    return *static_cast<Recorder*>(user);
}

} // namespace

ManualClock::ManualClock()
{
    // Both start again at one second for each object, so no test inherits the time of the one
    // before.
    manualMs = 1000;
    manualNs = 1'000'000'000;
    addonclock::setRawMilliseconds([] { return manualMs; });
    addonclock::setSteadyNanoseconds([] { return manualNs; });
}

ManualClock::~ManualClock()
{
    addonclock::setRawMilliseconds(nullptr);
    addonclock::setSteadyNanoseconds(nullptr);
}

// Sets an absolute time and leaves the nanosecond clock alone; a test that needs both to move has
// to move both.
void ManualClock::setMilliseconds(int32_t ms)
{
    manualMs = ms;
}

void ManualClock::advanceNanoseconds(int64_t ns)
{
    manualNs += ns;
}

Recorder::Recorder()
{
    table.write = [](void* user, const char* data, unsigned length) {
        Recorder& r = of(user);
        // The packet is recorded in full even when a short write is reported: with writeShortBy at
        // 1, a packet of 12 characters is stored whole and answered with 11.
        r.written.emplace_back(data, length);
        return int(length) - r.writeShortBy;
    };
    table.read = [](void* user, char* buffer, unsigned size) {
        Recorder& r = of(user);
        // With the queue empty this returns readResult on every call, so a test chooses between
        // "nothing there" (0) and an error (negative).
        if (r.reads.empty())
            return r.readResult;
        std::string chunk = r.reads.front();
        r.reads.pop_front();
        // Checked before the copy, which would otherwise run past the core's buffer. A chunk is
        // never split over two reads.
        if (chunk.size() > size)
            throw std::logic_error("a read larger than the input buffer");
        std::copy(chunk.begin(), chunk.end(), buffer);
        return int(chunk.size());
    };
    table.registration_info = [](void* user, const char** name, int* icon, int* maxInstances,
                                 const addon_api_menu_option** options, int* optionCount) {
        // The options are handed out as a pointer into the vector, so a test must not change that
        // vector while the core may still use it.
        Recorder& r = of(user);
        r.calls.push_back("registration_info");
        *name = r.name;
        *icon = r.icon;
        *maxInstances = r.maxInstances;
        *options = r.options.data();
        *optionCount = int(r.options.size());
    };
    table.instance_add = [](void* user, int instance) {
        of(user).calls.push_back("instance_add " + std::to_string(instance));
        return of(user).instanceAddResult;
    };
    table.instance_remove = [](void* user, int instance) {
        of(user).calls.push_back("instance_remove " + std::to_string(instance));
        return of(user).instanceRemoveResult;
    };
    table.resource_info = [](void* user, const addon_api_resource** resources, int* count) {
        Recorder& r = of(user);
        // Without resources the outputs are not touched, and the caller keeps whatever it had put
        // there.
        if (!r.resources.empty()) {
            *resources = r.resources.data();
            *count = int(r.resources.size());
        }
    };
    table.resource_response = [](void* user, int id, int response, const char* msg) {
        of(user).calls.push_back("resource_response " + std::to_string(id) + " " + std::to_string(response) + " "
                                 + msg);
    };
    table.registration_response = [](void* user, int response, const char* msg) {
        of(user).calls.push_back("registration_response " + std::to_string(response) + " " + msg);
    };
    // The uid is ignored: all options have the type the test set in nodeType.
    table.option_type = [](void* user, int) { return of(user).nodeType; };
    table.property_change = [](void* user, int instance, int uid, addon_api_option_value* value) {
        Recorder& r = of(user);
        // Copied, so the test can look at all the words after the call without relying on the
        // core's pointer.
        r.lastValue = *value;
        r.calls.push_back("property_change " + std::to_string(instance) + " " + std::to_string(uid) + " "
                          + std::to_string(value->words[0]) + "," + std::to_string(value->words[1]) + ","
                          + std::to_string(value->words[2]));
    };
    table.touch_event = [](void* user, int instance, int view, int type, int sx, int sy, int cx, int cy) {
        of(user).calls.push_back("touch_event " + std::to_string(instance) + " " + std::to_string(view) + " "
                                 + std::to_string(type) + " " + std::to_string(sx) + "," + std::to_string(sy) + " "
                                 + std::to_string(cx) + "," + std::to_string(cy));
    };
    table.view_response = [](void* user, int request, int response, int sx, int sy, const char* msg) {
        of(user).calls.push_back("view_response " + std::to_string(request) + " " + std::to_string(response) + " "
                                 + std::to_string(sx) + "," + std::to_string(sy) + " " + msg);
    };
    table.view_info = [](void* user, int instance, int view, int sx, int sy, int x, int y, int ax, int ay) {
        of(user).calls.push_back("view_info " + std::to_string(instance) + " " + std::to_string(view) + " "
                                 + std::to_string(sx) + "," + std::to_string(sy) + " " + std::to_string(x) + ","
                                 + std::to_string(y) + " " + std::to_string(ax) + "," + std::to_string(ay));
    };
    table.heartbeat_timeout = [](void* user) { of(user).calls.push_back("heartbeat_timeout"); };
    // Only noted: it does not change the speed field, so get_speed goes on returning what the test
    // set.
    table.set_speed = [](void* user, int speed) { of(user).calls.push_back("set_speed " + std::to_string(speed)); };
    table.get_speed = [](void* user) { return of(user).speed; };
    table.instance_active = [](void* user, int instance, bool active) {
        of(user).calls.push_back("instance_active " + std::to_string(instance) + " " + (active ? "1" : "0"));
    };
}

Recorder::~Recorder()
{
    addon_lib_connection_destroy(m_connection);
}

addon_lib_connection* Recorder::connect(int32_t stage)
{
    // The earlier connection ends here, and pointers returned by previous calls are no longer
    // valid.
    addon_lib_connection_destroy(m_connection);
    // The connection is given the addresses of the table and of this object, which is why a
    // Recorder cannot be copied.
    m_connection = addon_lib_connection_create("Test A", &table, this);
    // The stage is set directly, so a test can begin anywhere in the link's life without playing
    // the handshake before it.
    m_connection->stage = stage;
    return m_connection;
}

Json::Json(const std::string& text)
    : object(json_tokener_parse(text.c_str()))
{
    // json-c also returns a null pointer for the valid text "null", so that throws too. The
    // destructor does not run after a throw here, and there is no object to release.
    if (!object)
        throw std::invalid_argument("not JSON: " + text);
}

Json::~Json()
{
    json_object_put(object);
}

int dispatch(Recorder& recorder, const std::string& text)
{
    // Only a recorder without a connection gets one, in the registered stage. To test another
    // stage, call connect() with it first; that connection is kept.
    if (!recorder.connection())
        recorder.connect(registered);
    Json packet(text);
    return addon_api_dispatch_packet(recorder.connection(), packet.object);
}

std::string token(const char* text)
{
    // The extra one takes in the closing NUL, which the plain string constructor would drop: "ok"
    // gives three bytes.
    return std::string(text, strlen(text) + 1);
}

} // namespace addontest
