#pragma once

// The one log sink of the motor-bus library's classes (devices, drives, calibration and the
// layers above them). Its owner installs it; without one the library stays silent. The level
// is a LogLevel number, 0 DebugAll .. 7 Error.

typedef int (*VLinkLogFunction)(unsigned level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define VLINK_LOG(sink, level, ...) ((sink) ? (sink)(level, __FILE__, __LINE__, __VA_ARGS__) : 0)
