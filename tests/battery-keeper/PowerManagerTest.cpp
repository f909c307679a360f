// The power manager's tick in-process, with a steady clock of the test's own, on the host's
// GPIO line files, ADC tree and role file, and the gauge peer on the HDQ line: when the
// status line, the VLINK line and the battery line are logged.

#include "powermanager.h"

#include "KeeperWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

using namespace std::chrono_literals;

namespace bktest {
namespace {

class PowerTick : public KeeperWorld {
protected:
    PowerTick()
        : KeeperWorld(false)
    {
        attachGauge();
        battery = std::make_unique<Battery>(&poll, blocks(), std::nullopt, root().path("/dev/ttymxc5"));
        battery->open();
        setVolts(BatteryChannel, 12.0f);
        setVolts(IntermediateChannel, 5.0f);
        manager = std::make_unique<PowerManager>(&poll, blocks(), *battery, [this] { return now; });
        manager->start();
        log = testsupport::LogMark();
    }
    // What the loop has (line events, the gauge's answers), then one tick 100 ms on.
    void tick()
    {
        while (poll.wait(0) != EventPoll::Timeout) {
        }
        now += 100ms;
        manager->tick();
    }
    int statusLines() const { return log.count("PowerState: "); }
    // A supply as the ADC gives it and as the manager stores it.
    struct Supply {
        const char* name;
        int position;
        float volts;
        float& stored;
    };
    std::string rawFile(int position)
    {
        return root().path("/sys/bus/iio/devices/iio:device0") + "/in_voltage" + std::to_string(position) + "/raw";
    }

    EventPoll poll;
    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::now() };
    std::unique_ptr<Battery> battery;
    std::unique_ptr<PowerManager> manager;
    testsupport::LogMark log;
};

TEST_F(PowerTick, StatusLineComesAtTheSecondTickAndOneTickAfterAChange)
{
    tick();
    EXPECT_EQ(statusLines(), 0);
    tick();
    EXPECT_EQ(statusLines(), 1);
    EXPECT_TRUE(log.contains("PowerState:  DumbBattery, Battery: 12.0V present >System >VLink, VLink:  0.0V, Int:  5.0V, "
                             "GoldCap discharging, USB role = Not Connected"))
        << log.text();
    EXPECT_EQ(log.count("Enabling VLINK power from battery: No VLink supply"), 1);
    tick();
    tick();
    EXPECT_EQ(statusLines(), 1);

    // The gold cap alone prints nothing.
    setInput(5, 11, 1);
    ASSERT_TRUE(eventually([&] {
        poll.wait(10);
        return manager->goldcapCharging();
    }));
    tick();
    tick();
    EXPECT_EQ(statusLines(), 1);

    // The pack goes: logged one tick later, with that tick's values.
    setCount(BatteryChannel, 0);
    tick();
    EXPECT_EQ(statusLines(), 1);
    tick();
    EXPECT_EQ(statusLines(), 2);
    EXPECT_TRUE(log.contains("PowerState:      GoldCap, Battery:  0.0V  absent >System       , VLink:  0.0V, Int:  5.0V, "
                             "GoldCap    charging, USB role = Not Connected"))
        << log.text();
    EXPECT_EQ(log.count("Disabling VLINK power from battery: No battery"), 1);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(log.count("VLINK power from battery"), 2) << "only changes of the line are logged";
    // The request wrote the first value, every one of the 13 ticks another.
    EXPECT_EQ(line(6, 14, true).size(), 2u * 14) << "the line itself is written at every tick";
}

TEST_F(PowerTick, BatteryLineAfterMoreThanAMinuteAndOnlyWithABattery)
{
    const auto started = now;
    tick();
    now = started + 60s - 100ms;
    tick();
    EXPECT_EQ(log.count(", ADC: "), 0);
    now = started + 60s + 1ns - 100ms;
    tick();
    EXPECT_EQ(log.count("V   0%, ADC: 12.00V"), 1) << log.text();
    tick();
    EXPECT_EQ(log.count(", ADC: "), 1);
    setCount(BatteryChannel, 0);
    tick();
    now += 120s;
    tick();
    tick();
    EXPECT_EQ(log.count(", ADC: "), 1) << "no battery line without a battery";
}

// One supply whose ADC channel stops giving readings, in each form a read can fail: its
// voltage is unknown once it has been silent for more than 500 ms, the other two keep theirs,
// no supply is switched on the voltage nobody measured, and its next reading is published
// whatever the threshold. A minute of failing reads is one line when they begin and one when
// the voltage goes unknown.
TEST_F(PowerTick, EachVoltageGoesUnknownOnItsOwnSilence)
{
    Supply supplies[] = {
        { "VLink", VLinkChannel, 3.0f, dynamic.VoltageVLink },
        { "battery", BatteryChannel, 12.0f, dynamic.VoltageBattery },
        { "intermediate", IntermediateChannel, 5.0f, dynamic.VoltageIntermediate },
    };
    struct Failure {
        const char* what;
        std::function<void(int position)> make;
    };
    const Failure failures[] = {
        { "not a number", [&](int position) { testsupport::writeFile(rawFile(position), "x\n"); } },
        { "empty", [&](int position) { testsupport::writeFile(rawFile(position), ""); } },
        { "gone", [&](int position) { std::filesystem::remove(rawFile(position)); } },
    };
    const auto near = [](float a, float b) { return std::fabs(a - b) < 0.02f; };
    for (const Failure& failure : failures) {
        for (const Supply& supply : supplies) {
            SCOPED_TRACE(std::string(supply.name) + ", " + failure.what);
            for (const Supply& each : supplies)
                setVolts(each.position, each.volts);
            tick();
            tick();
            for (const Supply& each : supplies)
                ASSERT_TRUE(near(each.stored, each.volts)) << each.name << " " << each.stored;
            const uint32_t state = uint32_t(dynamic.PowerState);
            const std::string vlinkLine = line(6, 14);
            testsupport::LogMark marked;
            failure.make(supply.position);
            for (int i = 0; i < 5; ++i)
                tick();
            EXPECT_TRUE(near(supply.stored, supply.volts)) << "500 ms without a reading keep the voltage";
            tick();
            EXPECT_TRUE(std::isnan(supply.stored)) << supply.stored;
            // A minute of ticks.
            for (int i = 0; i < 600; ++i)
                tick();
            EXPECT_TRUE(std::isnan(supply.stored)) << supply.stored;
            for (const Supply& other : supplies)
                EXPECT_TRUE(&other == &supply || near(other.stored, other.volts)) << other.name << " " << other.stored;
            EXPECT_EQ(uint32_t(dynamic.PowerState), state);
            EXPECT_EQ(line(6, 14), vlinkLine) << "the VLink supply is not switched on an unknown voltage";
            // A minute of failed reads: its first line (or, back within the minute of the last
            // run's line, none) and the minute's count.
            const int failed = marked.count(std::string("ADC: the ") + supply.name + " voltage can't be read");
            EXPECT_TRUE(failed == 1 || failed == 2) << marked.text();
            EXPECT_EQ(marked.count(std::string("ADC: no ") + supply.name + " voltage for 500 ms, it is unknown"), 1)
                << marked.text();
            EXPECT_LE(marked.count("  Error  "), 3) << marked.text();
            // Back, also with a reading within the threshold of the last one.
            setVolts(supply.position, supply.volts);
            tick();
            EXPECT_TRUE(near(supply.stored, supply.volts)) << supply.stored;
            EXPECT_EQ(marked.count(std::string("ADC: the ") + supply.name + " voltage is read again"), 1) << marked.text();
        }
    }
}

// A supply whose ADC channel fails for 0.7 s of every second, for two minutes of the manager's
// clock: it goes unknown and is read again each second, in a few lines a minute.
TEST_F(PowerTick, AFlappingVoltageIsAFewLinesAMinute)
{
    Supply supplies[] = {
        { "VLink", VLinkChannel, 3.0f, dynamic.VoltageVLink },
        { "battery", BatteryChannel, 12.0f, dynamic.VoltageBattery },
        { "intermediate", IntermediateChannel, 5.0f, dynamic.VoltageIntermediate },
    };
    for (const Supply& supply : supplies) {
        SCOPED_TRACE(supply.name);
        for (const Supply& each : supplies)
            setVolts(each.position, each.volts);
        tick();
        testsupport::LogMark marked;
        int outages = 0;
        for (int second = 0; second < 120; ++second) {
            testsupport::writeFile(rawFile(supply.position), "x\n");
            for (int i = 0; i < 7; ++i)
                tick();
            outages += std::isnan(supply.stored);
            setVolts(supply.position, supply.volts);
            for (int i = 0; i < 3; ++i)
                tick();
            ASSERT_FALSE(std::isnan(supply.stored));
        }
        EXPECT_EQ(outages, 120);
        const std::string name = supply.name;
        for (const std::string& text : { "ADC: no " + name + " voltage for 500 ms, it is unknown",
                                         "ADC: the " + name + " voltage is read again",
                                         "ADC: the " + name + " voltage can't be read" })
            EXPECT_LE(marked.count(text), 6) << text << "\n" << marked.text();
    }
}

TEST_F(PowerTick, NoPowerStateBeforeTheFirstReading)
{
    // A fresh manager on an ADC without the device: the stored voltages are never measured.
    std::filesystem::remove_all(root().path("/sys/bus/iio/devices/iio:device0"));
    dynamic.VoltageBattery = 12.0f;
    manager = std::make_unique<PowerManager>(&poll, blocks(), *battery, [this] { return now; });
    manager->start();
    EXPECT_TRUE(log.contains("ADC not working, can't read voltages"));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(uint32_t(dynamic.PowerState), 0u);
    EXPECT_EQ(statusLines(), 0);
}

} // namespace
} // namespace bktest
