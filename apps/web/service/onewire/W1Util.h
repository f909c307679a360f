#pragma once

// The outside 1-Wire tool w1-util, which writes the 1-Wire memory of an accessory from the
// lines it reads on its standard input. It is found on the executable search path (under
// the host root), started without a shell with "-e -m knob", and given a time limit: the
// service waits for it with everything else stopped, so a tool that hangs must not hang the
// service with it.

#include <chrono>
#include <string>

namespace onewire {

inline constexpr std::chrono::milliseconds toolTimeLimit { 10000 };

// How a run ended: ok only for a normal exit with status 0; else why not, in a sentence.
struct ToolRun {
    bool ok { false };
    std::string failure;
};

// Runs w1-util with the text on its standard input (closed after it) and its output going
// to the kernel log device; a run beyond the limit is killed and counts as failed.
ToolRun runW1Util(const std::string& input, std::chrono::milliseconds limit = toolTimeLimit);

} // namespace onewire
