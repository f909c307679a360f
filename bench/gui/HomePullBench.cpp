// A focus pull on the main lens-data page: the target, the actual position and the focus
// distance change every frame for 600 frames, over a metric lens table with its markers, against
// a frame in which nothing changed. Prints the render time per frame and the repainted area of
// each, as ratios in one run; the figure to watch is a frame well inside 16.7 ms on the device,
// and a target change must not repaint the whole screen.
//
//   gui-home-pull [frames]

#include "PageRender.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include "gen/Pages_gen.h"

#include <cstdio>
#include <cstdlib>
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

struct Figures {
    double ns { 0 };
    double area { 0 }; // repainted pixels per frame
};

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    PageRender render;
    std::string error;
    const auto set = [&](const std::string& assignment) {
        if (!render.set(assignment, error))
            std::fprintf(stderr, "gui-home-pull: %s\n", error.c_str());
    };
    // A metric table of 40 entries, every fourth labelled, the focus motor present and valid.
    const char* list = "LensTableFocusMeterLensTableValueList";
    for (int i = 0; i < 40; ++i) {
        const std::string row = "][" + std::to_string(i) + "]=";
        set(std::string(list) + "[0" + row + (i % 4 == 0 ? "3" : "1"));
        set(std::string(list) + "[1" + row + std::to_string(i * 25));
        set(std::string(list) + "[3" + row + std::to_string(0.3 + i * 0.25).substr(0, 4));
    }
    for (const char* a : { "LensTableFocusMeterLensTableValueList.count=40", "LensTableFocusMeterTableActive=1",
                           "FocusPositionX=160", "DisplayUnit=1", "KnobAssignment=1", "FocusMotorState=1",
                           "FocusMotorActPosValid=1", "FocusScaleMagnificationValue=6", "DisplayMain=1",
                           "LensMarkerFocusValue0=0.3", "LensMarkerFocusValue1=0.6", "DofNearValue=0.4", "DofFarValue=0.5" })
        set(a);

    std::vector<uint32_t> screen(240 * 400);
    Engine::Framebuffer<unsigned int> painter(240, 400, 8, screen.data(), 0);
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setPainter(&painter);
    manager.setActivePage(&Home_QXW::page);
    for (int i = 0; i < 4; ++i)
        manager.processEvents();
    manager.render(false);

    const auto run = [&](int count, auto change) {
        Figures f;
        int64_t spent = 0;
        for (int i = 0; i < count; ++i) {
            change(i);
            const int64_t start = cpuNs();
            manager.processEvents();
            const Engine::Rect dirty = Home_QXW::page.dirtyRect();
            if (Home_QXW::page.isDirty())
                f.area += double(dirty.width) * dirty.height;
            manager.render(false);
            manager.composite();
            spent += cpuNs() - start;
        }
        f.ns = double(spent) / count;
        f.area /= count;
        return f;
    };
    const Figures idle = run(frames, [](int) {});
    const Figures pull = run(frames, [&](int i) {
        const float t = 0.2f + 0.6f * float(i) / float(frames);
        set("FocusTargetValue=" + std::to_string(t));
        set("FocusActPosNorm=" + std::to_string(t - 0.01f));
        set("CamFocusDistanceMeter=" + std::to_string(0.5f + 4.0f * t));
    });
    const double screenArea = 240.0 * 400.0;
    std::printf("frame without changes       %10.0f ns, %8.0f pixels repainted\n", idle.ns, idle.area);
    std::printf("focus pull frame            %10.0f ns, %8.0f pixels repainted (%d frames)\n", pull.ns, pull.area, frames);
    std::printf("pull / unchanged frame      %10.2f time\n", idle.ns > 0 ? pull.ns / idle.ns : 0.0);
    std::printf("pull repaint / screen       %10.2f area\n", pull.area / screenArea);
    return 0;
}
