#pragma once

// The add-on layer's log lines in the serial manager's log: graded by the layer's own level
// (0 failure and 1 warning as warnings, 2 notice at LogLight, 3 trace at DebugLight), and
// every line of a notice or worse as a repeated failure of its kind (its text without its
// numbers), so a link that goes back to the handshake again and again is a few lines a minute.

#include "RepeatedFailure.h"

#include <map>
#include <string>

class AddonLogLines {
public:
    explicit AddonLogLines(RepeatedFailure::Clock clock = {});

    // One line of the add-on layer: its level (0 to 3) and its text, without a line end.
    void write(int level, const std::string& text);

private:
    RepeatedFailure::Clock m_clock;
    // By kind; at most `kinds` of them, the rest written as they come.
    static constexpr size_t kinds = 32;
    std::map<std::string, RepeatedFailure> m_kinds;
};
