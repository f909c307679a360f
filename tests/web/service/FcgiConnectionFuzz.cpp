// Any byte stream sent to the listener over TCP, cut into sends as the first input byte says:
// the service survives it, every byte it answers with is a well-formed STDOUT, STDERR or
// END_REQUEST record, and once the peer has gone the purge leaves no connection behind.

#include "EventPoll.h"
#include "Fcgi.h"
#include "Log.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Answers by the script name's first byte: at once, with an answer large enough to leave
// in several records, or never (the request then waits until its peer goes).
class Handler final : public Fcgi::RequestCallback {
public:
    void handleRequest(Request& request) override
    {
        const std::string& script = request.params["SCRIPT_NAME"];
        const char kind = script.empty() ? 'a' : script[0];
        if (kind == 'w')
            return;
        if (kind == 'b')
            request.sendJsonHeader() << std::string(70000, 'b');
        request.sendJsonHeader() << "{\"body\": " << request.body.size() << "}";
        request.end();
    }
};

struct Service {
    EventPoll poll;
    Fcgi fcgi { 0, poll, [] {
                   Fcgi::Options options;
                   options.maxParamsBytes = 256;
                   options.maxBodyBytes = 512;
                   return options;
               }() };
    Handler handler;
    Service()
    {
        // The service's own threshold keeps its debug lines out too.
        static const int32_t warnings = Warn;
        logThreshold = &warnings;
        fcgi.callback = &handler;
    }
};

Service& service()
{
    static Service* instance = new Service; // lives as long as the process
    return *instance;
}

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    const int one = 1; // each send its own segment, at once
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads what has arrived; false once the service has closed its end.
bool receive(int fd, std::string& into)
{
    char buffer[65536];
    pollfd ready { fd, POLLIN, 0 };
    while (::poll(&ready, 1, 0) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        into.append(buffer, size_t(n));
    }
    return true;
}

void checkAnswer(const std::string& bytes)
{
    size_t at = 0;
    while (bytes.size() - at >= 8) {
        const auto* h = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        check(h[1] == 3 || h[1] == 6 || h[1] == 7);
        const size_t length = size_t(h[4] << 8 | h[5]);
        check(length <= 65528 && (length + h[6]) % 8 == 0);
        check(h[1] != 3 || (length == 8 && h[6] == 0));
        if (bytes.size() - at < 8 + length + h[6])
            break;
        for (size_t i = 0; i < h[6]; ++i)
            check(bytes[at + 8 + length + i] == 0);
        at += 8 + length + h[6];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Service& s = service();
    const size_t sendSize = size_t(data[0] % 32) * 16 + 1;
    const int fd = connectTo(s.fcgi.port());
    std::string answer;
    bool open = true;
    for (size_t at = 1; at < size && open; at += sendSize) {
        const size_t piece = size - at < sendSize ? size - at : sendSize;
        open = ::send(fd, data + at, piece, MSG_NOSIGNAL) == ssize_t(piece);
        for (int i = 0; i < 3; ++i)
            s.poll.wait(0);
        open = open && receive(fd, answer);
    }
    for (int i = 0; i < 20 && open; ++i) {
        s.poll.wait(0);
        open = receive(fd, answer);
    }
    ::close(fd);
    for (int i = 0; i < 1000; ++i) {
        s.fcgi.purgeRequests();
        if (s.fcgi.connectionCount() == 0)
            break;
        s.poll.wait(1);
    }
    check(s.fcgi.connectionCount() == 0 && s.fcgi.requests().empty());
    checkAnswer(answer);
    return 0;
}
