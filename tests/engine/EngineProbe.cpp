// A program around the engine for the tests that need a process of its own:
//   engine_probe runaway COUNT [more]    one refresh cycle of COUNT looping events; with more,
//                                        the last one posts two further events
//   engine_probe trace-word NAME WORD V  writes V into word WORD of the shared record NAME

#include "Runaway.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int runaway(uint32_t count, bool leftovers)
{
    EngineTest::RunawayPage loop;
    Engine::GuiManager& gui = Engine::GuiManager::instance();
    gui.initModel();
    gui.setActivePage(&loop.page);
    loop.repost.wanted = count;
    loop.repost.leftovers = leftovers;
    loop.cycle();
    gui.reset();
    return loop.repost.handled == count ? 0 : 3;
}

int traceWord(const char* name, unsigned word, uint32_t value)
{
    const size_t size = 4 * sizeof(uint32_t);
    const int fd = ::shm_open(name, O_RDWR, 0);
    if (fd < 0 || word >= 4)
        return 2;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return 2;
    static_cast<volatile uint32_t*>(map)[word] = value;
    ::munmap(map, size);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "runaway") == 0)
        return runaway(uint32_t(std::strtoul(argv[2], nullptr, 10)), argc == 4);
    if (argc == 5 && std::strcmp(argv[1], "trace-word") == 0)
        return traceWord(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)),
                         uint32_t(std::strtoul(argv[4], nullptr, 0)));
    return 64;
}
