/*
 * Turns a requested name into a file name and writes the framebuffer's picture there as a PNG. The
 * name is filtered first and the picture encoded in memory next; the disk is touched only after
 * that, so a failed encoding leaves no file behind. The bytes then go to a temporary file, which
 * gets its final name by a hard link once it is complete.
 */
#include "ScreenCaptureFile.h"

#include "FramebufferDevice.h"
#include "Host.h"
#include "Log.h"
#include "ScreenCapture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool allowed(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// All of data to fd; false with errno set otherwise.
bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may take fewer bytes than it was offered, so the next one starts after those
        // already taken.
        done += size_t(n);
    }
    return true;
}

} // namespace

std::string captureNamePart(std::string_view name)
{
    std::string kept;
    for (const char c : name)
        if (allowed(c))
            kept += c;
    return kept;
}

std::string captureFileName(std::string_view name, std::time_t now)
{
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S-", &local);
    return std::string("/tmp/gui-capture-") + stamp + captureNamePart(name) + ".png";
}

void captureScreen(FramebufferDevice& device, std::string_view name)
{
    const std::string kept = captureNamePart(name);
    // The filter only drops characters, so a shorter result means some were refused: "a/b c"
    // becomes "abc" and 2 are reported.
    if (kept.size() != name.size())
        LOG(Warn, "Screen capture name refused: %zu character(s) outside A-Z, a-z, 0-9, _ and - left out, "
                  "the capture is named \"%s\"",
            name.size() - kept.size(), kept.c_str());
    std::ostringstream image;
    writeFramebufferPng(device, image);

    const std::string path = host::path(captureFileName(kept, std::time(nullptr)));
    // Written under a name of its own, then linked to its name whole: a reader never finds a
    // capture half written, and a name that is taken (a link among them) is never written through.
    std::string temporary = host::path("/tmp/.gui-capture-XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        RAISE_ERROR("%s: %s", temporary.c_str(), std::strerror(errno));
    // mkostemp creates the file readable by its owner alone; fchmod lets other users read it.
    const bool written = writeAll(fd, image.str()) && ::fchmod(fd, 0644) == 0;
    // Saved now because close and unlink may overwrite errno.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        RAISE_ERROR("%s: %s", path.c_str(), std::strerror(written ? errno : writeError));
    }
    // link fails when the name exists, where rename would replace the file.
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!linked)
        RAISE_ERROR("%s: %s", path.c_str(), std::strerror(linkError));
    LOG(LogLight, "Screen captured to %s", path.c_str());
}
