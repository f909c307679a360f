#include "HubServer.h"

#include "CanHub.h"
#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Records taken from one client per wake-up, so that a busy sender cannot starve the rest.
constexpr int recordsPerWake = 64;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

class HubServer::Client : public EventPoll::Callback {
public:
    Client(HubServer& hub, int fd, int number)
        : m_hub(hub)
        , m_fd(fd)
        , m_number(number)
    {
    }
    virtual ~Client() { closeSocket(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return m_fd; }
    int number() const { return m_number; }
    bool isGone() const { return m_fd < 0; }
    void watch(EventPoll& poll) { m_watch = poll.add(m_fd, this, EPOLLIN); }
    void closeSocket()
    {
        m_watch.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void handleFdEvent(uint32_t) final
    {
        // Large enough for any control request; a frame record is 16 bytes.
        char record[256];
        for (int i = 0; i < recordsPerWake && !isGone(); ++i) {
            const ssize_t n = ::recv(m_fd, record, sizeof record, 0);
            if (n < 0 && wouldBlock(errno))
                return;
            if (n <= 0) {
                // An empty record reads like the end of the connection; both end the client.
                m_hub.drop(*this);
                return;
            }
            handleRecord(record, size_t(n));
        }
    }

protected:
    virtual void handleRecord(const char* record, size_t size) = 0;

    HubServer& m_hub;

private:
    int m_fd;
    int m_number;
    EventPoll::Watch m_watch;
};

class HubServer::FrameClient final : public Client {
public:
    using Client::Client;

    void handleRecord(const char* record, size_t size) override
    {
        CanWireFrame frame;
        std::memcpy(&frame, record, std::min(sizeof frame, size));
        if (size != sizeof frame || frame.length > CanFrame::MaxDataLength) {
            // Said once per client: a broken sender would otherwise flood the log.
            if (m_refused++ == 0)
                LOG(Warn, "Client %i sent a record that is no CAN frame (%zu bytes, length %u); dropped", number(),
                    size, unsigned(frame.length));
            return;
        }
        m_hub.relay(frame, this);
    }

    // Sends without waiting; false when the client is gone for good.
    bool deliver(const CanWireFrame& frame)
    {
        if (::send(fd(), &frame, sizeof frame, MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(sizeof frame)) {
            if (m_missed > 0)
                LOG(LogLight, "Client %i reads again after missing %u frames", number(), m_missed);
            m_missed = 0;
            return true;
        }
        if (!wouldBlock(errno))
            return false;
        if (m_missed++ == 0)
            LOG(Warn, "Client %i does not keep up and misses frames", number());
        return true;
    }

private:
    unsigned m_missed { 0 };
    unsigned m_refused { 0 };
};

class HubServer::ControlClient final : public Client {
public:
    using Client::Client;

    void handleRecord(const char* record, size_t size) override
    {
        const std::string reply = m_hub.answer(std::string(record, size));
        // The requester waits for this one reply; a full socket means it stopped waiting.
        ::send(fd(), reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
};

// A listening socket whose file appears under its final name only once it accepts, so that a
// client that sees the file can connect.
class HubServer::Listener final : public EventPoll::Callback {
public:
    Listener(EventPoll& poll, std::string path, std::function<void(int)> accepted)
        : m_path(std::move(path))
        , m_accepted(std::move(accepted))
    {
        const std::string temporary = m_path + ".new";
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (temporary.size() >= sizeof address.sun_path)
            RAISE_ERROR("Socket path too long: %s", m_path.c_str());
        std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            THROW_SYSTEM_ERROR("socket");
        ::unlink(temporary.c_str());
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
            fail("bind");
        if (::listen(m_fd, SOMAXCONN) < 0)
            fail("listen");
        // Replaces a file that an earlier hub left behind.
        if (::rename(temporary.c_str(), m_path.c_str()) < 0)
            fail("rename");
        m_watch = poll.add(m_fd, this, EPOLLIN);
    }

    ~Listener()
    {
        m_watch.reset();
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void handleFdEvent(uint32_t) override
    {
        for (;;) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) {
                if (!wouldBlock(errno) && errno != ECONNABORTED && errno != EINTR)
                    LOG(Warn, "accept on %s: %s", m_path.c_str(), std::strerror(errno));
                return;
            }
            m_accepted(client);
        }
    }

private:
    [[noreturn]] void fail(const char* what)
    {
        const int error = errno;
        ::close(m_fd);
        ::unlink((m_path + ".new").c_str());
        errno = error;
        THROW_SYSTEM_ERROR(what);
    }

    std::string m_path;
    std::function<void(int)> m_accepted;
    int m_fd { -1 };
    EventPoll::Watch m_watch;
};

HubServer::HubServer(EventPoll& poll, const std::string& name, FrameLog& log)
    : m_poll(poll)
    , m_name(name)
    , m_log(log)
{
    const std::string path = canhub::socketPath(name);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error)
        RAISE_ERROR("Cannot create the folder of %s: %s", path.c_str(), error.message().c_str());

    // Control first: a client that finds the frame socket finds the control socket as well.
    m_control = std::make_unique<Listener>(poll, canhub::controlPath(name), [this](int fd) {
        m_controlClients.push_back(std::make_unique<ControlClient>(*this, fd, m_nextClient++));
        m_controlClients.back()->watch(m_poll);
    });
    m_frames = std::make_unique<Listener>(poll, path, [this](int fd) {
        m_frameClients.push_back(std::make_unique<FrameClient>(*this, fd, m_nextClient++));
        m_frameClients.back()->watch(m_poll);
        LOG(LogLight, "Client %i connected", m_frameClients.back()->number());
    });
    LOG(LogLight, "Serving %s on %s", name.c_str(), path.c_str());
}

HubServer::~HubServer()
{
    m_frames.reset();
    m_control.reset();
    for (auto& client : m_frameClients)
        drop(*client);
    for (auto& client : m_controlClients)
        drop(*client);
}

void HubServer::drop(Client& client)
{
    client.closeSocket();
}

void HubServer::sweep()
{
    auto gone = [](const auto& client) { return client->isGone(); };
    for (const auto& client : m_frameClients) {
        if (client->isGone())
            LOG(LogLight, "Client %i left", client->number());
    }
    std::erase_if(m_frameClients, gone);
    std::erase_if(m_controlClients, gone);
}

void HubServer::relay(const CanWireFrame& frame, const FrameClient* sender)
{
    m_log.write(frame);
    for (auto& client : m_frameClients) {
        if (client.get() == sender || client->isGone())
            continue;
        if (!client->deliver(frame)) {
            LOG(Warn, "Client %i: write failed: %s", client->number(), std::strerror(errno));
            drop(*client);
        }
    }
}

std::string HubServer::answer(const std::string& request)
{
    unsigned first = 0;
    unsigned second = 0;
    char rest = 0;
    char reply[96];
    if (request == "berr") {
        std::snprintf(reply, sizeof reply, "berr %u %u", m_state.tx(), m_state.rx());
        return reply;
    }
    if (request == "bitrate") {
        std::snprintf(reply, sizeof reply, "bitrate %u %u %u", m_state.bitRate(), m_state.samplePoint(),
                      m_state.restarts());
        return reply;
    }
    if (std::sscanf(request.c_str(), "berr %u %u%c", &first, &second, &rest) == 2) {
        if (first > BusState::MaxCounter || second > BusState::MaxCounter)
            return "error counter out of range";
        LOG(LogLight, "%s: error counters set to tx %u, rx %u", m_name.c_str(), first, second);
        if (const std::optional<CanWireFrame> report = m_state.setCounters(first, second))
            relay(*report, nullptr);
        return "ok";
    }
    if (std::sscanf(request.c_str(), "restart %u %u%c", &first, &second, &rest) == 2) {
        if (first == 0 || first > 1'000'000 || second > 999)
            return "error bit rate or sample point out of range";
        m_state.restart(first, second);
        LOG(LogLight, "%s: restarted at %u bit/s, sample point %u.%u %%", m_name.c_str(), first, second / 10,
            second % 10);
        return "ok";
    }
    // The request came from outside: keep the log line short and printable.
    std::string shown = request.substr(0, 40);
    std::replace_if(shown.begin(), shown.end(), [](char c) { return c < ' ' || c > '~'; }, '?');
    LOG(Warn, "Unknown control request \"%s\"", shown.c_str());
    return "error unknown request";
}
