// service: the web service. Serves the HTTP interface over FastCGI behind the device's web
// server: variables as JSON, change long-polls, setting variables, the kernel log, the
// screen, the companion-app interface and the 1-Wire service routes.
//
//   service [-p PORT]   PORT: listen there instead of 9000 (0: a free one), and print
//                       "PORT <n>" on standard output once listening (for tests)

#include "Fcgi.h"
#include "Log.h"
#include "RequestHandler.h"
#include "StartupContext.h"
#include "introspection.h"

#include "gen/Blocks.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr uint16_t servicePort = 9000;
constexpr int waitMilliseconds = 100;

// Maps all 23 blocks, connects to the broker taking every event, and from then on
// AppServiceLogLevel governs the log.
const gen::BlockSet& initServiceApp()
{
    emptyInitHook();
    StartupPlan plan;
    plan.blocks = gen::blocksInMemoryOrder;
    plan.subscribe = [](ServerConnection& connection) { connection.subscribeAll(); };
    plan.logLevelOffset = offsetof(gen::MemApp, AppServiceLogLevel);
    const gen::BlockSet& blocks = runStartup(plan);
    emptyReadyHook();
    return blocks;
}

// -p PORT: the TCP port (0: any free one), told on standard output as "PORT n"; -s PATH: a
// unix socket instead, told as "SOCKET PATH" once it listens.
bool parseListen(int argc, char** argv, uint16_t& port, std::string& socketPath, bool& announce)
{
    int option;
    while ((option = getopt(argc, argv, "p:s:")) != -1) {
        if (option == 's') {
            socketPath = optarg;
            announce = true;
            continue;
        }
        if (option != 'p')
            return false;
        char* end = nullptr;
        const unsigned long value = std::strtoul(optarg, &end, 10);
        if (end == optarg || *end != '\0' || value > 65535)
            return false;
        port = uint16_t(value);
        announce = true;
    }
    return optind == argc;
}

} // namespace

int main(int argc, char** argv)
{
    uint16_t port = servicePort;
    std::string socketPath;
    bool announce = false;
    if (!parseListen(argc, argv, port, socketPath, announce)) {
        std::fputs("usage: service [-p PORT | -s SOCKET]\n", stderr);
        return 2;
    }
    // Answers of a megabyte and more come and go with the clients: kept out of the heap, so
    // that their memory goes back to the system when they have left, which glibc's moving
    // threshold would otherwise stop after the first large one.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    try {
        const gen::BlockSet& blocks = initServiceApp();
        EventPoll& poll = *getEventPoll();
        // nginx's upstream (service.conf): max_conns is the places and the waiting together; a
        // body that streams in (the app interface) brings 8 KiB every 5 s or goes: far less
        // than any upload brings, and a 1 MB file then holds a place for 10 minutes at most.
        Fcgi::Options options;
        options.maxWaiting = 32;
        options.bodyWindow = std::chrono::seconds(5);
        options.minBodyBytes = 8 * 1024;
        options.socketPath = socketPath;
        Fcgi fcgi(port, poll, options);
        RequestHandler handler(poll, fcgi, blocks);
        fcgi.callback = &handler;
        getServerConnection()->handler = &handler;
        if (announce) {
            if (socketPath.empty())
                std::printf("PORT %u\n", unsigned(fcgi.port()));
            else
                std::printf("SOCKET %s\n", socketPath.c_str());
            std::fflush(stdout);
        }
        while (poll.wait(waitMilliseconds) != EventPoll::Quit)
            handler.tick();
        closeServerConnection();
    } catch (const std::exception& e) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", e.what());
        if (ServerConnection* connection = getServerConnection())
            connection->handler = nullptr; // the handler has gone with the loop's scope
        closeServerConnection();
        return 1;
    }
    return 0;
}
