// update-render: draws the update program's screen into a PNG file.
//   update-render --out FILE [--overlays] [--event NAME] [NAME=VALUE ...]
// The page "main" with the update variables set; --overlays draws the page "global_Overlay"
// above it, --event posts a GUI event before the screen is drawn.
#include "RenderSupport.h"
#include "UpdateModel.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int width = 240;
constexpr int height = 400;

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s --out FILE [--overlays] [--event NAME] [NAME=VALUE ...]\n", program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out;
    std::vector<std::string> assignments, events;
    bool overlays = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--event" && i + 1 < argc)
            events.push_back(argv[++i]);
        else if (arg == "--overlays")
            overlays = true;
        else if (arg.find('=') != std::string::npos && arg[0] != '-')
            assignments.push_back(arg);
        else
            return usage(argv[0]);
    }
    if (out.empty())
        return usage(argv[0]);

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
