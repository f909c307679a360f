// The power manager's tick in-process, with a steady clock of the test's own, on the host's
// GPIO line files, ADC tree and role file, and the gauge peer on the HDQ line: when the
// status line, the VLINK line and the battery line are logged.

#include "powermanager.h"

#include "KeeperWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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
