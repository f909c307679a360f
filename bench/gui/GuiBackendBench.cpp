// The backend handler's costs in the test world (the 23 blocks, the real broker): the CPU time of
// the registration pass that loads the whole GUI model, and the time per dispatched record of a
// scalar and of a 3000-cell clip list, each record finding one value changed. Under callgrind
// (gui_bench.py) each part is dumped on its own, so its instructions can be read per record.
//
//   gui-backend-bench [scalar records] [array records]

#include "World.h"
#include "backend/BackendHandler.h"
#include "guivars/GuiVariableTable.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int64_t cpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

template <typename Change>
double perRecord(const char* part, BackendHandler& handler, uint32_t id, int records, Change change)
{
    CALLGRIND_ZERO_STATS;
    const int64_t start = cpuNs();
    for (int i = 0; i < records; ++i) {
        change(i);
        handler.handleEvent(Notify { id, 0, 0 });
    }
    const int64_t spent = cpuNs() - start;
    CALLGRIND_DUMP_STATS_AT(part);
    return double(spent) / records;
}

} // namespace

int main(int argc, char** argv)
{
    const int scalars = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int arrays = argc > 2 ? std::atoi(argv[2]) : 200;
    testsupport::World world(testsupport::World::Connection::None);
    world.mem<gen::MemApp>().AppGuiLogLevel = gen::LogLevel::Warn;
    BackendHandler handler;
    GuiVariables::createBackendVariables();

    CALLGRIND_ZERO_STATS;
    const int64_t start = cpuNs();
    handler.registerCallbacks();
    const int64_t load = cpuNs() - start;
    CALLGRIND_DUMP_STATS_AT("load");

    auto& dynamic = world.mem<gen::MemDynamic>();
    const double scalar = perRecord("scalar", handler, gen::VarFocusTargetValueChanged, scalars,
                                    [&](int i) { dynamic.FocusTargetValue = (i & 1) ? 0.25f : 0.75f; });
    auto& camera = world.mem<gen::MemCamera>();
    const double array = perRecord("array", handler, gen::VarCamClipList0Changed, arrays, [&](int i) {
        std::snprintf(camera.CamClipList0[i % 500].CamClipName, sizeof camera.CamClipList0[0].CamClipName, "C%d", i);
    });

    std::printf("registration pass (whole model)  %10.2f ms CPU\n", double(load) / 1e6);
    std::printf("scalar record                    %10.1f ns CPU each (%d records)\n", scalar, scalars);
    std::printf("3000-cell array record           %10.1f ns CPU each (%d records)\n", array, arrays);
    return 0;
}
