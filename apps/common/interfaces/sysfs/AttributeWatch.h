#pragma once

// One sysfs attribute read for its value and watched for changes (the USB-C port's role).
// sysfs signals a new value with EPOLLPRI on the open attribute, which epoll refuses on a
// regular file; under a root the attribute is a regular file that the test writes in place,
// watched by inotify (IN_CLOSE_WRITE) instead. Callers register eventFd() for events() and
// call read() on every report; they never know which one they have.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <sys/types.h>

class AttributeWatch {
public:
    virtual ~AttributeWatch() = default;

    // The descriptor for the loop and the epoll events to register it with.
    virtual int eventFd() const = 0;
    virtual uint32_t events() const = 0;
    // Up to size bytes of the value from its start; takes the pending change report along.
    // The count, 0 or -1 with errno set as pread gives them.
    virtual ssize_t read(char* buffer, size_t size) = 0;

    // Opens the attribute at a fixed path (joined to HU_ROOT here) read-only. Null with errno
    // set when it cannot be opened.
    static std::unique_ptr<AttributeWatch> open(std::string_view fixedPath);
};
