// The add-on base: the turn of poll() through handshake, connection and its end, the speed
// kept or dropped after a connection, the packet queue with its keys, priorities, ageing and
// write budget, and the stale queue mark after a refused packet.

#include "AddonTestSupport.h"
#include "TestAddon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace addontest;

namespace {

class AddonBaseTurn : public testing::Test {
protected:
    void start(int target = 115200)
    {
        AddonCallbacks callbacks;
        callbacks.write = [this](const char* data, unsigned length) {
            line.emplace_back(data, length);
            return int(length);
        };
        callbacks.setBaud = [this](int baud) { bauds.push_back(baud); };
        callbacks.targetBaud = target;
        addon.start(callbacks);
        bauds.clear();
    }
    void hostSends(const std::string& bytes)
    {
        addon.receive(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    }
    void handshake()
    {
        hostSends(token(AddonLink::testToken));
        addon.poll(4096);
        hostSends(token(AddonLink::successToken));
        addon.poll(4096);
        ASSERT_EQ(addon.connectionState(), 1);
        line.clear();
    }
    std::string last() const { return line.empty() ? "" : line.back(); }

    LogLines log;
    ManualClock clock;
    TestAddon addon;
    std::vector<std::string> line;
    std::vector<int> bauds;
};

TEST_F(AddonBaseTurn, PollRunsTheHandshakeThenTheConnection)
{
    start();
    EXPECT_EQ(addon.connection(), nullptr);
    addon.poll(4096);
    EXPECT_EQ(addon.updates, 0);
    hostSends(token(AddonLink::testToken));
    addon.poll(4096);
    EXPECT_EQ(line, std::vector<std::string> { token(AddonLink::confirmToken) });
    hostSends(token(AddonLink::successToken));
    addon.poll(4096);
    EXPECT_EQ(addon.connectionState(), 1);
    ASSERT_NE(addon.connection(), nullptr);
    EXPECT_EQ(addon.updates, 0) << "nothing else in the turn that connects";
    EXPECT_EQ(line.size(), 1u);

    addon.poll(4096);
    EXPECT_EQ(last(), R"({"type":0,"ID":"Test A"})");
    EXPECT_EQ(addon.updates, 1) << "update runs in every stage";

    hostSends(R"({"type":1,"response":0})");
    addon.poll(4096);
    EXPECT_EQ(addon.connectionState(), 0);
    EXPECT_EQ(addon.connection(), nullptr);
    EXPECT_EQ(addon.updates, 1) << "not on the turn that ends the connection";
    EXPECT_EQ(bauds, std::vector<int> { 115200 }) << "reset after an end without a switch";
}

TEST_F(AddonBaseTurn, SpeedSwitchIsKeptAndHeartbeatLossFallsBack)
{
    start(230400);
    handshake();
    addon.poll(4096);
    hostSends(R"({"type":1,"response":1})");
    addon.poll(4096);
    EXPECT_EQ(last(), R"({"type":20,"speed":230400})");
    hostSends(R"({"type":21,"response":0})");
    addon.poll(4096);
    EXPECT_EQ(addon.connectionState(), 0);
    EXPECT_EQ(bauds, std::vector<int> { 230400 }) << "no reset after the switch";
    EXPECT_EQ(addon.linkLayer().current(), 230400);
    EXPECT_EQ(addon.linkLayer().pendingBaud(), 0);

    // The second connection asks for no speed and runs to the registration.
    handshake();
    addon.poll(4096);
    hostSends(R"({"type":1,"response":1})");
    addon.poll(4096); // connected: no speed request
    addon.poll(4096); // first piece of the first resource
    EXPECT_EQ(last(), R"({"type":71,"resource_ID":1,"resource_type":0,"data":"<svg/>"})");
    for (int piece = 0; piece < 2; ++piece) {
        hostSends(piece == 0 ? R"({"type":70,"response":0,"resource_ID":1,"msg":""})"
                             : R"({"type":70,"response":0,"resource_ID":2,"msg":""})");
        addon.poll(4096);
        EXPECT_EQ(last().substr(0, 39), R"({"type":71,"resource_ID":2,"resource_ty)");
    }
    hostSends(R"({"type":70,"response":0,"resource_ID":2,"msg":""})");
    addon.poll(4096);
    addon.poll(4096); // the registration follows in the next turn
    EXPECT_EQ(last().substr(0, 20), R"( { "type": 4, "name")");
    hostSends(R"({"type":5,"response":0,"msg":""})");
    ManualClock::setMilliseconds(20000);
    addon.poll(4096);
    EXPECT_EQ(addon.connection()->stage, registered);

    hostSends("{\"type\":200}");
    ManualClock::setMilliseconds(25001);
    bauds.clear();
    addon.poll(4096);
    EXPECT_EQ(addon.connectionState(), 0);
    EXPECT_EQ(addon.events.back(), "heartbeat timeout");
    EXPECT_EQ(bauds, std::vector<int> { 115200 });
    EXPECT_EQ(addon.linkLayer().current(), 115200);
    char rest[16];
    EXPECT_EQ(const_cast<AddonLink&>(addon.linkLayer()).read(rest, sizeof rest), 0u) << "the unread heartbeat is dropped";
}

// A host that leaves a request unanswered, in every stage that waits for an answer, and one
// that restarts its side in that wait. The steps come 60 ms apart, as the program's loop runs.
class AddonBaseHost : public AddonBaseTurn {
protected:
    struct Stage {
        const char* name;
        int target;                            // the speed the unit aims at
        std::vector<std::string> answers;      // the host's answers up to the unanswered request
        std::string request;                   // how the unanswered request begins
    };
    static std::vector<Stage> stages()
    {
        const std::string connection = R"({"type":1,"response":1})";
        const std::string resource1 = R"({"type":70,"response":0,"resource_ID":1,"msg":""})";
        const std::string resource2 = R"({"type":70,"response":0,"resource_ID":2,"msg":""})";
        return {
            { "connection request", 115200, {}, R"({"type":0,)" },
            { "authentication", 115200, { R"({"type":1,"response":2,"auth_type":1,"auth_key":"k"})" }, R"({"type":2,)" },
            { "speed request", 230400, { connection }, R"({"type":20,)" },
            { "resource upload", 115200, { connection }, R"({"type":71,"resource_ID":1,)" },
            { "registration", 115200, { connection, resource1, resource2, resource2 }, R"( { "type": 4,)" },
        };
    }
    // Steps until the request is written (bounded), answering the stages before it.
    void reach(const Stage& stage)
    {
        size_t answered = 0;
        size_t seen = line.size();
        for (int turn = 0; turn < 20; ++turn) {
            step();
            if (line.size() == seen)
                continue;
            seen = line.size();
            if (last().rfind(stage.request, 0) == 0)
                return;
            // Each request answered once.
            if (answered < stage.answers.size())
                hostSends(stage.answers[answered++]);
        }
        FAIL() << "never asked: " << last();
    }
    void step()
    {
        now += 60;
        ManualClock::setMilliseconds(now);
        ManualClock::advanceNanoseconds(60'000'000);
        addon.poll(4096);
    }
    int32_t now { 1000 };
};

TEST_F(AddonBaseHost, AnUnansweredRequestIsAskedAgainAFewTimesThenTheLinkGoesBackToTheHandshake)
{
    for (const Stage& stage : stages()) {
        SCOPED_TRACE(stage.name);
        start(stage.target);
        handshake();
        reach(stage);
        line.clear();
        bauds.clear();
        // A minute of silence.
        for (int turn = 0; turn < 1000; ++turn)
            step();
        // Asked again (the authentication from its connection request on), each time after
        // its own wait, and only a few times.
        EXPECT_GE(line.size(), 1u);
        EXPECT_LE(line.size(), 3u);
        EXPECT_EQ(addon.connectionState(), 0);
        EXPECT_EQ(addon.linkLayer().current(), 115200);
        EXPECT_EQ(addon.linkLayer().state(), AddonLink::waitForTest);
        // Served again by the host that shows up.
        handshake();
        step();
        EXPECT_EQ(last(), R"({"type":0,"ID":"Test A"})");
        hostSends(R"({"type":1,"response":0})");
        step();
        ASSERT_EQ(addon.connectionState(), 0);
    }
}

TEST_F(AddonBaseHost, AHostThatRestartsInAnyStageIsServedAgain)
{
    struct Restart {
        const char* name;
        std::string bytes; // how the restarted host's test token comes
    };
    const std::string test = token(AddonLink::testToken);
    const Restart restarts[] = {
        { "whole", test },
        { "behind noise", "\x13\xff{\"ty" + test },
        { "after half a packet", R"({"type":70,"resp)" + test },
    };
    std::vector<Stage> all = stages();
    all.push_back({ "registered", 115200, {}, "" });
    for (const Stage& stage : all) {
        for (const Restart& restart : restarts) {
            SCOPED_TRACE(std::string(stage.name) + ", " + restart.name);
            start(stage.target);
            handshake();
            if (stage.request.empty()) {
                reach(stages().back());
                hostSends(R"({"type":5,"response":0,"msg":""})");
                step();
                ASSERT_EQ(addon.connection()->stage, registered);
            } else {
                reach(stage);
            }
            step();
            line.clear();
            // In two reads, wherever the line cuts it.
            hostSends(restart.bytes.substr(0, restart.bytes.size() / 2));
            step();
            hostSends(restart.bytes.substr(restart.bytes.size() / 2));
            step();
            EXPECT_EQ(addon.connectionState(), 0);
            EXPECT_EQ(addon.linkLayer().current(), 115200);
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(line.back(), token(AddonLink::confirmToken));
            hostSends(token(AddonLink::successToken));
            step();
            ASSERT_EQ(addon.connectionState(), 1);
            step();
            EXPECT_EQ(last(), R"({"type":0,"ID":"Test A"})");
            hostSends(R"({"type":1,"response":0})");
            step();
            ASSERT_EQ(addon.connectionState(), 0);
        }
    }
}

TEST_F(AddonBaseTurn, QueueMarkAffectsOneWrite)
{
    start();
    addon.queueNextPacket(0, 5);
    EXPECT_EQ(addon.writePacket("queued", 6), 6);
    EXPECT_EQ(addon.writePacket("direct", 6), 6);
    EXPECT_EQ(line, std::vector<std::string> { "direct" });
    addon.flushQueue(4096);
    EXPECT_EQ(line, (std::vector<std::string> { "direct", "queued" }));
}

TEST_F(AddonBaseTurn, QueueOrderKeysAndBudget)
{
    start();
    struct Queued {
        uint32_t key, priority;
        const char* text;
    };
    struct Case {
        const char* what;
        std::vector<Queued> queued;
        uint32_t budget;
        std::vector<std::string> sent;
        std::vector<uint32_t> prioritiesLeft; // in storage order
    };
    const Case cases[] = {
        { "two key-0 packets are both kept", { { 0, 5, "a" }, { 0, 5, "b" } }, 4096, { "a", "b" }, {} },
        { "the same key replaces the text in place",
          { { 3, 5, "old" }, { 4, 5, "other" }, { 3, 9, "new" } }, 4096, { "new", "other" }, {} },
        { "priorities 5, 7, 5", { { 0, 5, "first 5" }, { 0, 7, "7" }, { 0, 5, "second 5" } }, 4096,
          { "7", "first 5", "second 5" }, {} },
        { "a budget below the top sends nothing and ages all", { { 0, 5, "0123456789" }, { 0, 4, "x" } }, 9, {},
          { 6, 5 } },
        { "a budget equal to the top", { { 0, 5, "0123456789" }, { 0, 4, "x" } }, 10, { "0123456789" }, { 5 } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const Queued& q : k.queued) {
            addon.queueNextPacket(q.key, q.priority);
            addon.writePacket(q.text, unsigned(strlen(q.text)));
        }
        line.clear();
        addon.flushQueue(k.budget);
        EXPECT_EQ(line, k.sent);
        std::vector<uint32_t> left;
        for (const QueuedPacket& entry : addon.pending().entries())
            left.push_back(entry.priority);
        EXPECT_EQ(left, k.prioritiesLeft);
        addon.flushQueue(4096);
    }
}

TEST_F(AddonBaseTurn, ReplacedEntryKeepsItsPlaceWhileTheSequenceAdvances)
{
    start();
    addon.queueNextPacket(7, 5);
    addon.writePacket("a1", 2);
    addon.queueNextPacket(7, 5);
    addon.writePacket("a2", 2);
    addon.queueNextPacket(0, 5);
    addon.writePacket("b", 1);
    ASSERT_EQ(addon.pending().size(), 2u);
    EXPECT_EQ(addon.pending().entries()[1].sequence, 2u) << "the replacement counted";
    addon.flushQueue(4096);
    EXPECT_EQ(line, (std::vector<std::string> { "a2", "b" }));
}

TEST_F(AddonBaseTurn, RefusedPacketClearsTheMark)
{
    start();
    handshake();
    addon.queueNextPacket(11, 5);
    addon_api_set_view_text(addon.connection(), 1, 0, 5, std::string(4090, 'x').c_str());
    EXPECT_TRUE(log.has("0 addon_lib: set view text failed\n"));
    addon_api_request_view_info(addon.connection(), 0, 5);
    EXPECT_EQ(line, std::vector<std::string> { R"({"type":104,"instance":0,"view_UID":5})" })
        << "the next, unrelated packet goes straight to the link";
    EXPECT_TRUE(addon.pending().empty());
}

TEST_F(AddonBaseTurn, EndOfConnectionDropsTheQueue)
{
    start();
    handshake();
    addon.queueNextPacket(0, 5);
    addon.writePacket("left", 4);
    addon.poll(0); // connection request; the budget holds the view packet back
    EXPECT_EQ(addon.pending().size(), 1u);
    hostSends(R"({"type":1,"response":0})");
    addon.poll(4096);
    EXPECT_TRUE(addon.pending().empty());
    EXPECT_EQ(last(), R"({"type":0,"ID":"Test A"})");
}

TEST_F(AddonBaseTurn, DestroyedDuringAConnection)
{
    auto running = std::make_unique<TestAddon>();
    running->start({ [](const char*, unsigned n) { return int(n); }, [](int) {}, 115200 });
    for (const char* t : { AddonLink::testToken, AddonLink::successToken }) {
        const std::string bytes = token(t);
        running->receive(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        running->poll(4096);
    }
    ASSERT_NE(running->connection(), nullptr);
    running->poll(4096);
    const std::string partial = R"({"type":1,"resp)";
    running->receive(reinterpret_cast<const uint8_t*>(partial.data()), uint32_t(partial.size()));
    running->poll(4096);
    running->queueNextPacket(0, 1);
    running->writePacket("x", 1);
    running.reset(); // the sanitizers report anything left behind
}

} // namespace
