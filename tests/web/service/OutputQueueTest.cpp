// The connection's output queue against a real socket that takes little at a time: copied and
// shared pieces leave whole and in order, and a shared text is let go once it has left.

#include "OutputQueue.h"

#include <gtest/gtest.h>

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
    ::shutdown(pair.fds[0], SHUT_WR);
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pair.fds[1], buffer, sizeof buffer)) > 0)
        received.append(buffer, size_t(n));
    EXPECT_TRUE(received == expected) << "received " << received.size() << " of " << expected.size() << " bytes";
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
