// Full frames of the unit's screen (240 x 400) through the framebuffer renderer in each pixel
// format: opaque and blended fill, blit of another surface, a blended full-frame image and a
// full-frame alpha mask (the way text is drawn), upright and rotated by 90 degrees, each next
// to a copy loop of the same bytes in the same run (the floor). Time per frame is the median of
// several runs; instructions per frame are counted under callgrind, where valgrind is
// present, by running this program again under it. The last line is the worst ratio to the
// floor; the figures are for reading, not for passing or failing.
//
//   engine-render-bench [runs]
//   engine-render-bench --instructions    (under callgrind: one frame of each, dumped by name)

#include "../CopyFloor.h"

#include "widget-engine/Framebuffer.h"

#include <valgrind/callgrind.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int screenWidth = 240, screenHeight = 400;
constexpr size_t screenPixels = size_t(screenWidth) * screenHeight;

struct Figure {
    std::string format, operation, rotation;
    std::function<void()> frame;
    bool floor { false };
};

// Buffers of one pixel format and the figures drawn into them; they live as long as the run.
struct Formats {
    std::vector<uint32_t> screen32 = std::vector<uint32_t>(screenPixels, 0xff102030u);
    std::vector<uint16_t> screen16 = std::vector<uint16_t>(screenPixels, 0x8421);
    std::vector<uint8_t> screen8 = std::vector<uint8_t>(screenPixels, 3);
    std::vector<uint32_t> other32 = std::vector<uint32_t>(screenPixels, 0x5a5a5a5au);
    std::vector<uint16_t> other16 = std::vector<uint16_t>(screenPixels, 0x5a5a);
    std::vector<uint8_t> other8 = std::vector<uint8_t>(screenPixels, 0x5a);
    std::vector<uint32_t> picture = std::vector<uint32_t>(screenPixels);
    std::vector<uint8_t> coverage = std::vector<uint8_t>(screenPixels);
    Engine::Color palette[256];
    std::vector<std::unique_ptr<Engine::Painter>> keep;
    std::vector<Figure> figures;

    Formats()
    {
        // A half-transparent picture, and a mask of text-like coverage: empty, full and edge
        // pixels in runs.
        for (size_t i = 0; i < screenPixels; ++i) {
            picture[i] = 0x80000000u | uint32_t(i * 2654435761u >> 8);
            const uint32_t h = uint32_t(i * 2246822519u) >> 28;
            coverage[i] = uint8_t(h < 9 ? 0 : h < 13 ? 255 : h * 17);
        }
        for (int i = 0; i < 256; ++i)
            palette[i] = 0xff000000u | uint32_t(i) * 0x010101u;
        add<uint32_t>("ARGB8888", screen32, other32);
        add<uint16_t>("ARGB1555", screen16, other16);
        add<uint8_t>("palette", screen8, other8);
    }

    template <typename T>
    void add(const char* name, std::vector<T>& screen, std::vector<T>& other)
    {
        auto copy = [&] { copyFrame(screen.data(), other.data(), screenPixels * sizeof(T)); };
        figures.push_back({ name, "copy loop (floor)", "-", copy, true });
        auto* source = new Engine::Framebuffer<T>(screenWidth, screenHeight, 8, other.data());
        keep.emplace_back(source);
        auto* surface = new Engine::Image;
        source->surfaceImage(*surface);
        for (int rotation : { 0, 1 }) {
            const char* turned = rotation ? "90" : "0";
            auto* fb = new Engine::Framebuffer<T>(screenWidth, screenHeight, 8, screen.data(), rotation);
            keep.emplace_back(fb);
            fb->setPalette(palette, 256);
            fb->setColors(0xffe0c080, 0xff204060);
            const Engine::Rect whole { 0, 0, int16_t(fb->width()), int16_t(fb->height()) };
            // The picture as the turned screen sees it: its width and height swapped, so that
            // it covers the whole frame in both.
            const int w = fb->width(), h = fb->height();
            auto* image = new Engine::Image { uint32_t(screenPixels * 4), w, h, Engine::Image::Argb8888,
                                              reinterpret_cast<const uint8_t*>(picture.data()) };
            auto* mask = new Engine::Image { uint32_t(screenPixels), w, h, Engine::Image::AlphaMask, coverage.data() };
            figures.push_back({ name, "fill", turned, [=] {
                                   fb->background = 0xff204060;
                                   fb->fill(whole, false);
                               } });
            if (sizeof(T) > 1)
                figures.push_back({ name, "fill blended", turned, [=] {
                                       fb->background = 0x80ffffff;
                                       fb->fill(whole, true);
                                   } });
            figures.push_back({ name, "blit", turned, [=] { fb->blit(*surface, 0, 0, whole); } });
            if (sizeof(T) > 1) {
                figures.push_back({ name, "image blended", turned, [=] { fb->drawImage(image, 0, 0, whole); } });
                figures.push_back({ name, "mask (text)", turned, [=] { fb->drawImage(mask, 0, 0, whole); } });
            }
            if (rotation == 0)
                figures.push_back({ name, "clear (whole buffer)", turned, [=] { fb->clear(); } });
        }
    }
};

int64_t nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Microseconds per frame: the median of runs, each of enough frames to last a millisecond.
double medianUs(int runs, const std::function<void()>& frame)
{
    frame(); // warm the caches and fault the pages in
    int batch = 1;
    for (int64_t start = nowNs(); nowNs() - start < 1000000; batch *= 2)
        for (int i = 0; i < batch; ++i)
            frame();
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
        const int64_t start = nowNs();
        for (int i = 0; i < batch; ++i)
            frame();
        us.push_back(double(nowNs() - start) / batch / 1000.0);
    }
    std::nth_element(us.begin(), us.begin() + runs / 2, us.end());
    return us[size_t(runs / 2)];
}

// Under callgrind: one frame of each figure, its counts dumped under its index.
int countInstructions(Formats& formats)
{
    for (size_t i = 0; i < formats.figures.size(); ++i) {
        formats.figures[i].frame();
        CALLGRIND_ZERO_STATS;
        formats.figures[i].frame();
        CALLGRIND_DUMP_STATS_AT(("figure" + std::to_string(i)).c_str());
    }
    return 0;
}

bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Instructions per figure index, from this program run again under callgrind; empty (and
// said so) where valgrind is missing or fails.
std::map<size_t, double> instructionsUnderCallgrind()
{
    std::map<size_t, double> counts;
    if (!onPath("valgrind")) {
        std::printf("valgrind is missing (scripts/install-deps installs it): no instruction counts\n");
        return counts;
    }
    char folder[] = "/tmp/engine-render-bench.XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("no temporary folder for callgrind: no instruction counts\n");
        return counts;
    }
    const std::string out = std::string(folder) + "/callgrind.out";
    const std::string outOption = "--callgrind-out-file=" + out;
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<char*> argv { const_cast<char*>("valgrind"), const_cast<char*>("--tool=callgrind"),
                              const_cast<char*>(outOption.c_str()), self.data(),
                              const_cast<char*>("--instructions"), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawnp(&pid, "valgrind", &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0)
        std::printf("callgrind failed: no instruction counts\n");
    const std::regex name(R"(^desc: Trigger: Client Request: figure(\d+))"), total(R"(^(?:summary|totals): (\d+))");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path());
        std::string line;
        long index = -1;
        double count = -1;
        std::smatch match;
        while (std::getline(file, line)) {
            if (std::regex_search(line, match, name))
                index = std::stol(match[1]);
            else if (count < 0 && std::regex_search(line, match, total))
                count = std::stod(match[1]);
        }
        if (status == 0 && index >= 0 && count >= 0)
            counts[size_t(index)] = count;
    }
    std::filesystem::remove_all(folder);
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    Formats formats;
    if (argc > 1 && std::strcmp(argv[1], "--instructions") == 0)
        return countInstructions(formats);
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 15);

    std::vector<double> us;
    for (const Figure& f : formats.figures)
        us.push_back(medianUs(runs, f.frame));
    const std::map<size_t, double> instructions = instructionsUnderCallgrind();

    std::printf("%d x %d pixels per frame; time the median of %d runs; ratios to the copy loop of the same bytes\n",
                screenWidth, screenHeight, runs);
    std::printf("%-9s %-20s %-8s %10s %7s %12s %7s\n", "format", "operation", "rotation", "us/frame", "x copy",
                "instructions", "x copy");
    double worst = 0;
    std::string worstName;
    size_t floor = 0;
    for (size_t i = 0; i < formats.figures.size(); ++i) {
        const Figure& f = formats.figures[i];
        if (f.floor)
            floor = i;
        const double timeRatio = us[i] / us[floor];
        std::printf("%-9s %-20s %-8s %10.1f %7.2f", f.format.c_str(), f.operation.c_str(), f.rotation.c_str(), us[i],
                    timeRatio);
        // Instructions where counted: unlike time, they do not depend on what else the machine does.
        double ratio = timeRatio;
        const char* measure = "time";
        if (instructions.count(i) && instructions.count(floor)) {
            ratio = instructions.at(i) / instructions.at(floor);
            measure = "instructions";
            std::printf(" %12.0f %7.2f", instructions.at(i), ratio);
        }
        std::printf("\n");
        if (!f.floor && ratio > worst) {
            worst = ratio;
            worstName = f.format + " " + f.operation + " " + f.rotation + " (" + measure + ")";
        }
    }
    std::printf("worst ratio to the copy floor: %.2f, %s\n", worst, worstName.c_str());
    return 0;
}
