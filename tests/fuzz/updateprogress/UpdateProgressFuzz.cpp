// Any bytes from the outside updater's progress socket, in reads of any size, with any output of
// its own between them, then the connection's end, into what the update screen shows: the bar
// stays within 0 to 100 %, the state is an entry of its enumeration, a message fits and a cause
// is text the screen's fonts draw; only a whole success record ever settles a success, which
// then shows with a full bar until a new update starts; a failure shows its cause.
//   input: one byte (0: reads of one record each; n: reads of n * 16 bytes), the length of the
//   socket's bytes in four bytes (little-endian), those bytes, then the updater's output

#include "FuzzCheck.h"
#include "UpdateModel.h"
#include "UpdateReport.h"

#include "widget-engine/GuiManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using fuzzsupport::check;

namespace {

constexpr int successIndex = 3;
constexpr int failureIndex = 2;
constexpr int lastIndex = 5;
// The status word's place in a record, and the statuses of a new update.
constexpr size_t statusOffset = 4;
constexpr int32_t start = 1, run = 2, success = 3;

bool modelReady()
{
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setModelHooks(UpdateModel::initGuiModel, UpdateModel::syncGuiModel);
    manager.initModel();
    return true;
}

// What holds after every step of the input.
struct Screen {
    UpdateReport& report;
    UpdateReport::Result shown { UpdateReport::Result::None };

    void conclude(UpdateReport::Result result)
    {
        if (report.conclude(result))
            shown = result;
    }

    void check() const
    {
        const int progress = UpdateModel::progress();
        fuzzsupport::check(progress >= 0 && progress <= 100);
        const int state = UpdateModel::stateIndex();
        fuzzsupport::check(state >= 0 && state <= lastIndex);
        fuzzsupport::check(UpdateModel::message().size() <= UpdateModel::messageLength);
        fuzzsupport::check(!(report.running() && report.concluded()));
        if (!report.concluded())
            return;
        if (shown == UpdateReport::Result::Succeeded) {
            fuzzsupport::check(state == successIndex && progress == 100 && report.reason().empty());
            return;
        }
        fuzzsupport::check(state == failureIndex);
        const std::string reason = report.reason();
        fuzzsupport::check(!reason.empty() && UpdateModel::message() == reason);
        fuzzsupport::check(std::all_of(reason.begin(), reason.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = modelReady();
    check(ready);
    if (size < 5)
        return 0;
    const size_t piece = data[0] ? size_t(data[0]) * 16 : UpdateReport::recordSize();
    uint32_t length = 0;
    std::memcpy(&length, data + 1, sizeof length);
    const std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::string_view stream = rest.substr(0, length);
    std::string_view output = rest.substr(stream.size());

    UpdateModel::presetVariables("Jq", "1");
    UpdateReport report;
    Screen screen { report };
    fuzzsupport::inPieces(stream, piece, [&](std::string_view read) {
        const UpdateReport::Result result = report.receive(read.data(), read.size());
        int32_t status = 0;
        if (read.size() == UpdateReport::recordSize())
            std::memcpy(&status, read.data() + statusOffset, sizeof status);
        check(result != UpdateReport::Result::Succeeded || status == success);
        if (status == start || status == run)
            screen.shown = UpdateReport::Result::None;
        screen.conclude(result);
        screen.check();
        // The output comes alongside the records, and may explain a result shown already.
        const std::string_view some = output.substr(0, 64);
        output.remove_prefix(some.size());
        report.output(some);
        screen.check();
    });
    report.output(output);
    report.outputEnded();
    screen.check();
    const UpdateReport::Result lost = report.connectionLost();
    check(lost == UpdateReport::Result::None || lost == UpdateReport::Result::Interrupted);
    screen.conclude(lost);
    screen.conclude(UpdateReport::Result::NoUpdater);
    screen.check();
    check(report.concluded());
    return 0;
}
