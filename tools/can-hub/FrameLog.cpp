#include "FrameLog.h"

#include "Log.h"

#include <algorithm>
#include <ctime>

std::string candumpText(const CanWireFrame& frame)
{
    char text[64];
    int n;
    if (frame.isError())
        n = std::snprintf(text, sizeof text, "%08X#", frame.id & (CanWireFrame::IdMask | CanWireFrame::ErrorFlag));
    else if (frame.isExtended())
        n = std::snprintf(text, sizeof text, "%08X#", frame.id & CanWireFrame::IdMask);
    else
        n = std::snprintf(text, sizeof text, "%03X#", frame.id & CanFrame::StandardIdMask);
    std::string line(text, size_t(n));
    if (frame.isRemote() && !frame.isError()) {
        line += 'R';
        // A remote request shows its length only when it has one.
        if (frame.length > 0 && frame.length <= CanFrame::MaxDataLength)
            line += char('0' + frame.length);
        return line;
    }
    const unsigned length = std::min<unsigned>(frame.length, CanFrame::MaxDataLength);
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(text, sizeof text, "%02X", frame.data[i]);
        line += text;
    }
    return line;
}

FrameLog::FrameLog(const std::string& path, std::string interfaceName)
    : m_interface(std::move(interfaceName))
{
    if (path.empty())
        return;
    if (path == "-") {
        m_file = stdout;
    } else {
        m_file = std::fopen(path.c_str(), "ae");
        if (!m_file)
            THROW_SYSTEM_ERROR("frame log");
        m_ownsFile = true;
    }
    // One line at a time, so that a reader following the file sees each frame at once.
    std::setvbuf(m_file, nullptr, _IOLBF, 0);
}

FrameLog::~FrameLog()
{
    if (m_ownsFile)
        std::fclose(m_file);
    else if (m_file)
        std::fflush(m_file);
}

void FrameLog::write(const CanWireFrame& frame)
{
    if (!m_file)
        return;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(m_file, "(%010lld.%06ld) %s %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                 m_interface.c_str(), candumpText(frame).c_str());
}
