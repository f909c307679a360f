// gui-render: draws a page of the GUI model into a PNG file.
//   gui-render --page NAME --out FILE [--night] [--simple] [--rotate 0|90|180|270] [--overlays]
//              [--values FILE.json] [--message ID] [--event NAME] [--texts FILE] [--marks FILE]
//              [--entered NAME=VALUE] [NAME=VALUE ...]
// --entered makes an assignment once the page has been entered (a program's answer to the entry).
// --event posts a GUI event before the page is drawn (an editor's internal show event opens it).
// --texts writes one line per run of glyphs drawn, unrotated: "x y width height 0xFOREGROUND
// 0xBACKGROUND", the background being what the cells held before the glyphs.
// --marks writes what must read as the frame check holds it (runs of glyphs and the indicators
// of active widgets), one a line: "x y width height 0xFOREGROUND 0xGROUND text|indicator WIDGET".
#include "PageRender.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s --page NAME --out FILE [--night] [--simple] [--rotate 0|90|180|270] [--overlays]\n"
                 "          [--values FILE.json] [--message ID] [--event NAME] [--texts FILE] [--marks FILE]\n"
                 "          [--entered NAME=VALUE] [NAME=VALUE ...]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string page, out, valuesFile, textsFile, marksFile;
    std::vector<std::string> assignments;
    std::vector<int> messages;
    std::vector<std::string> events;
    std::vector<std::string> entered;
    int rotation = 0;
    bool overlays = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasNext = i + 1 < argc;
        if (arg == "--page" && hasNext)
            page = argv[++i];
        else if (arg == "--out" && hasNext)
            out = argv[++i];
        else if (arg == "--texts" && hasNext)
            textsFile = argv[++i];
        else if (arg == "--marks" && hasNext)
            marksFile = argv[++i];
        else if (arg == "--values" && hasNext)
            valuesFile = argv[++i];
        else if (arg == "--rotate" && hasNext)
            rotation = std::atoi(argv[++i]);
        else if (arg == "--message" && hasNext)
            messages.push_back(std::atoi(argv[++i]));
        else if (arg == "--entered" && hasNext)
            entered.push_back(argv[++i]);
        else if (arg == "--event" && hasNext)
            events.push_back(argv[++i]);
        else if (arg == "--night")
            assignments.push_back("GuiDesignIsNightStyle=true");
        else if (arg == "--simple")
            assignments.push_back("SimpleQXW=true");
        else if (arg == "--overlays")
            overlays = true;
        else if (arg.find('=') != std::string::npos && arg[0] != '-')
            assignments.push_back(arg);
        else
            return usage(argv[0]);
    }
    if (page.empty() || out.empty() || (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270))
        return usage(argv[0]);

    PageRender render;
    std::string error;
    if (!valuesFile.empty()) {
        std::ifstream in(valuesFile);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || !render.setFromJson(text.str(), error)) {
            std::fprintf(stderr, "%s: %s\n", valuesFile.c_str(), in ? error.c_str() : "cannot be read");
            return 1;
        }
    }
    for (const std::string& a : assignments) {
        if (!render.set(a, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    for (const std::string& a : entered) {
        if (!render.setAfterEntry(a, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    for (int id : messages)
        render.postMessage(id);
    for (const std::string& e : events) {
        if (!render.postEvent(e)) {
            std::fprintf(stderr, "no GUI event %s\n", e.c_str());
            return 1;
        }
    }
    if (!render.render(page, rotation, overlays)) {
        std::fprintf(stderr, "no page %s\n", page.c_str());
        return 1;
    }
    if (!render.writePng(out)) {
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 1;
    }
    if (!textsFile.empty()) {
        std::ofstream texts(textsFile);
        for (const PageRender::Text& t : render.texts())
            texts << t.x << ' ' << t.y << ' ' << t.width << ' ' << t.height << " 0x" << std::hex << t.foreground << " 0x"
                  << t.background << std::dec << '\n';
        if (!texts.flush()) {
            std::fprintf(stderr, "%s: cannot be written\n", textsFile.c_str());
            return 1;
        }
    }
    if (!marksFile.empty()) {
        std::ofstream marks(marksFile);
        for (const PageRender::Mark& m : render.marks())
            marks << m.area.x << ' ' << m.area.y << ' ' << m.area.width << ' ' << m.area.height << " 0x" << std::hex
                  << m.area.foreground << " 0x" << m.area.background << std::dec << (m.text ? " text " : " indicator ")
                  << m.widget << '\n';
        if (!marks.flush()) {
            std::fprintf(stderr, "%s: cannot be written\n", marksFile.c_str());
            return 1;
        }
    }
    return 0;
}
