// The listener's bookkeeping, in one process with its handler: connection ids, the table of
// dispatched requests and its limit, kept connections, deferred deletion, and what a handler
// may still do with a request whose peer has gone. The wire itself is checked from outside
// by the Python peer (tests/peers/test_fcgi_listener.py).

#include "ContentSource.h"
#include "EventPoll.h"
#include "Fcgi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

std::string record(uint8_t type, const std::string& content, uint16_t id = 1)
{
    std::string r { char(1), char(type), char(id >> 8), char(id & 0xff), char(content.size() >> 8),
                    char(content.size() & 0xff), char(0), char(0) };
    return r + content;
}

// BEGIN_REQUEST, one SCRIPT_NAME pair, the empty PARAMS record, the body in STDIN records as
// given and the empty STDIN record.
std::string request(const std::string& script, bool keep, uint16_t id = 1, const std::vector<std::string>& body = {})
{
    const std::string begin { char(0), char(1), char(keep ? 1 : 0), 0, 0, 0, 0, 0 };
    const std::string pair = std::string { char(11), char(script.size()) } + "SCRIPT_NAME" + script;
    std::string bytes = record(1, begin, id) + record(4, pair, id) + record(4, "", id);
    for (const std::string& piece : body)
        bytes += record(5, piece, id);
    return bytes + record(5, "", id);
}

// The web server's end of one connection.
class Peer {
public:
    explicit Peer(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Peer() { close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void send(const std::string& bytes) { ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Takes what has arrived without waiting; false once the service has closed its end.
    bool take()
    {
        char buffer[65536];
        while (::poll(std::vector<pollfd> { { m_fd, POLLIN, 0 } }.data(), 1, 0) > 0) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            received.append(buffer, size_t(n));
        }
        return true;
    }
    // The number of END_REQUEST records received so far.
    int ends() const
    {
        int count = 0;
        for (size_t at = 0; at + 8 <= received.size();) {
            const auto* h = reinterpret_cast<const uint8_t*>(received.data() + at);
            count += h[1] == 3;
            at += 8 + size_t(h[4] << 8 | h[5]) + h[6];
        }
        return count;
    }

    std::string received;

private:
    int m_fd { -1 };
};

class FcgiListener : public ::testing::Test, public Fcgi::RequestCallback {
protected:
    void SetUp() override { fcgi.callback = this; }

    void handleRequest(Request& request) override
    {
        dispatched.push_back(&request);
        if (onRequest)
            onRequest(request);
    }

    // Runs the loop until the condition holds; a bound, not a measurement.
    void runUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the condition never held";
            poll.wait(5);
        }
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            poll.wait(1);
    }

    EventPoll poll;
    Fcgi fcgi { 0, poll };
    std::vector<Request*> dispatched;
    std::function<void(Request&)> onRequest;
};

TEST_F(FcgiListener, ConnectionsAreNumberedFromZeroAndARefusedOneUsesNoNumber)
{
    std::vector<std::unique_ptr<Peer>> peers;
    for (size_t i = 0; i < Fcgi::maxRequests; ++i) {
        // One at a time: the listen backlog is short and nothing accepts while we connect.
        peers.push_back(std::make_unique<Peer>(fcgi.port()));
        peers.back()->send(request("/wait", false));
        runUntil([&] { return dispatched.size() == i + 1; });
    }
    for (size_t i = 0; i < dispatched.size(); ++i)
        EXPECT_EQ(dispatched[i]->id(), i);

    // With the table full a further connection is closed at once.
    Peer refused(fcgi.port());
    runUntil([&] { return !refused.take(); });
    EXPECT_EQ(fcgi.connectionCount(), Fcgi::maxRequests);

    // Ending one and purging makes room; the next connection gets the next number.
    dispatched[5]->end();
    fcgi.purgeRequests();
    EXPECT_EQ(fcgi.requests().size(), Fcgi::maxRequests - 1);
    Peer next(fcgi.port());
    next.send(request("/next", false));
    runUntil([&] { return dispatched.size() == Fcgi::maxRequests + 1; });
    EXPECT_EQ(dispatched.back()->id(), Fcgi::maxRequests);
}

TEST_F(FcgiListener, ConnectionsThatWaitTogetherAreAllTakenInOneTurn)
{
    // A burst of the web server's connections, all in the listening queue before the loop
    // turns: one turn takes each of them (a turn is long while large answers leave).
    std::vector<std::unique_ptr<Peer>> held;
    for (const size_t burst : { size_t(1), size_t(2), size_t(20), size_t(40) }) {
        SCOPED_TRACE(burst);
        const size_t before = held.size();
        for (size_t i = 0; i < burst; ++i)
            held.push_back(std::make_unique<Peer>(fcgi.port()));
        poll.wait(1000);
        EXPECT_EQ(fcgi.connectionCount(), before + burst);
    }

    // With places for fewer, those beyond them stay waiting, not refused, and are taken as
    // soon as places are free, not at the next purge.
    Fcgi::Options options;
    options.maxConnections = 8;
    options.maxWaiting = 8;
    Fcgi bounded(0, poll, options);
    bounded.callback = this;
    std::vector<std::unique_ptr<Peer>> peers;
    for (size_t i = 0; i < 12; ++i) {
        peers.push_back(std::make_unique<Peer>(bounded.port()));
        peers.back()->send(request("/wait", false));
    }
    poll.wait(1000);
    EXPECT_EQ(bounded.connectionCount(), 8u);
    runUntil([&] { return dispatched.size() == 8; });
    for (size_t i = 0; i < 4; ++i)
        peers[i]->close();
    runUntil([&] { return dispatched.size() == 12; });
}

TEST_F(FcgiListener, AKeptConnectionIsOneEntryUnderOneIdUntilItIsRemoved)
{
    onRequest = [](Request& r) { r.end(); };
    Peer peer(fcgi.port());
    peer.send(request("/one", true, 1));
    runUntil([&] { return peer.take() && peer.ends() == 1; });
    peer.send(request("/two", true, 2));
    runUntil([&] { return peer.take() && peer.ends() == 2; });
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[0], dispatched[1]); // the same object serves both
    EXPECT_EQ(dispatched[1]->params["SCRIPT_NAME"], "/two");
    EXPECT_EQ(dispatched[1]->requestId(), 2);
    fcgi.purgeRequests();
    EXPECT_EQ(fcgi.requests().size(), 1u);

    peer.close();
    runUntil([&] {
        fcgi.purgeRequests();
        return fcgi.connectionCount() == 0;
    });
    EXPECT_TRUE(fcgi.requests().empty());
}

TEST_F(FcgiListener, ARequestQueuedTwiceIsDeletedOnce)
{
    Peer first(fcgi.port());
    Peer second(fcgi.port());
    first.send(request("/a", false));
    second.send(request("/b", false));
    runUntil([&] { return dispatched.size() == 2; });
    fcgi.removeRequest(*dispatched[0]);
    fcgi.removeRequest(*dispatched[0]);
    fcgi.purgeRequests();
    EXPECT_EQ(fcgi.connectionCount(), 1u);
    EXPECT_EQ(fcgi.requests().size(), 1u);
    EXPECT_EQ(fcgi.requests().begin()->second, dispatched[1]);
}

TEST_F(FcgiListener, AHandlerMayStillAnswerARequestWhosePeerHasGoneUntilThePurge)
{
    Peer peer(fcgi.port());
    peer.send(request("/wait", false));
    runUntil([&] { return dispatched.size() == 1; });
    peer.close();
    settle();
    Request& gone = *dispatched[0];
    EXPECT_EQ(fcgi.requests().size(), 1u); // still in the table: deleted only by the purge
    gone.sendJsonHeader() << std::string(100000, 'x');
    EXPECT_NO_THROW(gone.end());
    fcgi.purgeRequests();
    EXPECT_TRUE(fcgi.requests().empty());
    EXPECT_EQ(fcgi.connectionCount(), 0u);
}

TEST_F(FcgiListener, ARequestEndedWithoutKeepConnectionIsClosedForFurtherWrites)
{
    onRequest = [](Request& r) { r.end(); };
    Peer peer(fcgi.port());
    peer.send(request("/x", false));
    runUntil([&] { return dispatched.size() == 1; });
    EXPECT_THROW(dispatched[0]->end(), std::runtime_error);
    runUntil([&] { return !peer.take(); });
    EXPECT_EQ(peer.ends(), 1);
}

TEST_F(FcgiListener, TheBodyLimitIsAskedOnceTheParametersAreThere)
{
    std::vector<std::string> asked;
    fcgi.bodyLimitFor = [&](const Request& r) {
        asked.push_back(r.params.at("SCRIPT_NAME"));
        return size_t(4);
    };
    std::vector<std::string> bodies;
    onRequest = [&](Request& r) {
        bodies.push_back(r.body);
        r.end();
    };
    Peer peer(fcgi.port());
    peer.send(request("/small", true, 1, { "1234" }));
    runUntil([&] { return peer.take() && peer.ends() == 1; });
    peer.send(request("/large", true, 2, { "123", "45" }));
    runUntil([&] { return peer.take() && peer.ends() == 2; });
    EXPECT_EQ(asked, (std::vector<std::string> { "/small", "/large" }));
    EXPECT_EQ(bodies, std::vector<std::string> { "1234" }); // the refused one never reaches the handler
    EXPECT_NE(peer.received.find("Status: 413"), std::string::npos);
}

TEST_F(FcgiListener, AHangUpOnTheListeningSocketAcceptsNothing)
{
    Peer peer(fcgi.port());
    fcgi.handleFdEvent(EventPoll::HangUp);
    EXPECT_EQ(fcgi.connectionCount(), 0u);
    runUntil([&] { return fcgi.connectionCount() == 1; });
}

// Bytes made while they leave, as a file's are.
class Filler final : public fastcgi::ContentSource {
public:
    explicit Filler(size_t size)
        : m_left(size)
    {
    }
    size_t read(char* into, size_t size) override
    {
        const size_t n = std::min(size, m_left);
        std::fill(into, into + n, 'f');
        m_left -= n;
        return n;
    }

private:
    size_t m_left;
};

TEST_F(FcgiListener, AnswersLeaveInTheOrderTheirRequestsCameAndALongOneGoesBehind)
{
    // Every peer asks at once; the k-th request dispatched gets the k-th answer of the case
    // (a shared text, or made while it leaves when streamed). Then, round after round, the
    // loop turns once and every peer reads what has arrived: the round in which each answer
    // ended whole, and what each peer had by the round the first one ended.
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, bool>> answers; // size, streamed
        std::vector<std::vector<size_t>> endOrder;    // groups of answers, each group ends before the next
    };
    const size_t mib = 1024 * 1024;
    std::vector<std::pair<size_t, bool>> sixteen(16, { mib, false });
    std::vector<std::pair<size_t, bool>> mixed { { 24 * mib, true } };
    for (int i = 0; i < 6; ++i)
        mixed.push_back({ mib + 300 * 1024, i % 2 == 1 });
    mixed.push_back({ 200, false });
    const std::vector<Case> cases {
        { "sixteen large answers", sixteen, { { 0 }, { 1 }, { 2 }, { 3 }, { 12 }, { 13 }, { 14 }, { 15 } } },
        // The long one came first; a short answer asked last leaves at once.
        { "a long answer in front", mixed, { { 7 }, { 1, 2, 3, 4, 5, 6 }, { 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatched.clear();
        std::vector<size_t> peerOf; // of each answer
        onRequest = [&](Request& r) {
            peerOf.push_back(std::stoul(r.params["SCRIPT_NAME"].substr(1)));
            const auto [size, streamed] = c.answers[dispatched.size() - 1];
            if (streamed)
                r.sendStream(std::make_unique<Filler>(size));
            else
                r.sendShared(std::make_shared<const std::string>(size, 's'));
            r.end();
        };
        std::vector<std::unique_ptr<Peer>> peers;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            peers.push_back(std::make_unique<Peer>(fcgi.port()));
            peers.back()->send(request("/" + std::to_string(i), false));
        }
        runUntil([&] { return dispatched.size() == c.answers.size(); });
        std::vector<int> endRound(peers.size(), -1);  // of each answer
        std::vector<size_t> receivedAtFirstEnd;       // of each answer
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int round = 0; std::count(endRound.begin(), endRound.end(), -1) > 0; ++round) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            poll.wait(1);
            for (size_t k = 0; k < peers.size(); ++k) {
                Peer& peer = *peers[peerOf[k]];
                peer.take();
                if (endRound[k] < 0 && peer.ends() == 1)
                    endRound[k] = round;
            }
            if (receivedAtFirstEnd.empty() && endRound[c.endOrder.front().front()] >= 0)
                for (size_t k = 0; k < peers.size(); ++k)
                    receivedAtFirstEnd.push_back(peers[peerOf[k]]->received.size());
        }
        for (size_t g = 1; g < c.endOrder.size(); ++g)
            for (const size_t before : c.endOrder[g - 1])
                for (const size_t after : c.endOrder[g])
                    EXPECT_LE(endRound[before], endRound[after]) << "answer " << before << " ended after " << after;
        if (c.answers[0].first == mib) {
            // The last ones had little more than their first send when the first was whole.
            EXPECT_LT(receivedAtFirstEnd.back(), mib / 4);
        }
        fcgi.purgeRequests();
    }
}

TEST(FcgiListenerLifetime, DestructionEndsTheDispatchedRequests)
{
    EventPoll poll;
    std::vector<Request*> waiting;
    struct Keep final : Fcgi::RequestCallback {
        std::vector<Request*>& waiting;
        explicit Keep(std::vector<Request*>& w)
            : waiting(w)
        {
        }
        void handleRequest(Request& r) override { waiting.push_back(&r); }
    } keep(waiting);
    std::unique_ptr<Peer> peer;
    {
        Fcgi fcgi(0, poll);
        fcgi.callback = &keep;
        peer = std::make_unique<Peer>(fcgi.port());
        peer->send(request("/wait", false));
        while (waiting.empty())
            poll.wait(5);
        waiting[0]->sendJsonHeader() << "partial";
        // The destructor ends it: its answer and END_REQUEST leave before the socket closes.
    }
    while (peer->take())
        poll.wait(5);
    EXPECT_EQ(peer->ends(), 1);
    EXPECT_NE(peer->received.find("partial"), std::string::npos);
}

TEST(FcgiRequestWithoutListener, EndingItThrows)
{
    Request request(nullptr, -1, 7);
    EXPECT_EQ(request.id(), 7u);
    try {
        request.end();
        FAIL() << "end() without a listener returned";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Request has no Fcgi.");
    }
    EXPECT_EQ(request.params["NOT_SENT"], "");
}

} // namespace
