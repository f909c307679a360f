// The battery monitor in-process, with a monotonic clock of the test's own and the gauge
// peer on its line: the five polling steps, the 250 ms and 1 s limits of the authentication
// (reached by moving the clock, not by waiting), the retry, removal and the recency of the
// values.

#include "battery.h"

#include "KeeperWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace bktest {
namespace {

constexpr int64_t ms = 1'000'000;

class BatteryMonitor : public KeeperWorld {
protected:
    BatteryMonitor()
        : KeeperWorld(false)
    {
        attachGauge();
    }

    void make(bool withKey = true)
    {
        std::optional<Hdq::Key> key;
        if (withKey) {
            key.emplace();
            std::copy_n(testKey, 16, key->begin());
        }
        battery = std::make_unique<Battery>(&poll, blocks(), key, root().path("/dev/ttymxc5"), [this] { return now; });
        battery->open();
    }
    // One call of the tick, 100 ms after the last, then the loop until the link is idle or
    // only the authentication waits (bounded).
    void call()
    {
        now += 100 * ms;
        battery->cyclic();
        if (answering)
            settle();
    }
    void settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Hdq::Transfer* transfer = battery->link().current();
            if (!transfer)
                return;
            auto* authentication = dynamic_cast<Hdq::Authentication*>(transfer);
            if (authentication && authentication->nextAddress == 0)
                return;
            poll.wait(20);
        }
    }

    EventPoll poll;
    // A mute gauge ends no read: nothing to wait for.
    bool answering { true };
    int64_t now { 1000 * ms };
    std::unique_ptr<Battery> battery;
};

TEST_F(BatteryMonitor, GenuinePackPassesAfterTheWaitAndIsAskedForItsCharge)
{
    make();
    testsupport::LogMark log;
    for (int i = 0; i < 3; ++i)
        call();
    EXPECT_FLOAT_EQ(dynamic.BattVoltage, 12.6f);
    EXPECT_NEAR(dynamic.BattTemperature, 25.05f, 1e-4f);
    EXPECT_FLOAT_EQ(dynamic.BattCurrent, -1.0f);
    // The register reads' bytes are not the challenge's: counted with it, they ended the wait
    // below before the gauge had the challenge's last bytes, whose late echoes then spoiled
    // the response read.
    gauge->transfers();
    call(); // 4: the challenge
    EXPECT_EQ(battery->authState(), Battery::Computing);
    const int64_t challenged = now;
    // The program's loop reads the challenge's echoes between its ticks; here that is done
    // once the gauge has all 48 bytes, and so has echoed them.
    std::string challenge;
    ASSERT_TRUE(eventually([&] {
        for (const std::string& word : gauge->transfers())
            challenge += word;
        return challenge.size() >= 2 * 48;
    }));
    EXPECT_EQ(challenge.size(), 2u * 48) << challenge;
    while (poll.wait(0) != EventPoll::Timeout) {
    }
    call(); // 5
    call(); // 6
    EXPECT_EQ(battery->authState(), Battery::Computing);
    // Exactly 250 ms is not more than 250 ms.
    now = challenged + 250 * ms - 100 * ms;
    call();
    EXPECT_EQ(battery->authState(), Battery::Computing);
    call(); // more than 250 ms: the response is read
    ASSERT_TRUE(eventually([&] {
        poll.wait(20);
        return battery->isSmart() && dynamic.BattPercent == 87;
    })) << log.text();
    EXPECT_EQ(battery->authState(), Battery::Known);
    EXPECT_EQ(battery->pollingStep(), 4);
    call(); // the pause
    EXPECT_EQ(battery->pollingStep(), 0);
    dynamic.BattVoltage = 0;
    call();
    EXPECT_FLOAT_EQ(dynamic.BattVoltage, 12.6f);
}

TEST_F(BatteryMonitor, MuteGaugeFailsTwiceOnTheOneSecondLimit)
{
    gauge->mode("mute");
    answering = false;
    make();
    testsupport::LogMark log;
    for (int i = 0; i < 4; ++i)
        call();
    const int64_t challenged = now;
    EXPECT_EQ(battery->authState(), Battery::Computing);
    now = challenged + 300 * ms;
    battery->cyclic();
    EXPECT_EQ(battery->authState(), Battery::AwaitResult);
    now = challenged + 1000 * ms;
    battery->cyclic();
    EXPECT_EQ(battery->authState(), Battery::AwaitResult) << "1 s is not more than 1 s";
    now += 1;
    battery->cyclic();
    // The retry starts in the same call.
    EXPECT_EQ(log.count("Authentication failed, trying again"), 1);
    EXPECT_EQ(log.count("Checking battery type"), 2);
    EXPECT_EQ(battery->authState(), Battery::Computing);
    now += 260 * ms;
    battery->cyclic();
    now += 1000 * ms;
    battery->cyclic();
    EXPECT_EQ(log.count("Battery is not smart"), 1);
    EXPECT_FALSE(battery->isSmart());
    EXPECT_EQ(battery->authState(), Battery::Known);
    EXPECT_EQ(battery->pollingStep(), 4);
    EXPECT_EQ(dynamic.BattVoltage, 0.0f) << "a mute gauge gives no values";
    // More than 3 s without an answer: what shared memory holds is no value of this pack.
    now += 1000 * ms;
    battery->cyclic();
    EXPECT_TRUE(std::isnan(dynamic.BattVoltage)) << dynamic.BattVoltage;
    EXPECT_TRUE(std::isnan(dynamic.BattTemperature) && std::isnan(dynamic.BattCurrent));
    EXPECT_EQ(log.count("Battery gauge does not give its voltage, it is unknown"), 1);
    // The charge of a pack that is not smart is never read: it went silent on nothing.
    EXPECT_EQ(log.count("Battery gauge does not give its charge"), 0);
}

TEST_F(BatteryMonitor, RemovalResetsValuesAndGivesTheNextPackTwoAttempts)
{
    gauge->mode("mute");
    answering = false;
    make();
    testsupport::LogMark log;
    dynamic.BattPercent = 55;
    dynamic.BattTemperature = 20.0f;
    for (int i = 0; i < 4; ++i)
        call();
    now += 1100 * ms;
    battery->cyclic();
    EXPECT_EQ(log.count("Authentication failed, trying again"), 1);
    battery->removed();
    EXPECT_EQ(dynamic.BattPercent, 0);
    EXPECT_FLOAT_EQ(dynamic.BattTemperature, -273.15f);
    EXPECT_EQ(battery->authState(), Battery::Start);
    EXPECT_EQ(battery->pollingStep(), 0);
    for (int i = 0; i < 4; ++i)
        call();
    now += 1100 * ms;
    battery->cyclic();
    EXPECT_EQ(log.count("Authentication failed, trying again"), 2);
    EXPECT_EQ(log.count("Battery is not smart"), 0);
}

TEST_F(BatteryMonitor, AMinuteOfInvalidBitsWritesALineThenOneAMinuteAndOneWhenItEnds)
{
    make(false);
    gauge->mode("short");
    testsupport::LogMark log;
    const std::string line = "Invalid bit from battery (too short)";
    for (int tick = 0; tick < 600; ++tick)
        call();
    EXPECT_EQ(log.count(line), 1) << log.text();
    call();
    EXPECT_EQ(log.count(line), 2) << "a minute on, one line with the count";
    EXPECT_EQ(log.count("times more in the last minute"), 1) << log.text();
    for (int tick = 0; tick < 50; ++tick)
        call();
    EXPECT_EQ(log.count(line), 2);
    gauge->mode("genuine");
    for (int tick = 0; tick < 5; ++tick)
        call();
    EXPECT_EQ(log.count("then it ended"), 1) << log.text();
    EXPECT_FLOAT_EQ(dynamic.BattVoltage, 12.6f);
}

// A contact that drops for 4 s at a time and comes back for a second, for two minutes of the
// monitor's clock: every value goes unknown and is given again each time, in a few lines a
// minute, not two lines an outage.
TEST_F(BatteryMonitor, AContactThatComesAndGoesIsAFewLinesAMinute)
{
    make(false);
    call();
    ASSERT_FLOAT_EQ(dynamic.BattVoltage, 12.6f);
    testsupport::LogMark log;
    int outages = 0;
    for (int cycle = 0; cycle < 24; ++cycle) {
        gauge->mode("mute");
        answering = false;
        for (int tick = 0; tick < 40; ++tick)
            call();
        outages += std::isnan(dynamic.BattVoltage) && std::isnan(dynamic.BattTemperature) && std::isnan(dynamic.BattCurrent);
        gauge->mode("genuine");
        answering = true;
        for (int tick = 0; tick < 10; ++tick)
            call();
        ASSERT_FLOAT_EQ(dynamic.BattVoltage, 12.6f) << log.text();
        ASSERT_NEAR(dynamic.BattTemperature, 25.05f, 1e-4f);
        ASSERT_FLOAT_EQ(dynamic.BattCurrent, -1.0f);
    }
    EXPECT_EQ(outages, 24);
    for (const char* value : { "voltage", "temperature", "current" }) {
        for (const std::string& line : { std::string("Battery gauge does not give its ") + value + ", it is unknown",
                                         std::string("Battery gauge gives its ") + value + " again" })
            EXPECT_LE(log.count(line), 6) << line << "\n" << log.text();
    }
}

TEST_F(BatteryMonitor, ValuesAreRecentForLessThanASecond)
{
    make(false);
    EXPECT_FALSE(battery->hasRecentValues());
    call();
    ASSERT_FLOAT_EQ(dynamic.BattVoltage, 12.6f);
    const int64_t read = now;
    now = read + 999 * ms;
    EXPECT_TRUE(battery->hasRecentValues());
    now = read + 1000 * ms;
    EXPECT_FALSE(battery->hasRecentValues());
}

TEST_F(BatteryMonitor, WithoutAKeyNoExchangeRunsAndThePackIsNotSmart)
{
    make(false);
    testsupport::LogMark log;
    for (int i = 0; i < 9; ++i)
        call();
    EXPECT_FALSE(battery->isSmart());
    EXPECT_EQ(log.count("Checking battery type"), 0);
    EXPECT_TRUE(gauge->transfers().size() >= 6);
    EXPECT_EQ(dynamic.BattPercent, 0);
}

} // namespace
} // namespace bktest
