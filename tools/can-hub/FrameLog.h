#pragma once

// Every frame on the hub's bus as a line of candump's log form,
// "(1700000000.123456) can0 123#DEADBEEF", so that the usual CAN tools can read a host run.

#include "CanWireFrame.h"

#include <cstdio>
#include <string>

// The frame part: "123#11223344", "12345678#", "123#R", "20000040#0000000000000000".
std::string candumpText(const CanWireFrame& frame);

class FrameLog {
public:
    // path "-" is standard output; an empty path logs nothing. Throws when the file cannot be
    // opened.
    FrameLog(const std::string& path, std::string interfaceName);
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    void write(const CanWireFrame& frame);

private:
    FILE* m_file { nullptr };
    bool m_ownsFile { false };
    std::string m_interface;
};
