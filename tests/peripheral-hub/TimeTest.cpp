// The clock keeper as a process under the root: date fields set the host's clock of the
// program and the RTC file, the date page shows the running clock, the zone lists come from
// the real zone table, and a chosen zone relinks the root's /etc/localtime, never the
// machine's.

#include "HubWorld.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

namespace phtest {
namespace {

using namespace gen;
namespace fs = std::filesystem;

class TimeTest : public HubWorld {
protected:
    template <size_t N>
    void setText(char (&field)[N], uint32_t event, const char* text)
    {
        setAndPost(field, Notify { event, 0, 0 }, text);
    }
    void setDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute)
    {
        set(hw.DateYear, VarDateYearChanged, year);
        set(hw.DateMonth, VarDateMonthChanged, month);
        set(hw.DateDay, VarDateDayChanged, day);
        set(hw.DateHour, VarDateHourChanged, hour);
        set(hw.DateMinute, VarDateMinuteChanged, minute);
    }
    // The service tool's way: every field written while it sets the time (the date 2027-03-04
    // 05:06 when `withDate`), the location Berlin last.
    void toolSetsBerlin(bool withDate)
    {
        set(service.ServiceModeSetSystemTime, VarServiceModeSetSystemTimeChanged, 1);
        if (withDate)
            setDate(2027, 3, 4, 5, 6);
        setText(hw.DateTimezoneContinent, VarDateTimezoneContinentChanged, "Europe");
        setText(hw.DateTimezoneCountry, VarDateTimezoneCountryChanged, "Berlin");
        ASSERT_TRUE(eventually([&] {
            return sharedtext::read(hw.DateTimezone) == "Berlin"
                && service.ServiceModeSetSystemTimeResult == ValidationIndicator::Valid;
        }));
    }
    std::string link() const { return fs::read_symlink(root().path("/etc/localtime")).string(); }
    std::vector<std::string> locations() const
    {
        std::vector<std::string> list;
        for (int32_t i = 0; i < hw.DateTimezoneCountryListSize; ++i)
            list.push_back(sharedtext::read(hw.DateTimezoneCountryList[i].DateTimezoneCountry));
        return list;
    }
    // "YYYY-MM-DD HH:MM" of a time in UTC.
    static std::string minuteText(time_t time)
    {
        tm utc {};
        gmtime_r(&time, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
        return text;
    }
};

TEST_F(TimeTest, DateFieldsSetTheClockAndTheRtcAndTheDatePageShowsIt)
{
    startProgram();
    setDate(2027, 3, 4, 5, 6);
    EXPECT_TRUE(eventually([&] { return file("/dev/rtc").rfind("2027-03-04 05:06:", 0) == 0; })) << file("/dev/rtc");
    EXPECT_TRUE(eventually([&] { return service.ServiceModeSetSystemTimeResult == ValidationIndicator::Valid; }));
    EXPECT_TRUE(program->log().find("Setting system time to 2027-03-04 05:06") != std::string::npos);

    // While the page shows the running clock, edits are not acted on: the clock puts them back.
    set(hw.DateUpdate, VarDateUpdateChanged, 1);
    const std::string rtc = file("/dev/rtc");
    set(hw.DateYear, VarDateYearChanged, 2031);
    EXPECT_TRUE(eventually([&] { return hw.DateYear == 2027 && hw.DateMonth == 3 && hw.DateDay == 4; }))
        << hw.DateYear;
    EXPECT_EQ(file("/dev/rtc"), rtc);
}

TEST_F(TimeTest, DateFieldsNoDateCanHoldSetNothing)
{
    startProgram();
    setDate(2027, 3, 4, 5, 6);
    ASSERT_TRUE(eventually([&] { return file("/dev/rtc").rfind("2027-03-04 05:06:", 0) == 0; })) << file("/dev/rtc");
    const std::string rtc = file("/dev/rtc");
    for (const int32_t year : { INT32_MIN, int32_t(10000) }) {
        set(service.ServiceModeSetSystemTimeResult, VarServiceModeSetSystemTimeResultChanged, ValidationIndicator::None);
        set(hw.DateYear, VarDateYearChanged, year);
        EXPECT_TRUE(eventually([&] { return service.ServiceModeSetSystemTimeResult == ValidationIndicator::Invalid; }))
            << year;
        EXPECT_EQ(file("/dev/rtc"), rtc) << year;
    }
    waitForLog("is out of range, the system time is kept");
}

// The device's clock takes a time in one request; so does the host's clock file: a reader never
// finds it emptied or half written while the time is set again and again.
TEST_F(TimeTest, TheRtcIsReadWholeWhileItIsSet)
{
    startProgram();
    setDate(2027, 3, 4, 5, 6);
    ASSERT_TRUE(eventually([&] { return file("/dev/rtc").rfind("2027-03-04 05:06:", 0) == 0; })) << file("/dev/rtc");
    std::atomic<bool> setting { true };
    std::vector<std::string> torn;
    std::thread reader([&] {
        while (setting)
            if (const std::string text = file("/dev/rtc"); text.size() != 20 && torn.size() < 5)
                torn.push_back(text);
    });
    for (int32_t minute = 0; minute < 60; ++minute) {
        set(hw.DateMinute, VarDateMinuteChanged, minute);
        const std::string at = "2027-03-04 05:" + std::to_string(100 + minute).substr(1) + ":";
        EXPECT_TRUE(eventually([&] { return file("/dev/rtc").rfind(at, 0) == 0; })) << at;
    }
    setting = false;
    reader.join();
    EXPECT_EQ(torn, std::vector<std::string> {});
}

TEST_F(TimeTest, TheTwelveHourClockOfEachHour)
{
    startProgram();
    struct Case {
        int32_t hour, hour12;
        ClockAmPm half;
    } const cases[] = { { 0, 12, ClockAmPm::am }, { 12, 12, ClockAmPm::pm }, { 23, 11, ClockAmPm::pm } };
    for (const Case& c : cases) {
        set(hw.DateUpdate, VarDateUpdateChanged, 0);
        setDate(2028, 6, 15, c.hour, 30);
        EXPECT_TRUE(eventually([&] { return file("/dev/rtc").find(" " + std::to_string(100 + c.hour).substr(1) + ":30:")
                                            != std::string::npos; }))
            << c.hour << ": " << file("/dev/rtc");
        set(hw.DateUpdate, VarDateUpdateChanged, 1);
        EXPECT_TRUE(eventually([&] {
            return hw.DateHour == c.hour && hw.DateHour12 == c.hour12 && gui.ClockAmPm == c.half && hw.DateMinute == 30;
        })) << c.hour << ": " << hw.DateHour12;
    }
}

TEST_F(TimeTest, WithoutAnRtcTheResultSaysSo)
{
    fs::remove(root().path("/dev/rtc"));
    startProgram();
    set(hw.DateMinute, VarDateMinuteChanged, 17);
    EXPECT_TRUE(eventually([&] { return service.ServiceModeSetSystemTimeResult == ValidationIndicator::Invalid; }));
    waitForLog("Could not write RTC: No such file or directory");
}

TEST_F(TimeTest, TheZoneListsComeFromTheZoneTable)
{
    startProgram();
    const int32_t areas = hw.DateTimezoneContinentListSize;
    ASSERT_GT(areas, 3);
    ASSERT_LE(areas, 20);
    std::vector<std::string> list;
    for (int32_t i = 0; i < areas; ++i)
        list.push_back(sharedtext::read(hw.DateTimezoneContinentList[i].DateTimezoneContinent));
    EXPECT_TRUE(std::adjacent_find(list.begin(), list.end(), std::greater_equal<>()) == list.end())
        << "sorted, each once";
    EXPECT_NE(std::find(list.begin(), list.end(), "America"), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), "Europe"), list.end());

    setText(hw.DateTimezoneContinent, VarDateTimezoneContinentChanged, "America");
    ASSERT_TRUE(eventually([&] { return hw.DateTimezoneCountryListSize > 0; }));
    const std::vector<std::string> america = locations();
    EXPECT_LE(america.size(), 200u);
    EXPECT_NE(std::find(america.begin(), america.end(), "Argentina/Buenos_Aires"), america.end());
    EXPECT_TRUE(std::is_sorted(america.begin(), america.end()));
    for (const std::string& location : america)
        EXPECT_LE(location.size(), 29u) << location;
}

TEST_F(TimeTest, ALocationRelinksTheRootsZoneAndAnUnknownOneLeavesIt)
{
    startProgram();
    EXPECT_EQ(sharedtext::read(hw.DateTimezone), "UTC");
    setText(hw.DateTimezoneContinent, VarDateTimezoneContinentChanged, "America");
    setText(hw.DateTimezoneCountry, VarDateTimezoneCountryChanged, "Argentina/Buenos_Aires");
    EXPECT_TRUE(eventually([&] { return sharedtext::read(hw.DateTimezone) == "Buenos_Aires"; }));
    EXPECT_EQ(link(), root().path("/usr/share/zoneinfo/America/Argentina/Buenos_Aires"));
    // The label shows the time there (three hours behind UTC, without daylight saving).
    EXPECT_TRUE(eventually([&] {
        const std::string label = sharedtext::read(service.ServiceModeSystemTimeLabel);
        const time_t there = ::time(nullptr) - 3 * 3600;
        return label == "Setting system time to " + minuteText(there)
            || label == "Setting system time to " + minuteText(there - 60);
    })) << sharedtext::read(service.ServiceModeSystemTimeLabel);

    struct Case {
        const char* area;
        const char* location;
        const char* warning;
    } const cases[] = {
        { "", "Berlin", "Can't set timezone, continent or country is empty" },
        { "Europe", "", "Can't set timezone, continent or country is empty" },
        { "Europe", "Atlantis", "Can't set timezone, Europe/Atlantis is not a known zone" },
        { "Europe", "../../../../etc/passwd", "is not a known zone" },
        { "..", "etc/localtime", "is not a known zone" },
    };
    for (const Case& c : cases) {
        testsupport::LogMark log(program->logFile());
        setText(hw.DateTimezoneContinent, VarDateTimezoneContinentChanged, c.area);
        setText(hw.DateTimezoneCountry, VarDateTimezoneCountryChanged, c.location);
        EXPECT_TRUE(eventually([&] { return log.contains(c.warning); })) << c.area << "/" << c.location << "\n"
                                                                        << log.text();
        EXPECT_EQ(link(), root().path("/usr/share/zoneinfo/America/Argentina/Buenos_Aires"));
    }
}

TEST_F(TimeTest, TheServiceToolSetsClockRtcAndZoneInOneWrite)
{
    startProgram();
    toolSetsBerlin(true);
    // The fields are a time in the zone written with them, Berlin (UTC+1 in March), not in
    // the zone before (UTC); the label shows the time set.
    EXPECT_EQ(file("/dev/rtc").substr(0, 17), "2027-03-04 04:06:");
    EXPECT_EQ(service.ServiceModeSetSystemTimeResult, ValidationIndicator::Valid);
    EXPECT_TRUE(eventually([&] {
        return sharedtext::read(service.ServiceModeSystemTimeLabel).rfind("Setting system time to 2027-03-04 05:0", 0)
            == 0;
    })) << sharedtext::read(service.ServiceModeSystemTimeLabel);
    EXPECT_EQ(link(), root().path("/usr/share/zoneinfo/Europe/Berlin"));
    // Only the one write of the location acted: the area's list was never loaded.
    EXPECT_EQ(hw.DateTimezoneCountryListSize, 0);
}

// The running clock the main page shows does not take back what the service tool writes: its
// one write of the location sets the clock from the fields it wrote, and the result stays.
TEST_F(TimeTest, TheServiceToolSetsTheClockWhileTheClockIsShown)
{
    startProgram();
    set(hw.DateUpdate, VarDateUpdateChanged, 1);
    toolSetsBerlin(true);
    EXPECT_EQ(file("/dev/rtc").substr(0, 17), "2027-03-04 04:06:");
    set(service.ServiceModeSetSystemTime, VarServiceModeSetSystemTimeChanged, 0);
    // The clock shown again is the time set, in Berlin; the result is still the set's.
    EXPECT_TRUE(eventually([&] { return hw.DateYear == 2027 && hw.DateMonth == 3 && hw.DateHour == 5; }))
        << hw.DateYear << "-" << hw.DateMonth << " " << hw.DateHour;
    EXPECT_EQ(service.ServiceModeSetSystemTimeResult, ValidationIndicator::Valid);
}

// A date set across a daylight-saving change is taken with the zone's rule for that date, not
// the rule of the day it is set on.
TEST_F(TimeTest, ADateIsSetWithTheDaylightSavingOfThatDate)
{
    startProgram();
    toolSetsBerlin(false);
    set(service.ServiceModeSetSystemTime, VarServiceModeSetSystemTimeChanged, 0);
    setDate(2027, 12, 10, 12, 0);
    ASSERT_TRUE(eventually([&] { return file("/dev/rtc").rfind("2027-12-10 11:00:", 0) == 0; })) << file("/dev/rtc");

    // Summer time in Berlin: two hours ahead of UTC. And back to winter time: one.
    setDate(2027, 6, 15, 13, 7);
    EXPECT_TRUE(eventually([&] { return file("/dev/rtc").rfind("2027-06-15 11:07:", 0) == 0; })) << file("/dev/rtc");
    setDate(2027, 11, 15, 13, 7);
    EXPECT_TRUE(eventually([&] { return file("/dev/rtc").rfind("2027-11-15 12:07:", 0) == 0; })) << file("/dev/rtc");
}

} // namespace
} // namespace phtest
