#include "SwUpdate.h"

#include "CommandRunner.h"
#include "Host.h"
#include "Log.h"
#include "UpdateModel.h"
#include "gen/Paths.h"

#include <progress_ipc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr float retrySpan = 30.0f;
constexpr const char* publicKey = "/etc/swupdate/public.pem";
constexpr const char* dataPartition = "/dev/mmcblk1p2";

// The updater's socket as its library names it; on the device TMPDIR is unset, so this is
// the fixed path that the root is put in front of.
std::string progressSocket()
{
    return host::path(get_prog_socket());
}

// A shorter span for tests that wait for the updater that never comes.
float retrySpanSetting()
{
    const char* text = std::getenv("HU_UPDATE_RETRY_SECONDS");
    if (!text || !*text)
        return retrySpan;
    char* end = nullptr;
    const float seconds = std::strtof(text, &end);
    return (*end == '\0' && seconds > 0.0f && seconds <= retrySpan) ? seconds : retrySpan;
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

host::Command command(std::vector<std::string> argv, host::Command::Output output)
{
    host::Command c;
    c.argv = std::move(argv);
    c.output = output;
    return c;
}

bool runs(const host::Command& command)
{
    return host::runCommand(command).status == 0;
}

} // namespace

SwUpdate::SwUpdate(EventPoll& poll)
    : DelayedOpen(get_prog_socket())
    , m_poll(poll)
{
    setRetryDuration(retrySpanSetting());
}

SwUpdate::~SwUpdate()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SwUpdate::start(const std::string& board, const std::string& revision)
{
    if (exists(host::path(gen::paths::hostImage))) {
        LOG(LogLight, "/etc/init.d/swupdate stop");
        if (!runs(command({ "/etc/init.d/swupdate", "stop" }, host::Command::Output::Log)))
            LOG(Warn, "Could not stop swupdate.");
        launchUpdater(board, revision);
    } else {
        // The file system check's report goes to the system log, as the device's pipe into
        // logger does.
        const host::CommandResult result =
            host::runCommand(command({ "/sbin/fsck.ext4", "-yv", dataPartition }, host::Command::Output::Capture));
        host::Command logger = command({ "/usr/bin/logger", "-t", "fsck.ext4" }, host::Command::Output::Discard);
        logger.input = result.output;
        runs(logger);
    }
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throwSystemError(__FILE__, __LINE__, "socket");
    const std::string applied = host::path(gen::paths::hostLastAppliedImage);
    const std::string good = host::path(gen::paths::hostLastGoodImage);
    if (::rename(applied.c_str(), good.c_str()) == 0)
        LOG(LogLight, "Created backup of last update as %s", gen::paths::hostLastGoodImage);
}

void SwUpdate::launchUpdater(const std::string& board, const std::string& revision)
{
    // Board and revision travel as one argument of their own: no shell ever sees them.
    host::Command updater = command({ "/usr/bin/swupdate", "-i", gen::paths::hostImage, "-L", "-H",
                                      board + ":" + revision, "-k", publicKey }, host::Command::Output::Log);
    updater.detach = true;
    std::string line;
    for (const std::string& a : updater.argv)
        line += (line.empty() ? "" : " ") + a;
    LOG(LogLight, "%s", line.c_str());
    std::string error;
    m_updater = host::startCommand(updater, &error);
    if (m_updater < 0)
        LOG(Error, "Could not start swupdate.");
}

void SwUpdate::reap()
{
    if (m_updater > 0 && ::waitpid(m_updater, nullptr, WNOHANG) == m_updater)
        m_updater = -1;
}

bool SwUpdate::openDevice()
{
    if (m_fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = progressSocket();
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    m_watch = m_poll.add(m_fd, this, EPOLLIN);
    return true;
}

void SwUpdate::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::Urgent || kind == EventPoll::Readable) {
        readProgress(false);
    } else if (kind == EventPoll::HangUp) {
        // What the updater said before it went, its result among it, still counts.
        while (m_fd >= 0 && readProgress(true)) {
        }
        LOG(Warn, "Connection to swupdate lost");
        close();
        if (running)
            finish(true);
    }
}

bool SwUpdate::readProgress(bool quiet)
{
    progress_msg message;
    const ssize_t count = ::recv(m_fd, &message, sizeof(message), quiet ? MSG_DONTWAIT : 0);
    if (count != ssize_t(sizeof(message))) {
        if (!quiet || count > 0)
            LOG(Warn, "Didn't read proper amount from swupdate pipe");
        return false;
    }
    const int status = int(message.status);
    LOG(LogLight, "Update %i/%i, %i%%, state is %i", int(message.cur_step), int(message.nsteps),
        int(message.cur_percent), status);
    UpdateModel::setSteps(int(message.nsteps), int(message.cur_step), int(message.cur_percent));
    switch (status) {
    case START:
    case RUN:
        running = true;
        m_finished = false;
        UpdateModel::setState(UpdateModel::runningText);
        break;
    case SUCCESS:
        finish(true);
        break;
    case FAILURE:
        finish(false);
        break;
    case DONE:
    case PROGRESS:
        // A step's progress while running, or the end of a run: only the figures change.
        break;
    default:
        UpdateModel::setState(UpdateModel::waitingText);
        break;
    }
    return true;
}

void SwUpdate::close()
{
    m_watch.reset();
    ::close(m_fd);
    m_fd = -1;
    restart();
}

void SwUpdate::finish(bool success)
{
    if (m_finished)
        return;
    UpdateModel::setState(success ? UpdateModel::successText : UpdateModel::failureText);
    std::ifstream file(host::path(gen::paths::messageToUserFile));
    if (file.is_open()) {
        std::string line;
        std::getline(file, line);
        UpdateModel::setMessage(line);
    }
    m_finished = true;
    running = false;
    LOG(LogLight, "Update %s", success ? "succeeded" : "FAILED");
    const std::string image = host::path(gen::paths::hostImage);
    if (exists(image)) {
        bool remove = !success;
        if (success && ::rename(image.c_str(), host::path(gen::paths::hostLastAppliedImage).c_str()) != 0) {
            LOG(Error, "Could not rename update file %s to %s: %s", gen::paths::hostImage,
                gen::paths::hostLastAppliedImage, std::strerror(errno));
            remove = true;
        }
        if (remove && ::unlink(image.c_str()) != 0)
            LOG(Error, "Could not remove update file %s: %s", gen::paths::hostImage, std::strerror(errno));
    }
    if (success) {
        LOG(LogLight, "Restarting system");
        if (!runs(command({ "/sbin/reboot" }, host::Command::Output::Log)))
            LOG(Error, "Could not reboot.");
    }
}
