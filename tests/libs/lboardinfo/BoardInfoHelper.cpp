// A second program for the tests: it opens the hardware-information record on its own,
// under the same HU_ROOT, and writes or loads it while the test process does the same.
//
//   lboardinfo-helper assign name=value...
//   lboardinfo-helper write <field> <file created after the first write>   runs until SIGTERM
//   lboardinfo-helper load <count>     fails when a load ever falls back to the defaults

#include "boardinfo.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onTerm(int) { stopRequested = 1; }

// Texts of changing length and content, so that every write changes the checksum.
std::string pattern(long i) { return std::string(size_t(8 + i % 20), char('A' + i % 26)); }

int assign(int argc, char** argv)
{
    BoardInfo info;
    info.load();
    for (int i = 0; i < argc; ++i) {
        if (!info.assign(argv[i])) {
            std::fprintf(stderr, "not taken: %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}

int write(const char* field, const char* readyFile)
{
    std::signal(SIGTERM, onTerm);
    BoardInfo info;
    info.load();
    for (long i = 0; !stopRequested; ++i) {
        if (!info.setString(field, pattern(i)))
            return 1;
        if (i == 0)
            ::close(::open(readyFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    return info.setString(field, std::string("last-") + field) ? 0 : 1;
}

int load(long count)
{
    for (long i = 0; i < count; ++i) {
        BoardInfo info;
        info.load();
        std::string serial;
        info.getString("serial", serial);
        if (serial == "00000") {
            std::fprintf(stderr, "load %ld fell back to the defaults\n", i);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "assign")
            return assign(argc - 2, argv + 2);
        if (command == "write" && argc == 4)
            return write(argv[2], argv[3]);
        if (command == "load" && argc == 3)
            return load(std::atol(argv[2]));
        std::fprintf(stderr, "usage: %s assign|write|load ...\n", argv[0]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 2;
}
