/*
 * Publishes whether the data partition is mounted. start() opens the mount table and registers it
 * with the poll; each event then leads to scan(), which reads the whole table anew and posts only
 * when the answer differs from the shared DataMounted value. The descriptor held open serves the
 * poll alone.
 */
#include "mountmonitor.h"

#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

constexpr const char* mountTable = "/proc/self/mounts";

// The table writes blanks, tabs, newlines and backslashes in names as three octal digits.
std::string unescape(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // "/my\040disk" becomes "/my disk", as octal 040 is 32, a blank. A backslash without three
        // octal digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += char(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

} // namespace

MountMonitor::MountMonitor(EventPoll& poll, const gen::BlockSet& blocks)
    : m_poll(poll)
    , m_hw(blocks.get<gen::MemHwControl>())
    , m_mountPoint(host::path("/data"))
{
}

MountMonitor::~MountMonitor()
{
    // The watch goes first, while its descriptor is still open and its number cannot have been
    // reused.
    m_watch.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void MountMonitor::start()
{
    m_fd = ::open(mountTable, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        THROW_SYSTEM_ERROR("Can not watch mounts");
    // Watching starts before the first scan, so a mount made between the two still raises an
    // event.
    m_watch = m_poll.add(m_fd, this, EPOLLPRI);
    // The kernel flags changes only: what is mounted already is read now.
    scan();
}

void MountMonitor::handleFdEvent(uint32_t)
{
    scan();
}

void MountMonitor::scan()
{
    std::ifstream table(mountTable);
    bool mounted = false;
    for (std::string line; !mounted && std::getline(table, line);) {
        std::istringstream words(line);
        std::string device;
        std::string point;
        if (words >> device >> point)
            mounted = unescape(point) == m_mountPoint;
    }
    if (bool(m_hw.DataMounted) == mounted)
        return;
    LOG(LogLight, "Data partition is%s mounted", mounted ? "" : " NOT");
    setAndPost(m_hw.DataMounted, Notify { gen::VarDataMountedChanged, 0, 0 }, decltype(m_hw.DataMounted)(mounted));
}
