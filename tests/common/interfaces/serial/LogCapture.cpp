#include "LogCapture.h"
#include "LogRecord.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace serialtest {

namespace {

// Name prefix and level, then "%20s:%4i " of the source location and the message.
constexpr size_t namePrefix = 22;
constexpr size_t levelWidth = 12;

const std::string& logFile()
{
    static const std::string path = [] {
        std::string file = "/tmp/serialtest" + std::to_string(getpid()) + ".log";
        setenv("HU_LOG", file.c_str(), 1);
        return file;
    }();
    return path;
}

struct Sink {
    Sink() { logFile(); }
    ~Sink() { unlink(logFile().c_str()); }
} sink;

std::string contents()
{
    std::ifstream in(logFile());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
