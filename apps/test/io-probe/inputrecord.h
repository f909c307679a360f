#pragma once

// Input records of an evdev device (a FIFO of the same records under a root), read one at a
// time without blocking. The record is the platform's input_event: 16 bytes on the device,
// 24 on a 64-bit host.

#include "Host.h"

#include <fcntl.h>
#include <linux/input.h>
#include <string>
#include <unistd.h>

namespace ioprobe {

// The descriptor, or -1 with errno set.
inline int openInput(const std::string& device)
{
    return ::open(host::path(device).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// False when no whole record was there (nothing queued, end of file or an error).
inline bool readInput(int fd, input_event& record)
{
    return ::read(fd, &record, sizeof record) == ssize_t(sizeof record);
}

} // namespace ioprobe
