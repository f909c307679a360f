#pragma once

// How every serial line is opened. O_NOCTTY keeps the line from becoming the controlling
// terminal of a session leader (the supervisors start each program with setsid): a hang-up of
// the peer would otherwise send the program SIGHUP and end it.

#include <fcntl.h>

inline int openSerialLine(const char* path, int extraFlags = 0)
{
    return ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | extraFlags);
}
