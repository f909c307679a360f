// tag-reader: the 1-Wire manager. Searches the knob and modem branches of the 1-Wire bus,
// publishes marking rings and the modem type, writes custom rings and the print revision.
// Takes no options; ends with status 1 when the 1-Wire function was disabled.

#include "TagReader.h"

#include <cstdio>
#include <exception>

int main()
{
    try {
        TagReader reader;
        return reader.run() ? 0 : 1;
    } catch (const std::exception& e) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
