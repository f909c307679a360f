#include "Fcgi.h"

#include "Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <utility>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// accept errors that concern the one connection being accepted, never the listener.
bool isConnectionError(int error)
{
    switch (error) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

// The process or the system is out of descriptors or memory for the moment.
bool isResourceError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

Fcgi::Fcgi(uint16_t port, EventPoll& poll)
    : Fcgi(port, poll, Options())
{
}

Fcgi::Fcgi(uint16_t port, EventPoll& poll, Options options)
    : m_options(std::move(options))
    , m_poll(poll)
{
    try {
        m_writeWatch = epoll_create1(EPOLL_CLOEXEC);
        if (m_writeWatch < 0)
            THROW_SYSTEM_ERROR("epoll_create");
        m_writeWatchRegistration = m_poll.add(m_writeWatch, &m_writeWatchCallback, EPOLLIN);
        openSocket(port);
    } catch (...) {
        closeSocket();
        m_writeWatchRegistration.reset();
        if (m_writeWatch >= 0)
            ::close(m_writeWatch);
        throw;
    }
}

Fcgi::~Fcgi()
{
    closeSocket();
    for (const auto& [id, request] : m_requests) {
        if (!request->isDispatched())
            continue;
        // Whatever one answer throws (it is logged where it is thrown), the others still go.
        try {
            request->end();
        } catch (const std::exception&) {
        }
    }
    // Each connection leaves the loop as it is deleted.
    m_requests.clear();
    m_connections.clear();
    m_writeWatchRegistration.reset();
    ::close(m_writeWatch);
}

void Fcgi::openUnixSocket()
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string& path = m_options.socketPath;
    if (path.size() >= sizeof address.sun_path)
        RAISE_ERROR("Socket path '%s' is longer than a socket's path may be", path.c_str());
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Only a socket left by an earlier server goes; anything else in its place stays.
    struct stat standing {};
    if (::lstat(path.c_str(), &standing) == 0 && S_ISSOCK(standing.st_mode))
        ::unlink(path.c_str());
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        THROW_SYSTEM_ERROR("socket");
    const mode_t mask = ::umask(0077);
    const int bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(mask);
    if (bound < 0)
        THROW_SYSTEM_ERROR("bind");
    m_ownSocket = true;
    const int backlog = int(std::min<size_t>(m_options.maxConnections + m_options.maxWaiting, SOMAXCONN));
    if (::listen(m_fd, backlog) < 0)
        THROW_SYSTEM_ERROR("listen");
    m_listening = m_poll.add(m_fd, this, EPOLLIN);
    LOG(LogLight, "Listening on %s", path.c_str());
}

void Fcgi::openSocket(uint16_t port)
{
    if (!m_options.socketPath.empty()) {
        openUnixSocket();
        return;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, m_options.address.c_str(), &address.sin_addr) != 1)
        RAISE_ERROR("Invalid listen address '%s'", m_options.address.c_str());
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        THROW_SYSTEM_ERROR("socket");
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        THROW_SYSTEM_ERROR("bind");
    // Every connection the web server may open at once waits in the queue while the loop is
    // busy: a shorter queue drops the rest of a burst, which then waits for SYN retries.
    const int backlog = int(std::min<size_t>(m_options.maxConnections + m_options.maxWaiting, SOMAXCONN));
    if (::listen(m_fd, backlog) < 0)
        THROW_SYSTEM_ERROR("listen");
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_listening = m_poll.add(m_fd, this, EPOLLIN);
    LOG(LogLight, "Listening on %s:%u", m_options.address.c_str(), unsigned(m_port));
}

void Fcgi::closeSocket()
{
    if (m_ownSocket) {
        ::unlink(m_options.socketPath.c_str());
        m_ownSocket = false;
    }
    if (m_fd < 0)
        return;
    m_listening.reset();
    ::close(m_fd);
    m_fd = -1;
}

void Fcgi::handleFdEvent(uint32_t kind)
{
    if (kind > EventPoll::Readable)
        return;
    // Every connection waiting is taken now: one a loop turn, a burst of new connections
    // (the web server's after its clients came back) waited for the turns of those before
    // them, each long while large answers leave (41 connections: the last 0.16 s later).
    while (m_fd >= 0 && acceptOne()) {
    }
}

bool Fcgi::acceptOne()
{
    // A connection beyond the places waits in the listening queue until one is free.
    if (m_options.maxWaiting > 0 && full()) {
        m_listening.reset();
        m_waitingForPlace = true;
        return false;
    }
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == EINTR)
            return true;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return false;
        if (isConnectionError(error)) {
            LOG(LogLight, "accept: %s", std::strerror(error));
            return true;
        }
        if (isResourceError(error)) {
            // The pending connection keeps the socket readable: ask again after the next
            // purge has freed descriptors, instead of spinning on it.
            m_listening.reset();
            refuse(std::strerror(error));
            return false;
        }
        errno = error;
        THROW_SYSTEM_ERROR("accept");
    }
    if (liveRequests() >= maxRequests || liveConnections() >= m_options.maxConnections) {
        ::close(fd);
        refuse("connection limit reached");
        return true;
    }
    const int one = 1;
    // An answer that leaves while it is written goes out in several sends: without this,
    // each small one would wait for the peer's delayed acknowledgement of the one before.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    while (m_connections.count(m_nextId))
        ++m_nextId;
    const uint32_t id = m_nextId++;
    Request* request = m_connections.emplace(id, std::make_unique<Request>(this, fd, id)).first->second.get();
    try {
        request->m_readWatch = m_poll.add(fd, request, EPOLLIN);
    } catch (const std::runtime_error&) {
        m_connections.erase(id); // logged by add; the connection is closed, the listener goes on
        return true;
    }
    m_refusing = false;
    return true;
}

size_t Fcgi::liveConnections() const
{
    size_t live = 0;
    for (const auto& [id, request] : m_connections)
        live += request->m_phase != Request::Phase::Removed;
    return live;
}

size_t Fcgi::liveRequests() const
{
    size_t live = 0;
    for (const auto& [id, request] : m_requests)
        live += request->m_phase != Request::Phase::Removed;
    return live;
}

bool Fcgi::full() const
{
    return liveRequests() >= maxRequests || liveConnections() >= m_options.maxConnections;
}

void Fcgi::endSlowBodies(std::chrono::steady_clock::time_point now)
{
    if (m_options.bodyWindow.count() == 0)
        return;
    for (const auto& [id, request] : m_connections)
        request->checkBodyRate(now, m_options.bodyWindow, m_options.minBodyBytes);
}

void Fcgi::releaseFreeMemory()
{
    if (!m_largeAnswerSinceRelease)
        return;
    for (const auto& [id, request] : m_connections) {
        if (request->outputPending())
            return;
    }
    m_largeAnswerSinceRelease = false;
    malloc_trim(0);
}

void Fcgi::refuse(const char* reason)
{
    if (!m_refusing)
        LOG(Warn, "Refusing connections: %s", reason);
    m_refusing = true;
}

void Fcgi::dispatchRequest(Request& request)
{
    m_requests[request.id()] = &request;
    request.m_order = ++m_nextOrder;
    request.m_answerSent = 0;
    if (callback)
        callback->handleRequest(request);
}

void Fcgi::removeRequest(Request& request)
{
    watchReading(request, false);
    watchWriting(request, false);
    LOG(DebugMost, "REQUEST remove(%i)", request.id());
    m_deleteQueue.push_back(request.id());
    // The place is free now: a connection waiting for one is taken in this turn, not at the
    // next purge (the loop's tick, up to 0.1 s later).
    if (m_waitingForPlace && !m_listening && m_fd >= 0 && !full()) {
        m_waitingForPlace = false;
        m_listening = m_poll.add(m_fd, this, EPOLLIN);
    }
}

void Fcgi::purgeRequests()
{
    if (!m_listening && m_fd >= 0) {
        m_waitingForPlace = false;
        m_listening = m_poll.add(m_fd, this, EPOLLIN);
    }
    if (m_deleteQueue.empty())
        return;
    std::vector<uint32_t> queue;
    queue.swap(m_deleteQueue);
    for (const uint32_t id : queue) {
        const auto it = m_connections.find(id);
        if (it == m_connections.end()) {
            LOG(Warn, "Request %u no longer a valid request, though marked for deletion.", id);
            continue;
        }
        m_requests.erase(id);
        LOG(DebugMost, "REQUEST delete(%i)", id);
        m_connections.erase(it);
    }
}

void Fcgi::watchReading(Request& request, bool on)
{
    if (bool(request.m_readWatch) == on || request.fd() < 0)
        return;
    if (on)
        request.m_readWatch = m_poll.add(request.fd(), &request, EPOLLIN);
    else
        request.m_readWatch.reset();
}

void Fcgi::watchWriting(Request& request, bool on)
{
    if (request.m_writeWatched == on)
        return;
    if (request.fd() < 0) { // closing the descriptor has taken it out of the set
        request.m_writeWatched = false;
        return;
    }
    epoll_event event {};
    event.events = EPOLLOUT;
    event.data.u32 = request.id();
    if (epoll_ctl(m_writeWatch, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, request.fd(), &event) < 0)
        THROW_SYSTEM_ERROR("epoll_ctl");
    request.m_writeWatched = on;
}

void Fcgi::writable()
{
    // The connections that can be written, the oldest request first (among those that have
    // sent less than a level), until the pass has sent its bytes; those left over stay
    // writable and are reported again after the loop's turn.
    m_writable.resize(std::max<size_t>(m_options.maxConnections, 16));
    const int count = epoll_wait(m_writeWatch, m_writable.data(), int(m_writable.size()), 0);
    m_pass.clear();
    for (int i = 0; i < count; ++i) {
        const auto it = m_connections.find(m_writable[size_t(i)].data.u32);
        if (it != m_connections.end())
            m_pass.push_back(it->second.get());
    }
    const auto key = [](const Request* r) { return std::pair(r->m_answerSent / sendLevel, r->m_order); };
    std::sort(m_pass.begin(), m_pass.end(), [&](const Request* a, const Request* b) { return key(a) < key(b); });
    size_t left = sendPass;
    for (Request* request : m_pass) {
        if (left == 0)
            break;
        // Requests are deleted only by the purge; one earlier in the pass may have ended this.
        if (request->m_writeWatched)
            left -= std::min(left, request->handleWritable(left));
    }
}

size_t Fcgi::bodyLimit(const Request& request) const
{
    return bodyLimitFor ? bodyLimitFor(request) : m_options.maxBodyBytes;
}

std::unique_ptr<BodySink> Fcgi::bodySink(Request& request) const
{
    return bodySinkFor ? bodySinkFor(request) : BodyRoute::sinkFor(request);
}
