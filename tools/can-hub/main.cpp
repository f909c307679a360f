// can-hub: the host's stand-in for a CAN bus. Relays struct can_frame records between the
// programs and tests connected to it, keeps the interface's bit rate and error counters for
// them, and can write every frame in candump's log form.
//   can-hub [-n NAME] [-l FILE]
//     -n NAME  the interface to serve (default can0), at <root>/var/volatile/can/NAME
//     -l FILE  log every frame to FILE ("-": standard output)

#include "EventPoll.h"
#include "FrameLog.h"
#include "HubServer.h"
#include "Log.h"

#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

namespace {

// The hub opens no shared memory, so its threshold is fixed: no debug lines.
const int32_t hubLogThreshold = LogMost;

int usage()
{
    std::fprintf(stderr, "usage: can-hub [-n NAME] [-l FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    logThreshold = &hubLogThreshold;
    std::string name = "can0";
    std::string frameLog;
    for (int option; (option = getopt(argc, argv, "n:l:")) != -1;) {
        switch (option) {
        case 'n':
            name = optarg;
            break;
        case 'l':
            frameLog = optarg;
            break;
        default:
            return usage();
        }
    }
    if (optind != argc || name.empty() || name.find('/') != std::string::npos)
        return usage();

    try {
        EventPoll poll;
        FrameLog log(frameLog, name);
        HubServer server(poll, name, log);
        LOG(LogLight, "Ready.");
        while (poll.wait(-1, false) != EventPoll::Quit)
            server.sweep();
        LOG(LogLight, "Quitting.");
        return 0;
    } catch (const std::exception&) {
        // The reason was logged where it was raised.
        return 1;
    }
}
