// The link layer: speeds, the receive ring, the handshake with its tokens and its 2 s wait,
// and the layer's log entry.

#include "AddonLink.h"
#include "AddonLog.h"
#include "AddonTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace addontest;

namespace {

// Fixture around one link whose callbacks record instead of touching a port: written bytes gather
// in sent, requested speeds in bauds. Tests push input through receive, step the link with
// handshake or read, and move time by the manual clock. Some tests build further links of their
// own; their messages arrive in the same log.
class AddonLinkLayer : public testing::Test {
protected:
    void configure(int target, bool withSetBaud = true, bool withWrite = true)
    {
        AddonCallbacks callbacks;
        if (withWrite)
            callbacks.write = [this](const char* data, unsigned length) {
                sent.append(data, length);
                // Returning the full length tells the link that everything was written.
                return int(length);
            };
        if (withSetBaud)
            callbacks.setBaud = [this](int baud) { bauds.push_back(baud); };
        callbacks.targetBaud = target;
        link.configure(callbacks);
    }
    // The length comes from the string and not from a terminator, because the tokens carry a NUL
    // that must reach the link.
    void receive(const std::string& bytes) { link.receive(reinterpret_cast<const uint8_t*>(bytes.data()), unsigned(bytes.size())); }

    // Log and clock are declared before the link, so they exist when it is constructed and outlast
    // it.
    LogLines log;
    ManualClock clock;
    AddonLink link;
    std::string sent;
    std::vector<int> bauds;
};

TEST_F(AddonLinkLayer, ConfigureChecksTheTargetAndTheCallbacks)
{
    configure(230400);
    EXPECT_EQ(bauds, std::vector<int> { 115200 }) << "configure resets the line once";
    // The target is only pending at this point: the line itself was set to 115200, and the higher
    // speed waits for a later setBaud.
    EXPECT_EQ(link.pendingBaud(), 230400);
    EXPECT_TRUE(log.lines.empty());

    AddonLink unsupported;
    unsupported.configure({ [](const char*, unsigned) { return 0; }, [](int) {}, 57600 });
    EXPECT_EQ(log.lines, std::vector<std::string> { "0 Unsupported target baud: 57600. Staying on 115200" });
    EXPECT_EQ(unsupported.pendingBaud(), 0);

    log.clear();
    // The checks are independent and run in a fixed order: target, write, setBaud. One bad
    // configuration therefore reports all three problems.
    AddonLink bare;
    bare.configure({ {}, {}, 57600 });
    EXPECT_EQ(log.lines, (std::vector<std::string> { "0 Unsupported target baud: 57600. Staying on 115200",
                                                     "0 Missing write callback!",
                                                     "2 Missing setBaud callback. Unable to switch to targetBaud" }));
    EXPECT_EQ(bare.write("x", 1), -1);

    log.clear();
    AddonLink noSetBaud;
    noSetBaud.configure({ [](const char*, unsigned) { return 0; }, {}, 230400 });
    EXPECT_EQ(log.lines, std::vector<std::string> { "2 Missing setBaud callback. Unable to switch to targetBaud" });
    EXPECT_EQ(noSetBaud.pendingBaud(), 0) << "no speed request without a way to switch";
}

TEST_F(AddonLinkLayer, RingKeepsTheNewest8192Bytes)
{
    configure(115200);
    std::string bytes;
    // The pattern repeats only after 256 bytes, so an error of a few positions shows up. Of the
    // 8200 bytes the first 8 are overwritten, which is why substr(8) is expected.
    for (int i = 0; i < 8200; ++i)
        bytes += char(i * 7);
    receive(bytes);
    // Larger than the ring, so that the count returned is limited by the ring and not by the
    // buffer.
    std::vector<char> buffer(10000);
    ASSERT_EQ(link.read(buffer.data(), unsigned(buffer.size())), 8192u);
    EXPECT_EQ(std::string(buffer.data(), 8192), bytes.substr(8)) << "oldest first";
    EXPECT_EQ(link.read(buffer.data(), unsigned(buffer.size())), 0u);

    // These bytes go in after the ring has wrapped and been emptied. Four are read, and the "ef"
    // left over is what reset has to drop.
    receive("abcdef");
    ASSERT_EQ(link.read(buffer.data(), 4), 4u);
    EXPECT_EQ(std::string(buffer.data(), 4), "abcd");
    link.reset();
    EXPECT_EQ(link.read(buffer.data(), 4), 0u) << "reset drops the unread bytes";
}

// The test token may be split over several receives or follow other bytes, but counts only when
// complete with its NUL. Recognising it sends the confirm token and moves the state to
// waitForSuccess.
TEST_F(AddonLinkLayer, TestTokenIsFoundWhereverItComes)
{
    const std::string test = token(AddonLink::testToken);
    struct Case {
        const char* what;
        std::vector<std::string> steps; // one receive per handshake step
        size_t recognisedAt;            // index of the step, or steps.size() for never
    };
    const Case cases[] = {
        { "in three pieces", { test.substr(0, 5), test.substr(5, 15), test.substr(20) }, 2 },
        { "after noise", { "\x01\xffnoise" + test }, 0 },
        { "after a partial token", { "wvx-addon-", test }, 1 },
        { "a partial token across steps", { "wvx-addon-usb", "-protocol-", "test", std::string(1, '\0') }, 3 },
        { "without its NUL", { test.substr(0, test.size() - 1), "x" }, 2 },
        { "its NUL late", { test.substr(0, test.size() - 1), std::string(1, '\0') }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddonLink fresh;
        sent.clear();
        fresh.configure({ [this](const char* d, unsigned n) { sent.append(d, n); return int(n); }, [](int) {}, 115200 });
        // Starts at the value for "never", the same convention as recognisedAt: a case with two
        // steps expects 2 if the token must not be found.
        size_t recognised = c.steps.size();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            fresh.receive(reinterpret_cast<const uint8_t*>(c.steps[i].data()), unsigned(c.steps[i].size()));
            // False even in the step that finds the test token, since only the success token
            // completes the handshake.
            EXPECT_FALSE(fresh.handshake());
            // The state stays at waitForSuccess in later steps, so the second condition keeps the
            // first index.
            if (fresh.state() == AddonLink::waitForSuccess && recognised == c.steps.size())
                recognised = i;
        }
        EXPECT_EQ(recognised, c.recognisedAt);
        if (c.recognisedAt < c.steps.size())
            EXPECT_EQ(sent, token(AddonLink::confirmToken)) << "31 bytes, with the NUL";
        else
            EXPECT_EQ(sent, "");
    }
}

TEST_F(AddonLinkLayer, SuccessTokenCompletesAndDropsWhatFollows)
{
    configure(115200);
    receive(token(AddonLink::testToken));
    EXPECT_FALSE(link.handshake());
    EXPECT_EQ(sent.size(), 31u);
    // All in one receive: the repeated token and the junk must be skipped to reach the success
    // token, and the JSON behind it must not survive.
    receive(token(AddonLink::testToken) + "junk" + token(AddonLink::successToken) + "{\"type\":1}");
    EXPECT_TRUE(link.handshake()) << "a repeated test token is skipped";
    // Completion returns the state to its start, ready for the next handshake.
    EXPECT_EQ(link.state(), AddonLink::waitForTest);
    char buffer[64];
    EXPECT_EQ(link.read(buffer, sizeof buffer), 0u);
}

// The success token is expected after the confirm token has gone out. Sent together with the test
// token it loses its beginning, the rest never matches, and the wait runs out.
TEST_F(AddonLinkLayer, TokensTogetherInTheRingEndInTheTimeout)
{
    configure(115200);
    receive(token(AddonLink::testToken) + token(AddonLink::successToken));
    EXPECT_FALSE(link.handshake()) << "the success token's start went with the test token's window";
    // One nanosecond more than the wait, because the wait itself still counts as in time.
    clock.advanceNanoseconds(AddonLink::handshakeWaitNs + 1);
    EXPECT_FALSE(link.handshake());
    EXPECT_TRUE(log.has("2 Handshake timeout"));
}

TEST_F(AddonLinkLayer, HandshakeTimeout)
{
    for (const bool switched : { false, true }) {
        SCOPED_TRACE(switched ? "at 230400" : "at 115200");
        AddonLink fresh;
        std::vector<int> set;
        fresh.configure({ [](const char*, unsigned n) { return int(n); }, [&set](int b) { set.push_back(b); }, 230400 });
        // This clears the pending speed, so the 230400 expected after the timeout must have been
        // restored by the timeout itself.
        if (switched)
            fresh.setBaud(230400);
        // Drops the speeds set during preparation, and the log lines of the previous pass, since
        // the log belongs to the fixture and is shared by both passes.
        set.clear();
        log.clear();
        const std::string test = token(AddonLink::testToken);
        fresh.receive(reinterpret_cast<const uint8_t*>(test.data()), unsigned(test.size()));
        EXPECT_FALSE(fresh.handshake());
        clock.advanceNanoseconds(AddonLink::handshakeWaitNs);
        EXPECT_FALSE(fresh.handshake());
        EXPECT_TRUE(log.lines.empty()) << "exactly 2 s is still within the wait";
        EXPECT_EQ(fresh.state(), AddonLink::waitForSuccess);
        clock.advanceNanoseconds(1);
        EXPECT_FALSE(fresh.handshake());
        EXPECT_EQ(fresh.state(), AddonLink::waitForTest);
        // The line falls back to 115200 only if it had left that speed. Otherwise the timeout is
        // logged and setBaud is not called.
        if (switched) {
            EXPECT_EQ(log.lines, (std::vector<std::string> { "2 Handshake timeout", "3 Setting default baudrate: 115200" }));
            EXPECT_EQ(set, std::vector<int> { 115200 });
            EXPECT_EQ(fresh.pendingBaud(), 230400) << "the next connection asks again";
        } else {
            EXPECT_EQ(log.lines, std::vector<std::string> { "2 Handshake timeout" });
            EXPECT_TRUE(set.empty());
        }
    }
}

TEST_F(AddonLinkLayer, SetBaudRecordsTheSpeed)
{
    configure(230400);
    link.setBaud(230400);
    // The line now runs at the target, so nothing is left to ask for.
    EXPECT_EQ(link.pendingBaud(), 0);
    EXPECT_EQ(bauds, (std::vector<int> { 115200, 230400 }));
}

TEST(AddonLog, SinkGetsOnlyNonEmptyTexts)
{
    addon_lib_set_log_sink({});
    addon_lib_log(0, "nobody listens %s", "here"); // must not crash
    std::vector<std::string> got;
    addon_lib_set_log_sink([&got](LogLevel level, const std::string& text) { got.push_back(std::to_string(level) + text); });
    // The format is not empty but its result is, so it is the finished text that decides whether
    // the sink is called.
    addon_lib_log(3, "%s", "");
    addon_lib_log(2, "connected\n");
    // The sink holds a reference to the local vector, so it has to be removed before the test
    // returns. The next call shows that nothing reaches it any more.
    addon_lib_set_log_sink({});
    addon_lib_log(2, "after");
    EXPECT_EQ(got, std::vector<std::string> { "2connected\n" });
}

} // namespace
