/*
 * Runs client connections against a broker process that the main fixture starts afresh for each
 * test, with one EventPoll driving all connections of a test in its own thread. Received records
 * reach a handler while that loop is turned, so tests send and then call runUntil until the
 * expected records are there. Since delivery takes a way through another process, sync sends a
 * marker to the broker and waits for it to come back, which shows that everything sent before it
 * on that connection was handled. The second fixture works without a broker and checks how
 * connecting fails.
 */
#include "ServerConnection.h"

#include "CallbackFunction.h"

#include "BrokerAddress.h"
#include "BrokerProcess.h"
#include "ConnectionTurn.h"
#include "TestRoot.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::BrokerProcess;
using testsupport::TestRoot;

namespace {

// Keeps records in order of arrival. sync takes its own markers out again, so tests can compare
// the whole vector.
struct Recorder final : ServerConnection::EventHandler {
    std::vector<Notify> records;
    void handleEvent(const Notify& record) override { records.push_back(record); }
};

// Reads the file anew on each call, so it can serve as a condition that runUntil tries repeatedly.
std::string clientLog()
{
    return testsupport::readFile(TestRoot::process().logFile());
}

// Other exception types pass through and fail the test. The text for "nothing raised" matches none
// of the expected endings, so a missing exception fails the comparison.
std::string exceptionText(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

// Raised texts begin with a source file and line, so tests compare just the message at the end.
// The size check comes first because the start position would wrap below zero for a shorter text.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The count includes the descriptor that the iterator itself holds on the directory. It is there
// in every call, so two counts can be compared, but a single one is too high by one.
size_t openDescriptors()
{
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator()));
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { broker = std::make_unique<BrokerProcess>(); }

    // Runs the loop until done() holds; false after 20 s.
    bool runUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tried before the loop is turned, so one that already holds returns at
        // once, without handling further events.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The limit of 100 ms matters for conditions that no descriptor announces, such as a
            // line in a log: they and the deadline are looked at again after each wait.
            poll.wait(100);
        }
        return true;
    }

    // Returns once the broker has handled everything sent on the connection before.
    void sync(ServerConnection& connection, Recorder& recorder)
    {
        // A fresh id each time, so no other connection has subscribed to it.
        ++tokens;
        // The first marker of a test is { 1301, 0x5359, 1 }, the next has id 1302. The recorder
        // must already be the connection's handler, or the marker never shows up in it and the
        // wait runs its full 20 s.
        const Notify token { uint32_t(1300 + tokens), 0x5359, tokens };
        // The subscription goes ahead of the marker on the same stream, so the broker knows it by
        // the time the marker arrives and sends the marker back.
        connection.subscribe(Notify { token.id, 0, 0 });
        connection.send(token);
        ASSERT_TRUE(runUntil([&] {
            for (auto it = recorder.records.begin(); it != recorder.records.end(); ++it) {
                if (*it == token) {
                    // Erasing invalidates the iterator, so the search has to end here.
                    recorder.records.erase(it);
                    return true;
                }
            }
            return false;
        }));
    }

    // The recorder takes what the connection receives, once the broker has its subscription.
    void listen(ServerConnection& connection, Recorder& recorder, uint32_t id)
    {
        // The handler is set first because sync waits for its marker to arrive in this recorder.
        connection.handler = &recorder;
        connection.subscribe(Notify { id, 0, 0 });
        sync(connection, recorder);
    }

    // Sleeps instead of turning the loop, so the test's connections are handed no events
    // meanwhile. Use it for lines that the broker writes without this process having to react.
    bool waitForBrokerLine(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (broker->log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Connections are built on this loop. As locals of a test body they are destroyed before the
    // fixture and the loop in it.
    EventPoll poll;
    std::unique_ptr<BrokerProcess> broker;
    int tokens { 0 };
};

TEST_F(ConnectionTest, SubscribedRecordsArriveInStreamOrderAndOthersDoNot)
{
    ServerConnection receiver(poll), sender(poll);
    Recorder received, sent;
    receiver.handler = &received;
    sender.handler = &sent;
    receiver.subscribe(Notify { 314, 0, 0 });
    // Receiver and sender are separate streams, and the broker could read the batch before the
    // subscription. Waiting here rules that out.
    sync(receiver, received);

    const std::vector<Notify> batch = { { 314, 1, -1 }, { 315, 2, 0 }, { 314, 3, 0 }, { 314, 4, 0 },
                                        { 314, 5, 0 }, { 314, 6, 7 } };
    for (const Notify& record : batch)
        sender.send(record);
    ASSERT_TRUE(runUntil([&] { return received.records.size() >= 5; }));
    // The sender's marker shows that the broker has taken the whole batch. The receiver's marker
    // then comes behind whatever was forwarded, so a surplus record would be in the vector when it
    // is compared.
    sync(sender, sent);
    sync(receiver, received);
    const std::vector<Notify> expected = { { 314, 1, -1 }, { 314, 3, 0 }, { 314, 4, 0 }, { 314, 5, 0 },
                                           { 314, 6, 7 } };
    EXPECT_EQ(received.records, expected);
    EXPECT_TRUE(sent.records.empty());
    EXPECT_NE(clientLog().find("Connected after 0 attempts"), std::string::npos);
}

// Records sent while the loop hands out events are held until the turn ends or the queue is
// full; whatever the split, the broker gets every record once, in the order sent, and a
// connection closed within the turn still sends what it queued.
TEST_F(ConnectionTest, RecordsSentWithinATurnArriveAllInTheOrderSent)
{
    ServerConnection receiver(poll);
    Recorder received;
    listen(receiver, received, 314);

    auto sender = std::make_unique<ServerConnection>(poll);
    int turns[2] { -1, -1 };
    ASSERT_EQ(::pipe2(turns, O_CLOEXEC | O_NONBLOCK), 0);
    int32_t next = 0;
    // Each turn sends more records than the queue holds, with a subscription among them; the
    // last also closes the connection.
    const std::vector<int32_t> perTurn = { 1, 700, 255, 256, 257, 40 };
    size_t turn = 0;
    // Runs inside poll.wait, which is what makes its sends part of one turn. Over the six turns it
    // sends 1509 records, numbered without gaps through next.
    EventPoll::CallbackFunction onTurn([&](uint32_t) {
        char byte;
        // The pipe is emptied because the loop would otherwise report it again, and a call after
        // the last turn would index past the end of perTurn.
        while (::read(turns[0], &byte, 1) == 1) {
        }
        for (int32_t i = 0; i < perTurn[turn]; ++i) {
            sender->send(Notify { 314, next, -next });
            ++next;
            // Turns with more than 100 records get a subscription in their midst; those with 1 and
            // 40 do not.
            if (i == 100)
                sender->subscribe(Notify { 315, 0, 0 });
        }
        if (++turn == perTurn.size())
            sender->close();
    });
    EventPoll::Watch watch = poll.add(turns[0], &onTurn, EPOLLIN);
    for (size_t i = 0; i < perTurn.size(); ++i) {
        ASSERT_EQ(::write(turns[1], "x", 1), 1);
        // Waiting for each turn keeps one byte to one call. Two bytes in the pipe would be drained
        // together, and a turn would be lost.
        ASSERT_TRUE(runUntil([&] { return turn == i + 1; }));
    }
    ASSERT_TRUE(runUntil([&] { return received.records.size() >= size_t(next); }));
    // Reaching the count does not exclude duplicates still under way; after the marker the number
    // has to match exactly.
    sync(receiver, received);
    ASSERT_EQ(received.records.size(), size_t(next));
    for (int32_t i = 0; i < next; ++i)
        ASSERT_EQ(received.records[size_t(i)], (Notify { 314, i, -i })) << "record " << i;
    watch.reset();
    ::close(turns[0]);
    ::close(turns[1]);
}

TEST_F(ConnectionTest, SubscribeAllReceivesOwnRecordsToo)
{
    ServerConnection connection(poll);
    Recorder recorder;
    connection.handler = &recorder;
    connection.subscribeAll();
    // Needs no sync, as the subscription and the record travel in order on one stream.
    connection.send(Notify { 5, 8, 9 });
    ASSERT_TRUE(runUntil([&] { return !recorder.records.empty(); }));
    EXPECT_EQ(recorder.records.front(), (Notify { 5, 8, 9 }));
}

TEST_F(ConnectionTest, RecordsWithoutAHandlerAreLoggedByName)
{
    ServerConnection connection(poll);
    Recorder recorder;
    listen(connection, recorder, 5);
    // Cleared after listen, whose sync needs the recorder.
    connection.handler = nullptr; // looked at anew for every record
    connection.send(Notify { 5, 0, 0 });
    EXPECT_TRUE(runUntil([] { return clientLog().find("Unhandled event: CalibAllMotor") != std::string::npos; }));
}

// A handler that cannot convert what another program stored raises: that record is refused
// with a log line naming it, and the records behind it are still handed over.
TEST_F(ConnectionTest, ARecordItsHandlerRaisesOnIsRefusedAndTheNextArrive)
{
    struct Refuser final : ServerConnection::EventHandler {
        std::vector<Notify> records;
        void handleEvent(const Notify& record) override
        {
            if (record.a == 666)
                throw std::runtime_error("no such side");
            records.push_back(record);
        }
    };
    ServerConnection connection(poll);
    Refuser refuser;
    connection.handler = &refuser;
    connection.subscribe(Notify { 5, 0, 0 });
    // The refused record goes first. Once the second has arrived, the first has been dealt with,
    // so its log line can be checked without waiting.
    connection.send(Notify { 5, 666, 0 });
    connection.send(Notify { 5, 1, 0 });
    ASSERT_TRUE(runUntil([&] { return !refuser.records.empty(); }));
    EXPECT_EQ(refuser.records.front(), (Notify { 5, 1, 0 }));
    EXPECT_NE(clientLog().find("Event CalibAllMotor refused: no such side"), std::string::npos) << clientLog();
}

TEST_F(ConnectionTest, AfterCloseNothingCanBeSentAndCloseAgainDoesNothing)
{
    ServerConnection connection(poll);
    connection.close();
    EXPECT_TRUE(waitForBrokerLine("closed connection."));
    EXPECT_TRUE(endsWith(exceptionText([&] { connection.send(Notify { 314, 0, 0 }); }),
                         "Could not send message to server"));
    EXPECT_TRUE(endsWith(exceptionText([&] { connection.subscribe(Notify { 314, 0, 0 }); }),
                         "Could not send message to server"));
    connection.close();
}

TEST_F(ConnectionTest, WhenTheBrokerHasGoneThePostFails)
{
    ServerConnection connection(poll);
    broker->terminate();
    // With the process gone its end of the socket is closed, so the hang-up is already pending
    // when the loop is turned once below.
    EXPECT_EQ(broker->wait(), 0);
    poll.wait(100); // the hang-up closes our end
    EXPECT_TRUE(endsWith(exceptionText([&] { connection.send(Notify { 314, 0, 0 }); }),
                         "Could not send message to server"));
}

TEST_F(ConnectionTest, ClosingDuringTheBrokersShutDownLetsItQuitCleanly)
{
    ServerConnection connection(poll);
    broker->terminate();
    ASSERT_TRUE(waitForBrokerLine("Waiting for clients..."));
    // The broker waits for its clients for a limited time. If that has run out, the order of
    // leaving and quitting can no longer be tested.
    if (broker->log().find("Quitting.") != std::string::npos)
        GTEST_SKIP() << "the broker's wait ran out before we could leave";
    connection.close();
    EXPECT_EQ(broker->wait(), 0);
    const std::string log = broker->log();
    const size_t closed = log.find("closed connection.");
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_LT(closed, log.find("Quitting."));
}

TEST_F(ConnectionTest, PostGoesThroughTheProcessConnection)
{
    ServerConnection listener(poll);
    Recorder received;
    listen(listener, received, 314);

    // The process connection outlasts a single test, so it must be unset here and closed again
    // below, before the loop it is built on goes with the fixture.
    ASSERT_EQ(getServerConnection(), nullptr);
    setServerConnection(std::make_unique<ServerConnection>(poll));
    ASSERT_NE(getServerConnection(), nullptr);
    post(314, 1, 2);
    ASSERT_TRUE(runUntil([&] { return !received.records.empty(); }));
    EXPECT_EQ(received.records.front(), (Notify { 314, 1, 2 }));

    closeServerConnection();
    EXPECT_EQ(getServerConnection(), nullptr);
    closeServerConnection();
    EXPECT_TRUE(endsWith(exceptionText([] { post(314, 0, 0); }), "Trying to post event without server connection"));
}

// No broker, and neither the turn nor the socket that a broker killed by an earlier test left.
class ConnectionWithoutBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to exist so that the turn can be created in it; removing a file that is
        // not there is no error.
        std::filesystem::create_directories(TestRoot::process().path("/var/volatile"));
        std::filesystem::remove(broker::turnLockPath());
        std::filesystem::remove(broker::socketPath());
    }
};

TEST_F(ConnectionWithoutBroker, FailsOnTheMissingTurn)
{
    EventPoll poll;
    EXPECT_TRUE(endsWith(exceptionText([&] { ServerConnection connection(poll); }),
                         "open " + broker::turnLockPath() + ": No such file or directory"));
}

TEST_F(ConnectionWithoutBroker, AFailedConnectGivesTheTurnBack)
{
    EventPoll poll;
    // A turn that says "ready" with no one listening behind it.
    const std::unique_ptr<ConnectionTurn> ready = makeConnectionTurn();
    // Creating and then releasing leaves a turn that is free to take while no socket exists, so
    // the connection gets past the turn and fails in connect.
    ready->create();
    ready->release();
    LOG(LogLight, "the log sink is open before the count");
    const size_t descriptors = openDescriptors();
    EXPECT_TRUE(endsWith(exceptionText([&] { ServerConnection connection(poll); }),
                         "connect: No such file or directory"));
    EXPECT_EQ(openDescriptors(), descriptors);
    // Stands for the next client: it can take the turn only if the failed connection has let go of
    // it.
    const std::unique_ptr<ConnectionTurn> next = makeConnectionTurn();
    ASSERT_TRUE(next->tryOpen());
    EXPECT_TRUE(next->tryTake()) << "the next client would wait for ever";
    next->release();
    ready->remove();
}

} // namespace
