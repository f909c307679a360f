#pragma once

// What the add-on layer's in-process tests share: the layer's log lines as recorded by its
// sink, the two clocks under the test's hand, and a callback table that records every call of
// the protocol core and answers with what the test set.

#include "AddonProtocol.h"

#include <json-c/json.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace addontest {

// Installs a sink for its lifetime; the lines as "<level> <text>".
class LogLines {
public:
    LogLines();
    ~LogLines();
    std::vector<std::string> lines;
    void clear() { lines.clear(); }
    bool has(const std::string& line) const;
};

// Both clocks of the layer follow `now` while this lives.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    static void setMilliseconds(int32_t ms);
    static void advanceNanoseconds(int64_t ns);
};

// A callback table whose user is this object.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;

    addon_lib_connection* connection() { return m_connection; }
    // A fresh connection in the given stage (the record is destroyed with the recorder).
    addon_lib_connection* connect(int32_t stage = start);

    // What the core wrote, one entry per write call.
    std::vector<std::string> written;
    // Reads hand these out one per call.
    std::deque<std::string> reads;
    int readResult = 0; // used once the reads are gone: 0 or negative
    int writeShortBy = 0;
    std::vector<std::string> calls;

    int instanceAddResult = 0;
    int instanceRemoveResult = 0;
    int nodeType = 0;
    int speed = 0;
    const char* name = "Test";
    int icon = 1;
    int maxInstances = 1;
    std::vector<addon_api_menu_option> options;
    std::vector<addon_api_resource> resources;
    addon_api_option_value lastValue {};

    addon_api_callbacks table {};

private:
    addon_lib_connection* m_connection = nullptr;
};

// A packet parsed as the connection would see it.
struct Json {
    explicit Json(const std::string& text);
    ~Json();
    json_object* object;
};

// The dispatch's result on this packet text.
int dispatch(Recorder& recorder, const std::string& text);

// A token of the link's handshake as it goes over the wire: its text and the closing NUL.
std::string token(const char* text);

} // namespace addontest
