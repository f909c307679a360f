#include "EventClient.h"

#include "EventServer.h"
#include "Log.h"

#include <cerrno>
#include <stdexcept>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

constexpr int readBatch = 256;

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
        // A peer that died with data still unread makes the read fail (ECONNRESET); that is
        // the end of this client, not of the broker.
        LOG(Warn, "Client %i dropped after a read error", m_fd);
        m_server->remove(this);
        return;
    }
    if (count < 0) {
        LOG(LogLight, "Client %i closed connection.", m_fd);
        m_server->remove(this);
        return;
    }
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
            break; // the queued records have all been read; the rest is the reset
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
    const ssize_t n = ::write(m_fd, &record, sizeof record);
    if (n == ssize_t(sizeof record)) {
        if (m_notAccepting) {
            LOG(LogLight, "Client %i accapting events again", m_fd);
            m_notAccepting = false;
        }
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!m_notAccepting)
            LOG(Warn, "Client %i not accepting events", m_fd);
        m_notAccepting = true;
        return;
    }
    if (n < 0)
        THROW_SYSTEM_ERROR("write");
    // Part of a record would shift every later record on this stream.
    RAISE_ERROR("Client %i: short write of %zd bytes", m_fd, n);
}
