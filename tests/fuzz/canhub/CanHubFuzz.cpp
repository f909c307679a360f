// Any records from the clients of the real can-hub, on its frame socket and its control
// socket: the hub relays or refuses each, answers every request, and is still there and
// answering after every input. The hub runs once, as a child, under the process's test root.
//   input: records, each a control byte (bit 0: a control request rather than a frame;
//   bits 1..7: the record's length, held to what is left) and its bytes

#include "FuzzCheck.h"
#include "CanHub.h"
#include "ChildProgram.h"
#include "TestRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using fuzzsupport::check;

namespace {

int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    check(fd >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    check(path.size() < sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    check(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    return fd;
}

// Reads what has arrived without waiting.
void drain(int fd)
{
    char bytes[256];
    pollfd p { fd, POLLIN, 0 };
    while (::poll(&p, 1, 0) > 0 && ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
    }
}

struct Hub {
    std::unique_ptr<testsupport::ChildProgram> program;

    Hub()
    {
        program = std::make_unique<testsupport::ChildProgram>(
            CAN_HUB_BINARY, std::vector<std::string> {}, testsupport::TestRoot::process().path("/can-hub.log"));
        program->waitForLog("Ready.", "can-hub", 20);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Hub hub;
    const int sender = connectTo(canhub::socketPath("can0"));
    const int listener = connectTo(canhub::socketPath("can0"));
    const int control = connectTo(canhub::controlPath("can0"));
    size_t at = 0;
    while (at < size) {
        const uint8_t head = data[at++];
        const size_t length = std::min(size_t(head >> 1), size - at);
        // A full hub refuses a frame; the hub's state is what is checked, not the send.
        ::send((head & 1) ? control : sender, data + at, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        at += length;
        drain(listener);
        drain(control);
    }
    ::close(sender);
    ::close(listener);
    ::close(control);
    const std::optional<std::string> answer = canhub::request("can0", "bitrate", 20000);
    check(answer && answer->rfind("bitrate ", 0) == 0);
    check(hub.program->running());
    return 0;
}
