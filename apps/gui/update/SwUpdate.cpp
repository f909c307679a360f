#include "SwUpdate.h"

#include "AtomicFile.h"
#include "CommandRunner.h"
#include "Host.h"
#include "Log.h"
#include "UpdateModel.h"
#include "gen/Paths.h"

#include <progress_ipc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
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
// Held by the updater that an update program started, for as long as it runs (it inherits the
// lock's descriptor): a program started while it runs follows it instead of starting another
// one on the same image and partition. The RAM disk's file goes with a power cut, and so does
// the updater. It lies where only root writes: in /tmp anyone could hold a lock of that name
// and have a faked updater followed.
constexpr const char* updaterLock = "/var/volatile/update-updater.lock";
// The updater's output beside its lock, so that a program that follows it reads what it said
// also before that program started: the cause of a refusal above all.
constexpr const char* updaterOutput = "/var/volatile/update-updater.out";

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

// Root, or the user this program runs as: the updater runs as this program, and a program run
// under a host root by a user of its own owns what it makes there.
bool ownKind(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// The lock's folder writable by its owner alone, and that owner of our kind: no one else can
// have made or replaced the lock in it.
bool lockFolderIsOurs()
{
    const std::string lock = host::path(updaterLock);
    struct stat st {};
    const std::string folder = lock.substr(0, lock.rfind('/'));
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ownKind(st.st_uid) && (st.st_mode & 022) == 0;
}

// A lock as this program's kind makes it: a regular file of its own (one link) of root or the
// updater, readable and writable by its owner alone, in a folder of ours.
bool lockIsOurs(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ownKind(st.st_uid)
        && (st.st_mode & 07777) == 0600 && lockFolderIsOurs();
}

int openLock(int flags)
{
    return ::open(host::path(updaterLock).c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
}

// Whether an updater that an update program started still runs.
bool updaterRuns()
{
    const int fd = openLock(O_RDONLY);
    if (fd < 0)
        return false;
    const bool held = lockIsOurs(fd) && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The output of the updater followed, when it is ours: a regular file of its own of root or the
// updater in a folder of ours; -1 otherwise.
int openFollowedOutput()
{
    const int fd = ::open(host::path(updaterOutput).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ownKind(st.st_uid) && lockFolderIsOurs())
        return fd;
    LOG(Warn, "%s is not the updater's output: not read", updaterOutput);
    ::close(fd);
    return -1;
}

// The lock to start an updater with: ours, or one of another kind replaced by ours (only in a
// folder of ours: elsewhere nothing there is to be trusted); -1 without, and then no updater
// starts.
int takeLock()
{
    int lock = openLock(O_RDWR | O_CREAT);
    if (lock < 0 && errno != ELOOP) {
        LOG(Warn, "Could not open %s: %s", updaterLock, std::strerror(errno));
        return -1;
    }
    if (lock >= 0 && lockIsOurs(lock))
        return lock;
    LOG(Warn, "%s is not the updater's lock: not followed", updaterLock);
    if (lock >= 0)
        ::close(lock);
    if (!lockFolderIsOurs())
        return -1;
    ::unlink(host::path(updaterLock).c_str());
    lock = openLock(O_RDWR | O_CREAT | O_EXCL);
    if (lock < 0)
        LOG(Warn, "Could not create %s: %s", updaterLock, std::strerror(errno));
    else
        ::fchmod(lock, 0600); // whatever the umask took away
    return lock;
}

// The tries of the update file, kept beside it with the file's identity: an image that makes
// the updater crash is not tried for ever, and a new file under the name starts afresh.
std::string triesFile()
{
    return host::path(gen::paths::hostImage) + ".tries";
}

std::string imageIdentity()
{
    struct stat st {};
    if (::stat(host::path(gen::paths::hostImage).c_str(), &st) != 0)
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "%ju %jd %jd.%09ld", uintmax_t(st.st_ino), intmax_t(st.st_size),
                  intmax_t(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec));
    return text;
}

int triesOfImage()
{
    std::string text;
    if (readRegularFile(triesFile(), 256, text) != 0)
        return 0;
    char* end = nullptr;
    const long tries = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != ' ' || tries < 0)
        return 0;
    const bool same = text.substr(size_t(end - text.c_str()) + 1) == imageIdentity() + "\n";
    return same ? int(std::min<long>(tries, UpdateReport::mostTries)) : 0;
}

void forgetTries()
{
    if (::unlink(triesFile().c_str()) != 0 && errno != ENOENT)
        LOG(Error, "Could not remove %s.tries: %s", gen::paths::hostImage, std::strerror(errno));
}

bool runs(const host::Command& command)
{
    return host::runCommand(command).status == 0;
}

// The first line of the updater's message to the user, cut to what the message holds at a
// character. Anyone can place a file in /tmp: it is read only when it is a regular file of its
// own (never through a link) that root or the updater, which runs as this program, owns, and no
// further than one byte past the longest message.
std::string readUserMessage()
{
    const int fd = ::open(host::path(gen::paths::messageToUserFile).c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            LOG(Warn, "%s is a link: not read", gen::paths::messageToUserFile);
        return {};
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid != 0 && st.st_uid != ::geteuid()) {
        LOG(Warn, "%s belongs to user %u: not read", gen::paths::messageToUserFile, unsigned(st.st_uid));
    } else {
        const int error = readRegularFile(fd, UpdateModel::messageLength + 1, text, Oversize::Cut);
        if (error == ENOTSUP || error == EISDIR)
            LOG(Warn, "%s is no regular file: not read", gen::paths::messageToUserFile);
    }
    ::close(fd);
    text.resize(std::min(text.find('\n'), text.size()));
    if (text.size() > UpdateModel::messageLength) {
        // Back to the start of the character that does not fit: no byte of a UTF-8 sequence
        // is shown without the rest.
        size_t cut = UpdateModel::messageLength;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
            --cut;
        text.resize(cut);
    }
    if (!text.empty())
        LOG(LogLight, "Message to the user: %s", text.c_str());
    return text;
}

// Only a success record makes the update file the last applied update; an image the updater
// refused goes. Any other end keeps it: nobody knows how much of it was written, or an updater
// may still read it, and the next start applies it again. So does an image the unit had no
// room for.
void settleImage(UpdateReport::Result result, bool refused)
{
    const std::string image = host::path(gen::paths::hostImage);
    if (!exists(image))
        return;
    if (result != UpdateReport::Result::Succeeded && !refused) {
        LOG(LogLight, "Kept update file %s for the next start", gen::paths::hostImage);
        return;
    }
    if (result == UpdateReport::Result::Succeeded) {
        // What the updater wrote reaches the medium before the image counts as applied, so a
        // power cut never leaves an applied image that the system lacks.
        ::sync();
        if (::rename(image.c_str(), host::path(gen::paths::hostLastAppliedImage).c_str()) == 0) {
            syncFolderOf(host::path(gen::paths::hostLastAppliedImage));
            forgetTries();
            return;
        }
        LOG(Error, "Could not rename update file %s to %s: %s", gen::paths::hostImage,
            gen::paths::hostLastAppliedImage, std::strerror(errno));
    }
    if (::unlink(image.c_str()) != 0)
        LOG(Error, "Could not remove update file %s: %s", gen::paths::hostImage, std::strerror(errno));
    forgetTries();
}

} // namespace

SwUpdate::SwUpdate(EventPoll& poll)
    : DelayedOpen(get_prog_socket())
    , m_poll(poll)
    , m_report(UpdateModel::reportScreen())
{
    setRetryDuration(retrySpanSetting());
}

SwUpdate::~SwUpdate()
{
    // The watches go before their descriptors: a closed number may already name another one.
    m_watch.reset();
    m_outputWatch.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_output >= 0)
        ::close(m_output);
}

void SwUpdate::start(const std::string& board, const std::string& revision)
{
    Result notTried = Result::None;
    if (exists(host::path(gen::paths::hostImage))) {
        const int lock = takeLock();
        if (lock < 0) {
            // Without it a program started later could not see this updater and would start a
            // second one on the same partition.
            LOG(Error, "No lock %s: swupdate not started", updaterLock);
            notTried = Result::Unlocked;
        } else if (::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            // A program before this one started it (and went): a second updater would write
            // the same partition.
            LOG(LogLight, "swupdate runs already: following it");
            m_following = true;
            m_output = openFollowedOutput();
            m_outputIsFile = true;
        } else if (const int tries = triesOfImage(); tries >= UpdateReport::mostTries) {
            LOG(Warn, "Update file %s tried %i times without a result: not tried again", gen::paths::hostImage,
                tries);
            notTried = Result::TriedOut;
        } else if (!writeFileAtomically(triesFile(), std::to_string(tries + 1) + " " + imageIdentity() + "\n")) {
            // Counted before it starts: a try that takes the program down counts too. One that
            // cannot be counted is not made, or an image that brings the updater down would be
            // tried at every start for ever.
            LOG(Error, "Could not count the try of %s: %s", gen::paths::hostImage, std::strerror(errno));
            notTried = Result::Uncounted;
        } else {
            LOG(LogLight, "/etc/init.d/swupdate stop");
            if (!runs(command({ "/etc/init.d/swupdate", "stop" }, host::Command::Output::Log)))
                LOG(Warn, "Could not stop swupdate.");
            launchUpdater(board, revision, lock);
        }
        if (lock >= 0)
            ::close(lock);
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
    if (::rename(applied.c_str(), good.c_str()) == 0) {
        syncFolderOf(good);
        LOG(LogLight, "Created backup of last update as %s", gen::paths::hostLastGoodImage);
    }
    if (notTried != Result::None)
        conclude(notTried);
}

void SwUpdate::launchUpdater(const std::string& board, const std::string& revision, int lock)
{
    // Board and revision travel as one argument of their own: no shell ever sees them. Its
    // output comes here, for the log and for the cause of a failure; it ignores SIGPIPE, so
    // it finishes its work also when this program has gone.
    // Into the file beside the lock when the lock is ours (where nobody else can place a link
    // in its stead), else through a pipe that only this program reads.
    m_outputIsFile = lock >= 0;
    host::Command updater = command({ "/usr/bin/swupdate", "-i", gen::paths::hostImage, "-L", "-H",
                                      board + ":" + revision, "-k", publicKey },
                                    m_outputIsFile ? host::Command::Output::File : host::Command::Output::Pipe);
    updater.outputFile = updaterOutput;
    updater.captureErrors = true;
    updater.detach = true;
    std::string line;
    for (const std::string& a : updater.argv)
        line += (line.empty() ? "" : " ") + a;
    LOG(LogLight, "%s", line.c_str());
    std::string error;
    // The updater inherits the lock and holds it while it runs; this program lets go of it.
    if (lock >= 0)
        ::fcntl(lock, F_SETFD, 0);
    m_updater = host::startCommand(updater, &error, m_outputIsFile ? nullptr : &m_output);
    if (m_updater < 0) {
        LOG(Error, "Could not start swupdate.");
        return;
    }
    // Its progress socket can only appear now: the window to open it begins here, not with
    // the program (whose start, the old updater stopped, may have taken longer than it).
    restart();
    if (m_outputIsFile)
        m_output = ::open(host::path(updaterOutput).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    else
        m_outputWatch = m_poll.add(m_output, &m_outputEvents, EPOLLIN);
}

void SwUpdate::reap()
{
    // A file is never reported readable: it is read on every pass.
    if (m_outputIsFile)
        readOutput();
    reapUpdater();
    endFollowed();
    act();
}

void SwUpdate::endFollowed()
{
    if (!m_following || updaterRuns())
        return;
    // The followed updater has ended: all it said is there now.
    m_following = false;
    LOG(LogLight, "The followed swupdate has ended");
    while (m_fd >= 0 && m_watch && readProgress(true)) {
    }
    while (readOutput()) {
    }
    if (m_output >= 0)
        closeOutput();
    // Its result, if it told one, was taken; without one, its output tells how it ended. A
    // failure read there is no refusal of the image: only a record says what was refused.
    if (m_report.concluded())
        return;
    const Result told = m_report.outputResult();
    if (told != Result::None)
        conclude(told, told == Result::Failed);
    else
        conclude(m_report.running() ? Result::Interrupted : Result::Ended);
}

void SwUpdate::reapUpdater()
{
    int status = 0;
    if (m_updater <= 0 || ::waitpid(m_updater, &status, WNOHANG) != m_updater)
        return;
    LOG(LogLight, "swupdate ended with status %i", host::decodeStatus(status));
    // All it said is there now: the records still in the socket, the rest of its output.
    while (m_fd >= 0 && m_watch && readProgress(true)) {
    }
    while (readOutput()) {
    }
    if (m_outputIsFile && m_output >= 0)
        closeOutput();
    m_updater = -1;
    Result result = m_told;
    if (result == Result::None)
        result = m_report.running() ? Result::Interrupted : Result::Ended;
    // A success counts only from an updater that ended well: the records may be another
    // updater's that held the socket, or it failed after them.
    const bool unconfirmed = result == Result::Succeeded && host::decodeStatus(status) != 0;
    if (unconfirmed) {
        LOG(Warn, "swupdate reported success but ended with status %i", host::decodeStatus(status));
        result = Result::Failed;
    }
    if (!m_report.concluded())
        conclude(result, unconfirmed);
}

bool SwUpdate::readOutput()
{
    // A few reads at a time, so a talkative updater cannot hold up a frame; the loop comes
    // back while there is more.
    for (int reads = 0; reads < 16 && m_output >= 0; ++reads) {
        char buffer[4096];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n > 0) {
            m_report.output(std::string_view(buffer, size_t(n)));
            continue;
        }
        if ((n < 0 && (errno == EAGAIN || errno == EINTR)) || (n == 0 && m_outputIsFile))
            return false;
        closeOutput();
    }
    return m_output >= 0;
}

void SwUpdate::closeOutput()
{
    m_report.outputEnded();
    m_outputWatch.reset();
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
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
    // Anyone can listen on a socket in /tmp: only the updater's records count.
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !ownKind(peer.uid)) {
        if (!m_foreignPeerLogged)
            LOG(Warn, "%s is held by user %u (pid %d), not by swupdate: not followed", get_prog_socket(),
                unsigned(peer.uid), int(peer.pid));
        m_foreignPeerLogged = true;
        ::close(m_fd);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return false;
    }
    m_watch = m_poll.add(m_fd, this, EPOLLIN);
    LOG(LogLight, "Following swupdate on %s", get_prog_socket());
    return true;
}

void SwUpdate::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::Urgent || kind == EventPoll::Readable) {
        readProgress(false);
    } else if (kind == EventPoll::HangUp) {
        // What the updater said before it went, its result among it, still counts; an update
        // under way that has told no result by now is interrupted, not done.
        while (m_fd >= 0 && readProgress(true)) {
        }
        LOG(Warn, "Connection to swupdate lost");
        const Result lost = m_report.connectionLost();
        close();
        finish(lost);
    }
}

bool SwUpdate::readProgress(bool quiet)
{
    progress_msg message;
    const ssize_t count = ::recv(m_fd, &message, sizeof(message), quiet ? MSG_DONTWAIT : 0);
    if (quiet && count <= 0)
        return false;
    finish(m_report.receive(&message, count < 0 ? 0 : size_t(count)));
    return count == ssize_t(sizeof(message));
}

void SwUpdate::close()
{
    m_watch.reset();
    ::close(m_fd);
    m_fd = -1;
    restart();
}

void SwUpdate::finish(Result result)
{
    if (result == Result::None || m_report.concluded())
        return;
    if (m_updater > 0) {
        if (result != Result::NoUpdater) {
            // A result record outweighs a connection lost after it.
            if (m_told == Result::None || m_told == Result::Interrupted)
                m_told = result;
            return;
        }
        // An updater that has ended tells its own result, and so does one that has told a
        // result or begun an update and still runs.
        reapUpdater();
        if (m_report.concluded() || (m_updater > 0 && m_told != Result::None))
            return;
    }
    conclude(result);
}

void SwUpdate::conclude(Result result, bool unconfirmed)
{
    // The updater writes the cause of a failure before it reports the failure.
    readOutput();
    m_report.conclude(result, readUserMessage());
    const bool success = result == Result::Succeeded;
    if (success)
        LOG(LogLight, "Update succeeded");
    else
        LOG(LogLight, "Update FAILED: %s", m_report.reason().c_str());
    // An unconfirmed success is no refusal: nobody knows what was written.
    m_settle = Settle { result, m_report.refused() && !unconfirmed };
    act();
}

void SwUpdate::act()
{
    if (!m_settle)
        return;
    // An updater still at work (one this program follows, or one that outlived its result)
    // may still read the image or write the partition.
    if (updaterRuns()) {
        if (!m_settleHeld)
            LOG(LogLight, "Update file %s settled when swupdate has ended", gen::paths::hostImage);
        m_settleHeld = true;
        return;
    }
    const Settle settle = *m_settle;
    m_settle.reset();
    settleImage(settle.result, settle.refused);
    if (settle.result == Result::Succeeded) {
        LOG(LogLight, "Restarting system");
        if (!runs(command({ "/sbin/reboot" }, host::Command::Output::Log)))
            LOG(Error, "Could not reboot.");
    }
}
