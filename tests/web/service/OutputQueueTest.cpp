// The connection's output queue against a real socket that takes little at a time: copied and
// shared pieces leave whole and in order, a shared text is let go once it has left, a source's
// bytes are made only as they leave, and a send takes no more than its turn.

#include "OutputQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using fastcgi::OutputQueue;

struct SocketPair {
    int fds[2] { -1, -1 };
    SocketPair()
    {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        const int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~SocketPair()
    {
        for (const int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

std::string pattern(size_t size, char seed)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = char(seed + i % 61);
    return text;
}

// What the peer has received: `received` so far, and the rest once the sender has finished.
std::string& rest(SocketPair& pair, std::string& received)
{
    ::shutdown(pair.fds[0], SHUT_WR);
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pair.fds[1], buffer, sizeof buffer)) > 0)
        received.append(buffer, size_t(n));
    return received;
}

} // namespace

TEST(FcgiOutputQueue, CopiedAndSharedPiecesLeaveWholeAndInOrderAndTheTextIsLetGo)
{
    SocketPair pair;
    auto text = std::make_shared<const std::string>(pattern(300000, 'A'));
    const std::string head = "head:", middle = pattern(70000, '!'), tail = ":tail";
    OutputQueue queue;
    queue.append(head.data(), head.size());
    queue.appendShared(text, 0, 100000);
    queue.append(middle.data(), middle.size());
    queue.appendShared(text, 100000, text->size() - 100000);
    queue.appendShared(text, 5, 10); // the same text twice in one answer
    queue.append(tail.data(), tail.size());
    const std::string expected = head + text->substr(0, 100000) + middle + text->substr(100000) + text->substr(5, 10) + tail;
    ASSERT_EQ(queue.size(), expected.size());
    EXPECT_EQ(text.use_count(), 4);

    std::string received;
    OutputQueue::Result result;
    int partial = 0;
    while ((result = queue.sendTo(pair.fds[0])) == OutputQueue::Result::WouldBlock) {
        ++partial;
        char buffer[3000]; // less than the socket took: the next send resumes mid-piece
        const ssize_t n = ::read(pair.fds[1], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        received.append(buffer, size_t(n));
        ASSERT_EQ(queue.size(), expected.size() - received.size() - [&] {
            int queued = 0;
            ::ioctl(pair.fds[1], FIONREAD, &queued);
            return size_t(queued);
        }());
    }
    ASSERT_EQ(result, OutputQueue::Result::Drained);
    EXPECT_GT(partial, 10) << "the socket took the answer in many parts";
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(text.use_count(), 1) << "a sent text is held no longer";
    EXPECT_TRUE(rest(pair, received) == expected) << "received " << received.size() << " of " << expected.size()
                                                   << " bytes";
}

TEST(FcgiOutputQueue, ASocketWhosePeerHasGoneFailsAndClearLetsTheTextGo)
{
    SocketPair pair;
    auto text = std::make_shared<const std::string>(pattern(1000, 'a'));
    OutputQueue queue;
    queue.appendShared(text, 0, text->size());
    ::close(pair.fds[1]);
    pair.fds[1] = -1;
    EXPECT_EQ(queue.sendTo(pair.fds[0]), OutputQueue::Result::Failed);
    EXPECT_EQ(errno, EPIPE);
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(text.use_count(), 1);
}

namespace {

// Bytes of the pattern, made in pieces as the queue asks; counts what it has made.
class PatternSource final : public OutputQueue::Source {
public:
    PatternSource(size_t total, size_t& made, size_t readAhead = OutputQueue::readAhead)
        : m_text(pattern(total, '0'))
        , m_made(made)
        , m_readAhead(readAhead)
    {
    }
    size_t readAhead() const override { return m_readAhead; }
    bool fill(std::string& into, size_t room) override
    {
        const size_t count = std::min(room, m_text.size() - m_made);
        into.append(m_text, m_made, count);
        m_made += count;
        return count > 0;
    }
    const std::string m_text;

private:
    size_t& m_made;
    const size_t m_readAhead;
};

} // namespace

TEST(FcgiOutputQueue, ASourceIsMadeOnlyAsItLeavesWithinTheReadAheadAndInItsPlace)
{
    // The queue's read-ahead, and the smaller ones that sources ask for (one more than a
    // turn, less than the least the queue asks for otherwise); more is never made ahead.
    for (const size_t readAhead : { OutputQueue::readAhead, size_t(32 * 1024), size_t(5000) }) {
        SCOPED_TRACE(readAhead);
        SocketPair pair;
        size_t made = 0;
        auto source = std::make_unique<PatternSource>(3 * 1000 * 1000, made, readAhead);
        const std::string expected = "head:" + source->m_text + ":tail";
        OutputQueue queue;
        queue.append("head:", 5);
        queue.appendSource(std::move(source));
        queue.append(":tail", 5);
        EXPECT_EQ(made, 0u) << "nothing is made before the socket asks";

        std::string received;
        for (;;) {
            const OutputQueue::Result result = queue.sendTo(pair.fds[0], 10000);
            ASSERT_NE(result, OutputQueue::Result::Failed);
            // Made is what has left, what the queue holds of the source and no more.
            ASSERT_LE(made, received.size() + readAhead + 65536);
            ASSERT_LE(queue.size(), readAhead + 10);
            if (result == OutputQueue::Result::Drained)
                break;
            char buffer[7000];
            const ssize_t n = ::read(pair.fds[1], buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            received.append(buffer, size_t(n));
        }
        EXPECT_TRUE(queue.empty());
        EXPECT_TRUE(rest(pair, received) == expected) << "received " << received.size() << " of "
                                                       << expected.size() << " bytes";
    }
}

TEST(FcgiOutputQueue, ASendTakesAtMostItsTurnAndSaysWhetherMoreIsLeft)
{
    SocketPair pair;
    const int large = 1 << 20;
    ::setsockopt(pair.fds[0], SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
    const std::string text = pattern(50000, 'x');
    OutputQueue queue;
    queue.append(text.data(), text.size());
    EXPECT_EQ(queue.sendTo(pair.fds[0], 20000), OutputQueue::Result::TurnUsed);
    EXPECT_EQ(queue.size(), 30000u);
    EXPECT_EQ(queue.sendTo(pair.fds[0], 20000), OutputQueue::Result::TurnUsed);
    EXPECT_EQ(queue.sendTo(pair.fds[0], 20000), OutputQueue::Result::Drained);
    EXPECT_TRUE(queue.empty());
    // A source that makes nothing leaves nothing behind.
    size_t made = 0;
    queue.appendSource(std::make_unique<PatternSource>(0, made));
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(queue.sendTo(pair.fds[0], 20000), OutputQueue::Result::Drained);
    EXPECT_TRUE(queue.empty());
}
