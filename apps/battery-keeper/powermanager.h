#pragma once

// The power manager's 100 ms tick: the three supply voltages from the ADC published past
// their thresholds, the choice of the source that powers the unit (battery, VLink bus,
// USB-C device port, gold cap) with the two supply enables, the USB-C role, the gold-cap
// input for the status line, and the battery monitor while a pack is present.

#include "AttributeWatch.h"
#include "CallbackFunction.h"
#include "RepeatedFailure.h"
#include "EventPoll.h"
#include "Gpio.h"
#include "analogsensor.h"
#include "battery.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"

#include <chrono>
#include <functional>
#include <memory>

enum class UsbRole : int { NotConnected = 0, Host = 1, Device = 2 };

class PowerManager {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int tickMs = 100;
    // A voltage the ADC has not given for this long (five ticks) is unknown, whatever the
    // other two do: a stale voltage is no measurement.
    static constexpr std::chrono::milliseconds silence { 500 };

    PowerManager(EventPoll* poll, const gen::BlockSet& blocks, Battery& battery,
                 Clock clock = std::chrono::steady_clock::now);
    ~PowerManager();
    PowerManager(const PowerManager&) = delete;
    PowerManager& operator=(const PowerManager&) = delete;

    // The GPIO lines, the role file and the ADC; raises when a chip or line is missing.
    void start();
    // Ticks every 100 ms until SIGINT or SIGTERM.
    void run();
    void tick();

    UsbRole usbRole() const { return role; }
    bool goldcapCharging() const { return goldcapIsCharging; }

private:
    void openUsbRole();
    void readUsbRole();
    void onGoldcapChargingEvent(uint32_t kind);
    void onUsbPowerFaultEvent(uint32_t kind);
    void setVlinkPowerFromBattery(bool on, const char* reason);
    void readVoltages();
    void publish(int index, float& stored, uint32_t event, float threshold);
    // The stored voltage the decision stands on; while it is unknown, the last one read.
    float decisionVolts(int index, float stored) const;
    void decide();
    void statusLine();

    EventPoll* poll;
    gen::MemDynamic& dynamic;
    Battery& battery;
    Clock clock;

    std::unique_ptr<GpioChip> chip0;
    std::unique_ptr<GpioChip> chip5;
    std::unique_ptr<GpioChip> chip6;
    std::unique_ptr<GpioLine> usbPowerFault;
    std::unique_ptr<GpioLine> vlinkEnable;
    std::unique_ptr<GpioLine> batteryEnable;
    std::unique_ptr<GpioLine> goldcapChargingLine;
    EventPoll::CallbackFunction usbPowerFaultWatcher;
    EventPoll::CallbackFunction goldcapChargingWatcher;
    EventPoll::CallbackFunction roleWatcher;
    std::unique_ptr<AttributeWatch> roleFile;
    std::unique_ptr<AnalogSensor> adc;
    bool adcOpen { false };

    UsbRole role { UsbRole::NotConnected };
    bool goldcapIsCharging { false };

    float readings[3] {};
    // When each voltage was last read, whether it is unknown for its silence, its failures and
    // its silences.
    std::chrono::steady_clock::time_point lastReading[3] {};
    bool unknown[3] {};
    // On the manager's clock, as the voltages' silence.
    RepeatedFailure readFailures[3] { RepeatedFailure(clock), RepeatedFailure(clock), RepeatedFailure(clock) };
    RepeatedFailure silences[3] { RepeatedFailure(clock), RepeatedFailure(clock), RepeatedFailure(clock) };
    // No power state is published before the ADC gave a reading.
    bool measured { false };
    bool batteryPresent { false };
    bool batteryEnableOn { true };
    bool usbRow { false };
    bool statusPending { false };
    gen::PowerState loggedState { gen::PowerState(0) };
    bool loggedPresent { false };
    bool loggedSystem { true };
    bool loggedVlink { false };
    std::chrono::steady_clock::time_point lastBatteryLog {};

    // Last, so they leave the loop before what they watch is closed.
    EventPoll::Watch usbPowerFaultWatch;
    EventPoll::Watch goldcapChargingWatch;
    EventPoll::Watch roleWatch;
};
