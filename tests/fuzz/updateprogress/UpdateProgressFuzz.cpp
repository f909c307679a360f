// Any bytes from the outside updater's progress socket, in reads of any size, with any output of
// its own between them, then the connection's end, into what the update report shows: only a
// whole success record ever settles a success, which then shows with a full bar until a new
// update starts; a failure shows its cause, a short text the screen's fonts draw; nothing is
// shown while an update is neither running nor settled that contradicts it.
//   input: one byte (0: reads of one record each; n: reads of n * 16 bytes), the length of the
//   socket's bytes in four bytes (little-endian), those bytes, then the updater's output

#include "FuzzCheck.h"
#include "UpdateReport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using fuzzsupport::check;

namespace {

using State = UpdateReport::State;
using Result = UpdateReport::Result;

// The status word's place in a record, and the statuses that start a new update.
constexpr size_t statusOffset = 4;
constexpr int32_t start = 1, run = 2, success = 3;
// What the screen's message holds.
constexpr size_t messageLength = 300;

// The update page as its variables keep it: the bar refuses what lies outside 0 to 100 %.
struct Screen final : UpdateReport::Screen {
    State state { State::Waiting };
    int progress { 0 };
    std::string message;

    void showState(State s) override { state = s; }
    void showSteps(int, int, int percent) override { showProgress(percent); }
    void showProgress(int percent) override
    {
        if (percent >= 0 && percent <= 100)
            progress = percent;
    }
    bool showMessage(const std::string& text) override
    {
        if (text.size() > messageLength)
            return false;
        message = text;
        return true;
    }
};

struct Run {
    Screen screen;
    UpdateReport report { screen };
    Result shown { Result::None };

    void conclude(Result result)
    {
        if (report.conclude(result))
            shown = result;
    }

    void checkScreen() const
    {
        check(!(report.running() && report.concluded()));
        if (!report.concluded()) {
            check(shown == Result::None && screen.state != State::Success && screen.state != State::Failure);
            return;
        }
        if (shown == Result::Succeeded) {
            check(screen.state == State::Success && screen.progress == 100 && report.reason().empty());
            return;
        }
        check(screen.state == State::Failure);
        const std::string reason = report.reason();
        check(!reason.empty() && reason.size() <= 80 && screen.message == reason);
        check(std::all_of(reason.begin(), reason.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const size_t piece = data[0] ? size_t(data[0]) * 16 : UpdateReport::recordSize();
    uint32_t length = 0;
    std::memcpy(&length, data + 1, sizeof length);
    const std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::string_view stream = rest.substr(0, length);
    std::string_view output = rest.substr(stream.size());

    Run r;
    fuzzsupport::inPieces(stream, piece, [&](std::string_view read) {
        const Result result = r.report.receive(read.data(), read.size());
        int32_t status = 0;
        if (read.size() == UpdateReport::recordSize())
            std::memcpy(&status, read.data() + statusOffset, sizeof status);
        check(result != Result::Succeeded || status == success);
        if ((status == start || status == run) && r.shown != Result::None) {
            // A new update: the last result is gone from the report.
            check(!r.report.concluded() && r.report.running());
            r.shown = Result::None;
        }
        r.conclude(result);
        r.checkScreen();
        // The output comes alongside the records, and may explain a result shown already.
        const std::string_view some = output.substr(0, 64);
        output.remove_prefix(some.size());
        r.report.output(some);
        r.checkScreen();
    });
    r.report.output(output);
    r.report.outputEnded();
    r.checkScreen();
    const Result lost = r.report.connectionLost();
    check(lost == Result::None || lost == Result::Interrupted);
    check((lost == Result::Interrupted) == r.report.running());
    r.conclude(lost);
    r.conclude(Result::NoUpdater);
    r.checkScreen();
    check(r.report.concluded());
    return 0;
}
