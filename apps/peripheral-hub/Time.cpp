#include "PeripheralHub.h"

#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace gen;

namespace {

constexpr const char* localTime = "/etc/localtime";
constexpr const char* zoneFolder = "/usr/share/zoneinfo/";
constexpr const char* zoneTable = "/usr/share/zoneinfo/zone1970.tab";
constexpr int32_t maxAreas = 20;
constexpr int32_t maxLocations = 200;

template <typename T>
void postValue(T& field, uint32_t id, T value)
{
    setAndPost(field, Notify { id, 0, 0 }, value);
}

template <size_t N>
void postText(char (&field)[N], uint32_t id, const std::string& text)
{
    setAndPost(field, Notify { id, 0, 0 }, text.c_str());
}

// Each zone of the table, split at its first slash into area and location; false from the
// visitor ends the walk. A table that cannot be read has no zones.
void forEachZone(const std::function<bool(const std::string& area, const std::string& location)>& visit)
{
    std::ifstream table(host::path(zoneTable));
    for (std::string line; std::getline(table, line);) {
        if (!line.empty() && line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string codes;
        std::string coordinates;
        std::string zone;
        if (!(words >> codes >> coordinates >> zone))
            continue;
        const size_t slash = zone.find('/');
        if (slash == std::string::npos)
            continue;
        if (!visit(zone.substr(0, slash), zone.substr(slash + 1)))
            return;
    }
}

// Only a zone the table lists names a file below the zone folder: the two texts come from
// shared memory, and anything else could point the link anywhere.
bool listedZone(const std::string& area, const std::string& location)
{
    bool found = false;
    forEachZone([&](const std::string& a, const std::string& l) {
        found = a == area && l == location;
        return !found;
    });
    return found;
}

template <typename Entry, size_t N>
void sortEntries(Entry (&entries)[N], int32_t count, char (Entry::*text)[sizeof(Entry)])
{
    std::sort(entries, entries + count, [text](const Entry& a, const Entry& b) {
        return std::strncmp(a.*text, b.*text, sizeof(Entry)) < 0;
    });
}

std::string formatTime(const char* format, const tm& time)
{
    char text[64];
    std::snprintf(text, sizeof text, format, time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour,
                  time.tm_min);
    return text;
}

} // namespace

void PeripheralHub::readTimeZone()
{
    MemHwControl& hw = blocks.get<MemHwControl>();
    char target[255];
    const ssize_t length = ::readlink(host::path(localTime).c_str(), target, sizeof target - 1);
    if (length < 0) {
        LOG(Warn, "Could not read timezone information: %s", std::strerror(errno));
        postText(hw.DateTimezone, VarDateTimezoneChanged, "");
        return;
    }
    target[length] = 0;
    const char* slash = std::strrchr(target, '/');
    postText(hw.DateTimezone, VarDateTimezoneChanged, slash ? slash + 1 : "");
}

void PeripheralHub::updateDateTime(bool set)
{
    MemHwControl& hw = blocks.get<MemHwControl>();
    MemServiceMode& service = blocks.get<MemServiceMode>();
    const time_t now = systemClock->now();
    tm local {};
    ::localtime_r(&now, &local);
    if (!set) {
        // The service tool writes the fields while it sets the time: they are its, not the
        // clock's, until its write of the location sets the clock from them.
        if (service.ServiceModeSetSystemTime)
            return;
        const int32_t hour = local.tm_hour;
        postValue(hw.DateYear, VarDateYearChanged, int32_t(local.tm_year + 1900));
        postValue(hw.DateMonth, VarDateMonthChanged, int32_t(local.tm_mon + 1));
        postValue(hw.DateDay, VarDateDayChanged, int32_t(local.tm_mday));
        postValue(hw.DateHour, VarDateHourChanged, hour);
        postValue(hw.DateHour12, VarDateHour12Changed, hour % 12 == 0 ? int32_t(12) : hour % 12);
        postValue(blocks.get<MemGuiLocal>().ClockAmPm, VarClockAmPmChanged, hour > 11 ? ClockAmPm::pm : ClockAmPm::am);
        postValue(hw.DateMinute, VarDateMinuteChanged, int32_t(local.tm_min));
        postValue(hw.DateDaylightSaving, VarDateDaylightSavingChanged, uint8_t(local.tm_isdst > 0));
        return;
    }
    postValue(service.ServiceModeSetSystemTimeResult, VarServiceModeSetSystemTimeResultChanged,
              ValidationIndicator::None);
    // The fields come from other programs: a value no date field can hold sets nothing.
    const auto within = [](int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; };
    if (!within(hw.DateYear, 1900, 9999) || !within(hw.DateMonth, 1, 12) || !within(hw.DateDay, 1, 31)
        || !within(hw.DateHour, 0, 23) || !within(hw.DateMinute, 0, 59)) {
        LOG(Warn, "Date %i-%i-%i %i:%i is out of range, the system time is kept", int(hw.DateYear), int(hw.DateMonth),
            int(hw.DateDay), int(hw.DateHour), int(hw.DateMinute));
        postValue(service.ServiceModeSetSystemTimeResult, VarServiceModeSetSystemTimeResultChanged,
                  ValidationIndicator::Invalid);
        return;
    }
    local.tm_year = hw.DateYear - 1900;
    local.tm_mon = hw.DateMonth - 1;
    local.tm_mday = hw.DateDay;
    local.tm_hour = hw.DateHour;
    local.tm_min = hw.DateMinute;
    // The zone's own rule for the date set, not today's daylight-saving flag.
    local.tm_isdst = -1;
    LOG(LogLight, "Setting system time to %04i-%02i-%02i %02i:%02i", int(hw.DateYear), int(hw.DateMonth),
        int(hw.DateDay), int(hw.DateHour), int(hw.DateMinute));
    const time_t time = ::mktime(&local);
    if (!systemClock->set(time))
        LOG(Warn, "Could not set the system time: %s", std::strerror(errno));
    const SystemClock::Rtc rtc = systemClock->setRtc(time);
    if (rtc != SystemClock::Rtc::Set)
        LOG(Warn, "Could not write RTC: %s", std::strerror(errno));
    postValue(service.ServiceModeSetSystemTimeResult, VarServiceModeSetSystemTimeResultChanged,
              rtc == SystemClock::Rtc::NotOpened ? ValidationIndicator::Invalid : ValidationIndicator::Valid);
}

void PeripheralHub::loadTimeZoneList(const char* area)
{
    MemHwControl& hw = blocks.get<MemHwControl>();
    int32_t count = 0;
    if (!area) {
        auto& list = hw.DateTimezoneContinentList;
        forEachZone([&](const std::string& a, const std::string&) {
            const bool known = std::any_of(list, list + count, [&](const DateTimezoneContinentStruct& entry) {
                return sharedtext::read(entry.DateTimezoneContinent) == a;
            });
            if (!known)
                sharedtext::write(list[count++].DateTimezoneContinent, a);
            return count < maxAreas;
        });
        sortEntries(list, count, &DateTimezoneContinentStruct::DateTimezoneContinent);
        post(int(VarDateTimezoneContinentListChanged), 0, 0);
        postValue(hw.DateTimezoneContinentListSize, VarDateTimezoneContinentListSizeChanged, count);
        return;
    }
    auto& list = hw.DateTimezoneCountryList;
    const std::string wanted = area;
    forEachZone([&](const std::string& a, const std::string& location) {
        if (a == wanted)
            sharedtext::write(list[count++].DateTimezoneCountry, location);
        return count < maxLocations;
    });
    sortEntries(list, count, &DateTimezoneCountryStruct::DateTimezoneCountry);
    post(int(VarDateTimezoneCountryListChanged), 0, 0);
    postValue(hw.DateTimezoneCountryListSize, VarDateTimezoneCountryListSizeChanged, count);
}

bool PeripheralHub::setTimeZone()
{
    MemHwControl& hw = blocks.get<MemHwControl>();
    MemServiceMode& service = blocks.get<MemServiceMode>();
    const std::string area = sharedtext::read(hw.DateTimezoneContinent);
    const std::string location = sharedtext::read(hw.DateTimezoneCountry);
    if (area.empty() || location.empty()) {
        LOG(Warn, "Can't set timezone, continent or country is empty");
        return false;
    }
    const std::string target = host::path(zoneFolder + area + "/" + location);
    struct stat st {};
    if (!listedZone(area, location) || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG(Warn, "Can't set timezone, %s/%s is not a known zone", area.c_str(), location.c_str());
        return false;
    }
    // Made beside the link and renamed over it: the unit always has a zone.
    const std::string link = host::path(localTime);
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0) {
        LOG(Error, "Can not set new timezone: %s", std::strerror(errno));
        ::unlink(fresh.c_str());
    }
    readTimeZone();
    loadLocalZone();
    // The service tool's fields are a time in the zone it writes with them: set in this zone.
    updateDateTime(service.ServiceModeSetSystemTime != 0);
    const time_t now = systemClock->now();
    tm local {};
    ::localtime_r(&now, &local);
    const std::string label = formatTime("Setting system time to %04i-%02i-%02i %02i:%02i", local);
    LOG(LogLight, "%s", label.c_str());
    postText(service.ServiceModeSystemTimeLabel, VarServiceModeSystemTimeLabelChanged, label);
    return true;
}

void PeripheralHub::onDateField()
{
    if (!blocks.get<MemHwControl>().DateUpdate && !blocks.get<MemServiceMode>().ServiceModeSetSystemTime)
        updateDateTime(true);
}

void PeripheralHub::onTimeZoneArea()
{
    if (blocks.get<MemServiceMode>().ServiceModeSetSystemTime)
        return;
    const std::string area = sharedtext::read(blocks.get<MemHwControl>().DateTimezoneContinent);
    loadTimeZoneList(area.c_str());
}

void PeripheralHub::onTimeZoneLocation()
{
    // The zone first; a refused zone leaves the tool's date to be set in the zone there is.
    if (!setTimeZone() && blocks.get<MemServiceMode>().ServiceModeSetSystemTime)
        updateDateTime(true);
}
