// An open-loop HTTP client for web-bench: requests scheduled at one offered rate over kept
// connections, each latency counted from the time the request was meant to leave, so that a
// server that falls behind shows it in full (a closed-loop client would only slow down).
//
//   open-loop-client HOST PORT PATH RATE SECONDS [CONNECTIONS (64)]
//
// Prints one line: "sent N answered N failures N p50 MS p99 MS". A request meant to leave while
// every connection waits for an answer waits for the first one free; an answer that is not 2xx,
// a closed connection or an answer still missing 5 s after the last request counts as a failure.
// Exits 1 when no connection can be made.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd { -1 };
    bool busy { false };
    Clock::time_point meant;
    std::string in;
};

// The length of a whole answer at the start of text, 0 while it is not all there: by its
// Content-Length, else its chunks.
size_t answerLength(const std::string& text)
{
    const size_t head = text.find("\r\n\r\n");
    if (head == std::string::npos)
        return 0;
    const size_t body = head + 4;
    const std::string headers = text.substr(0, head);
    for (size_t line = headers.find("\r\n"); line != std::string::npos; line = headers.find("\r\n", line + 2)) {
        const char* field = headers.c_str() + line + 2;
        if (strncasecmp(field, "Content-Length:", 15) == 0) {
            const size_t length = std::strtoul(field + 15, nullptr, 10);
            return text.size() >= body + length ? body + length : 0;
        }
    }
    size_t at = body;
    while (true) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            return 0;
        const size_t size = std::strtoul(text.c_str() + at, nullptr, 16);
        if (size == 0)
            return text.size() >= end + 4 ? end + 4 : 0;
        at = end + 2 + size + 2;
        if (at > text.size())
            return 0;
    }
}

int connectTo(const char* host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (fd < 0 || ::inet_pton(AF_INET, host, &address.sin_addr) != 1
        || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0.0 / 0.0;
    const size_t k = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(k), values.end());
    return values[k];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: open-loop-client HOST PORT PATH RATE SECONDS [CONNECTIONS]\n");
        return 2;
    }
    const char* host = argv[1];
    const int port = std::atoi(argv[2]);
    const std::string request = std::string("GET ") + argv[3] + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    const double rate = std::atof(argv[4]);
    const double seconds = std::atof(argv[5]);
    const int count = argc > 6 ? std::max(1, std::atoi(argv[6])) : 64;
    if (rate <= 0 || seconds <= 0) {
        std::fprintf(stderr, "open-loop-client: RATE and SECONDS must be above 0\n");
        return 2;
    }

    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Connection> connections(static_cast<size_t>(count));
    for (size_t i = 0; i < connections.size(); ++i) {
        connections[i].fd = connectTo(host, port);
        if (connections[i].fd < 0) {
            std::fprintf(stderr, "open-loop-client: cannot connect to %s:%d: %s\n", host, port, std::strerror(errno));
            return 1;
        }
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.u64 = i;
        ::epoll_ctl(poll, EPOLL_CTL_ADD, connections[i].fd, &event);
    }

    const auto total = static_cast<unsigned long>(rate * seconds);
    const Clock::time_point start = Clock::now();
    const auto meantAt = [&](unsigned long k) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(k) / rate));
    };
    std::deque<Clock::time_point> waiting;
    std::vector<double> latencies;
    latencies.reserve(total);
    unsigned long scheduled = 0, answered = 0, bad = 0;
    int inFlight = 0;
    const Clock::time_point giveUp = meantAt(total) + std::chrono::seconds(5);
    char buffer[65536];
    while ((scheduled < total || inFlight > 0 || !waiting.empty()) && Clock::now() < giveUp) {
        const Clock::time_point now = Clock::now();
        while (scheduled < total && meantAt(scheduled) <= now)
            waiting.push_back(meantAt(scheduled++));
        for (Connection& c : connections) {
            if (waiting.empty())
                break;
            if (c.busy || c.fd < 0)
                continue;
            if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
                ::epoll_ctl(poll, EPOLL_CTL_DEL, c.fd, nullptr);
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            c.busy = true;
            c.meant = waiting.front();
            waiting.pop_front();
            ++inFlight;
        }
        int timeout = 5;
        if (scheduled < total)
            timeout = int(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(meantAt(scheduled) - Clock::now()).count()));
        epoll_event events[64];
        const int ready = ::epoll_wait(poll, events, 64, timeout);
        for (int e = 0; e < ready; ++e) {
            Connection& c = connections[events[e].data.u64];
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                if (c.busy)
                    --inFlight;
                ::epoll_ctl(poll, EPOLL_CTL_DEL, c.fd, nullptr);
                ::close(c.fd);
                c.fd = -1;
                c.busy = false;
                continue;
            }
            c.in.append(buffer, size_t(got));
            const size_t length = answerLength(c.in);
            if (length == 0 || !c.busy)
                continue;
            const bool good = c.in.compare(0, 10, "HTTP/1.1 2") == 0;
            c.in.erase(0, length);
            c.busy = false;
            --inFlight;
            ++answered;
            if (good)
                latencies.push_back(milliseconds(Clock::now() - c.meant));
            else
                ++bad;
        }
        if (std::none_of(connections.begin(), connections.end(), [](const Connection& c) { return c.fd >= 0; }))
            break;
    }
    // Not 2xx, or never answered (also those never sent: no connection was left).
    const unsigned long failures = bad + (total - answered);
    std::printf("sent %lu answered %lu failures %lu p50 %.3f p99 %.3f\n", scheduled, answered, failures,
                percentile(latencies, 50), percentile(latencies, 99));
    for (const Connection& c : connections)
        if (c.fd >= 0)
            ::close(c.fd);
    ::close(poll);
    return 0;
}
