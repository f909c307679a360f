// Every page named on the command line entered and drawn in turn, with the overlay pages, by the
// gui program's own library (the model, its pages and observers, the engine); then the process's
// resident and peak resident size from /proc/self/status, in KiB, one line each. With --hold it
// then waits until its standard input ends, so that its mappings can be read as another program's
// are (walk_memory.py reads its smaps as it reads the walked gui's).
//
//   gui-pages-walk [--hold] PAGE...

#include "PageRender.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
    const int first = hold ? 2 : 1;
    PageRender render;
    int drawn = 0;
    for (int i = first; i < argc; ++i) {
        if (render.render(argv[i], 0, true))
            ++drawn;
        else
            std::fprintf(stderr, "no page %s\n", argv[i]);
    }
    std::printf("pages %d\n", drawn);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0)
            std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (hold) {
        char byte;
        while (read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    return drawn == argc - first ? 0 : 1;
}
