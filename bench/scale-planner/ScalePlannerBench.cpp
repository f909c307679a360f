// The two pieces of work of the ring scale that run inside one broker event: the mark lists of
// the export page (SvgExport::update) and the export to the USB stick, for the largest ring
// (5 points, detail level 3), metric and feet, in the test world (the blocks, the real broker).
// Their floors in the same run: a copy of the two mark lists, and a copy of the exported file
// into the same folder followed by a sync, as the export ends. The drawing and saving alone
// (SvgExport::write, without the rename and the sync) is shown beside. Prints the median time
// and the marks of each and, as its last line, the ratios of the work to its floor; the
// figures are for reading, not for passing or failing.
//
//   scale-planner-bench [runs per figure]

#include "SharedText.h"
#include "SvgExport.h"
#include "World.h"

#include "gen/Blocks.h"
#include "gen/Paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int64_t nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Median milliseconds of `runs` runs; `between` runs untimed after each (draining the broker).
double medianMs(int runs, const std::function<void()>& work, const std::function<void()>& between)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const int64_t start = nowNs();
        work();
        times.push_back(double(nowNs() - start) / 1e6);
        between();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

volatile uint32_t sink;

struct Point {
    float position;
    float metres;
};

} // namespace

int main(int argc, char** argv)
{
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 15);
    testsupport::World world;
    world.writeDefaults();
    world.mem<gen::MemApp>().AppScalePlannerLogLevel = gen::LogLevel::Warn;
    const testsupport::TestRoot& root = world.root();
    fs::create_directories(root.path("/usr/share"));
    for (const char* name : { "custom-ring-template.svg", "custom-ring-template-reverse.svg" })
        fs::copy_file(std::string(SCALE_PLANNER_TEMPLATES) + "/" + name, root.path("/usr/share/") + name,
                      fs::copy_options::overwrite_existing);

    auto& planner = world.mem<gen::MemScalePlanner>();
    auto& persistent = world.mem<gen::MemPersistent>();
    auto& gui = world.mem<gen::MemGuiLocal>();
    // A stick is mounted: the export makes its folders below the stick's root.
    fs::create_directories(root.path(gen::paths::usbRoot));
    world.mem<gen::MemMedia>().UsbState = gen::UsbState::Connected;
    persistent.SvgExportDetails = 3;
    // The folder on the stick the settings manager would name.
    sharedtext::write(persistent.ProductName, "bench");
    SvgExport exporter(world.blocks());
    const auto drain = [&] { world.takeRecords(); };

    struct Ring {
        const char* name;
        gen::LenUnit unit;
        Point points[5];
    };
    // Infinity to a close focus, four Log sections each; the names fit the ring name field.
    const Ring largest[] = {
        { "0.3m", gen::LenUnit::Meter, { { 0.0f, 0.0f }, { 0.25f, 3.0f }, { 0.5f, 1.2f }, { 0.75f, 0.6f }, { 1.0f, 0.3f } } },
        { "1ft", gen::LenUnit::Feet,
          { { 0.0f, 0.0f }, { 0.25f, 10 * 0.3048f }, { 0.5f, 4 * 0.3048f }, { 0.75f, 2 * 0.3048f }, { 1.0f, 0.3048f } } },
    };

    std::printf("%-7s %-26s %10s %7s\n", "ring", "work", "us median", "marks");
    double updateRatio = 0, exportRatio = 0;
    for (const Ring& ring : largest) {
        planner.RingProgrammingAxis = gen::Axis::Focus;
        planner.RingProgrammingUnit = ring.unit;
        for (int i = 0; i < 5; ++i) {
            gen::ScaleValues& entry = planner.RingTableValueList[i];
            entry.TableEntryFlags = 7;
            entry.EncoderValue = int(ring.points[i].position * 65535.0f);
            entry.InterpolEngravedVal = ring.points[i].metres > 0 ? 1.0f / ring.points[i].metres : 0.0f;
        }
        planner.RingTableValueListSize = 5;
        planner.RingSectionLabel0 = planner.RingSectionLabel1 = planner.RingSectionLabel2 = planner.RingSectionLabel3
            = gen::LogLin::Log;
        sharedtext::write(planner.RingProgrammingRingName, ring.name);

        const double update = medianMs(runs, [&] { exporter.update(); }, drain);
        // Without the two end entries of each list.
        const int listed = planner.SvgMajorValueListSize + planner.SvgMinorValueListSize - 4;
        static decltype(gen::MemScalePlanner::SvgMajorValueList) majors;
        static decltype(gen::MemScalePlanner::SvgMinorValueList) minors;
        // The entries update wrote. Too short for the clock alone: the mean of a thousand copies.
        const size_t majorBytes = sizeof majors[0] * size_t(planner.SvgMajorValueListSize);
        const size_t minorBytes = sizeof minors[0] * size_t(planner.SvgMinorValueListSize);
        const double lists = medianMs(runs, [&] {
            for (int i = 0; i < 1000; ++i) {
                std::memcpy(majors, planner.SvgMajorValueList, majorBytes);
                std::memcpy(minors, planner.SvgMinorValueList, minorBytes);
                asm volatile("" ::: "memory");
            }
            sink = sink + uint32_t(majors[0].EncoderValue + minors[0].EncoderValue);
        }, [] {}) / 1000.0;

        planner.SvgExportStart = 1;
        const double exported = medianMs(runs, [&] { exporter.exportToUsb(); }, [&] {
            drain();
            planner.SvgExportStart = 1;
        });
        const int drawn = int(gui.LastCommandProgress) + 1;
        if (gui.LastCommandResult != gen::CommandResult::Success) {
            std::fprintf(stderr, "export of %s failed: %s\n", ring.name,
                         sharedtext::read(gui.LastCommandResultText).c_str());
            return 1;
        }
        const std::string folder = root.path(std::string(gen::paths::usbRoot) + gen::paths::makerFolder
                                             + persistent.ProductName + gen::paths::ringFolder);
        const std::string file = folder + ring.name + ".svg";
        const std::string copy = folder + ".copy.svg";
        const double drawing = medianMs(runs, [&] { exporter.write(copy.c_str(), false); }, drain);
        const double copied = medianMs(runs, [&] {
            fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
            sync();
        }, [] {});

        std::printf("%-7s %-26s %10.1f %7d\n", ring.name, "update (mark lists)", 1000 * update, listed);
        std::printf("%-7s %-26s %10.1f %7s  (%zu bytes)\n", ring.name, "copy of the lists (floor)", 1000 * lists, "-",
                    majorBytes + minorBytes);
        std::printf("%-7s %-26s %10.1f %7d\n", ring.name, "export to the stick", 1000 * exported, drawn);
        std::printf("%-7s %-26s %10.1f %7d\n", ring.name, "  of it drawing and saving", 1000 * drawing, drawn);
        std::printf("%-7s %-26s %10.1f %7s  (%ju bytes)\n", ring.name, "copy and sync (floor)", 1000 * copied, "-",
                    uintmax_t(fs::file_size(file)));
        updateRatio = std::max(updateRatio, update / lists);
        exportRatio = std::max(exportRatio, exported / copied);
    }
    std::printf("largest ring, slower of metric and feet, against its floor: update %.1f, export %.1f\n", updateRatio,
                exportRatio);
    return 0;
}
