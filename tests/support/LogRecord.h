#pragma once

// A line of a HU_LOG file without the time stamp in front ("[    5.123456] "): what stays is
// the program's name (22 characters), the level (12), the "%20s:%4i " location and the message.

#include <cctype>
#include <string>

namespace testsupport {

inline std::string logRecord(const std::string& line)
{
    const size_t end = line.find("] ");
    if (line.empty() || line[0] != '[' || end == std::string::npos)
        return line;
    for (size_t i = 1; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])) && line[i] != ' ' && line[i] != '.')
            return line;
    }
    return line.substr(end + 2);
}

} // namespace testsupport
