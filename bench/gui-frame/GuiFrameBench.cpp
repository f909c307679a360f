// The cost of the gui program's frames on the main lens-data page, drawn as the program draws
// them (two display buffers, each frame repainting what changed since that buffer was drawn):
//   copy     one whole frame copied, the floor;
//   full     the whole page repainted with every region shown;
//   knob     the focus knob turning: focus distance, target and position change every frame;
//   idle     nothing changed: the refresh cycle finds nothing to draw;
//   picker   the knob turning under an open enumeration picker;
//   swipe    a finger dragging the main page towards the camera page: both pages composited;
//   editor   the frame that opens the enumeration picker over the main page (closing it again
//            is not counted);
//   focuspage the focus knob turning on the lens programming wizard's focus scale page: its scale
//            of ten points moves under the index line every frame;
//   values   the knob's values set alone (by name, as gui-render sets them), taken off the two
//            parts above, so that they count the frame only;
//   cliplist the clip list of 500 clips scrolling: the joystick moves the selection a row each
//            frame, down the list and back up.
// Each part prints its time per frame (CPU time, median of the runs) and the repainted area in
// pixels per frame; under callgrind (gui_frame_bench.py) each part is dumped on its own. With
// HU_FRAME_CHECK=1 (as the tests run it) every frame is checked as the program checks it, a
// failed check is printed and the bench ends with status 1; its times then count the check too.
//
//   gui-frame-bench [frames] [runs]

#include "../CopyFloor.h"
#include "FrameArea.h"
#include "PageRender.h"

#include "widget-engine/FrameCheck.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include "gen/Pages_gen.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int width = 240, height = 400;

int64_t cpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The program's screen: two buffers drawn in turn, each frame clipped to its FrameArea.
class Screen {
public:
    Screen()
    {
        Engine::GuiManager& manager = Engine::GuiManager::instance();
        manager.setPainter(&m_painter);
        static Engine::Page* const overlays[] = { &global_LastCommandResult::page, &global_Navigator::page,
                                                  &global_Overlay::page, &global_OverlayMessage::page };
        manager.setOverlayPages(overlays, 4);
        if (Engine::FrameCheck::requested())
            m_check.emplace(manager);
    }

    // One frame as the program runs it; the repainted pixels, 0 when nothing was drawn.
    int64_t frame()
    {
        Engine::GuiManager& manager = Engine::GuiManager::instance();
        if (!manager.processEvents()) {
            if (m_check && m_check->inputsSinceCheck())
                check();
            return 0;
        }
        m_painter.setBuffer(m_buffers[m_index].data());
        const Engine::Rect screen { 0, 0, width, height };
        const Engine::Rect area = manager.transitionPage() ? m_area.duringTransition(manager.dirtyArea(), screen, false)
                                                           : m_area.next(manager.dirtyArea(), screen);
        manager.render(area);
        manager.composite();
        check();
        m_index ^= 1;
        return int64_t(area.width) * area.height;
    }

    int failedChecks() const { return m_failed; }

private:
    // The buffer just drawn is the one shown.
    void check()
    {
        if (!m_check)
            return;
        const Engine::FrameCheck::Result result = m_check->check(m_painter);
        for (const std::string* record : { &result.frameRecord, &result.contrastRecord })
            if (!record->empty()) {
                std::fprintf(stderr, "%s\n", record->c_str());
                ++m_failed;
            }
    }

    std::optional<Engine::FrameCheck> m_check;
    int m_failed { 0 };
    std::vector<uint32_t> m_buffers[2] { std::vector<uint32_t>(width * height), std::vector<uint32_t>(width * height) };
    int m_index { 0 };
    Engine::Framebuffer<unsigned int> m_painter { width, height, 8, m_buffers[0].data(), 0 };
    FrameArea m_area { 2 };
};

struct Figures {
    double ns { 0 };
    double pixels { 0 };
};

// between runs after each frame, counted neither in time nor under callgrind.
template <typename Frame, typename Between>
Figures measure(const char* part, int frames, int runs, Frame frame, Between between)
{
    std::vector<double> times;
    int64_t pixels = 0;
    for (int run = 0; run < runs; ++run) {
        // Only the first run is counted under callgrind.
        if (run == 0)
            CALLGRIND_ZERO_STATS;
        int64_t spent = 0;
        for (int i = 0; i < frames; ++i) {
            const int64_t start = cpuNs();
            pixels += frame(run * frames + i);
            spent += cpuNs() - start;
            CALLGRIND_TOGGLE_COLLECT;
            between();
            CALLGRIND_TOGGLE_COLLECT;
        }
        times.push_back(double(spent) / frames);
        if (run == 0)
            CALLGRIND_DUMP_STATS_AT(part);
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return Figures { times[times.size() / 2], double(pixels) / (double(frames) * runs) };
}

template <typename Frame>
Figures measure(const char* part, int frames, int runs, Frame frame)
{
    return measure(part, frames, runs, frame, [] {});
}

void touch(int32_t phase, int x, int y)
{
    Engine::GuiManager::instance().handleTouch(Engine::TouchPoint { x, y, phase, 0 });
}

void set(PageRender& render, const std::string& assignment)
{
    std::string error;
    if (!render.set(assignment, error)) {
        std::fprintf(stderr, "%s: %s\n", assignment.c_str(), error.c_str());
        std::exit(1);
    }
}

// The main page as a focus pull sees it: a metric lens with its tables, the motors present, the
// camera running, every region of the page shown.
const char* const homeValues[] = {
    "GuiDesignIsNightStyle=1", "CamState=1", "CamDataAvailable=0", "SimpleQXW=0", "FuncQXW=0",
    "DisplayMain=1", "DisplayBottomLeft=2", "DisplayBottomRight=3", "DisplayMainCutOut=2",
    "CamTStopString=T2.8", "CamTStopFull=2", "CamTStopPart=8", "CamTStopPrecision=10", "PreMarkedValueValid=1",
    "PreMarkedRingAutoDet=1", "PreMarkedRingString=Cooke S4", "CamFocalLength=50", "CamFocusDistanceMeter=2.5",
    "FocusPositionX=160", "IrisPositionX=0", "ZoomPositionX=80",
    "LensTableFocusMeterTableActive=1", "LensTableIrisTableActive=1", "LensTableZoomTableActive=1",
    "FocusMotorActPosValid=1", "IrisMotorActPosValid=1", "ZoomMotorActPosValid=1",
    "FocusTargetValue=0.3", "FocusActPosNorm=0.3", "IrisTargetValue=0.5", "ZoomTargetValue=0.4",
};

void turnKnob(PageRender& render, int i)
{
    const double position = 0.2 + 0.6 * double(i % 300) / 300.0;
    const double metres = 0.5 + 9.5 * position;
    char text[64];
    std::snprintf(text, sizeof text, "FocusTargetValue=%.4f", position);
    set(render, text);
    std::snprintf(text, sizeof text, "FocusActPosNorm=%.4f", position - 0.01);
    set(render, text);
    std::snprintf(text, sizeof text, "CamFocusDistanceMeter=%.3f", metres);
    set(render, text);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    PageRender render;
    Screen screen;
    for (const char* value : homeValues) {
        std::string error;
        // Variables a page does not have yet are left out, not fatal.
        if (!render.set(value, error))
            std::fprintf(stderr, "left out: %s (%s)\n", value, error.c_str());
    }
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setActivePage(&Home_QXW::page);
    for (int i = 0; i < 4; ++i)
        screen.frame();

    std::vector<uint32_t> from(width * height, 0xff336699u), to(width * height);
    const Figures copy = measure("copy", frames, runs, [&](int) {
        copyFrame(to.data(), from.data(), to.size() * sizeof(uint32_t));
        from[0] ^= 1;
        return int64_t(width) * height;
    });
    const Figures full = measure("full", frames, runs, [&](int) {
        Home_QXW::page.invalidate();
        return screen.frame();
    });
    Figures knob = measure("knob", frames, runs, [&](int i) {
        turnKnob(render, i);
        return screen.frame();
    });
    const Figures idle = measure("idle", frames, runs, [&](int) { return screen.frame(); });
    Figures values = measure("values", frames, runs, [&](int i) {
        turnKnob(render, i);
        return int64_t(0);
    });
    screen.frame();
    knob.ns -= values.ns;

    set(render, "EditVariable_Local=53");
    set(render, "EditEnumIsVisible_Local=1");
    render.postEvent("Event_EditEnumShow_Internal");
    for (int i = 0; i < 4; ++i)
        screen.frame();
    Figures picker = measure("picker", frames, runs, [&](int i) {
        turnKnob(render, i);
        return screen.frame();
    });
    picker.ns -= values.ns;
    set(render, "EditEnumIsVisible_Local=0");
    for (int i = 0; i < 4; ++i)
        screen.frame();

    // The finger lands, drags far enough for the swipe to start, then moves on every frame.
    set(render, "CamDataAvailable=1");
    for (int i = 0; i < 4; ++i)
        screen.frame();
    touch(Engine::TouchPoint::Touch, 20, 200);
    touch(Engine::TouchPoint::Move, 60, 200);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    const Figures swipe = measure("swipe", frames, runs, [&](int i) {
        touch(Engine::TouchPoint::Move, 60 + i % 120, 200);
        return screen.frame();
    });
    // Back where it began: nothing is left to composite.
    touch(Engine::TouchPoint::Move, 20, 200);
    touch(Engine::TouchPoint::Release, 20, 200);
    for (int i = 0; i < 4; ++i)
        screen.frame();

    const Figures editor = measure("editor", frames, runs,
                                   [&](int) {
                                       set(render, "EditEnumIsVisible_Local=1");
                                       render.postEvent("Event_EditEnumShow_Internal");
                                       return screen.frame();
                                   },
                                   [&] {
                                       set(render, "EditEnumIsVisible_Local=0");
                                       screen.frame();
                                       screen.frame();
                                   });

    // The focus scale page of a metric lens file being made, ten points programmed so far.
    manager.setActivePage(&lens_file_programming_Lens_Programming_7_Program_Focus::page);
    for (const char* value : { "LensProgrammingUnit=0", "LensProgrammingValueVisible=1",
                               "LensProgrammingValueMeter=1.5", "FocusScaleMagnificationValue=3",
                               "LensTableFocusMeterLensTableValueList.count=10" })
        set(render, value);
    for (int i = 0; i < 10; ++i) {
        const std::string row = "[" + std::to_string(i) + "]=";
        set(render, "LensTableFocusMeterLensTableValueList[0]" + row + "3");
        set(render, "LensTableFocusMeterLensTableValueList[1]" + row + std::to_string(i * 111));
        set(render, "LensTableFocusMeterLensTableValueList[3]" + row + std::to_string(0.5 + i * 0.5).substr(0, 3));
    }
    for (int i = 0; i < 4; ++i)
        screen.frame();
    Figures focusPage = measure("focuspage", frames, runs, [&](int i) {
        turnKnob(render, i);
        return screen.frame();
    });
    focusPage.ns -= values.ns;
    // The clip list: 500 clips on the first medium, the camera in playback.
    set(render, "CamState=8");
    set(render, "CamClipList0.count=500");
    set(render, "CamClipList0Size=500");
    set(render, "CamClipList0.flags=" + std::string(126, 'f'));
    for (int k = 0; k < 500; ++k)
        set(render, "CamClipList0[2][" + std::to_string(k) + "]=A" + std::to_string(k) + "C001_231104.mov");
    manager.setActivePage(&Menu_Cliplist::page);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    const Figures cliplist = measure("cliplist", frames, runs, [&](int i) {
        render.postEvent(i % 200 < 100 ? "Event_JoystickUp" : "Event_JoystickDown");
        return screen.frame();
    });

    auto row = [&](const char* name, const Figures& f) {
        std::printf("%-9s %10.0f ns %6.2fx copy %8.0f px\n", name, f.ns, f.ns / copy.ns, f.pixels);
    };
    row("copy", copy);
    row("full", full);
    row("knob", knob);
    row("idle", idle);
    row("picker", picker);
    row("swipe", swipe);
    row("editor", editor);
    row("focuspage", focusPage);
    row("values", values);
    row("cliplist", cliplist);
    return screen.failedChecks() == 0 ? 0 : 1;
}
