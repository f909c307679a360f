#pragma once

// One focus drive on a recorded bus with the scripted motor at address 20. The fixture plays
// the bus layer's part: every tick it hands the drive the axis input (or parks it while it is
// not ready), the motor side and the control cycle, then lets the motor answer and report its
// control state and position. Time is a fake clock advanced by the ticks.

#include "VLinkBus.h"
#include "axdrive.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

class DriveBus : public VLinkBus {
protected:
    static constexpr int64_t Ms = 1'000'000;
    static constexpr int64_t Tick = 16 * Ms;

    // The drives' log sink is a plain function: it keeps the formatted texts here.
    static inline std::vector<std::string> driveLogs;
    static int recordLog(unsigned, const char*, int, const char* format, ...) __attribute__((format(printf, 4, 5)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        driveLogs.emplace_back(text);
        return n;
    }
    static bool driveLogged(const std::string& text)
    {
        return std::find(driveLogs.begin(), driveLogs.end(), text) != driveLogs.end();
    }

    int64_t now { 1'000 * Ms };
    peer::Motor motor;
    AxDrive drive { VLinkDataTypes::Focus, [this] { return now; } };

    // What the bus layer hands the drive.
    bool listed { true };       // the motor is one of the bus layer's devices
    bool axisEnabled { true };
    int passThrough { 0 };
    int side { VLinkDataTypes::Right };
    int controlMode { VLinkControlPosition };
    float position { 0 };
    float speed { 0 };

    std::vector<int> hookCalls;
    int hookAnswer { 7 };

    void SetUp() override
    {
        VLinkBus::SetUp();
        driveLogs.clear();
        motor.functionKey = VLinkKeyFocus;
        join(motor);
        report();
        forget();
        setUpDrive(drive);
    }

    void setUpDrive(AxDrive& d)
    {
        d.setLogFunction(&recordLog);
        d.setPredicates(
            [this](const VLinkDevice& device) {
                const Knot* knot = device.knot();
                return listed && knot && knot->address != VLinkNoAddress;
            },
            [this](VLinkDataTypes::Axis) { return axisEnabled; });
        d.setMotorHook([this](int value) {
            hookCalls.push_back(value);
            return hookAnswer;
        });
    }

    // The motor's periodic reports: control state (settings, master, range) and position.
    void report()
    {
        deliver(motor.control());
        deliver(motor.report());
    }

    // One control cycle as the bus layer runs it, then the motor's answers and reports.
    void tick(int64_t step = Tick) { tickDrive(drive, step); }

    void tickDrive(AxDrive& d, int64_t step = Tick)
    {
        now += step;
        int mode = controlMode;
        if ((d.isReady() && !d.suspended()) || d.manualCalibrationRunning())
            d.setInput(mode, position, speed);
        else if (axisEnabled)
            d.holdTarget();
        else
            mode = VLinkControlDisabled;
        d.setSide(side);
        d.cycle(mode, passThrough);
        exchange(motor);
        report();
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    // Cycles until the drive has attached and the unit controls the motor.
    void takeControl()
    {
        for (int i = 0; i < 10 && !(drive.present() && drive.requestFlag() && vlink_motor_owned(*drive.slot())); ++i)
            tick();
        ASSERT_TRUE(drive.present());
        ASSERT_TRUE(drive.requestFlag());
        ASSERT_TRUE(vlink_motor_owned(*drive.slot()));
    }

    std::vector<peer::SettingsWord> settingsSent() const
    {
        std::vector<peer::SettingsWord> out;
        for (const peer::Heard& h : motorFrames(2))
            out.push_back(peer::settingsWord(h.data));
        return out;
    }

    // The value E codes the unit sent (settings frames whose value E changed).
    std::vector<unsigned> valueEsSent() const
    {
        std::vector<unsigned> out;
        for (const peer::SettingsWord& w : settingsSent()) {
            if (w.moreChanged & 1)
                out.push_back(w.valueE);
        }
        return out;
    }
};
