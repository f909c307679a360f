#pragma once

// The web server's end of a connection, for the fuzz targets that talk to a real listener:
// a connection to it, the bytes that have arrived, checked as records.

#include "FuzzCheck.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace fcgitest {

// A connection to the listener on the loopback address, each send its own segment at once.
inline int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fuzzsupport::check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads what has arrived; false once the service has closed its end.
inline bool receive(int fd, std::string& into)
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

// Calls take(type, content) for each whole record of the bytes, after checking it is a
// well-formed STDOUT, STDERR or END_REQUEST record.
template <typename Take>
void forEachRecord(const std::string& bytes, Take take)
{
    using fuzzsupport::check;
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
        take(h[1], bytes.substr(at + 8, length));
        at += 8 + length + h[6];
    }
}

inline void checkAnswer(const std::string& bytes)
{
    forEachRecord(bytes, [](uint8_t, const std::string&) {});
}

// END_REQUEST records received.
inline int ends(const std::string& bytes)
{
    int count = 0;
    forEachRecord(bytes, [&](uint8_t type, const std::string&) { count += type == 3; });
    return count;
}

// The STDOUT content of the answers, joined.
inline std::string stdoutOf(const std::string& bytes)
{
    std::string text;
    forEachRecord(bytes, [&](uint8_t type, const std::string& content) {
        if (type == 6)
            text += content;
    });
    return text;
}

} // namespace fcgitest
