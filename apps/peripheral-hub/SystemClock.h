#pragma once

// The unit's wall clock and its battery-backed RTC. On the device setting the time sets the
// system clock and, through the RTC's set-time request, /dev/rtc. Under a root the real
// clock is never set: the host form keeps the set time as an offset inside the process (so
// everything this program shows follows it) and writes the RTC's time as text into
// <root>/dev/rtc when that is a regular file; without it the RTC cannot be opened.

#include <ctime>
#include <memory>

class SystemClock {
public:
    enum class Rtc { NotOpened, Set, RequestFailed };

    virtual ~SystemClock() = default;
    // Seconds since the epoch.
    virtual time_t now() = 0;
    // False with errno set when the clock could not be set.
    virtual bool set(time_t time) = 0;
    // The RTC set to the time (kept as UTC); errno set unless Set.
    virtual Rtc setRtc(time_t time) = 0;
};

// The host form under a root, else the device's.
std::unique_ptr<SystemClock> makeSystemClock();

// (Re)reads the local time zone from /etc/localtime; under a root from the root's link, so
// the machine's own zone is never read. The C library reads the file again only when TZ
// changes, so the setting is changed and changed back.
void loadLocalZone();
