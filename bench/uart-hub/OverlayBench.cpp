// Text metrics and the layout of the focus scale, against the serial manager's pass of 20 ms
// in which they run. The literal measurement (a fresh FreeType library, face and 1920 x 1200
// surface per call, cairo's static data reset after it) runs first, then the cached one over
// the same texts, then layout passes of a focus scale with as many labelled marks as the
// pool of 100 view numbers holds (32: tick and two labels each), and the pass of 256 marks
// projected from it. Prints the median of each figure and the peak memory after each phase;
// the last line gives the ratios of a 256-mark pass to the 20 ms pass.
//
//   overlay-bench [runs per figure]

#include "FocusScale.h"
#include "HostScreen.h"
#include "UiTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

int64_t nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Median milliseconds of one call of work over the runs.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const int64_t start = nowNs();
        work();
        times.push_back(double(nowNs() - start) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

long peakKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    uitest::Fonts fonts;

    // The texts of 256 labelled marks: a distance and its second unit.
    std::vector<std::string> primary, secondary;
    for (int i = 0; i < 256; ++i) {
        primary.push_back(std::to_string(0.3 + i * 0.05).substr(0, 4));
        secondary.push_back(std::to_string(1 + i / 3) + "' " + std::to_string(i % 12) + "\"");
    }
    const auto measureAll = [&](bool (*measure)(int, int, const char*, TextExtents*)) {
        TextExtents e;
        for (size_t i = 0; i < primary.size(); ++i) {
            measure(1, 60, primary[i].c_str(), &e);
            measure(0, 40, secondary[i].c_str(), &e);
        }
    };
    const double measurements = 2.0 * double(primary.size());

    const long startKb = peakKb();
    const double literal = medianMs(runs, [&] { measureAll(uitest::measureTextLiteral); }) / measurements;
    const long literalKb = peakKb();
    const double cached = medianMs(runs, [&] { measureAll(Ui::measureText); }) / measurements;
    const long cachedKb = peakKb();

    addontest::HostScreen host;
    Ui::FocusScale focus(&host.addon, { { { 0.8875f, 0 }, true }, { { 0.1125f, 1.0f }, true } },
                         { 0.6f, 0.5f, 0.4f });
    std::vector<Ui::Scale::ItemData> marks;
    for (int i = 0; i < 32; ++i)
        marks.push_back({ float(i) / 32, primary[size_t(i)], secondary[size_t(i)], true });
    focus.setItems(marks.data(), int(marks.size()));
    focus.create();
    focus.update();
    host.flush();
    float magnification = 1;
    // A new magnification lays out every mark and queues what moved.
    const double pass32 = medianMs(runs, [&] {
        magnification = magnification == 1 ? 1.5f : 1;
        focus.setMagnification(magnification);
        focus.update();
        host.addon.flushQueue(1u << 24);
    });
    const double pass256 = pass32 * 256 / 32;
    const double literal256 = pass256 + (literal - cached) * 512;

    std::printf("%-44s %12s\n", "work", "ms median");
    std::printf("%-44s %12.4f\n", "measurement, literal", literal);
    std::printf("%-44s %12.4f\n", "measurement, cached", cached);
    std::printf("%-44s %12.3f\n", "layout pass, 32 marks (cached)", pass32);
    std::printf("%-44s %12.3f\n", "layout pass, 256 marks (cached, projected)", pass256);
    std::printf("%-44s %12.3f\n", "layout pass, 256 marks (literal, projected)", literal256);
    std::printf("%-44s %12.3f\n", "serial manager's pass (anchor)", 20.0);
    std::printf("peak memory: start %ld kB, after literal %ld kB, after cached %ld kB\n", startKb, literalKb,
                cachedKb);
    std::printf("256-mark pass against the 20 ms pass: cached %.3f, literal %.3f\n", pass256 / 20.0,
                literal256 / 20.0);
    return 0;
}
