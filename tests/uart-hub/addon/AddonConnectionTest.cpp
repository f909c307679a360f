// One connection through its stages: framing over reads, the connection phase with and
// without authentication, the speed request, the upload of the resources, the registration's
// exact text, the heartbeat watch, and bad JSON on the line.

#include "AddonTestSupport.h"

#include <gtest/gtest.h>

using namespace addontest;

namespace {

class AddonConnection : public testing::Test {
protected:
    AddonConnection() { c = recorder.connect(); }

    // One processing step with these bytes in the read (none for an empty text).
    int step(const std::string& bytes = "")
    {
        if (!bytes.empty())
            recorder.reads.push_back(bytes);
        return addon_lib_process(c);
    }
    std::string lastWritten() const { return recorder.written.empty() ? "" : recorder.written.back(); }

    LogLines log;
    ManualClock clock;
    Recorder recorder;
    addon_lib_connection* c;
};

TEST_F(AddonConnection, FirstStepSendsTheConnectionRequest)
{
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(recorder.written, std::vector<std::string> { R"({"type":0,"ID":"Test A"})" });
    EXPECT_EQ(c->stage, connecting);
    EXPECT_EQ(log.lines, std::vector<std::string> { "2 connecting\n" });
}

TEST_F(AddonConnection, PacketSplitOverTwoReads)
{
    step();
    log.clear();
    EXPECT_EQ(step(R"({"type":1,"resp)"), 0);
    EXPECT_EQ(c->stage, connecting);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(step(R"(onse":1})"), 0);
    EXPECT_EQ(c->stage, load_resources) << "connected, and its send step ran";
    EXPECT_EQ(log.lines, std::vector<std::string> { "2 connected\n" });
}

TEST_F(AddonConnection, TwoPacketsInOneReadMeetTheStageTheFirstSet)
{
    step();
    EXPECT_EQ(step(R"({"type":1,"response":1} {"type":1,"response":0})"), 0)
        << "the second one meets stage connected and is dropped";
    EXPECT_EQ(c->stage, load_resources);
}

TEST_F(AddonConnection, ConnectionResponses)
{
    struct Case {
        const char* response;
        int result;
        int32_t stage;
        std::vector<std::string> written; // after the connection request
        std::vector<std::string> log;
    };
    const std::string failed = "0 addon_api: get connection request failed\n";
    const Case cases[] = {
        { R"({"type":1,"response":1})", 0, connected, {}, { "2 connected\n" } },
        { R"({"type":1,"response":2,"auth_type":0})", 0, connected, {}, { "2 connected\n" } },
        { R"({"type":1,"response":2,"auth_type":1,"auth_key":"k3y-\"x"})", 0, authenticating,
          { R"({"type":2,"auth_response":"k3y-\"x"})" }, { "2 authenticating\n" } },
        { R"({"type":1,"response":0})", -1, connecting, {}, { failed } },
        { R"({"type":1})", -1, connecting, {}, { "0 addon_api: Failed to find expected param response\n", failed } },
        { R"({"type":1,"response":2})", -1, connecting, {}, { "0 addon_api: Failed to find expected param auth_type\n", failed } },
        { R"({"type":1,"response":2,"auth_type":2})", -1, connecting, {}, { failed } },
        { R"({"type":1,"response":2,"auth_type":1})", -1, connecting, {},
          { "0 addon_api: Failed to find expected param auth_key\n", failed } },
        { R"({"type":250,"msg":"busy"})", -1, connecting, {},
          { "0 addon_lib: received error message: 'busy'\n", "0 addon_api: expected request response got: 250\n", failed } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.response);
        c = recorder.connect(connecting);
        recorder.written.clear();
        log.clear();
        recorder.reads.push_back(k.response);
        // Only the packet's handling: the send step of the stage reached is another test's.
        recorder.table.get_speed = nullptr;
        EXPECT_EQ(addon_lib_process(c), k.result);
        if (k.stage == connected)
            EXPECT_EQ(c->stage, load_resources);
        else
            EXPECT_EQ(c->stage, k.stage);
        EXPECT_EQ(recorder.written, k.written);
        EXPECT_EQ(log.lines, k.log);
    }
}

TEST_F(AddonConnection, AuthenticationStatus)
{
    const std::string failed = "0 addon_api: get auth status failed\n";
    struct Case {
        const char* packet;
        int result;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        { R"({"type":3,"status":1})", 0, { "2 connected\n" } },
        { R"({"type":3,"status":0})", -1, { "0 addon_api: Auth status failed\n", failed } },
        { R"({"type":3,"status":2})", -1, { failed } },
        { R"({"type":5,"status":1})", -1, { "0 addon_api: expected authentication status got: 5\n", failed } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.packet);
        c = recorder.connect(authenticating);
        log.clear();
        recorder.reads.push_back(k.packet);
        EXPECT_EQ(addon_lib_process(c), k.result);
        EXPECT_EQ(log.lines, k.log);
    }
}

TEST_F(AddonConnection, SpeedRequestAndItsAnswers)
{
    recorder.speed = 230400;
    c = recorder.connect(connected);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(lastWritten(), R"({"type":20,"speed":230400})");
    EXPECT_EQ(c->stage, speed_requested);

    log.clear();
    EXPECT_EQ(step(R"({"type":21,"response":0})"), -1) << "an accepted switch ends the connection";
    EXPECT_EQ(recorder.calls, std::vector<std::string> { "set_speed 230400" });
    EXPECT_EQ(log.lines, std::vector<std::string> { "2 Exiting to switch to speed: 230400\n" });

    struct Case {
        const char* packet;
        int result;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        // A refusal goes on to the resources, whose send step (none here) runs in the same call.
        { R"({"type":21,"response":3})", 0,
          { "0 addon_lib: Failed to negotiate a new speed\n", "2 ready to register\n" } },
        { R"({"type":21,"response":1})", 0,
          { "0 addon_lib: Failed negotiate a new speed\n", "0 addon_lib: Failed to negotiate a new speed\n",
            "2 ready to register\n" } },
        { R"({"type":21})", -1,
          { "0 addon_api: Failed to find expected param response\n", "0 addon_lib: Failed to handle a speed response\n" } },
        { R"({"type":200})", -1,
          { "0 addon_api: expected speed response got: 200\n", "0 addon_lib: Failed to handle a speed response\n" } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.packet);
        c = recorder.connect(speed_requested);
        c->requested_speed = 230400;
        log.clear();
        recorder.reads.push_back(k.packet);
        EXPECT_EQ(addon_lib_process(c), k.result);
        EXPECT_EQ(log.lines, k.log);
        if (k.result == 0)
            EXPECT_EQ(c->stage, ready_to_register) << "goes on at the present speed";
        else
            EXPECT_EQ(c->requested_speed, 0);
    }

    c = recorder.connect(speed_requested);
    log.clear();
    EXPECT_EQ(step(R"({"type":21,"response":0})"), -1) << "accepted without a requested speed";
    EXPECT_EQ(log.lines, std::vector<std::string> { "0 addon_lib: Failed to handle a speed response\n" });
}

TEST_F(AddonConnection, HeartbeatWatch)
{
    c = recorder.connect(registering);
    ManualClock::setMilliseconds(-100); // the watch works across the clock's wrap
    recorder.reads.push_back(R"({"type":5,"response":0,"msg":"welcome"})");
    EXPECT_EQ(addon_lib_process(c), 0);
    EXPECT_EQ(c->stage, registered);
    EXPECT_EQ(recorder.calls, std::vector<std::string> { "registration_response 0 welcome" });

    ManualClock::setMilliseconds(4900);
    recorder.reads.push_back("{\"type\":200}");
    EXPECT_EQ(addon_lib_process(c), 0) << "exactly 5000 ms is still alive";
    EXPECT_EQ(lastWritten(), R"({"type":200})");
    EXPECT_EQ(c->last_heartbeat, 4900);
    ManualClock::setMilliseconds(9900);
    EXPECT_EQ(step(), 0);
    ManualClock::setMilliseconds(9901);
    recorder.reads.push_back(R"({"type":8,"instance":0})");
    EXPECT_EQ(addon_lib_process(c), -1);
    EXPECT_EQ(recorder.calls.back(), "heartbeat_timeout");
    EXPECT_EQ(recorder.reads.size(), 1u) << "nothing is read";
}

TEST_F(AddonConnection, RegistrationResponses)
{
    const std::string failed = "0 addon_api: Failed to register addon\n";
    struct Case {
        const char* packet;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        { R"({"type":5,"response":1,"msg":"no"})", { failed } },
        { R"({"type":5,"response":0})", { "0 addon_api: Failed to find expected param msg\n", failed } },
        { R"({"type":1,"response":0,"msg":""})", { "0 addon_api: expected registration response got: 1\n", failed } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.packet);
        c = recorder.connect(registering);
        log.clear();
        recorder.reads.push_back(k.packet);
        EXPECT_EQ(addon_lib_process(c), -1);
        EXPECT_EQ(log.lines, k.log);
        EXPECT_EQ(c->registered, 0);
    }
}

TEST_F(AddonConnection, BadJsonIsDroppedAndTheNextReadParses)
{
    c = recorder.connect(registered);
    EXPECT_EQ(step(R"({"type":200,,} {"type":200})"), 0);
    EXPECT_TRUE(recorder.written.empty()) << "the rest of the read is dropped";
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].rfind("0 addon_lib: no object obtained from string: ", 0), 0u);
    EXPECT_EQ(log.lines[1], "0 addon_lib: {\"type\":200,,} {\"type\":200}\n");
    EXPECT_EQ(log.lines[2], "0 addon_lib: Failed to parse json\n");

    log.clear();
    EXPECT_EQ(step(R"({"type":200})"), 0);
    EXPECT_EQ(recorder.written, std::vector<std::string> { R"({"type":200})" }) << "the tokener was reset";
    EXPECT_TRUE(log.lines.empty());

    recorder.written.clear();
    EXPECT_EQ(step(R"([1,2] {"type":200})"), 0);
    EXPECT_EQ(log.lines, (std::vector<std::string> { "0 addon_lib: parsed object not expected type\n",
                                                     "0 addon_lib: Failed to parse json, Expected type object.\n" }));
    EXPECT_TRUE(recorder.written.empty());
    EXPECT_EQ(c->stage, registered);
    EXPECT_EQ(step(R"( {"type":200} )"), 0);
    EXPECT_EQ(recorder.written.size(), 1u);

    log.clear();
    EXPECT_EQ(step(R"({"type":200} {"type":8})"), -1) << "a failure on the second packet of a read";
    EXPECT_EQ(log.lines.back(), "0 addon_api: exiting\n");

    recorder.readResult = -1;
    c = recorder.connect(registered);
    EXPECT_EQ(step(), -1) << "a failed read";
}

TEST_F(AddonConnection, AMinuteOfGarbageWritesALineWhenItBeginsThenOneAMinuteAndOneWhenItEnds)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads; // in turn
        size_t firstLines;
    };
    const Case cases[] = {
        { "no JSON", { R"({"type":200,,})" }, 3 },
        { "no object", { "[1,2]" }, 2 },
        { "both in turn", { R"({"type":200,,})", "[1,2]" }, 5 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c = recorder.connect(registered);
        log.clear();
        int32_t now = 1000;
        // A bad read every 60 ms for a minute.
        for (int read = 0; read < 1000; ++read) {
            ManualClock::setMilliseconds(now += 60);
            ASSERT_EQ(step(k.reads[size_t(read) % k.reads.size()]), 0);
            EXPECT_TRUE(size_t(read) + 1 != k.reads.size() || log.lines.size() == k.firstLines) << log.lines.size();
        }
        EXPECT_LE(log.lines.size(), 4 * k.firstLines) << log.lines.size();
        ManualClock::setMilliseconds(now += 60);
        EXPECT_EQ(step(R"({"type":200})"), 0);
        EXPECT_EQ(recorder.written.back(), R"({"type":200})");
        EXPECT_NE(log.lines.back().find("then it ended"), std::string::npos) << log.lines.back();
        EXPECT_LE(log.lines.size(), 4 * k.firstLines + 2);
    }
}

TEST_F(AddonConnection, ErrorMessageWhileRunningGoesOn)
{
    c = recorder.connect(registered);
    EXPECT_EQ(step(R"({"type":250,"msg":"overheated"})"), 0);
    EXPECT_EQ(log.lines, (std::vector<std::string> { "0 addon_lib: received error message: 'overheated'\n",
                                                     "0 addon_api: Unexpected packet type: 250\n" }));
}

TEST_F(AddonConnection, UploadThenRegistration)
{
    const std::string big = std::string(4500, 'r');
    recorder.resources = { { 0, 1, "<svg/>" }, { 1, 7, "skipped" }, { 0, 2, big.c_str() } };
    c = recorder.connect(load_resources);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(lastWritten(), R"({"type":71,"resource_ID":1,"resource_type":0,"data":"<svg/>"})");
    EXPECT_EQ(c->stage, resource_sent);
    EXPECT_EQ(step(R"({"type":200})"), 0) << "other packets are dispatched meanwhile";
    EXPECT_EQ(lastWritten(), R"({"type":200})");
    EXPECT_EQ(step(R"({"type":70,"response":0,"resource_ID":9,"msg":""})"), 0);
    EXPECT_EQ(c->stage, resource_sent) << "another resource's answer";

    log.clear();
    EXPECT_EQ(step(R"({"type":70,"response":0,"resource_ID":1,"msg":""})"), 0);
    EXPECT_EQ(recorder.calls, std::vector<std::string> { "resource_response 1 0 " });
    EXPECT_TRUE(log.has("0 addon_api: resource 7 of type 1 is not uploaded\n"));
    EXPECT_EQ(lastWritten(), R"({"type":71,"resource_ID":2,"resource_type":0,"data":")" + big.substr(0, 4000) + "\"}");
    EXPECT_EQ(step(R"({"type":70,"response":0,"resource_ID":2,"msg":""})"), 0);
    EXPECT_EQ(lastWritten(), R"({"type":71,"resource_ID":2,"resource_type":0,"data":")" + big.substr(4000) + "\"}");
    EXPECT_EQ(step(R"({"type":70,"response":0,"resource_ID":2,"msg":""})"), 0);
    EXPECT_EQ(c->stage, ready_to_register);
    EXPECT_EQ(c->substrings, nullptr);

    recorder.name = "WVX APP";
    const char* choices[] = { "Off", "On" };
    addon_api_menu_option transparency { 2, "Transparency", 9, {}, {}, 25, 0 };
    transparency.min = 0;
    transparency.max = 100;
    addon_api_menu_option mode { 1, "Mode", 3, {}, {}, 0, 1 };
    mode.options = choices;
    mode.option_count = 2;
    addon_api_menu_option shown { 0, "Shown", 4, {}, {}, 0, 0x100 };
    addon_api_menu_option pad { 4, "Pad", 5, {}, {}, 0, 0 };
    addon_api_menu_option odd { 5, "Odd", 6, {}, {}, 0, 0 };
    recorder.options = { transparency, mode, odd, shown, pad };
    log.clear();
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(lastWritten(),
              R"( { "type": 4, "name": "WVX APP", "icon": 1, "max_instances": 1, "menu_options":[)"
              R"( { "node_type": 2, "name": "Transparency", "UID": 9, "min": 0, "max": 100, "increment": 25,"default_value": 0 },)"
              R"( { "node_type": 1, "name": "Mode", "UID": 3, "options": ["Off","On"],"default_value": 1 },)"
              R"( { "node_type": 0, "name": "Shown", "UID": 4, "default_value": false },)"
              R"( { "node_type": 4, "name": "Pad", "UID": 5 }] })");
    EXPECT_EQ(log.lines, (std::vector<std::string> { "0 addon_api: menu option 6 has unknown node type 5 and is not registered\n",
                                                     "2 registering\n" }));
    EXPECT_EQ(c->stage, registering);
}

TEST_F(AddonConnection, RegistrationEdges)
{
    struct Case {
        const char* what;
        std::vector<addon_api_menu_option> options;
        std::string text;
    };
    addon_api_menu_option emptyList { 3, "L", 1, {}, {}, 0, 0 };
    emptyList.option_count = 0;
    const Case cases[] = {
        { "no options", {}, R"( { "type": 4, "name": "Test", "icon": 1, "max_instances": 1, "menu_options":[] })" },
        { "a control", { { 4, "C", 2, {}, {}, 0, 0 } },
          R"( { "type": 4, "name": "Test", "icon": 1, "max_instances": 1, "menu_options":[ { "node_type": 4, "name": "C", "UID": 2 }] })" },
        { "a list without choices", { emptyList },
          R"( { "type": 4, "name": "Test", "icon": 1, "max_instances": 1, "menu_options":[ { "node_type": 3, "name": "L", "UID": 1, "options": [],"default_value": 0 }] })" },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        recorder.options = k.options;
        EXPECT_EQ(addon_api_format_registration(c, "Test", 1, 1, recorder.options.data(), int(recorder.options.size())),
                  int(k.text.size()));
        EXPECT_EQ(std::string(c->packet_buffer), k.text);
    }

    // The name pads the text to exactly 4095 characters, then to 4096.
    const std::string empty = cases[0].text;
    const std::string name4095(4095 - (empty.size() - 4), 'n');
    EXPECT_EQ(addon_api_format_registration(c, name4095.c_str(), 1, 1, nullptr, 0), 4095);
    log.clear();
    const std::string name4096 = name4095 + "n";
    EXPECT_EQ(addon_api_format_registration(c, name4096.c_str(), 1, 1, nullptr, 0), -1);
    EXPECT_EQ(log.lines, std::vector<std::string> { "0 addon_lib: Tried to write packet to insufficient buffer. (4096 vs. 4096)\n" });

    recorder.name = name4096.c_str();
    recorder.options.clear();
    c = recorder.connect(ready_to_register);
    recorder.written.clear();
    EXPECT_EQ(step(), -1) << "an over-length registration ends the connection";
    EXPECT_TRUE(recorder.written.empty());
}

TEST_F(AddonConnection, ResourceOperationsOfARunningConnection)
{
    c = recorder.connect(registered);
    c->registered = 1;
    const addon_api_resource extra { 0, 12, "<svg>\\\"</svg>" };
    addon_api_send_resource(c, &extra);
    EXPECT_EQ(c->stage, sending_resource);
    addon_api_send_resource(c, &extra);
    EXPECT_TRUE(log.has("0 Attempted to send resource when previous resource(s) were not finished sending\n"));
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(lastWritten(), R"({"type":71,"resource_ID":12,"resource_type":0,"data":"<svg>\"</svg>"})");
    EXPECT_EQ(step(R"({"type":70,"response":0,"resource_ID":12,"msg":""})"), 0);
    EXPECT_EQ(c->stage, registered) << "back to running after the last piece";

    log.clear();
    addon_api_remove_resource(c, 12);
    EXPECT_EQ(lastWritten(), R"({"type":72,"resource_ID":12})");
    EXPECT_EQ(log.lines, std::vector<std::string> { "2 sending resource remove: {\"type\":72,\"resource_ID\":12}\n" });
}

TEST_F(AddonConnection, NoResourcesRegistersInTheNextStep)
{
    c = recorder.connect(load_resources);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(log.lines, std::vector<std::string> { "2 ready to register\n" });
    EXPECT_TRUE(recorder.written.empty());
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(recorder.written.size(), 1u);
    EXPECT_EQ(c->stage, registering);
}

} // namespace
