// boardinfo: writes and prints the unit's hardware-information record, as the factory does
// when it gives a unit its identity and calibrations.
//
//   boardinfo [-wNAME=VALUE]... [-f FILE] [-n] [-p]
//     -wNAME=VALUE  stores one field (a name that no field has, a private field or a value
//                   that does not fit fails)
//     -f FILE       stores every NAME=VALUE line of FILE; blank lines and lines starting
//                   with # are skipped
//     -n            prints the unit's host name: the board name in lower case with every
//                   other character as "-", a "-" and the serial number
//     -p            prints every field (also what a call without options does)
// Options run in the order given. The exit status is 0 when every field was stored, 1 when
// one was not (the others are stored all the same), 2 for a wrong command line.

#include "Log.h"
#include "boardinfo.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const int32_t toolLogThreshold = LogLight;

bool store(BoardInfo& info, const std::string& assignment)
{
    try {
        if (info.assign(assignment))
            return true;
        std::fprintf(stderr, "boardinfo: no field takes %s\n", assignment.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "boardinfo: %s: %s\n", assignment.c_str(), error.what());
    }
    return false;
}

bool storeFile(BoardInfo& info, const char* path)
{
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "boardinfo: cannot read %s\n", path);
        return false;
    }
    bool stored = true;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        stored = store(info, line) && stored;
    }
    return stored;
}

// Host names hold letters, digits and hyphens.
std::string hostName(BoardInfo& info)
{
    std::string board;
    std::string serial;
    info.getString("board", board);
    info.getString("serial", serial);
    std::string name;
    for (char c : board)
        name += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c))) : '-';
    name += '-';
    for (char c : serial)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return name;
}

int usage()
{
    std::fprintf(stderr, "usage: boardinfo [-wNAME=VALUE]... [-f FILE] [-n] [-p]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    logThreshold = &toolLogThreshold;
    try {
        BoardInfo info;
        info.load();
        if (argc == 1) {
            info.print();
            return 0;
        }
        bool stored = true;
        for (int option; (option = getopt(argc, argv, "w:f:np")) != -1;) {
            switch (option) {
            case 'w':
                stored = store(info, optarg) && stored;
                break;
            case 'f':
                stored = storeFile(info, optarg) && stored;
                break;
            case 'n':
                std::printf("%s\n", hostName(info).c_str());
                break;
            case 'p':
                info.print();
                break;
            default:
                return usage();
            }
        }
        if (optind != argc)
            return usage();
        std::fflush(stdout);
        return stored ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "boardinfo: %s\n", error.what());
        return 1;
    }
}
