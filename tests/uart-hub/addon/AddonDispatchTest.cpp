// The dispatch of incoming packets: one table of packets and what the add-on, the host and
// the log see of each.

#include "AddonClock.h"
#include "AddonTestSupport.h"

#include <gtest/gtest.h>

using namespace addontest;

namespace {

// One row is one packet and everything it may cause. The packet and nodeType go in; result, calls,
// written and log are compared whole and in order, so an empty list asserts that nothing of that
// kind happened.
struct Case {
    const char* packet;
    int nodeType;         // what option_type answers
    int result;
    std::vector<std::string> calls;
    std::vector<std::string> written;
    std::vector<std::string> log;
};

// A std::string rather than a literal, so that the rows can append the parameter name with +. The
// leading 0 is the log level.
const std::string expectedParam = "0 addon_api: Failed to find expected param ";

TEST(AddonDispatch, EachPacketAndItsOutcome)
{
    // In the reply of type 7, an add passes on the callback's result (0 gives status 0), while a
    // remove turns it round (0 gives status 1). Parameters are strict about JSON types: "active":1
    // is not a boolean and "instance":2.0 is not an integer, so both give -1 without a call.
    // nodeType selects how "value" is read: true is accepted under 0 and refused under 1. A view
    // response with "size":5 counts as having no size and reports 0,0, but a size object without y
    // fails. Unhandled types such as 250 still return 0.
    const Case cases[] = {
        { R"({"type":8,"instance":0})", 0, 0, { "instance_add 0" }, { R"({"type":7,"instance":0,"status":0})" },
          { "2 instance response: 0\n" } },
        { R"({"type":8,"instance":1})", 0, 0, { "instance_add 1" }, { R"({"type":7,"instance":1,"status":1})" },
          { "2 instance response: 1\n" } },
        { R"({"type":8})", 0, -1, {}, {},
          { expectedParam + "instance\n", "0 addon_lib: Failed to handle instance add\n" } },
        { R"({"type":9,"instance":0})", 0, 0, { "instance_remove 0" }, { R"({"type":7,"instance":0,"status":1})" }, {} },
        { R"({"type":9,"instance":1})", 0, 0, { "instance_remove 1" }, { R"({"type":7,"instance":1,"status":0})" }, {} },
        { R"({"type":21,"response":0})", 0, -1, {}, {},
          { "0 addon_api: expected instance add got: 21\n", "0 addon_lib: Failed to handle instance add\n" } },
        { R"({"type":10,"instance":0,"active":true})", 0, 0, { "instance_active 0 1" }, {}, {} },
        { R"({"type":10,"instance":0,"active":1})", 0, -1, {}, {},
          { expectedParam + "active\n", "0 addon_lib: Failed to handle instance active\n" } },
        { R"({"type":10,"instance":2.0,"active":false})", 0, -1, {}, {},
          { expectedParam + "instance\n", "0 addon_lib: Failed to handle instance active\n" } },
        { R"({"type":11})", 0, 0, {}, {}, {} },
        { R"({"type":300})", 0, 0, {}, {}, {} },
        { R"({"type":250,"msg":"x"})", 0, 0, {}, {}, { "0 addon_api: Unexpected packet type: 250\n" } },
        { R"({"type":6})", 0, 0, {}, {}, { "0 addon_api: Unexpected packet type: 6\n" } },
        { R"({"type":-3})", 0, -1, {}, {}, { "0 Failed to get type from packet { \"type\": -3 }\n" } },
        { R"({"type":"8"})", 0, -1, {}, {},
          { "0 addon_lib: Failed to find packet type: { \"type\": \"8\" }\n",
            "0 Failed to get type from packet { \"type\": \"8\" }\n" } },
        { R"({"type":50,"instance":0,"UID":3,"value":true})", 0, 0, { "property_change 0 3 1,0,0" }, {}, {} },
        { R"({"type":50,"instance":0,"UID":3,"value":{"type":1,"touch":{"x":10,"y":20}}})", 4, 0,
          { "property_change 0 3 1,10,20" }, {}, {} },
        { R"({"type":50,"instance":0,"UID":3,"value":{"type":0,"direction":3}})", 4, 0,
          { "property_change 0 3 0,3,0" }, {}, {} },
        { R"({"type":50,"instance":0,"UID":3,"value":{"type":7}})", 4, 0, { "property_change 0 3 7,0,0" }, {}, {} },
        { R"({"type":50,"instance":0,"UID":3,"value":42})", 2, 0, { "property_change 0 3 42,0,0" }, {}, {} },
        { R"({"type":50,"instance":0,"UID":3})", 9, 0, { "property_change 0 3 0,0,0" }, {}, {} },
        { R"({"type":50,"instance":0,"UID":3,"value":true})", 1, -1, {}, {},
          { expectedParam + "value\n", "0 addon_lib: Failed to handle property change\n" } },
        { R"({"type":50,"instance":0,"UID":3,"value":5})", 4, -1, {}, {},
          { "0 addon_lib: Failed to handle property change\n" } },
        { R"({"type":50,"instance":0,"UID":3,"value":{"type":1,"touch":[1,2]}})", 4, -1, {}, {},
          { "0 addon_lib: Failed to handle property change\n" } },
        { R"({"type":60,"instance":0,"view_UID":4,"event_type":2,"start":{"x":1,"y":2},"cur":{"x":3,"y":4}})", 0, 0,
          { "touch_event 0 4 2 1,2 3,4" }, {}, {} },
        { R"({"type":60,"instance":0,"view_UID":4,"event_type":2,"start":{"x":1,"y":2}})", 0, -1, {}, {},
          { "0 addon_lib: failed to get cur object\n", "0 addon_lib: Failed to handle touch event\n" } },
        { R"({"type":100,"request_ID":12,"response":0,"msg":"ok"})", 0, 0, { "view_response 12 0 0,0 ok" }, {}, {} },
        { R"({"type":100,"request_ID":12,"response":3,"size":5,"msg":"no"})", 0, 0, { "view_response 12 3 0,0 no" }, {},
          {} },
        { R"({"type":100,"request_ID":12,"response":0,"size":{"x":30,"y":40},"msg":""})", 0, 0,
          { "view_response 12 0 30,40 " }, {}, {} },
        { R"({"type":100,"request_ID":12,"response":0,"size":{"x":3},"msg":""})", 0, -1, {}, {},
          { expectedParam + "y\n", "0 addon_lib: Failed to handle view response\n" } },
        { R"({"type":105,"instance":0,"view_UID":-1,"size":{"x":1920,"y":1200},"position":{"x":0,"y":0},"abs_position":{"x":5,"y":6}})",
          0, 0, { "view_info 0 -1 1920,1200 0,0 5,6" }, {}, {} },
        { R"({"type":105,"instance":0,"view_UID":-1,"size":{"x":1920,"y":1200},"position":{"x":0,"y":0}})", 0, -1, {},
          {}, { "0 addon_lib: failed to get abs_position object\n", "0 addon_lib: Failed to handle view info response\n" } },
        { R"({"type":70,"response":0,"resource_ID":1,"msg":""})", 0, 0, {}, {},
          { "2 received resource response for 1\n" } },
        { R"({"type":70,"response":4,"resource_ID":1,"msg":"full"})", 0, 0, { "resource_response 1 4 full" }, {},
          { "2 received resource response for 1\n" } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.packet);
        // Log and recorder are new for each row, so nothing left by one packet can satisfy the
        // next. The log is compared whole, so connecting must not log a line either.
        LogLines log;
        Recorder recorder;
        recorder.instanceAddResult = 0;
        recorder.nodeType = k.nodeType;
        recorder.connect(registered);
        // The add-on accepts instance 0 only and removes only instance 0.
        recorder.table.instance_add = [](void* user, int instance) {
            // The lambda captures nothing and finds its recorder through user, which therefore has
            // to point to the Recorder itself for this cast to hold.
            static_cast<Recorder*>(user)->calls.push_back("instance_add " + std::to_string(instance));
            // The 1 for any other instance is what the second row sees as "status":1 in the
            // written reply, while dispatch still returns 0: a refused add is a handled packet.
            return instance == 0 ? 0 : 1;
        };
        recorder.table.instance_remove = [](void* user, int instance) {
            static_cast<Recorder*>(user)->calls.push_back("instance_remove " + std::to_string(instance));
            // Same results as for the add, but the reply shows them reversed: instance 0 returns 0
            // and is written as status 1, instance 1 returns 1 and is written as status 0.
            return instance == 0 ? 0 : 1;
        };
        // Dispatch has to run before the three comparisons below, which read what it left behind.
        // These are EXPECTs, so a failing row still shows all four results and the remaining rows
        // run.
        EXPECT_EQ(dispatch(recorder, k.packet), k.result);
        EXPECT_EQ(recorder.calls, k.calls);
        EXPECT_EQ(recorder.written, k.written);
        EXPECT_EQ(log.lines, k.log);
    }
}

// A heartbeat is answered with the same packet and its arrival time is kept on the connection in
// milliseconds. The second half repeats it with a failing write.
TEST(AddonDispatch, HeartbeatStoresTheTime)
{
    ManualClock clock;
    ManualClock::setMilliseconds(123456);
    Recorder recorder;
    EXPECT_EQ(dispatch(recorder, R"({"type":200})"), 0);
    EXPECT_EQ(recorder.connection()->last_heartbeat, 123456);
    EXPECT_EQ(recorder.written, std::vector<std::string> { R"({"type":200})" });

    // The capture starts only now, so the comparison below sees the failed heartbeat alone and not
    // the successful one above.
    LogLines log;
    // This stays set to the end of the test, so the instance add further down meets the same write
    // failure as the heartbeat.
    recorder.writeShortBy = 12;
    EXPECT_EQ(dispatch(recorder, R"({"type":200})"), -1);
    EXPECT_EQ(log.lines, std::vector<std::string> { "0 addon_lib: Heartbeat write failed\n" });
    log.clear();
    // The packet itself is well formed; the -1 comes from the reply that could not be written. The
    // specific error is logged first and the general one last, which is why the latter is looked
    // for at the back.
    EXPECT_EQ(dispatch(recorder, R"({"type":8,"instance":0})"), -1);
    EXPECT_EQ(log.lines.back(), "0 addon_lib: Failed to handle instance add\n");
    EXPECT_TRUE(log.has("0 addon_lib: Instance add response write failed\n"));
}

// A missing callback only skips the notification. A packet is still parsed for its required
// fields, so a malformed one fails with or without a listener.
TEST(AddonDispatch, AbsentOptionalCallbacksStillCheckThePacket)
{
    Recorder recorder;
    // The entries are cleared before connect, so the connection never exists with these callbacks
    // present.
    recorder.table.option_type = nullptr;
    recorder.table.touch_event = nullptr;
    recorder.table.view_response = nullptr;
    recorder.connect(registered);
    EXPECT_EQ(dispatch(recorder, R"({"type":50,"instance":0,"UID":1,"value":"anything"})"), 0)
        << "without option_type the value is not read";
    EXPECT_EQ(dispatch(recorder, R"({"type":60,"instance":0,"view_UID":1,"event_type":0,"start":{"x":0,"y":0},"cur":{"x":0,"y":0}})"), 0);
    // No view_response is set, yet the result is -1: the fields are read before the callback is
    // considered.
    EXPECT_EQ(dispatch(recorder, R"({"type":100,"request_ID":1,"response":0})"), -1) << "msg is required";
}

// An upload goes out in pieces and each is acknowledged by its own response. Success is reported
// once, after the last acknowledgement; an error is reported with the response that brings it.
TEST(AddonDispatch, ResourceResponsesCountThePiecesOfTheUpload)
{
    for (const int firstResponse : { 0, 4 }) {
        SCOPED_TRACE(firstResponse);
        LogLines log;
        Recorder recorder;
        addon_lib_connection* c = recorder.connect(resource_sent);
        // The 5 is the ID that responses must carry to count for this upload. The connection is
        // given only the address, so the resource has to live through all the dispatches of this
        // pass.
        const addon_api_resource resource { 0, 5, "" };
        c->current_resource = &resource;
        c->resources_left = 1;
        c->substrings = addon_lib_split_substrings(std::string(9000, 'a').c_str());
        // An ASSERT, because the acknowledgement counts below make sense only with three pieces.
        ASSERT_EQ(c->substrings->count, 3);

        // The packet is left open after "response": so that the number and the closing brace can
        // be added for each use.
        const std::string response = R"({"type":70,"resource_ID":5,"msg":"m","response":)";
        EXPECT_EQ(dispatch(recorder, response + std::to_string(firstResponse) + "}"), 0);
        EXPECT_EQ(c->substrings->acknowledged, 1);
        // An acknowledgement moves the stage from resource_sent back to sending_resource, which
        // lets the next piece go out.
        EXPECT_EQ(c->stage, sending_resource);
        if (firstResponse) {
            EXPECT_EQ(recorder.calls, std::vector<std::string> { "resource_response 5 4 m" }) << "a failure at once";
            // The failure has already been reported, so only the pass starting with 0 goes on to
            // count the remaining pieces.
            continue;
        }
        EXPECT_TRUE(recorder.calls.empty());
        // The stage is put back by hand. Otherwise it would already be sending_resource, and the
        // check after the foreign response could not show that it was left alone.
        c->stage = resource_sent;
        EXPECT_EQ(dispatch(recorder, R"({"type":70,"resource_ID":6,"msg":"m","response":0})"), 0);
        EXPECT_EQ(c->substrings->acknowledged, 1) << "another resource";
        EXPECT_EQ(c->stage, resource_sent);
        // Second of three acknowledgements: the count goes from 1 to 2, and the callback must
        // still be silent.
        EXPECT_EQ(dispatch(recorder, response + "0}"), 0);
        EXPECT_TRUE(recorder.calls.empty());
        EXPECT_EQ(dispatch(recorder, response + "0}"), 0);
        EXPECT_EQ(c->substrings->acknowledged, 3);
        EXPECT_EQ(recorder.calls, std::vector<std::string> { "resource_response 5 0 m" }) << "the last piece";
        // Four dispatches, four lines: the response for resource 6 is logged as well, although it
        // is not counted.
        EXPECT_EQ(log.lines.size(), 4u);
        EXPECT_EQ(log.lines.back(), "2 received resource response for 5\n");
    }
}

} // namespace
