// gui-render: draws a page of the GUI model into a PNG file.
//   gui-render --page NAME --out FILE [--night] [--simple] [--rotate 0|90|180|270] [--overlays]
//              [--values FILE.json] [--message ID] [--event NAME] [--texts FILE] [--entered NAME=VALUE] [NAME=VALUE ...]
// --entered makes an assignment once the page has been entered (a program's answer to the entry).
// --event posts a GUI event before the page is drawn (an editor's internal show event opens it).
// --texts writes one line per run of glyphs drawn, unrotated: "x y width height 0xFOREGROUND
// 0xBACKGROUND", the background being what the cells held before the glyphs.
// --marks writes what must read as the frame check holds it (runs of glyphs and the indicators
// of active widgets), one a line: "x y width height 0xFOREGROUND 0xGROUND text|indicator WIDGET",
// a text followed by its font's line height, a disabled control's text then by " 0xENABLED", its
// pen when enabled.
//   gui-render --batch
// renders one page for each line of standard input, a JSON array of the arguments above, and
// answers each with a line {"status": N, "stderr": "..."}: what that run would have given.
#include "PageRender.h"

#include "widget-engine/Glue.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* programName = "gui-render";

// A render is a still picture: the engine's clock stands at the moment the model is built, so
// that no timer the model starts runs out before its page is drawn, however long after (a
// render of a batch comes seconds later).
uint32_t modelBuiltAt = 0;
uint32_t stillClock() { return modelBuiltAt; }

void stopTheClock()
{
    modelBuiltAt = Engine::nowMs();
    Engine::setClock(stillClock);
}

int usage()
{
    std::fprintf(stderr,
                 "usage: %s --page NAME --out FILE [--night] [--simple] [--rotate 0|90|180|270] [--overlays]\n"
                 "          [--values FILE.json] [--message ID] [--event NAME] [--texts FILE] [--marks FILE]\n"
                 "          [--entered NAME=VALUE] [NAME=VALUE ...]\n"
                 "       %s --batch\n",
                 programName, programName);
    return 2;
}

// What one run's command line asks for.
struct Run {
    std::string page, out, valuesFile, textsFile, marksFile;
    std::vector<std::string> assignments;
    std::vector<int> messages;
    std::vector<std::string> events;
    std::vector<std::string> entered;
    int rotation = 0;
    bool overlays = false;
};

// A run's arguments without the program's name; false for a command line that is no run.
bool parse(const std::vector<std::string>& argv, Run& run)
{
    const size_t argc = argv.size();
    for (size_t i = 0; i < argc; ++i) {
        const std::string& arg = argv[i];
        const bool hasNext = i + 1 < argc;
        if (arg == "--page" && hasNext)
            run.page = argv[++i];
        else if (arg == "--out" && hasNext)
            run.out = argv[++i];
        else if (arg == "--texts" && hasNext)
            run.textsFile = argv[++i];
        else if (arg == "--marks" && hasNext)
            run.marksFile = argv[++i];
        else if (arg == "--values" && hasNext)
            run.valuesFile = argv[++i];
        else if (arg == "--rotate" && hasNext)
            run.rotation = std::atoi(argv[++i].c_str());
        else if (arg == "--message" && hasNext)
            run.messages.push_back(std::atoi(argv[++i].c_str()));
        else if (arg == "--entered" && hasNext)
            run.entered.push_back(argv[++i]);
        else if (arg == "--event" && hasNext)
            run.events.push_back(argv[++i]);
        else if (arg == "--night")
            run.assignments.push_back("GuiDesignIsNightStyle=true");
        else if (arg == "--simple")
            run.assignments.push_back("SimpleQXW=true");
        else if (arg == "--overlays")
            run.overlays = true;
        else if (arg.find('=') != std::string::npos && arg[0] != '-')
            run.assignments.push_back(arg);
        else
            return false;
    }
    const int r = run.rotation;
    return !run.page.empty() && !run.out.empty() && (r == 0 || r == 90 || r == 180 || r == 270);
}

// One run on the model as built: its exit status.
int draw(PageRender& render, const Run& run)
{
    const auto& [page, out, valuesFile, textsFile, marksFile, assignments, messages, events, entered, rotation, overlays] = run;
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
        for (const PageRender::Mark& m : render.marks()) {
            marks << m.area.x << ' ' << m.area.y << ' ' << m.area.width << ' ' << m.area.height << " 0x" << std::hex
                  << m.area.foreground << " 0x" << m.area.background << std::dec << (m.text ? " text " : " indicator ")
                  << m.widget;
            if (m.text)
                marks << ' ' << m.lineHeight;
            if (m.enabled != 0)
                marks << " 0x" << std::hex << m.enabled << std::dec;
            marks << '\n';
        }
        if (!marks.flush()) {
            std::fprintf(stderr, "%s: cannot be written\n", marksFile.c_str());
            return 1;
        }
    }
    return 0;
}

void answer(int status, const std::string& errors)
{
    const nlohmann::json reply = { { "status", status }, { "stderr", errors } };
    std::cout << reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

// One render of the batch in a fork of this process as the model left it, so that it starts
// from the state a fresh run starts from; its standard error comes back through a pipe.
void renderForked(PageRender& render, const std::vector<std::string>& argv)
{
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        answer(1, std::string("pipe: ") + std::strerror(errno) + "\n");
        return;
    }
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        // The batch's input and answers are the parent's: the child's exit must neither write
        // to them nor move the read offset it shares with the parent (stdio's exit does that
        // for an input file).
        const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(nowhere, STDIN_FILENO);
        ::dup2(nowhere, STDOUT_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        Run run;
        std::exit(parse(argv, run) ? draw(render, run) : usage());
    }
    ::close(errors[1]);
    std::string text;
    char bytes[4096];
    for (ssize_t n; (n = ::read(errors[0], bytes, sizeof bytes)) != 0;) {
        if (n > 0)
            text.append(bytes, size_t(n));
        else if (errno != EINTR)
            break;
    }
    ::close(errors[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        answer(1, text + "fork: " + std::strerror(errno) + "\n");
        return;
    }
    answer(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text);
}

// The tests draw hundreds of pages; a start costs more than a render under the sanitizers, so
// they send them all to one process.
int runBatch()
{
    stopTheClock();
    PageRender render;
    for (std::string line; std::getline(std::cin, line);) {
        std::vector<std::string> argv;
        try {
            argv = nlohmann::json::parse(line).get<std::vector<std::string>>();
        } catch (const nlohmann::json::exception&) {
            answer(2, "not a JSON array of texts: " + line + "\n");
            continue;
        }
        renderForked(render, argv);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    programName = argv[0];
    if (argc == 2 && std::strcmp(argv[1], "--batch") == 0)
        return runBatch();
    Run run;
    if (!parse(std::vector<std::string>(argv + 1, argv + argc), run))
        return usage();
    stopTheClock();
    PageRender render;
    return draw(render, run);
}
