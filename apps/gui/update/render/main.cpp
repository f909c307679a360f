// update-render: draws the update program's screen into a PNG file.
//   update-render --out FILE [--overlays] [--event NAME] [--records FILE [--count N] [--output FILE]
//                 [--hang-up]] [NAME=VALUE ...]
// The page "main" with the update variables set; --overlays draws the page "global_Overlay"
// above it, --event posts a GUI event before the screen is drawn. --records replays the
// updater's progress records as read from its socket (the first N of them), after its output
// and before the connection's end, as the update program shows them.
#include "Log.h"
#include "RenderSupport.h"
#include "UpdateModel.h"
#include "UpdateReport.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int width = 240;
constexpr int height = 400;

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s --out FILE [--overlays] [--event NAME] [--records FILE [--count N] [--output FILE] "
                 "[--hang-up]] [NAME=VALUE ...]\n",
                 program);
    return 2;
}

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Replay {
    std::string records;
    std::string output;
    size_t count { size_t(-1) };
    bool hangUp { false };
};

// What the update program shows after the updater said all this.
void replay(const Replay& r)
{
    UpdateReport report(UpdateModel::reportScreen());
    report.output(r.output);
    report.outputEnded();
    const size_t size = UpdateReport::recordSize();
    for (size_t at = 0, n = 0; at < r.records.size() && n < r.count; at += size, ++n)
        report.conclude(report.receive(r.records.data() + at, std::min(size, r.records.size() - at)));
    if (r.hangUp)
        report.conclude(report.connectionLost());
}

} // namespace

int main(int argc, char** argv)
{
    // A replay logs what the update program would log; the renderer keeps to its errors.
    static const int32_t threshold = Error;
    logThreshold = &threshold;
    std::string out, records, output;
    std::vector<std::string> assignments, events;
    bool overlays = false;
    Replay updater;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--event" && i + 1 < argc)
            events.push_back(argv[++i]);
        else if (arg == "--overlays")
            overlays = true;
        else if (arg == "--records" && i + 1 < argc)
            records = argv[++i];
        else if (arg == "--output" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--count" && i + 1 < argc)
            updater.count = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--hang-up")
            updater.hangUp = true;
        else if (arg.find('=') != std::string::npos && arg[0] != '-')
            assignments.push_back(arg);
        else
            return usage(argv[0]);
    }
    if (out.empty() || (records.empty() && (!output.empty() || updater.hangUp)))
        return usage(argv[0]);
    for (auto [path, text] : { std::pair { &records, &updater.records }, std::pair { &output, &updater.output } }) {
        if (path->empty())
            continue;
        auto content = readFile(*path);
        if (!content) {
            std::fprintf(stderr, "%s: cannot be read\n", path->c_str());
            return 1;
        }
        *text = std::move(*content);
    }

    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setModelHooks(UpdateModel::initGuiModel, UpdateModel::syncGuiModel);
    manager.initModel();
    // The start values the program gives the screen, then the values asked for.
    UpdateModel::presetVariables("Unknown", "Unknown");
    for (const std::string& a : assignments) {
        const size_t eq = a.find('=');
        std::string error;
        if (!render::setPlainByName(a.substr(0, eq), a.substr(eq + 1), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (!records.empty())
        replay(updater);
    for (const std::string& e : events) {
        if (!render::postEvent(e)) {
            std::fprintf(stderr, "no GUI event %s\n", e.c_str());
            return 1;
        }
    }
    std::vector<uint32_t> pixels(size_t(width) * height, 0);
    Engine::Framebuffer<unsigned int> painter(width, height, 8, pixels.data(), 0);
    manager.setPainter(&painter);
    static Engine::Page* const overlayPages[] = { &global_Overlay::page };
    manager.setOverlayPages(overlays ? overlayPages : nullptr, overlays ? 1 : 0);
    manager.setActivePage(&UpdatePage::page);
    // Entering the page and what its reactions post settle within a few cycles.
    for (int i = 0; i < 4; ++i)
        manager.processEvents();
    UpdatePage::page.invalidate(true);
    manager.render(false);
    manager.composite();
    manager.setPainter(nullptr);
    if (!render::writePng(out, pixels, width, height)) {
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 1;
    }
    return 0;
}
