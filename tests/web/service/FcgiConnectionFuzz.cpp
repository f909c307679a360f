// Any byte stream sent to the listener over TCP, cut into sends as the first input byte says:
// the service survives it, every byte it answers with is a well-formed STDOUT, STDERR or
// END_REQUEST record, and once the peer has gone the purge leaves no connection behind.

#include "EventPoll.h"
#include "FcgiFuzzPeer.h"
#include "FuzzCheck.h"
#include "Fcgi.h"
#include "Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using fuzzsupport::check;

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Service& s = service();
    const size_t sendSize = size_t(data[0] % 32) * 16 + 1;
    const int fd = fcgitest::connectTo(s.fcgi.port());
    std::string answer;
    bool open = true;
    for (size_t at = 1; at < size && open; at += sendSize) {
        const size_t piece = size - at < sendSize ? size - at : sendSize;
        open = ::send(fd, data + at, piece, MSG_NOSIGNAL) == ssize_t(piece);
        for (int i = 0; i < 3; ++i)
            s.poll.wait(0);
        open = open && fcgitest::receive(fd, answer);
    }
    for (int i = 0; i < 20 && open; ++i) {
        s.poll.wait(0);
        open = fcgitest::receive(fd, answer);
    }
    ::close(fd);
    for (int i = 0; i < 1000; ++i) {
        s.fcgi.purgeRequests();
        if (s.fcgi.connectionCount() == 0)
            break;
        s.poll.wait(1);
    }
    check(s.fcgi.connectionCount() == 0 && s.fcgi.requests().empty());
    fcgitest::checkAnswer(answer);
    return 0;
}
