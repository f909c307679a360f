#include "LogCapture.h"
#include "LogRecord.h"

#include "TestRoot.h"

#include <sstream>

namespace serialtest {

namespace {

// Name prefix and level, then "%20s:%4i " of the source location and the message.
constexpr size_t namePrefix = 22;
constexpr size_t levelWidth = 12;

// The process's test root's log file (HU_LOG), set before main.
const std::string& logFile()
{
    return testsupport::TestRoot::process().logFile();
}

std::string contents()
{
    return testsupport::readFile(logFile());
}

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string message(const std::string& location)
{
    size_t at = location.find(':');
    if (at == std::string::npos)
        return location;
    at = location.find_first_not_of(' ', at + 1);
    at = location.find_first_not_of("0123456789", at);
    return at == std::string::npos ? std::string() : location.substr(at + 1);
}

} // namespace

LogCapture::LogCapture()
    : m_start(contents().size())
{
}

std::vector<std::string> LogCapture::lines() const
{
    std::istringstream in(contents().substr(m_start));
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) {
        line = testsupport::logRecord(line);
        if (line.size() < namePrefix + levelWidth)
            continue;
        result.push_back(trimmed(line.substr(namePrefix, levelWidth)) + " "
                         + message(line.substr(namePrefix + levelWidth)));
    }
    return result;
}

int LogCapture::count(const std::string& level, const std::string& text) const
{
    int found = 0;
    for (const std::string& line : lines())
        found += line.rfind(level + " ", 0) == 0 && line.find(text) != std::string::npos;
    return found;
}

} // namespace serialtest
