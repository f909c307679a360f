#include "powermanager.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/Enums.h"
#include "gen/EventIds.h"

#include <cmath>
#include <exception>
#include <limits>
#include <sys/epoll.h>

namespace {

constexpr const char* usbRolePath = "/sys/bus/i2c/devices/1-0060/state";
constexpr const char* adcName = "2198000.adc";
constexpr float adcScale = 0.010630835f;
constexpr int samplingFrequency = 7541;
// Channel-list positions of the VLink supply, the battery and the intermediate rail.
constexpr int channelPositions[3] = { 5, 7, 9 };
constexpr float thresholdVLink = 0.2f;
constexpr float thresholdIntermediate = 0.1f;
constexpr float batteryPresentAbove = 5.0f;
constexpr auto batteryLogPeriod = std::chrono::seconds(60);
constexpr const char* supplyNames[3] = { "VLink", "battery", "intermediate" };
constexpr float unknownVolts = std::numeric_limits<float>::quiet_NaN();

const char* roleText(UsbRole role)
{
    switch (role) {
    case UsbRole::Host:
        return "Host";
    case UsbRole::Device:
        return "Device";
    default:
        return "Not Connected";
    }
}

const char* powerStateText(gen::PowerState state)
{
    const auto index = uint32_t(state);
    return index < 6 ? gen::enumTexts::PowerState[index] : "?";
}

} // namespace

PowerManager::PowerManager(EventPoll* eventPoll, const gen::BlockSet& blocks, Battery& monitor, Clock steadyClock)
    : poll(eventPoll)
    , dynamic(blocks.get<gen::MemDynamic>())
    , battery(monitor)
    , clock(std::move(steadyClock))
    , usbPowerFaultWatcher([this](uint32_t kind) { onUsbPowerFaultEvent(kind); })
    , goldcapChargingWatcher([this](uint32_t kind) { onGoldcapChargingEvent(kind); })
    , roleWatcher([this](uint32_t kind) {
        if (kind == EventPoll::Urgent || kind == EventPoll::Readable)
            readUsbRole();
    })
{
}

PowerManager::~PowerManager()
{
    roleWatch.reset();
    roleFile.reset();
    goldcapChargingWatch.reset();
    usbPowerFaultWatch.reset();
    usbPowerFault.reset();
    goldcapChargingLine.reset();
    adc.reset();
}

void PowerManager::start()
{
    chip0 = openGpioChip("/dev/gpiochip0");
    chip5 = openGpioChip("/dev/gpiochip5");
    chip6 = openGpioChip("/dev/gpiochip6");
    if (!chip0)
        RAISE_ERROR("Gpio0 open");
    if (!chip5)
        RAISE_ERROR("Gpio5 open");
    if (!chip6)
        RAISE_ERROR("Gpio6 open");

    usbPowerFault = chip0->requestBothEdges(1, "usbPowerFault", true);
    if (!usbPowerFault)
        THROW_SYSTEM_ERROR("request usbPowerFault");
    usbPowerFaultWatch = poll->add(usbPowerFault->eventFd(), &usbPowerFaultWatcher, EPOLLIN);
    vlinkEnable = chip6->requestOutput(14, "vlinkEnable", 0);
    if (!vlinkEnable)
        THROW_SYSTEM_ERROR("request vlinkEnable");
    batteryEnable = chip5->requestOutput(9, "batteryEnable", 1);
    if (!batteryEnable)
        THROW_SYSTEM_ERROR("request batteryEnable");
    goldcapChargingLine = chip5->requestBothEdges(11, "goldcapCharging", true);
    if (!goldcapChargingLine)
        THROW_SYSTEM_ERROR("request goldcapCharging");
    goldcapChargingWatch = poll->add(goldcapChargingLine->eventFd(), &goldcapChargingWatcher, EPOLLIN);
    goldcapIsCharging = goldcapChargingLine->value() > 0;

    openUsbRole();

    adc = std::make_unique<AnalogSensor>(poll);
    try {
        adc->open(adcName, nullptr);
        adcOpen = true;
    } catch (const std::exception&) {
        LOG(Error, "ADC not working, can't read voltages");
    }
    if (adcOpen) {
        if (adc->channelCount() <= size_t(channelPositions[2]))
            LOG(Warn, "ADC: %zu channels, the voltages beyond them are not read", adc->channelCount());
        for (int position : channelPositions) {
            if (size_t(position) < adc->channelCount())
                adc->writeChannelAttr(position, "sampling_frequency", samplingFrequency);
        }
    }

    // The readings start from what is published; they count once the ADC gave one.
    readings[0] = dynamic.VoltageVLink;
    readings[1] = dynamic.VoltageBattery;
    readings[2] = dynamic.VoltageIntermediate;
    batteryEnableOn = batteryEnable->value() == 1;
    loggedSystem = batteryEnableOn;
    loggedVlink = vlinkEnable->value() == 1;
    lastBatteryLog = clock();
    for (auto& at : lastReading)
        at = lastBatteryLog;
}

void PowerManager::run()
{
    poll->setTimer(tickMs);
    int result;
    while ((result = poll->wait(-1)) != EventPoll::Quit) {
        if (result == EventPoll::TimerExpired)
            tick();
    }
}

void PowerManager::openUsbRole()
{
    roleFile = AttributeWatch::open(usbRolePath);
    if (!roleFile)
        return;
    readUsbRole();
    roleWatch = poll->add(roleFile->eventFd(), &roleWatcher, roleFile->events());
}

void PowerManager::readUsbRole()
{
    char text[32];
    if (roleFile->read(text, sizeof text) <= 0)
        return;
    role = text[0] == '2' ? UsbRole::Device : text[0] == '1' ? UsbRole::Host : UsbRole::NotConnected;
    LOG(LogLight, "USB-C role changed to %s", roleText(role));
}

void PowerManager::onUsbPowerFaultEvent(uint32_t kind)
{
    GpioEdge edge;
    if (kind == EventPoll::Readable)
        usbPowerFault->readEvent(edge);
}

void PowerManager::onGoldcapChargingEvent(uint32_t kind)
{
    GpioEdge edge;
    if (kind == EventPoll::Readable && goldcapChargingLine->readEvent(edge))
        goldcapIsCharging = edge == GpioEdge::Rising;
}

void PowerManager::setVlinkPowerFromBattery(bool on, const char* reason)
{
    if ((vlinkEnable->value() == 1) != on)
        LOG(LogLight, "%sabling VLINK power from battery: %s", on ? "En" : "Dis", reason);
    vlinkEnable->setValue(on ? 1 : 0);
}

void PowerManager::tick()
{
    if (!roleFile)
        openUsbRole();
    readVoltages();
    if (!measured)
        return;

    const float threshold = dynamic.VoltageBattery > batteryPresentAbove ? 0.1f : 0.5f;
    publish(0, dynamic.VoltageVLink, gen::VarVoltageVLinkChanged, thresholdVLink);
    publish(1, dynamic.VoltageBattery, gen::VarVoltageBatteryChanged, threshold);
    publish(2, dynamic.VoltageIntermediate, gen::VarVoltageIntermediateChanged, thresholdIntermediate);

    decide();

    if (usbRow) {
        if (batteryEnableOn) {
            batteryEnable->setValue(0);
            batteryEnableOn = false;
        }
    } else if (!batteryEnableOn) {
        batteryEnable->setValue(1);
        batteryEnableOn = true;
    }
    statusLine();
}

void PowerManager::readVoltages()
{
    if (!adcOpen)
        return;
    const auto now = clock();
    for (int i = 0; i < 3; ++i) {
        if (size_t(channelPositions[i]) >= adc->channelCount())
            continue;
        int32_t count = 0;
        bool read = false;
        try {
            read = adc->readChannelAttr(channelPositions[i], "raw", count) >= 0;
        } catch (const std::exception&) {
        }
        if (!read) {
            LOG_REPEATED(readFailures[i], Error, "ADC: the %s voltage can't be read", supplyNames[i]);
            continue;
        }
        LOG_REPEATED_END(readFailures[i]);
        readings[i] = float(count) * adcScale;
        lastReading[i] = now;
        measured = true;
    }
}

void PowerManager::publish(int index, float& stored, uint32_t event, float threshold)
{
    const bool silent = clock() - lastReading[index] > silence;
    if (silent) {
        if (!unknown[index])
            LOG_REPEATED(silences[index], Error, "ADC: no %s voltage for %lld ms, it is unknown", supplyNames[index],
                         static_cast<long long>(silence.count()));
        unknown[index] = true;
        setAndPost(stored, Notify { event, 0, 0 }, unknownVolts);
        return;
    }
    unknown[index] = false;
    LOG_REPEATED_RECOVERED(silences[index], LogLight, "ADC: the %s voltage is read again", supplyNames[index]);
    // An unknown stored value is no reference for the threshold: the reading is news.
    if (std::isnan(stored) || std::fabs(readings[index] - stored) > threshold)
        setAndPost(stored, Notify { event, 0, 0 }, readings[index]);
}

float PowerManager::decisionVolts(int index, float stored) const
{
    // A supply is not switched on a voltage nobody measured: while one is unknown, the
    // decision stands on its last reading.
    return std::isnan(stored) ? readings[index] : stored;
}

void PowerManager::decide()
{
    const float vlink = decisionVolts(0, dynamic.VoltageVLink);
    const float batteryVoltage = decisionVolts(1, dynamic.VoltageBattery);
    gen::PowerState state;
    usbRow = false;
    if (batteryVoltage > batteryPresentAbove) {
        battery.cyclic();
        if (vlink - 0.5f >= batteryVoltage) {
            setVlinkPowerFromBattery(false, "VLink voltage higher");
            state = gen::PowerState(3);
        } else {
            setVlinkPowerFromBattery(true, "No VLink supply");
            if (role == UsbRole::Device) {
                state = gen::PowerState(5);
                usbRow = true;
            } else {
                state = battery.isSmart() ? gen::PowerState(1) : gen::PowerState(2);
            }
        }
        setAndPost(dynamic.PowerState, Notify { gen::VarPowerStateChanged, 0, 0 }, state);
        const auto now = clock();
        if (now - lastBatteryLog > batteryLogPeriod) {
            LOG(LogLight, "Battery: %4.2fV %3i%%, ADC: %4.2fV", double(dynamic.BattVoltage), int(dynamic.BattPercent),
                double(dynamic.VoltageBattery));
            lastBatteryLog = now;
        }
        batteryPresent = true;
    } else {
        if (batteryPresent)
            battery.removed();
        setVlinkPowerFromBattery(false, "No battery");
        state = vlink >= 6.0f ? gen::PowerState(3) : role == UsbRole::Device ? gen::PowerState(5) : gen::PowerState(4);
        setAndPost(dynamic.PowerState, Notify { gen::VarPowerStateChanged, 0, 0 }, state);
        batteryPresent = false;
    }
}

void PowerManager::statusLine()
{
    const bool vlinkOn = vlinkEnable->value() == 1;
    if (statusPending) {
        LOG(LogLight,
            "PowerState: %12s, Battery: %4.1fV %s %s %s, VLink: %4.1fV, Int: %4.1fV, GoldCap %scharging, USB role = %s",
            powerStateText(dynamic.PowerState), double(dynamic.VoltageBattery), batteryPresent ? "present" : " absent",
            batteryEnableOn ? ">System" : "       ", vlinkOn ? ">VLink" : "      ", double(dynamic.VoltageVLink),
            double(dynamic.VoltageIntermediate), goldcapIsCharging ? "   " : "dis", roleText(role));
        loggedState = dynamic.PowerState;
        loggedPresent = batteryPresent;
        loggedSystem = batteryEnableOn;
        loggedVlink = vlinkOn;
        statusPending = false;
    } else if (dynamic.PowerState != loggedState || batteryPresent != loggedPresent || batteryEnableOn != loggedSystem
               || vlinkOn != loggedVlink) {
        statusPending = true;
    }
}
