/*
 * Builds the whole hex dump in one string and writes it to the stream in a single insertion; an
 * empty record yields just a line break.
 */
#include "RecordBytes.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace recordbytes {

void dump(std::ostream& out, const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Two digits, a space and the terminating zero fill the four characters exactly.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", unsigned(bytes[i]));
        text += hex;
        if ((i + 1) % 8 == 0)
            text += ' ';
        if ((i + 1) % 16 == 0)
            text += '\n';
    }
    text += '\n';
    out << text;
}

} // namespace recordbytes
