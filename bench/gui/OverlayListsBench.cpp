// The camera value list of the overlay page: the render time of a frame while the 120-row
// frame-rate list scrolls one row per frame (240 frames, down to its end and back), against an
// idle frame of the open overlay, and the time the 270 list rows' string providers take to
// format their cells once (each of the six arrays notified once), the work they do at start-up.
//
//   gui-overlay-lists [rounds]

#include "PageRender.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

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

struct List {
    const char* array;
    int rows;
    int column;
    bool text;
};
const List lists[] = { { "CamShutterList", 30, 0, false }, { "CamExposureTimeList", 30, 0, false },
                       { "CamSpeedList", 120, 0, false },  { "CamExposureIndexList", 30, 0, true },
                       { "CamNdFilterList", 30, 0, true }, { "CamUserSetupList", 30, 1, true } };

GuiVariables::ArrayId arrayId(const char* name)
{
    for (unsigned a = 0; a < gen::gui::arrayCount; ++a)
        if (std::strcmp(gen::gui::arrays[a].name, name) == 0)
            return GuiVariables::ArrayId(a);
    std::fprintf(stderr, "no array %s\n", name);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    PageRender render;
    std::vector<uint32_t> screen(240 * 400);
    Engine::Framebuffer<unsigned int> painter(240, 400, 8, screen.data(), 0);
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    static Engine::Page* const overlays[] = { &global_LastCommandResult::page, &global_Navigator::page,
                                              &global_Overlay::page, &global_OverlayMessage::page };
    manager.setOverlayPages(overlays, 4);
    manager.setBehaviorContainers(behaviorContainers, behaviorContainerCount);
    manager.setPainter(&painter);
    manager.setActivePage(&Home_QXW::page);
    std::string error;
    auto set = [&](const std::string& a) { render.set(a, error); };
    auto draw = [&] {
        if (manager.processEvents()) {
            manager.render(false);
            manager.composite();
        }
    };

    // The lists filled, then each array notified once, as the start-up synchronisation does:
    // every row provider of the array formats its cell once (and the list modifier runs).
    for (const List& l : lists) {
        set(std::string(l.array) + ".count=" + std::to_string(l.rows));
        for (int i = 0; i < l.rows; ++i) {
            const std::string cell = std::string(l.array) + "[" + std::to_string(l.column) + "][" + std::to_string(i) + "]=";
            set(cell + (l.text ? "Row " + std::to_string(i) : std::to_string(i + 1)));
        }
    }
    int64_t providers = 0;
    for (int r = 0; r < rounds; ++r) {
        const int64_t start = cpuNs();
        for (const List& l : lists)
            GuiVariables::array(arrayId(l.array))->notify();
        providers += cpuNs() - start;
    }

    set("EditVariable_Local=29");
    set("CamSpeedSet=0");
    set("EditListListIsVisible_Local=1");
    manager.postEvent(GuiEvents::Event_EditListListShow_Internal);
    for (int i = 0; i < 10; ++i)
        draw();

    int64_t idle = 0, scroll = 0;
    int idleFrames = 0, scrollFrames = 0;
    for (int r = 0; r < rounds; ++r) {
        int64_t start = cpuNs();
        for (int i = 0; i < 240; ++i)
            draw();
        idle += cpuNs() - start;
        idleFrames += 240;
        start = cpuNs();
        for (int i = 0; i < 240; ++i) {
            manager.postEvent(i < 120 ? GuiEvents::Event_JoystickDown : GuiEvents::Event_JoystickUp);
            draw();
        }
        scroll += cpuNs() - start;
        scrollFrames += 240;
    }
    std::printf("idle overlay frame                      %10.0f ns\n", double(idle) / idleFrames);
    std::printf("frame-rate list scrolled one row        %10.0f ns\n", double(scroll) / scrollFrames);
    std::printf("270 row providers formatting once       %10.0f ns\n", double(providers) / rounds);
    return 0;
}
