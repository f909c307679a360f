#pragma once

// The serial tests read their own log: HU_LOG points at a file of the test before anything is
// logged (the sink is chosen once, at the first line).

#include <string>
#include <vector>

namespace serialtest {

// The log lines written since construction, as "<level> <message>" without the program name
// and the source location.
class LogCapture {
public:
    LogCapture();
    std::vector<std::string> lines() const;
    // Lines of this level holding `text`.
    int count(const std::string& level, const std::string& text) const;

private:
    size_t m_start;
};

} // namespace serialtest
