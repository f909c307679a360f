#include "EventClient.h"

#include "EventServer.h"
#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

constexpr int readBatch = 256;

// Whole records only, and well below what the socket's buffer takes in one piece.
constexpr size_t maxWriteBytes = 341 * sizeof(Notify);

} // namespace

EventClient::EventClient(EventServer& server, int fd)
    : m_server(&server)
    , m_fd(fd)
{
}

EventClient::~EventClient()
{
    close();
}

const char* EventClient::stateName(int state)
{
    switch (state) {
    case Subscribe:
        return "Subscribe";
    case Unsubscribe:
        return "Unsubscribe";
    case Process:
        return "Process";
    default:
        return "UNKNOWN_STATE";
    }
}

void EventClient::watch(EventPoll& poll)
{
    m_watch = poll.add(m_fd, this, EPOLLIN);
}

void EventClient::close()
{
    m_watch.reset();
    if (m_socketFull && m_fd >= 0)
        m_server->watchWritable(*this, false);
    m_socketFull = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void EventClient::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::HangUp) {
        drainAndRemove();
        return;
    }
    if (kind > EventPoll::HangUp)
        return;
    Notify records[readBatch] {};
    int count;
    try {
        count = m_reader.read(m_fd, records, readBatch);
    } catch (const std::runtime_error&) {
        // The end of this client, not of the broker.
        LOG(Warn, "Client %i dropped after a read error", m_fd);
        m_server->remove(this);
        return;
    }
    if (count < 0) {
        LOG(LogLight, "Client %i closed connection.", m_fd);
        m_server->remove(this);
        return;
    }
    m_server->catchUpWritable();
    // Its own socket may have been the one that failed there.
    if (m_fd >= 0)
        route(records, count);
}

void EventClient::drainAndRemove()
{
    Notify records[readBatch];
    for (;;) {
        int count = 0;
        try {
            count = m_reader.read(m_fd, records, readBatch);
        } catch (const std::runtime_error&) {
            break;
        }
        // A hung-up peer writes nothing more, so the queue runs empty.
        if (count <= 0 || !route(records, count))
            break;
    }
    if (m_fd >= 0)
        m_server->remove(this);
}

bool EventClient::route(const Notify* records, int count)
{
    for (int i = 0; i < count; ++i) {
        take(records[i]);
        // Delivering its own record back may have failed and removed this client.
        if (m_fd < 0)
            return false;
    }
    return true;
}

void EventClient::take(const Notify& record)
{
    if (m_state == Subscribe || m_state == Unsubscribe) {
        const int request = m_state;
        m_state = Process;
        // The set has no bit beyond the last id; writing one would run past its last word.
        if (record.id >= Notify::idCount) {
            LOG(Warn, "Client %i: %s of id %u refused", m_fd, stateName(request), record.id);
            return;
        }
        const uint32_t bit = 1u << (record.id % 32);
        if (request == Subscribe)
            m_subscriptions[record.id / 32] |= bit;
        else
            m_subscriptions[record.id / 32] &= ~bit;
        return;
    }
    switch (record.id) {
    case Notify::Subscribe:
        m_state = Subscribe;
        break;
    case Notify::Unsubscribe:
        m_state = Unsubscribe;
        break;
    case Notify::SubscribeAll:
        setAll();
        break;
    case Notify::UnsubscribeAll:
        m_subscriptions.fill(0);
        break;
    default:
        m_server->broadcast(record);
        break;
    }
}

void EventClient::setAll()
{
    m_subscriptions.fill(~0u);
    // The bits above the last id stay clear.
    constexpr uint32_t usedBits = Notify::idCount % 32;
    if (usedBits != 0)
        m_subscriptions.back() = (1u << usedBits) - 1;
}

void EventClient::deliver(const Notify& record)
{
    if (m_fd < 0)
        RAISE_ERROR("Client received event on closed connection");
    if (record.id >= Notify::idCount || !(m_subscriptions[record.id / 32] & (1u << (record.id % 32))))
        return;
    // Once a record was lost, the rest are lost too until the socket takes data again: the
    // client sees one gap, not a trickle of stale records.
    if (m_notAccepting && m_socketFull)
        return;
    if (queuedBytes() >= maxQueuedBytes && !(flush() || queuedBytes() < maxQueuedBytes)) {
        LOG(Warn, "Client %i not accepting events", m_fd);
        m_notAccepting = true;
        dropQueued();
        return;
    }
    if (m_notAccepting) {
        LOG(LogLight, "Client %i accapting events again", m_fd);
        m_notAccepting = false;
    }
    if (!hasOutput() && !m_socketFull && !m_flushListed) {
        m_flushListed = true;
        m_server->flushLater(this);
    }
    m_output.push_back(record);
}

void EventClient::dropQueued()
{
    // The part of a record already written must be completed, or the stream would shift.
    m_output.resize((m_sent + sizeof(Notify) - 1) / sizeof(Notify));
}

bool EventClient::flushListed()
{
    m_flushListed = false;
    return m_fd < 0 || flush();
}

bool EventClient::flush()
{
    while (hasOutput()) {
        // Each write fits one kernel buffer of the socket, which takes it whole or not at all.
        const size_t size = std::min(queuedBytes(), maxWriteBytes);
        const ssize_t n = ::write(m_fd, reinterpret_cast<const char*>(m_output.data()) + m_sent, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            compact();
            return waitWritable();
        }
        if (n < 0)
            THROW_SYSTEM_ERROR("write");
        m_sent += size_t(n);
        if (size_t(n) < size) {
            compact();
            return waitWritable();
        }
    }
    m_output.clear();
    m_sent = 0;
    if (m_socketFull) {
        m_socketFull = false;
        m_server->watchWritable(*this, false);
    }
    return true;
}

bool EventClient::waitWritable()
{
    if (!m_socketFull) {
        m_socketFull = true;
        m_server->watchWritable(*this, true);
    }
    return false;
}

void EventClient::compact()
{
    const size_t written = m_sent / sizeof(Notify);
    m_output.erase(m_output.begin(), m_output.begin() + long(written));
    m_sent -= written * sizeof(Notify);
}
