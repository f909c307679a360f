// The cost of the gui program's frames on the main lens-data page of a full unit, drawn as the
// program draws them (two display buffers, each frame repainting what changed since that buffer
// was drawn). The unit is full: a lens of 256 marks in each focus table (metric and imperial) and
// in the iris and zoom tables, 256 entries in the file browser, 100 favourites and 500 clips; a
// part that shows a list appearing or changing starts from that list as it says.
//   copy     one whole frame copied, the floor;
//   full     the whole page repainted with every region shown;
//   knob     the focus knob turning: focus distance, target and position change every frame;
//   idle     nothing changed: the refresh cycle finds nothing to draw;
//   picker   the knob turning under an open enumeration picker;
//   swipe    a finger dragging the main page towards the camera page: both pages composited;
//   editor   the frame that opens the enumeration picker over the main page (closing it again
//            is not counted);
//   focuspage the focus knob turning on the lens programming wizard's focus scale page: its scale
//            of the lens's 256 marks moves under the index line every frame;
//   values   the knob's values set alone (by name, as gui-render sets them), taken off the two
//            parts above, so that they count the frame only;
//   cliplist the clip list of 500 clips scrolling: the joystick moves the selection a row each
//            frame, down the list and back up.
// The lists, each frame a change the way the programs behind them make it (the cells written,
// the row count and size set, the array notified once), the previous state restored between
// frames and not counted:
//   browserrows  256 file browser rows appearing on the main page (a folder opened);
//   favourites   100 favourites appearing on the main page (the favourites loaded);
//   cliprows     500 clips appearing on the main page (a medium's clip list read);
//   clipentry    entering the clip list of 500 clips from the main page;
//   camstate     the camera going into playback on the main page, its clip list of 500 clips
//                arriving in the same frame;
//   clipsatonce  the camera's 500 clips coming in one go on the main page (its state, the list's
//                availability, names, count and size), which shows none of them;
//   cliparrival  the 500 clips of the camera in playback arriving on the main page, ten a frame
//                after their count: the dearest frame (its time, and its repainted area);
//   browseropen  opening the file browser of 256 entries from the main page;
//   browserlong  opening the file browser on an expanded folder of 256 long names, each cut at
//                both ends;
//   clipspeed    the playback speed stepping on the main page, 500 clips listed;
//   clipprogress the playback progress stepping on the main page;
//   browserscroll the file browser of 256 entries scrolling: the joystick moves the selection a
//            row each frame, down the list and back up;
//   cliprename   the 500 names of the shown clip list rewritten;
//   language     the language switched on the main page, every list filled;
//   daynight     day and night style switched on the main page, every list filled.
// Each part prints its time per frame (CPU time, median of the runs) and the repainted area in
// pixels per frame; under callgrind (gui_frame_bench.py) each part is dumped on its own. With
// HU_FRAME_CHECK=1 (as the tests run it) every frame is checked as the program checks it, a
// failed check is printed and the bench ends with status 1; its times then count the check too.
//
//   gui-frame-bench [frames] [runs] [label every k-th mark] [ascending|descending]

#include "../CopyFloor.h"
#include "FrameArea.h"
#include "PageRender.h"

#include "widget-engine/FrameCheck.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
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

// The program's screen: two buffers drawn in turn, each frame clipped to its FrameArea, the buffer
// shown handed along as the previous frame.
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
            if (m_check && m_check->idleCheckDue())
                check();
            return 0;
        }
        m_painter.setBuffer(m_buffers[m_index].data(), m_drawn ? m_buffers[m_index ^ 1].data() : nullptr);
        m_drawn = true;
        const Engine::Rect screen { 0, 0, width, height };
        const Engine::Areas areas = manager.transitionPage()
            ? Engine::Areas(m_area.duringTransition(manager.dirtyArea(), screen, false))
            : m_area.next(manager.dirtyAreas(), screen);
        manager.render(areas);
        manager.composite();
        check();
        m_index ^= 1;
        int64_t pixels = 0;
        for (const Engine::Rect& r : areas)
            pixels += int64_t(r.width) * r.height;
        return pixels;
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
    bool m_drawn { false };
    Engine::Framebuffer<unsigned int> m_painter { width, height, 8, m_buffers[0].data(), 0 };
    FrameArea m_area { 2 };
};

struct Figures {
    double ns { 0 };
    double pixels { 0 };
    int frames { 0 };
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
    return Figures { times[times.size() / 2], double(pixels) / (double(frames) * runs), frames };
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
    "FocusMotorActPosValid=1", "IrisMotorActPosValid=1", "ZoomMotorActPosValid=1", "FocusMotorState=1", "IrisMotorState=1",
    "ZoomMotorState=1", "FocusScaleMagnificationValue=8",
    "FocusTargetValue=0.3", "FocusActPosNorm=0.3", "IrisTargetValue=0.5", "ZoomTargetValue=0.4",
};

using GuiVariables::ArrayId;
using GuiVariables::Var;

// A list's array with two contents of its text column; show() writes one of them into every
// declared row, as the backend handler copies an array, sets the row count and notifies.
struct ListRows {
    ArrayId array;
    Var size;
    unsigned column;
    unsigned rows;
    std::vector<std::string> texts[2];

    void show(unsigned count, int content) const { arrive(count, content, rows); }

    // The rows up to filled hold their texts, the rest none yet: a camera tells the count of its
    // clips first, then sends them one by one.
    void arrive(unsigned count, int content, unsigned filled) const
    {
        for (unsigned k = 0; k < rows; ++k)
            GuiVariables::cellAt<const char*>(array, column, k)->setValue(k < filled ? texts[content][k].c_str() : "");
        GuiVariables::counterWord(array) = count;
        GuiVariables::variable<int>(size)->setValue(int(count));
        GuiVariables::array(array)->notifyObserver();
    }
};

template <typename Name>
ListRows listRows(ArrayId array, Var size, unsigned column, unsigned rows, Name name)
{
    ListRows list { array, size, column, rows, {} };
    for (int content = 0; content < 2; ++content)
        for (unsigned k = 0; k < rows; ++k)
            list.texts[content].push_back(name(content, k));
    return list;
}

std::string numbered(const char* format, int content, unsigned k)
{
    char text[128];
    std::snprintf(text, sizeof text, format, content ? "B" : "A", k);
    return text;
}

// How a lens engraves its marks: a number on every k-th line (each line has its text all the same,
// as the lens manager hands it over), and the values rising or falling along the motor's travel.
struct TableShape {
    unsigned labelEvery { 1 };
    bool descending { false };
};

// A lens table of marks, as the lens manager hands one over: ascending positions, each mark a line,
// every labelEvery-th with its number shown (and label2's, when given). A descending table holds
// its values in the other order along the positions, and its scales are drawn inverted.
template <typename Label>
void fillLensTable(ArrayId array, Var size, unsigned marks, const TableShape& shape, Label label)
{
    constexpr int line = 0x1, number = 0x2;
    for (unsigned k = 0; k < marks; ++k) {
        std::string text, text2;
        float value = 0;
        label(shape.descending ? marks - 1 - k : k, value, text, text2);
        GuiVariables::cellAt<int>(array, 0, k)->setValue(k % shape.labelEvery == 0 ? line | number : line);
        GuiVariables::cellAt<int>(array, 1, k)->setValue(int(k * 256));
        GuiVariables::cellAt<float>(array, 2, k)->setValue(value);
        GuiVariables::cellAt<const char*>(array, 3, k)->setValue(text.c_str());
        GuiVariables::cellAt<const char*>(array, 4, k)->setValue(text2.c_str());
    }
    GuiVariables::counterWord(array) = marks;
    GuiVariables::variable<int>(size)->setValue(int(marks));
    GuiVariables::array(array)->notifyObserver();
}

std::string printed(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The lens of a full unit: 256 marks in each table, as many as a lens table holds; the iris from
// T1.4 to T22 and the zoom from 18 to 80 mm.
void fillLens(const TableShape& shape)
{
    constexpr unsigned marks = 256;
    for (Var inverted : { Var::FocusTableInverted_GuiLocal, Var::IrisTableInverted_GuiLocal, Var::ZoomTableInverted_GuiLocal })
        GuiVariables::variable<bool>(inverted)->setValue(shape.descending);
    fillLensTable(ArrayId::LensTableFocusMeterLensTableValueList, Var::LensTableFocusMeterLensTableValueListSize, marks, shape,
                  [](unsigned k, float& value, std::string& text, std::string&) {
                      value = float(0.3 * std::pow(1.02, k));
                      text = printed(value < 10 ? "%.2f" : "%.0f", value);
                  });
    fillLensTable(ArrayId::LensTableFocusImperialLensTableValueList, Var::LensTableFocusImperialLensTableValueListSize,
                  marks, shape, [](unsigned k, float& value, std::string& text, std::string& text2) {
                      const double inches = 12 * std::pow(1.02, k);
                      value = float(inches / 12);
                      text = printed("%.0f'", std::floor(inches / 12));
                      text2 = printed("%.0f\"", std::fmod(inches, 12));
                  });
    fillLensTable(ArrayId::LensTableIrisLensTableValueList, Var::LensTableIrisLensTableValueListSize, marks, shape,
                  [](unsigned k, float& value, std::string& text, std::string&) {
                      value = float(1.4 * std::pow(22 / 1.4, k / double(marks - 1)));
                      text = printed("%.1f", value);
                  });
    fillLensTable(ArrayId::LensTableZoomLensTableValueList, Var::LensTableZoomLensTableValueListSize, marks, shape,
                  [](unsigned k, float& value, std::string& text, std::string&) {
                      value = float(18 + 62.0 * k / (marks - 1));
                      text = printed("%.0f", value);
                  });
}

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
    TableShape shape;
    if (argc > 3)
        shape.labelEvery = unsigned(std::max(1, std::atoi(argv[3])));
    shape.descending = argc > 4 && std::strcmp(argv[4], "descending") == 0;
    PageRender render;
    Screen screen;
    for (const char* value : homeValues) {
        std::string error;
        // Variables a page does not have yet are left out, not fatal.
        if (!render.set(value, error))
            std::fprintf(stderr, "left out: %s (%s)\n", value, error.c_str());
    }
    // The unit full: its lens, a folder of lens files, the favourites, the clips of a medium.
    fillLens(shape);
    const ListRows browser = listRows(ArrayId::FileBrowserEntryList, Var::FileBrowserEntryListSize, 0, 256,
                                      [](int c, unsigned k) { return numbered("%s_Lens_%03u_Zeiss.Supreme.lens", c, k); });
    const ListRows favourites = listRows(ArrayId::FileBrowserFavouriteList, Var::FileBrowserFavouriteListSize, 0, 100,
        [](int c, unsigned k) { return numbered("/home/root/lenses/favourites/%s_Favourite_%03u.lens", c, k); });
    const ListRows clips = listRows(ArrayId::CamClipList0, Var::CamClipList0Size, 2, 500,
                                    [](int c, unsigned k) { return numbered("%s%03uC001_231104_R1AB.mov", c, k); });
    set(render, "CamClipList0.flags=" + std::string(126, 'f'));
    for (const ListRows* list : { &browser, &favourites, &clips })
        list->show(list->rows, 0);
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

    // The focus scale page of a metric lens file being made, over the lens's table of marks.
    manager.setActivePage(&lens_file_programming_Lens_Programming_7_Program_Focus::page);
    for (const char* value : { "LensProgrammingUnit=0", "LensProgrammingValueVisible=1",
                               "LensProgrammingValueMeter=1.5", "FocusScaleMagnificationValue=3" })
        set(render, value);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    Figures focusPage = measure("focuspage", frames, runs, [&](int i) {
        turnKnob(render, i);
        return screen.frame();
    });
    focusPage.ns -= values.ns;
    // The clip list of the medium, the camera in playback.
    set(render, "CamState=8");
    manager.setActivePage(&Menu_Cliplist::page);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    const Figures cliplist = measure("cliplist", frames, runs, [&](int i) {
        render.postEvent(i % 200 < 100 ? "Event_JoystickUp" : "Event_JoystickDown");
        return screen.frame();
    });

    // Rows appearing on the main page, the other lists full: between the frames the list empties
    // again.
    manager.setActivePage(&Home_QXW::page);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    const int listFrames = std::max(frames / 10, 4);
    auto appearing = [&](const char* part, const ListRows& list) {
        list.show(0, 0);
        for (int i = 0; i < 4; ++i)
            screen.frame();
        const Figures f = measure(part, listFrames, runs,
                                  [&](int i) {
                                      list.show(list.rows, i % 2);
                                      return screen.frame();
                                  },
                                  [&] {
                                      list.show(0, 0);
                                      screen.frame();
                                      screen.frame();
                                  });
        list.show(list.rows, 0);
        for (int i = 0; i < 4; ++i)
            screen.frame();
        return f;
    };
    const Figures browserRows = appearing("browserrows", browser);
    const Figures favouriteRows = appearing("favourites", favourites);
    const Figures clipRows = appearing("cliprows", clips);

    // The clip list entered from the main page, and left again between the frames.
    set(render, "CamClipPlayStatus=1");
    for (int i = 0; i < 4; ++i)
        screen.frame();
    // A page opened from the main page, which comes back between the frames.
    auto opening = [&](const char* part, Engine::Page* page) {
        return measure(part, listFrames, runs,
                       [&](int) {
                           manager.navigateTo(page);
                           return screen.frame();
                       },
                       [&] {
                           manager.setActivePage(&Home_QXW::page);
                           screen.frame();
                           screen.frame();
                       });
    };
    const Figures clipEntry = opening("clipentry", &Menu_Cliplist::page);
    manager.setActivePage(&Home_QXW::page);
    for (int i = 0; i < 4; ++i)
        screen.frame();

    // The camera going into playback with its clips arriving, and back to recording without
    // them between the frames.
    auto camState = [](int state) { GuiVariables::variable<GuiType::CEnum<int>>(Var::CamState)->setValue(state); };
    auto recording = [&] {
        camState(1);
        clips.show(0, 0);
        screen.frame();
        screen.frame();
    };
    recording();
    const Figures camStateChange = measure("camstate", listFrames, runs,
                                           [&](int i) {
                                               camState(8);
                                               clips.show(clips.rows, i % 2);
                                               return screen.frame();
                                           },
                                           recording);
    camState(8);
    clips.show(clips.rows, 0);
    for (int i = 0; i < 4; ++i)
        screen.frame();

    // The camera's 500 clips coming in one go on the main page, which shows none of them: its
    // state, the list's availability bytes, its names, count and size written at once, each
    // record notified as the backend handler notifies it; without them between the frames.
    unsigned char* const clipFlags = GuiVariables::flagBytes(ArrayId::CamClipList0);
    auto clipsAvailable = [&](unsigned char byte) {
        std::memset(clipFlags, byte, (clips.rows + 7) / 8);
        GuiVariables::array(ArrayId::CamClipList0)->notifyObserver();
    };
    const Figures clipsAtOnce = measure("clipsatonce", listFrames, runs,
                                        [&](int i) {
                                            camState(8);
                                            clipsAvailable(0xff);
                                            clips.show(clips.rows, i % 2);
                                            return screen.frame();
                                        },
                                        [&] {
                                            clipsAvailable(0);
                                            recording();
                                        });
    // The parts after it find the list as they did before it: every clip available, as the
    // set-up left them.
    camState(8);
    clipsAvailable(0xff);
    clips.show(clips.rows, 0);
    for (int i = 0; i < 4; ++i)
        screen.frame();

    // The clips arriving on the main page, the camera in playback: the list's count comes first,
    // then each frame a batch of clips; what counts is the dearest frame. Under callgrind each
    // frame is dumped on its own.
    constexpr unsigned arrivalBatch = 10;
    Figures clipArrival;
    clipArrival.frames = int(clips.rows / arrivalBatch) + 1;
    std::vector<double> dearest;
    for (int run = 0; run < runs; ++run) {
        clips.show(0, 0);
        for (int i = 0; i < 4; ++i)
            screen.frame();
        double most = 0;
        int64_t pixels = 0;
        for (unsigned filled = 0; filled <= clips.rows; filled += arrivalBatch) {
            if (run == 0)
                CALLGRIND_ZERO_STATS;
            const int64_t start = cpuNs();
            clips.arrive(clips.rows, 0, filled);
            const int64_t drawn = screen.frame();
            most = std::max(most, double(cpuNs() - start));
            if (run == 0)
                CALLGRIND_DUMP_STATS_AT("cliparrival");
            pixels = std::max(pixels, drawn);
        }
        dearest.push_back(most);
        clipArrival.pixels = double(pixels);
    }
    std::nth_element(dearest.begin(), dearest.begin() + dearest.size() / 2, dearest.end());
    clipArrival.ns = dearest[dearest.size() / 2];
    for (int i = 0; i < 4; ++i)
        screen.frame();

    // The speeds of the playback, slow backwards to fast forwards.
    static const int speeds[] = { 0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17 };
    const Figures clipSpeed = measure("clipspeed", frames, runs, [&](int i) {
        GuiVariables::variable<GuiType::CEnum<int>>(Var::CamClipPlaybackSpeed)->setValue(speeds[i % 14]);
        return screen.frame();
    });
    const Figures clipProgress = measure("clipprogress", frames, runs, [&](int i) {
        GuiVariables::variable<int>(Var::CamClipListProgress)->setValue(i % 101);
        return screen.frame();
    });

    // The file browser of 256 entries opened from the main page, and left again between the
    // frames.
    const Figures browserOpen = opening("browseropen", &home_lens_File_Browser_Select::page);

    // The same opened on an expanded folder of long names, each cut at both ends.
    const ListRows longNames = listRows(ArrayId::FileBrowserEntryList, Var::FileBrowserEntryListSize, 0, 256,
        [](int c, unsigned k) {
            char text[128];
            std::snprintf(text, sizeof text, "\u2503\u2523Lens %u Zoom %u-%u T%s.tab", k, 18 + k % 7, 290 - k % 11,
                          c ? "2.8" : "3.2");
            return std::string(text);
        });
    longNames.show(longNames.rows, 0);
    screen.frame();
    const Figures browserLong = opening("browserlong", &home_lens_File_Browser_Select::page);
    browser.show(browser.rows, 0);
    for (int i = 0; i < 4; ++i)
        screen.frame();

    // The file browser's folder of 256 entries, walked down and back up.
    manager.setActivePage(&home_lens_File_Browser_Select::page);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    const Figures browserScroll = measure("browserscroll", frames, runs, [&](int i) {
        render.postEvent(i % 510 < 255 ? "Event_JoystickDown" : "Event_JoystickUp");
        return screen.frame();
    });

    // The shown clip list's names rewritten.
    manager.setActivePage(&Menu_Cliplist::page);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    const Figures clipRename = measure("cliprename", listFrames, runs, [&](int i) {
        clips.show(500, 1 - i % 2);
        return screen.frame();
    });

    // The language and the style switched on the main page with every list filled.
    manager.setActivePage(&Home_QXW::page);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    const Figures language = measure("language", listFrames, runs, [&](int i) {
        GuiVariables::variable<GuiType::CEnum<int>>(Var::Language)->setValue(1 - i % 2);
        return screen.frame();
    });
    GuiVariables::variable<GuiType::CEnum<int>>(Var::Language)->setValue(0);
    for (int i = 0; i < 4; ++i)
        screen.frame();
    const Figures dayNight = measure("daynight", listFrames, runs, [&](int i) {
        GuiVariables::variable<bool>(Var::GuiDesignIsNightStyle)->setValue(i % 2 == 1);
        return screen.frame();
    });

    auto row = [&](const char* name, const Figures& f) {
        std::printf("%-13s %10.0f ns %6.2fx copy %8.0f px %5d frames\n", name, f.ns, f.ns / copy.ns, f.pixels, f.frames);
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
    row("browserrows", browserRows);
    row("favourites", favouriteRows);
    row("cliprows", clipRows);
    row("clipentry", clipEntry);
    row("camstate", camStateChange);
    row("clipsatonce", clipsAtOnce);
    row("cliparrival", clipArrival);
    row("clipspeed", clipSpeed);
    row("clipprogress", clipProgress);
    row("browseropen", browserOpen);
    row("browserlong", browserLong);
    row("browserscroll", browserScroll);
    row("cliprename", clipRename);
    row("language", language);
    row("daynight", dayNight);
    return screen.failedChecks() == 0 ? 0 : 1;
}
