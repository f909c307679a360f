#pragma once

// The socket on which the w1 bus master reports the end of a search. On the device it is the
// kernel's netlink connector, bound to the w1 group; under a root it is a unix datagram
// socket bound at "/var/volatile/w1-connector.socket" there, to which the bus master's
// stand-in sends the same bytes. W1Message.h reads them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

class W1Connector {
public:
    static constexpr const char* hostSocket = "/var/volatile/w1-connector.socket";

    // Throws std::runtime_error (logged) when the socket cannot be made or bound.
    static std::unique_ptr<W1Connector> open();
    ~W1Connector();
    W1Connector(const W1Connector&) = delete;
    W1Connector& operator=(const W1Connector&) = delete;

    int fd() const { return m_fd; }
    // One message, at most size bytes; -1 with errno set on an error.
    ssize_t receive(uint8_t* buffer, size_t size);

private:
    W1Connector(int fd, std::string boundPath)
        : m_fd(fd)
        , m_boundPath(std::move(boundPath))
    {
    }

    int m_fd { -1 };
    // The host socket's file, removed with it.
    std::string m_boundPath;
};
