#include "ServerConnection.h"

#include "BrokerAddress.h"
#include "ConnectionTurn.h"
#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int turnAttempts = 20;
constexpr int drainTimeoutMs = 100;
constexpr int readBatch = 256;

ServerConnection* globalConnection = nullptr;

} // namespace

ServerConnection::ServerConnection(EventPoll& poll)
    : m_poll(poll)
{
    LOG(LogLight, "Waiting for server");
    const std::unique_ptr<ConnectionTurn> turn = makeConnectionTurn();
    const int failedAttempts = turn->open(turnAttempts);
    turn->take();
    try {
        connect();
    } catch (...) {
        // The turn was taken; without giving it back every later client would wait for ever.
        try {
            turn->release();
        } catch (...) {
        }
        throw;
    }
    LOG(LogLight, "Connected after %i attempts", failedAttempts);
    turn->release();
}

ServerConnection::~ServerConnection()
{
    close();
}

ServerConnection::ServerConnection(EventPoll& poll, NoWait)
    : m_poll(poll)
{
}

std::unique_ptr<ServerConnection> ServerConnection::tryConnect(EventPoll& poll)
{
    const std::unique_ptr<ConnectionTurn> turn = makeConnectionTurn();
    if (!turn->tryOpen() || !turn->tryTake())
        return nullptr;
    const char* failed = nullptr;
    const int fd = connectedSocket(failed);
    // The turn goes back whether or not the connect succeeded.
    try {
        turn->release();
    } catch (...) {
    }
    if (fd < 0)
        return nullptr;
    std::unique_ptr<ServerConnection> connection(new ServerConnection(poll, NoWait {}));
    connection->watch(fd);
    LOG(LogLight, "Connected");
    return connection;
}

int ServerConnection::connectedSocket(const char*& failed)
{
    const sockaddr_un address = broker::socketAddress();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failed = "socket";
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        failed = "connect";
        return -1;
    }
    return fd;
}

void ServerConnection::connect()
{
    const char* failed = nullptr;
    const int fd = connectedSocket(failed);
    if (fd < 0)
        THROW_SYSTEM_ERROR(failed);
    watch(fd);
}

void ServerConnection::watch(int fd)
{
    try {
        m_watch = m_poll.add(fd, this, EPOLLIN);
    } catch (...) {
        ::close(fd);
        throw;
    }
    m_fd = fd;
}

void ServerConnection::write(const void* data, size_t size)
{
    ssize_t n;
    // A blocking write cut short by the loop's timer signal has sent nothing; try again.
    do
        n = ::write(m_fd, data, size);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(size))
        RAISE_ERROR("Could not send message to server");
}

void ServerConnection::queue(const Notify* records, size_t count)
{
    if (m_queuedCount + count > queueCapacity)
        flush();
    // A closed connection fails the send itself, as outside a turn.
    if (!m_poll.isDispatching() || m_fd < 0 || count > queueCapacity) {
        flush();
        write(records, count * sizeof(Notify));
        return;
    }
    std::copy(records, records + count, m_queued + m_queuedCount);
    m_queuedCount += count;
    m_poll.atTurnEnd(*this);
}

void ServerConnection::flush()
{
    if (m_queuedCount == 0)
        return;
    const size_t count = std::exchange(m_queuedCount, 0);
    m_poll.cancelTurnEnd(*this);
    write(m_queued, count * sizeof(Notify));
}

void ServerConnection::turnEnded()
{
    // Raising here would end the loop, not the handler that posted: the failure is logged
    // where it is raised, and the next send learns of it from the closed connection.
    try {
        flush();
    } catch (const std::exception&) {
        close();
    }
}

void ServerConnection::send(const Notify& record)
{
    queue(&record, 1);
}

bool ServerConnection::trySend(const Notify& record)
{
    if (m_fd < 0)
        return false;
    // The queued records and this one in one send: taken whole, or not at all.
    Notify records[queueCapacity + 1];
    const size_t count = m_queuedCount;
    std::copy(m_queued, m_queued + count, records);
    records[count] = record;
    const size_t size = (count + 1) * sizeof(Notify);
    ssize_t n;
    do
        n = ::send(m_fd, records, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(size)) {
        m_queuedCount = 0;
        m_poll.cancelTurnEnd(*this);
        return true;
    }
    if (n > 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        m_queuedCount = 0; // sent in part or not at all: nothing to write on closing
        close();
    }
    return false;
}

void ServerConnection::subscribe(const Notify& record)
{
    const Notify request[2] = { { Notify::Subscribe, 0, 0 }, record };
    queue(request, 2);
}

void ServerConnection::subscribeAll()
{
    send(Notify { Notify::SubscribeAll, 0, 0 });
}

void ServerConnection::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::HangUp) {
        close();
        return;
    }
    if (kind != EventPoll::Readable)
        return;
    Notify records[readBatch] {};
    const int count = m_reader.read(m_fd, records, readBatch);
    for (int i = 0; i < count; ++i) {
        if (!handler) {
            LOG(Warn, "Unhandled event: %s", eventName(records[i]));
            continue;
        }
        // Another program may have stored a value the handler cannot convert: that one event
        // is refused, the program goes on with the next.
        try {
            handler->handleEvent(records[i]);
        } catch (const std::exception& error) {
            LOG(Error, "Event %s refused: %s", eventName(records[i]), error.what());
        }
    }
}

void ServerConnection::close()
{
    m_poll.cancelTurnEnd(*this);
    if (m_fd < 0) {
        m_queuedCount = 0;
        return;
    }
    // What a turn queued still leaves; a broker that has gone takes nothing.
    if (m_queuedCount > 0) {
        const size_t size = std::exchange(m_queuedCount, 0) * sizeof(Notify);
        ssize_t n;
        do
            n = ::send(m_fd, m_queued, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
    }
    m_watch.reset();
    ::shutdown(m_fd, SHUT_WR);
    // The broker sees the end of our stream; what it still sends is read and thrown away so
    // that it never writes into a closed socket.
    char bytes[256];
    pollfd p { m_fd, POLLIN, 0 };
    while (::poll(&p, 1, drainTimeoutMs) > 0 && ::read(m_fd, bytes, sizeof bytes) > 0) {
    }
    ::close(m_fd);
    m_fd = -1;
}

ServerConnection* getServerConnection()
{
    return globalConnection;
}

void setServerConnection(std::unique_ptr<ServerConnection> connection)
{
    closeServerConnection();
    globalConnection = connection.release();
}

void closeServerConnection()
{
    delete globalConnection;
    globalConnection = nullptr;
}
