// The cost of a frame of the generated pages: an idle frame of the debug page (nothing changed),
// and a frame in which every value the page shows changed (camera state, style, the ten rows),
// each against a memcpy of one 240 x 400 x 32-bit frame in the same run. Under callgrind
// (gui_bench.py) each part is dumped on its own, so its instructions can be read per frame.
//
//   gui-page-bench [frames]

#include "PageRender.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include "gen/Pages_gen.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

int64_t cpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

template <typename Frame>
double perFrame(const char* part, int frames, Frame frame)
{
    CALLGRIND_ZERO_STATS;
    const int64_t start = cpuNs();
    for (int i = 0; i < frames; ++i)
        frame(i);
    const int64_t spent = cpuNs() - start;
    CALLGRIND_DUMP_STATS_AT(part);
    return double(spent) / frames;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    PageRender render;
    std::vector<uint32_t> screen(240 * 400), other(240 * 400, 0xff336699u);
    Engine::Framebuffer<unsigned int> painter(240, 400, 8, screen.data(), 0);
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setPainter(&painter);
    manager.setActivePage(&Debug::page);
    manager.processEvents();
    manager.render(false);

    auto draw = [&] {
        if (manager.processEvents()) {
            manager.render(false);
            manager.composite();
        }
    };
    std::string error;
    auto change = [&](int i) {
        render.set("CamState=" + std::to_string(i % 9), error);
        render.set(std::string("GuiDesignIsNightStyle=") + (i % 2 ? "true" : "false"), error);
        render.set("HostUpdateFileListSize=" + std::to_string(i % 2), error);
        for (int row = 0; row < 10; ++row) {
            render.set("DebugIntList[0][" + std::to_string(row) + "]=Row " + std::to_string(row + i), error);
            render.set("DebugIntList[1][" + std::to_string(row) + "]=" + std::to_string(i * 10 + row), error);
        }
    };

    const double floor = perFrame("memcpy", frames, [&](int) {
        std::memcpy(screen.data(), other.data(), screen.size() * sizeof(uint32_t));
        other[0] ^= 1;
    });
    const double idle = perFrame("idle", frames, [&](int) { draw(); });
    const double changed = perFrame("changed", frames / 10 + 1, [&](int i) {
        change(i);
        draw();
    });
    std::printf("memcpy of one frame (floor)   %10.0f ns\n", floor);
    std::printf("idle debug page frame         %10.0f ns\n", idle);
    std::printf("every value changed           %10.0f ns\n", changed);
    std::printf("changed frame / memcpy floor  %10.2f\n", changed / floor);
    return 0;
}
