#include "SystemClock.h"

#include "AtomicFile.h"
#include "Host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/rtc.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* rtcNode = "/dev/rtc";

class DeviceClock final : public SystemClock {
public:
    time_t now() override { return ::time(nullptr); }

    bool set(time_t time) override
    {
        const timespec value { time, 0 };
        return ::clock_settime(CLOCK_REALTIME, &value) == 0;
    }

    Rtc setRtc(time_t time) override
    {
        const int fd = ::open(rtcNode, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return Rtc::NotOpened;
        tm utc {};
        ::gmtime_r(&time, &utc);
        rtc_time value {};
        value.tm_sec = utc.tm_sec;
        value.tm_min = utc.tm_min;
        value.tm_hour = utc.tm_hour;
        value.tm_mday = utc.tm_mday;
        value.tm_mon = utc.tm_mon;
        value.tm_year = utc.tm_year;
        const bool ok = ::ioctl(fd, RTC_SET_TIME, &value) == 0;
        const int error = errno;
        ::close(fd);
        errno = error;
        return ok ? Rtc::Set : Rtc::RequestFailed;
    }
};

class HostClock final : public SystemClock {
public:
    time_t now() override { return ::time(nullptr) + m_offset; }

    bool set(time_t time) override
    {
        m_offset = time - ::time(nullptr);
        return true;
    }

    Rtc setRtc(time_t time) override
    {
        const std::string file = host::path(rtcNode);
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            return Rtc::NotOpened;
        if (!S_ISREG(st.st_mode)) {
            errno = ENODEV;
            return Rtc::NotOpened;
        }
        tm utc {};
        ::gmtime_r(&time, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &utc);
        // Replaced whole, as the device's clock takes its time in one request: a reader never
        // finds the file emptied half way.
        AtomicFileWriter out(file);
        if (!out.opened())
            return Rtc::NotOpened;
        return out.write(text) && out.commit() ? Rtc::Set : Rtc::RequestFailed;
    }

private:
    time_t m_offset { 0 };
};

} // namespace

std::unique_ptr<SystemClock> makeSystemClock()
{
    if (!host::root().empty())
        return std::make_unique<HostClock>();
    return std::make_unique<DeviceClock>();
}

void loadLocalZone()
{
    const char* current = std::getenv("TZ");
    const std::string zone = host::root().empty() ? std::string(current ? current : "")
                                                  : ":" + host::path("/etc/localtime");
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    if (zone.empty())
        ::unsetenv("TZ");
    else
        ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}
