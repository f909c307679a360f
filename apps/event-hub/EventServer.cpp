#include "EventServer.h"

#include "BrokerAddress.h"
#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int listenBacklog = 20;

} // namespace

EventServer::EventServer(EventPoll& poll)
    : m_poll(poll)
    , m_turn(makeConnectionTurn())
{
    try {
        // Held until we listen: a client that comes early waits for it.
        m_turn->create();
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (m_fd < 0)
            THROW_SYSTEM_ERROR("socket");
        const sockaddr_un address = broker::socketAddress();
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
            THROW_SYSTEM_ERROR("bind");
        if (::listen(m_fd, listenBacklog) < 0)
            THROW_SYSTEM_ERROR("listen");
        m_watch = m_poll.add(m_fd, this, EPOLLIN);
        m_writeWatch = epoll_create1(EPOLL_CLOEXEC);
        if (m_writeWatch < 0)
            THROW_SYSTEM_ERROR("epoll_create");
        m_writeWatchRegistration = m_poll.add(m_writeWatch, &m_writeWatchCallback, EPOLLIN);
        m_turn->release();
    } catch (...) {
        // Clients must not find a turn nobody will ever give: they would wait for ever
        // instead of failing.
        close();
        throw;
    }
}

EventServer::~EventServer()
{
    close();
}

void EventServer::close()
{
    m_turn->remove();
    if (m_fd != -1) {
        m_watch.reset();
        ::close(m_fd);
        m_fd = -1;
    }
    m_writeWatchRegistration.reset();
    if (m_writeWatch >= 0) {
        ::close(m_writeWatch);
        m_writeWatch = -1;
    }
}

void EventServer::handleFdEvent(uint32_t kind)
{
    if (kind >= EventPoll::HangUp)
        return;
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EINTR)
            return;
        THROW_SYSTEM_ERROR("accept");
    }
    // The records behind a full socket wait in the client's queue; the socket itself holds
    // a few batches, so a client that stops reading misses records after a few thousand.
    const int sendBuffer = 8 << 10;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0)
        LOG(DebugLight, "Client %i keeps the default send buffer: %s", fd, strerror(errno));
    m_clients.push_back(std::make_unique<EventClient>(*this, fd));
    m_clients.back()->watch(m_poll);
}

void EventServer::remove(EventClient* client)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [client](const std::unique_ptr<EventClient>& c) { return c.get() == client; });
    if (it == m_clients.end())
        RAISE_ERROR("Tried to remove non existing client");
    client->close();
    m_removed.push_back(std::move(*it));
    m_clients.erase(it);
}

void EventServer::broadcast(const Notify& record)
{
    std::vector<EventClient*> failed; // allocates only when a delivery fails
    for (const std::unique_ptr<EventClient>& client : m_clients) {
        try {
            client->deliver(record);
        } catch (const std::runtime_error&) {
            failed.push_back(client.get());
        }
    }
    for (EventClient* client : failed)
        remove(client);
}

void EventServer::watchWritable(EventClient& client, bool on)
{
    epoll_event event {};
    event.events = EPOLLOUT;
    event.data.fd = client.fd();
    if (epoll_ctl(m_writeWatch, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, client.fd(), &event) < 0 && on)
        THROW_SYSTEM_ERROR("epoll_ctl");
    m_fullSockets += on ? 1 : -1;
}

void EventServer::catchUpWritable()
{
    if (m_fullSockets > 0)
        writable();
}

void EventServer::flush()
{
    // Flushing writes nothing back into the list: only routing does.
    for (EventClient* client : m_flushList)
        flushOrRemove(*client, true);
    m_flushList.clear();
}

void EventServer::flushOrRemove(EventClient& client, bool listed)
{
    try {
        if (listed)
            client.flushListed();
        else
            client.flush();
    } catch (const std::runtime_error&) {
        remove(&client); // logged where it was raised
    }
}

void EventServer::writable()
{
    epoll_event events[16];
    const int count = epoll_wait(m_writeWatch, events, 16, 0);
    for (int i = 0; i < count; ++i) {
        const auto it = std::find_if(m_clients.begin(), m_clients.end(), [&](const std::unique_ptr<EventClient>& c) {
            return c->fd() == events[i].data.fd;
        });
        if (it != m_clients.end())
            flushOrRemove(**it, false);
    }
}

void EventServer::destroyRemoved()
{
    m_removed.clear();
}
