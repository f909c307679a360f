// Every page named on the command line entered and drawn in turn, with the overlay pages, by the
// gui program's own library (the model, its pages and observers, the engine); then the process's
// resident and peak resident size from /proc/self/status, in KiB, one line each.
//
//   gui-pages-walk PAGE...

#include "PageRender.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    PageRender render;
    int drawn = 0;
    for (int i = 1; i < argc; ++i) {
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
    return drawn == argc - 1 ? 0 : 1;
}
