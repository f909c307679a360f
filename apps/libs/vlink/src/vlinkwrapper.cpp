/*
 * Joins the VLink core, which calls back through hooks, to an object that lists the devices on the
 * bus and steers one AxDrive per drive slot. init parses the identity and start installs the
 * hooks; after that run has to be called again and again, since it cycles the drives, the core's
 * timers and the update queue. Frames enter at receiveFrame and leave through the send function,
 * while knots the core mounts or removes fill and empty the device table. Per-axis methods look up
 * a present drive and fall back to a neutral result without one. Requests to a device are polled:
 * the caller repeats the same call until the reply is there.
 */
#include "vlinkwrapper.h"

#include "Host.h"
#include "Log.h"
#include "vlinkboot.h"
#include "vlinkcmd.h"
#include "vlinkmotor.h"
#include "vlinktransfer.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <iterator>

namespace {

// The one wrapper of the process, for the core's hooks.
VLinkWrapper* theWrapper = nullptr;

// The axis of each drive slot; the slots equal the motors' function keys.
constexpr VLinkDataTypes::Axis driveAxes[VLinkWrapper::DriveCount] = {
    VLinkDataTypes::Focus, VLinkDataTypes::Iris, VLinkDataTypes::Zoom,   VLinkDataTypes::None,
    VLinkDataTypes::None,  VLinkDataTypes::None, VLinkDataTypes::Filter, VLinkDataTypes::AUX,
};

// By axis 0..6: the demand slot (Focus, Iris, Zoom, (none), AUX, Filter) and the drive slot.
constexpr int demandSlots[] = { -1, 0, 1, 2, 4, -1, 5 };
// Demand and drive slots are different numberings: AUX has demand slot 4 but drive slot 7, Filter
// demand slot 5 but drive slot 6. This table has to agree with driveAxes.
constexpr uint8_t driveSlots[] = { VLinkWrapper::NoDrive, 0, 1, 2, 7, VLinkWrapper::NoDrive, 6 };

// -1 covers both an axis outside the table and one without a demand; it must be tested before it
// is used as an index.
int demandSlot(VLinkDataTypes::Axis axis)
{
    return axis >= 0 && axis < int(std::size(demandSlots)) ? demandSlots[axis] : -1;
}

// Minimum gaps in the units of the injected clock. They are checked in run, so the real spacing
// also depends on how often run is called.
constexpr int64_t cyclePeriod = 200'000'000;
constexpr int64_t resendPeriod = 50'000'000;
constexpr int64_t transferPeriod = 20'000'000;

// Runs when strictly more than its period has passed, then counts from now.
bool due(int64_t& last, int64_t now, int64_t period)
{
    // A late call is not followed by a burst: after a pause of 1'000'000'000 the 200'000'000 cycle
    // runs once, not five times.
    if (now - last <= period)
        return false;
    last = now;
    return true;
}

// The value comes from a device, so anything outside the table has to be caught before indexing.
const char* regionText(int value)
{
    static const char* const texts[] = { "JAPAN",     "EUROPE",      "USA",         "SKOREA",    "WORLD",
                                         "AUSTRALIA", "CANADA",      "CHINA",       "EGYPT",     "HONG_KONG",
                                         "INDIA",     "NEW_ZEALAND", "PHILIPPINES", "SINGAPORE", "SOUTH_AFRICA",
                                         "TAIWAN",    "THAILAND",    "UAE" };
    return value >= 0 && value < int(std::size(texts)) ? texts[value] : "UNKNOWN";
}

const char* oemText(int value)
{
    static const char* const texts[] = { "qalm", "axdrive_lite_tx", "cinefade" };
    return value >= 0 && value < int(std::size(texts)) ? texts[value] : "UNKNOWN";
}

} // namespace

VLinkWrapper::VLinkWrapper(SendFunction send, std::function<void()> updateFinished,
                           std::function<bool()> dumpUpdateLines, VLinkTimers::Clock clock)
    : m_update(std::move(updateFinished), std::move(dumpUpdateLines), clock)
    , m_send(std::move(send))
    , m_clock(std::move(clock))
{
    for (int slot = 0; slot < DriveCount; ++slot) {
        auto drive = std::make_unique<AxDrive>(driveAxes[slot], m_clock);
        // The predicates hold this, so the drives must not outlive the wrapper and the wrapper
        // must stay at its address.
        drive->setPredicates([this](const VLinkDevice& device) { return isOwnMotorDevice(device); },
                             [this](VLinkDataTypes::Axis axis) { return isAxisEnabled(axis); });
        drive->setDemand(VLinkFullScale, VLinkControlPosition);
        drive->reset();
        drive->setControlled(false);
        m_drives[size_t(slot)] = std::move(drive);
    }
    for (DeviceEntry& entry : m_devices) {
        // The update view points at the device in the same entry. Entries must therefore stay in
        // place in m_devices, and resetEntry leaves this pointer alone.
        entry.update.device = &entry.device;
        resetEntry(entry);
    }
    // The hooks serve the wrapper constructed last.
    theWrapper = this;
}

VLinkWrapper::~VLinkWrapper()
{
    VLINK_LOG(m_log, DebugAll, "TERMINATE VLINK COMMUNICATION ###");
    for (DeviceEntry& entry : m_devices)
        resetEntry(entry);
    for (auto& drive : m_drives) {
        drive->reset();
        drive->setControlled(false);
    }
    // The core keeps its hooks: they must find no wrapper rather than a destroyed one.
    if (theWrapper == this)
        theWrapper = nullptr;
}

// The function is handed on to the update engine and every drive, so all of them log to the same
// place.
void VLinkWrapper::setLogCallback(VLinkLogFunction log)
{
    m_log = log;
    m_update.setLogCallback(log);
    for (auto& drive : m_drives)
        drive->setLogFunction(log);
}

void VLinkWrapper::setMotorHook(AxDrive::MotorHook hook)
{
    m_motorHook = std::move(hook);
    for (auto& drive : m_drives)
        drive->setMotorHook(m_motorHook);
}

// Parses the identity this unit announces and then starts the core. Text that cannot be parsed is
// logged and replaced, so start runs in any case.
void VLinkWrapper::init(const char* serialText, uint8_t deviceType, const char* versionText,
                        const std::string* nameHolder)
{
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an old error
    // would otherwise look like a new one.
    errno = 0;
    const long serial = serialText ? std::strtol(serialText, &end, 10) : 0;
    // The whole text must be a number from 0 to 65535, because the core takes 16 bits: an empty
    // text, 12a and 70000 all lead to serial 1.
    if (!serialText || end == serialText || *end != '\0' || errno != 0 || serial < 0 || serial > 0xFFFF) {
        VLINK_LOG(m_log, Error, "Couldn't convert serial number. Setting it to 1");
        m_serial = 1;
    } else {
        m_serial = int(serial);
    }
    m_deviceType = deviceType;
    m_name = nameHolder ? *nameHolder : std::string("Unknown Device");
    int major = 0;
    int minor = 0;
    int patch = 0;
    // A partial match such as 1.2 has already written some of the numbers, which is why all three
    // are set back to 0. Text after the third number is ignored.
    if (!versionText || std::sscanf(versionText, "%d.%d.%d", &major, &minor, &patch) != 3) {
        VLINK_LOG(m_log, Error, "Couldn't convert version, setting version to 0.0.0");
        major = minor = patch = 0;
    }
    m_major = major;
    m_minor = minor;
    m_patch = patch;
    start();
}

// Registers everything the core calls back. The lambdas capture nothing and look up theWrapper
// when they fire, so the hooks do not depend on the object that installed them.
void VLinkWrapper::start()
{
    VLinkHostIo io;
    io.sendChannel0 = [](const CanFrame& frame) {
        if (theWrapper)
            theWrapper->sendFrame(frame.id, frame.data.data(), frame.dlc, frame.extended);
    };
    io.userMounted = [](Knot& knot) {
        if (theWrapper)
            theWrapper->onKnotAdded(knot);
    };
    io.userRemoved = [](Knot& knot) {
        if (theWrapper)
            theWrapper->onKnotRemoved(knot);
    };
    io.userCapabilitiesChanged = [](Knot& knot, uint32_t) {
        if (theWrapper)
            theWrapper->onUserCapabilitiesChanged(knot);
    };
    io.log = [](const char* text) {
        if (theWrapper)
            VLINK_LOG(theWrapper->m_log, DebugAll, "VLinkSmon : %s", text);
    };
    VLinkUserHooks user;
    user.functionKey = [](uint8_t, uint8_t) -> uint8_t { return 0; };
    VLinkBootHooks boot;
    boot.deviceInfoRequest = [](uint8_t requester) {
        static const uint8_t info[8] = { 0, 0, 0, 0, 0xFF, 0, 0, 0 };
        vlink_boot_send_info(info, requester);
    };
    // Version 1.2.3 becomes 0x10000 | 0x2000 | 0xC0 = 0x120C0. Minor has 4 bits and patch 6, so
    // they fit up to 15 and 63.
    const uint32_t version = uint32_t(m_major) << 16 | uint32_t(m_minor) << 12 | uint32_t(m_patch) << 6;
    vlink_init(uint16_t(m_serial), m_deviceType, version, m_name.c_str(), user, io, boot);

    VLinkCommandHandlers handlers;
    // Group 5 is taken and does nothing; every other group stays unserved.
    handlers.group5 = [](uint16_t, uint32_t&, uint8_t) -> uint8_t { return 0; };
    handlers.reply = [](uint16_t code, uint32_t value, uint8_t source) {
        if (theWrapper)
            theWrapper->onUserMessage(code, value, source);
    };
    vlink_cmd_init(&handlers, CommandOptions);

    VLinkTransferHooks transfer;
    transfer.progress = [](uint16_t, uint8_t, uint32_t) {};
    transfer.blockReceived = [](uint16_t content, uint8_t length, const uint8_t* data, uint8_t partner) {
        if (theWrapper)
            theWrapper->onDeviceText(content, length, data, partner);
    };
    vlink_set_transfer_hooks(transfer);
}

// Gives all three periodic jobs a fresh start, so that they are not all due at once in the first
// run after a long pause.
void VLinkWrapper::resetTimers()
{
    const int64_t now = m_clock();
    m_lastCycle = m_lastResend = m_lastTransfer = now;
}

// One pass of the wrapper. The update queue moves first, then the drives and devices if the caller
// wants axes controlled, and last the core's periodic jobs, which go on during an update and
// without axis control.
void VLinkWrapper::run(int passThrough, bool controlAxes, bool dumpMotors)
{
    const int64_t now = m_clock();
    if (dumpMotors)
        writeMotorDump();
    else if (m_motorDump.is_open())
        m_motorDump.close();
    // While an update runs, the queue advances at most once per 3'000'000 clock units. Otherwise
    // the engine only gets the chance to continue its own check.
    if (m_updateRunning && now - m_lastUpdateStep > 3'000'000) {
        m_lastUpdateStep = now;
        stepUpdateQueue();
    } else if (!m_updateRunning) {
        m_update.continueCheck();
    }
    if (controlAxes) {
        for (int slot = 0; slot < DriveCount; ++slot) {
            AxDrive& d = *m_drives[size_t(slot)];
            const VLinkDataTypes::Axis axis = d.axis();
            // No drive is fed during an update; the device cycles below are held back by the same
            // flag.
            if (axis == VLinkDataTypes::None || m_updateRunning)
                continue;
            int mode = VLinkControlPosition;
            // Three cases: a drive that is ready and not suspended, or in manual calibration,
            // follows the demand; one that is merely enabled holds its target; any other is cycled
            // as disabled.
            if ((d.isReady() && !d.suspended()) || d.manualCalibrationRunning()) {
                const int demand = demandSlot(axis);
                if (axis == VLinkDataTypes::Zoom && d.slot() && d.slot()->reportedIndex == 3)
                    mode = VLinkControlSpeed;
                if (axis == VLinkDataTypes::Filter)
                    mode = VLinkControlSpeed;
                // The demand is passed by reference, so the input hook can change the stored value
                // for the following passes. An axis without a demand slot gets no input.
                if (demand >= 0)
                    controlAxis(slot, m_demand[size_t(demand)], mode);
            } else if (axisEnabledHook(axis)) {
                d.holdTarget();  // a target nobody asked for would drive the lens to its end
            } else {
                mode = VLinkControlDisabled;
            }
            d.setSide(motorSideHook ? motorSideHook(axis) : VLinkDataTypes::Right);
            d.cycle(mode, passThrough);
            // Done after the cycle, in which the drive may just have taken a motor. Once the knot
            // is listed the call returns early, so repeating it each pass costs little.
            registerDriveDevice(d.knot(), d);
        }
        if (!m_updateRunning) {
            for (DeviceEntry& entry : m_devices) {
                if (entry.device.present())
                    entry.device.cycle();
            }
        }
    }
    // due updates its stamp itself, so each of the three jobs keeps its own rhythm.
    if (due(m_lastCycle, now, cyclePeriod))
        vlink_cycle(0);
    if (due(m_lastResend, now, resendPeriod))
        vlink_cmd_resend();
    if (due(m_lastTransfer, now, transferPeriod))
        vlink_transfer_step();
    cycleHook();
}

// Appends one line per run: a time stamp and then one column for each motor slot the core counts.
// Closing is left to run, which does it once the dump is switched off.
void VLinkWrapper::writeMotorDump()
{
    if (!m_motorDump.is_open()) {
        m_motorDump.clear();
        m_motorDump.open(host::path("/tmp/motor"), std::ios::out | std::ios::trunc);
        if (!m_motorDump.is_open())
            return;  // tried again on the next run
    }
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Microseconds within a window of 1000 seconds: the number runs from 0 to 999'999'999 and then
    // starts again.
    m_motorDump << wall % 1'000'000'000'000 / 1000;
    for (int i = 0; i < vlink_motor_count(); ++i) {
        const MotorUserSlot* slot = vlink_motor_slot(i);
        // The coding offset is taken off, so a position 65535 counts above it is written as 1. A
        // missing slot writes 0 and keeps the columns aligned.
        const uint32_t position = slot ? uint32_t(slot->position) - VLinkPositionOffset : 0;
        m_motorDump << ' ' << float(position) / 65535.0f;
    }
    m_motorDump << '\n';
    m_motorDump.flush();
    // Asks for new positions only when the previous round has been answered, so polls do not pile
    // up on the bus.
    if (vlink_motor_all_answered())
        vlink_motor_poll();
}

// The hook may replace the demand and supply a speed; the drive then gets both and uses them
// according to the mode.
void VLinkWrapper::controlAxis(int driveSlot, float& demand, int& mode)
{
    AxDrive& d = *m_drives[size_t(driveSlot)];
    float speed = 0.0f;
    axisInputHook(d.axis(), demand, speed);
    d.setInput(mode, demand, speed);
}

void VLinkWrapper::receiveFrame(unsigned id, const unsigned char* data, unsigned char length, bool extended)
{
    // Frames with bit 27 belong to the camera protocol.
    if (!extended || (id & (1u << 27)) != 0)
        return;
    CanFrame frame;
    frame.id = id;
    frame.extended = true;
    // Cut to 8 bytes, the payload of a classic CAN frame, which also bounds the copy below.
    frame.dlc = uint8_t(length > 8 ? 8 : length);
    if (data)
        std::memcpy(frame.data.data(), data, frame.dlc);
    // Only frames the core accepts with 0 are counted.
    if (vlink_receive(frame, 0) == 0)
        ++m_frameCount;
    // Reply bits of a device in its bootloader, gathered by the core during the receive.
    if (const uint32_t bits = vlink_boot_take_update_flags())
        m_update.handleEvent(bits);
}

// The single way out for frames, used by the core's channel hook. Without a send function the
// frame is logged as an error and dropped.
void VLinkWrapper::sendFrame(unsigned id, const unsigned char* data, unsigned char length, bool extended)
{
    if (!m_send) {
        VLINK_LOG(m_log, Error, "No send callback implemented");
        return;
    }
    m_send(id, data, length, extended);
}

// Matches on the knot pointer alone, so it also finds an entry whose device is not present yet.
// registerDriveDevice relies on that.
VLinkWrapper::DeviceEntry* VLinkWrapper::entryOfKnot(const Knot* knot)
{
    for (DeviceEntry& entry : m_devices) {
        if (entry.knot == knot)
            return &entry;
    }
    return nullptr;
}

// Free means that the device is not present; the knot pointer is not consulted. Null means the
// table is full.
VLinkWrapper::DeviceEntry* VLinkWrapper::freeEntry()
{
    for (DeviceEntry& entry : m_devices) {
        if (!entry.device.present())
            return &entry;
    }
    return nullptr;
}

// Devices are identified by serial number and type together. An entry found here has a knot, so
// callers use entry->knot without testing it again.
const VLinkWrapper::DeviceEntry* VLinkWrapper::presentEntry(uint16_t serial, uint8_t id) const
{
    for (const DeviceEntry& entry : m_devices) {
        if (entry.device.present() && entry.knot && entry.knot->serial == serial && entry.knot->type == id)
            return &entry;
    }
    return nullptr;
}

// Casting const away is allowed because this object is not const here; the search itself exists
// only once, in the const overload.
VLinkWrapper::DeviceEntry* VLinkWrapper::presentEntry(uint16_t serial, uint8_t id)
{
    return const_cast<DeviceEntry*>(std::as_const(*this).presentEntry(serial, id));
}

const VLinkDevice* VLinkWrapper::findDevice(uint16_t serial, uint8_t id) const
{
    const DeviceEntry* entry = presentEntry(serial, id);
    return entry ? &entry->device : nullptr;
}

const MotorUserSlot* VLinkWrapper::motorSlotOfKnot(const Knot& knot, uint8_t index)
{
    return vlink_motor_slot(vlink_motor_find(knot.address, false, index));
}

bool VLinkWrapper::reportsVersionZero(const Knot& knot)
{
    return knot.major == 0 && knot.minor == 0 && knot.patch == 0;
}

// Also forgets pending requests, so a late reply cannot be credited to the next device in this
// entry. -1 marks region and OEM version as not known.
void VLinkWrapper::resetEntry(DeviceEntry& entry)
{
    entry.device.reset();
    entry.knot = nullptr;
    entry.requests = {};
    entry.radioRegion = -1;
    entry.oemVersion = -1;
}

void VLinkWrapper::logAdded(const Knot& knot) const
{
    VLINK_LOG(m_log, LogAll, "Added Vlink device: Id: 0x%2X, serNr: %d", unsigned(knot.type), int(knot.serial));
    VLINK_LOG(m_log, LogAll, "SW-Version: %d.%d.%d", int(knot.major), int(knot.minor), int(knot.patch));
}

// Lists a newly mounted knot. An entry that already points at it is kept and only logged; after a
// capability change the entry is reset first, so that the knot passes through here again.
void VLinkWrapper::onKnotAdded(Knot& knot)
{
    const bool motor = (knot.capabilities & VLinkCapMotor) != 0;
    if (entryOfKnot(&knot)) {
        if (motor)
            VLINK_LOG(m_log, LogAll, "Vlink motor already added during cyclic call (serNr: %d, id: %d)",
                      int(knot.serial), int(knot.type));
        else
            VLINK_LOG(m_log, LogAll, "Vlink device already added (serNr: %d, id: %d)", int(knot.serial),
                      int(knot.type));
        return;
    }
    logAdded(knot);
    DeviceEntry* entry = freeEntry();
    if (!entry)
        return;
    entry->knot = &knot;
    entry->device.attachKnot(&knot);
    // Motors come in through their drive's own cycle.
    if (!motor)
        entry->device.registerDevice();
}

// Called for each drive on each pass, with a null knot while the drive has no motor.
void VLinkWrapper::registerDriveDevice(Knot* knot, const AxDrive& drive)
{
    if (!knot)
        return;
    // A motor's knot that mounted before its drive took it holds an entry that is not yet
    // listed: the drive's device fills that one.
    DeviceEntry* entry = entryOfKnot(knot);
    if (entry && entry->device.present())
        return;
    if (!entry)
        entry = freeEntry();
    if (!entry)
        return;
    entry->knot = knot;
    // Copies just the VLinkDevice part of the drive. The list holds a snapshot from this moment;
    // later changes in the drive do not reach it.
    entry->device = static_cast<const VLinkDevice&>(drive);
    logAdded(*knot);
}

void VLinkWrapper::onUserCapabilitiesChanged(Knot& knot)
{
    VLINK_LOG(m_log, LogAll, "Vlink callback userCapChanged");
    // Resetting the entry now would take the knot away from the update that is using it through
    // m_currentUpdate.
    if (m_updateRunning)
        return;
    if (DeviceEntry* entry = entryOfKnot(&knot))
        resetEntry(*entry);
    else
        VLINK_LOG(m_log, LogAll,
                  "Vlink device want to change capabilities, but hasn't been registered before! (serNr: %d)",
                  int(knot.serial));
    // The knot is listed anew, since its new capabilities decide whether it registers at once or
    // waits for a drive.
    onKnotAdded(knot);
}

// Undoes both sides of a knot: the drives that hold its motors and its entry in the device table.
// One knot can carry several motors, so the drive side loops over their number.
void VLinkWrapper::onKnotRemoved(Knot& knot)
{
    VLINK_LOG(m_log, LogAll, "VLink device removed cb!");
    const int motors = vlink_motor_count_of(knot.serial, knot.type);
    for (int k = 0; k < motors; ++k) {
        VLINK_LOG(m_log, LogAll, "Removed motor: Id: %d, serNr: %d", int(knot.type), int(knot.serial));
        // Called before the drive is released, so the listener learns the axis first. A motor
        // without a usable function key is reported with axis None.
        if (motorRemovedHook) {
            const MotorUserSlot* slot = vlink_motor_slot_of(knot.serial, knot.type, k);
            // The function key comes from the motor: only a drive slot names an axis.
            const bool known = slot && slot->functionKey < uint32_t(DriveCount);
            motorRemovedHook(known ? driveAxes[slot->functionKey] : VLinkDataTypes::None);
        }
        // One drive is released per motor: the break ends the search at the first match, and the
        // next k searches again.
        for (auto& drive : m_drives) {
            if (drive->knot() && drive->knotSerial() == knot.serial && drive->knotType() == knot.type) {
                drive->releaseMotor();
                drive->reset();
                drive->setControlled(false);
                break;
            }
        }
    }
    if (motors == 0)
        VLINK_LOG(m_log, LogAll, "Removed Vlink device: Id: 0x%2X, serNr: %d", unsigned(knot.type),
                  int(knot.serial));
    if (DeviceEntry* entry = entryOfKnot(&knot))
        resetEntry(*entry);
}

// Replies carry only the sender's bus address, so it is mapped back to an entry here. Should two
// present devices share an address, the later entry is taken.
VLinkWrapper::DeviceEntry* VLinkWrapper::entryOfSender(uint8_t sender)
{
    DeviceEntry* entry = nullptr;
    for (DeviceEntry& candidate : m_devices) {
        if (candidate.device.present() && candidate.knot && candidate.knot->address == sender)
            entry = &candidate;
    }
    return entry;
}

// Receives the command replies from the core. Those that belong to a request are parked in the
// sender's entry until deviceRequest collects them; the others update the device directly.
void VLinkWrapper::onUserMessage(uint16_t type, uint32_t value, uint8_t sender)
{
    DeviceEntry* entry = entryOfSender(sender);
    // Only a request this device is waiting for takes a reply.
    const auto answer = [entry](RequestKind kind, int reply) {
        if (!entry || !entry->requests[kind].sent)
            return;
        entry->requests[kind].answered = true;
        entry->requests[kind].reply = reply;
    };
    switch (type) {
    case VLinkCmdCapabilities:
        // A device without this capability bit will not send a name, so a fixed text takes its
        // place.
        if (entry && !(value & VLinkCapDeviceString))
            entry->device.setName("Not available");
        break;
    case 0x801:
        // The reply is recorded as 1 whatever the value was, so requestGuardedValue reports 1 on
        // success.
        answer(GuardedValue, 1);
        break;
    case 0x808:
        answer(GetOem, int(value));
        VLINK_LOG(m_log, LogAll, "Get Oem Version: %d : %s", int(value), oemText(int(value)));
        break;
    case 0x810:
        answer(SetRegion, int(value));
        VLINK_LOG(m_log, LogAll, "Set Radio Region: %d", int(value));
        break;
    case 0x811:
        answer(GetRegion, int(value));
        VLINK_LOG(m_log, LogAll, "Get Radio Region: %d : %s", int(value), regionText(int(value)));
        break;
    case VLinkCmdSecondVersion:
        // The second version is not something a caller polls for, so it is stored even without a
        // pending request.
        if (entry)
            entry->device.setSecondVersion(value);
        break;
    case 0x81D:
        answer(SetOem, int(value));
        VLINK_LOG(m_log, LogAll, "Set Oem Version: %d", int(value));
        break;
    default:
        break;
    }
}

void VLinkWrapper::onDeviceText(uint16_t type, uint8_t length, const uint8_t* text, uint8_t sender)
{
    DeviceEntry* entry = entryOfSender(sender);
    if (!entry || !text)
        return;
    const char* chars = reinterpret_cast<const char*>(text);
    // The text need not be terminated: length bounds both strings, and type 0x301 is also cut at
    // its first zero byte.
    if (type == 0x300)
        entry->device.setName(std::string(chars, length));
    else if (type == 0x301)
        entry->device.setSecondText(std::string(chars, strnlen(chars, length)));
}

// Tells whether a device is the carrier of a motor that one of our drives holds. The drives call
// it through the predicate set in the constructor.
bool VLinkWrapper::isOwnMotorDevice(const VLinkDevice& device) const
{
    for (int i = 0; i < VLinkMotorSlotCount; ++i) {
        const MotorUserSlot* slot = vlink_motor_slot(i);
        if (!slot || !slot->user)
            continue;
        bool reported = false;
        // A motor slot counts only if a present drive points at that very slot; motors the core
        // knows but no drive has taken are passed over.
        for (const auto& drive : m_drives)
            reported = reported || (drive->present() && drive->slot() == slot);
        if (!reported)
            continue;
        if (slot->user->type == device.knotType() && slot->user->serial == device.knotSerial())
            return true;
        // A device without a version also matches a motor whose knot still has type 0 and serial
        // 0.
        if (device.versionIsZero() && slot->user->type == 0 && slot->user->serial == 0)
            return true;
    }
    return false;
}

// Needs both a present drive for the axis and the hook's consent; without a hook the answer is
// false.
bool VLinkWrapper::isAxisEnabled(VLinkDataTypes::Axis axis) const
{
    for (const auto& drive : m_drives) {
        if (drive->present() && drive->axis() != VLinkDataTypes::None && drive->axis() == axis && axisEnabledHook &&
            axisEnabledHook(axis))
            return true;
    }
    return false;
}

bool VLinkWrapper::hasDevice() const
{
    for (const DeviceEntry& entry : m_devices) {
        if (entry.device.present())
            return true;
    }
    return false;
}

bool VLinkWrapper::hasMotor() const
{
    return motorCount() > 0;
}

int VLinkWrapper::motorCount() const
{
    int count = 0;
    for (const auto& drive : m_drives)
        count += drive->present() ? 1 : 0;
    return count;
}

// A device with several motors gives the drive in the lowest slot.
const AxDrive* VLinkWrapper::findMotor(uint16_t serial, uint8_t id) const
{
    for (const auto& drive : m_drives) {
        if (drive->present() && drive->knotSerial() == serial && drive->knotType() == id)
            return drive.get();
    }
    return nullptr;
}

// Returns the first drive, in slot order, that the predicate accepts. The predicate also sees
// drives without a motor and has to test present() itself if that matters.
AxDrive* VLinkWrapper::findDrive(const std::function<bool(const AxDrive&)>& predicate)
{
    for (auto& drive : m_drives) {
        if (predicate(*drive))
            return drive.get();
    }
    return nullptr;
}

// Accepts any integer: values outside 0 to 6 and axes without a drive give NoDrive.
uint8_t VLinkWrapper::driveIndexForAxis(int axis)
{
    return axis >= 0 && axis < int(std::size(driveSlots)) ? driveSlots[axis] : NoDrive;
}

// An empty text means no such device, the fixed text a device that has not told its name. The
// reference points at a member that the next call overwrites, so copy it to keep it.
const std::string& VLinkWrapper::getDeviceName(uint8_t id, uint16_t serial)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    m_nameText = !entry ? std::string() : entry->device.name().empty() ? "Unknown device" : entry->device.name();
    return m_nameText;
}

// Same rules as getDeviceName, but with a buffer of its own, so both texts can be used side by
// side.
const std::string& VLinkWrapper::getDeviceInfoText(uint8_t id, uint16_t serial)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    m_infoText = !entry                               ? std::string()
                 : entry->device.secondText().empty() ? "Unknown device"
                                                      : entry->device.secondText();
    return m_infoText;
}

// The common gate of the per-axis methods: it turns an axis number into its drive slot and gives
// null for an unknown axis or a drive without a motor.
AxDrive* VLinkWrapper::presentDrive(int axis)
{
    const uint8_t slot = driveIndexForAxis(axis);
    if (slot == NoDrive || !m_drives[slot]->present())
        return nullptr;
    return m_drives[slot].get();
}

// The cast is harmless because the other overload changes nothing; it only spares a second copy of
// the lookup.
const AxDrive* VLinkWrapper::presentDrive(int axis) const
{
    return const_cast<VLinkWrapper*>(this)->presentDrive(axis);
}

bool VLinkWrapper::isInPosition(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->isInPosition();
}

int VLinkWrapper::getMotorAxis(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d ? int(d->axis()) : 0;
}

int VLinkWrapper::getMotorSide(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d ? int(d->side()) : 1;
}

void VLinkWrapper::setMotorSide(int side, int axis)
{
    if (AxDrive* d = presentDrive(axis))
        d->setSide(side);
}

// Both sides become int before the subtraction, so a position below the offset comes out negative.
// Without a motor the result is 0, which is also a valid position.
int VLinkWrapper::getMotorPosition(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d ? int(d->relativePosition()) - int(VLinkPositionOffset) : 0;
}

bool VLinkWrapper::isMotorReady(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->isReady();
}

bool VLinkWrapper::releaseMotor(int axis)
{
    AxDrive* d = presentDrive(axis);
    if (!d)
        return false;
    d->releaseMotor();
    return true;
}

// A suspended drive gets no demand in run unless manual calibration is going on; it holds its
// target or is cycled as disabled. The result says only whether there is a motor.
bool VLinkWrapper::suspendMotor(int axis)
{
    AxDrive* d = presentDrive(axis);
    if (!d)
        return false;
    d->setSuspended(true);
    return true;
}

bool VLinkWrapper::resumeMotor(int axis)
{
    AxDrive* d = presentDrive(axis);
    if (!d)
        return false;
    d->setSuspended(false);
    return true;
}

namespace {

// By request kind: guarded value, set region, region query, set OEM version, OEM query.
constexpr uint16_t requestCodes[] = { 0x801, 0x810, 0x811, 0x81D, 0x808 };

// A value with its complement in the upper half, as the guarded requests carry it.
uint32_t guarded(int value)
{
    // For 1 this gives 0xFFFE0001. The inner cast is needed because ~ works on int and would leave
    // set bits above the lower 16.
    const uint16_t low = uint16_t(value);
    return uint32_t(uint16_t(~low)) << 16 | low;
}

} // namespace

// One step of a polled request. The first call sends and returns RequestPending; a later call with
// the same value returns RequestAnswered once onUserMessage has stored the reply. Taking the reply
// clears the request, so the next call starts a new one.
int VLinkWrapper::deviceRequest(DeviceEntry* entry, RequestKind kind, uint32_t value, int& reply)
{
    reply = -1;
    if (!entry)
        return RequestRefused;
    PendingRequest& request = entry->requests[kind];
    // The value must match as well: a caller who has changed it in the meantime does not get the
    // reply to the old value.
    if (request.answered && request.sent == value) {
        reply = request.reply;
        request = {};
        return RequestAnswered;
    }
    // Until the reply is there, each call sends again, so the caller's polling rate sets the
    // repeat rate. Clearing first means that after a failed send no late reply is accepted.
    request = {};
    if (vlink_cmd_send(requestCodes[kind], value, entry->knot->address) < 0)
        return RequestRefused;
    request.sent = value;
    return RequestPending;
}

// Region and OEM requests are limited by device type; the second type is admitted only where the
// caller allows it. The null result for others makes deviceRequest answer RequestRefused.
VLinkWrapper::DeviceEntry* VLinkWrapper::radioDevice(uint16_t serial, uint8_t id, bool allowSecondType)
{
    if (id != 0xC1 && !(allowSecondType && id == 0xC2))
        return nullptr;
    return presentEntry(serial, id);
}

int VLinkWrapper::requestGuardedValue(uint16_t value, uint16_t serial, uint8_t id)
{
    int reply = -1;
    const int result = deviceRequest(presentEntry(serial, id), GuardedValue, guarded(value), reply);
    // The reply and the state codes share one return value: the reply once answered, otherwise
    // RequestPending or RequestRefused.
    return result == RequestAnswered ? reply : result;
}

int VLinkWrapper::getRadioRegion(int& out, uint16_t serial, uint8_t id)
{
    return deviceRequest(radioDevice(serial, id, true), GetRegion, 0, out);
}

// Sends a setting and remembers it after the acknowledgement. sent is the form on the wire and may
// be guarded, while value is the plain number; what is kept is the value asked for, not the
// device's reply.
int VLinkWrapper::setDeviceValue(DeviceEntry* entry, RequestKind kind, uint32_t sent, int value, int limit,
                                 int DeviceEntry::*field)
{
    int reply = -1;
    const int result = deviceRequest(entry, kind, sent, reply);
    // The device acknowledged; only a value it can hold is kept.
    if (result == RequestAnswered && value >= 0 && value < limit)
        entry->*field = value;
    return result;
}

// Regions 0 to 19 are remembered after the acknowledgement; both radio types are admitted.
int VLinkWrapper::setRadioRegion(int region, uint16_t serial, uint8_t id)
{
    return setDeviceValue(radioDevice(serial, id, true), SetRegion, uint32_t(region), region, 20,
                          &DeviceEntry::radioRegion);
}

// Only the first radio type is admitted. Version 2 goes out as 0xFFFD0002, and 0 to 2 are
// remembered.
int VLinkWrapper::setOemVersion(int oem, uint16_t serial, uint8_t id)
{
    return setDeviceValue(radioDevice(serial, id, false), SetOem, guarded(oem), oem, 3, &DeviceEntry::oemVersion);
}

int VLinkWrapper::getOemVersion(int& out, uint16_t serial, uint8_t id)
{
    return deviceRequest(radioDevice(serial, id, false), GetOem, 0, out);
}

// The value last set and acknowledged through setRadioRegion, -1 before that. A query by
// getRadioRegion does not fill it.
int VLinkWrapper::deviceRadioRegion(uint16_t serial, uint8_t id)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    return entry ? entry->radioRegion : -1;
}

int VLinkWrapper::deviceOemVersion(uint16_t serial, uint8_t id)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    return entry ? entry->oemVersion : -1;
}

// The knob-limit abort is raised even when no motor is present; the reset request goes to present
// drives only.
void VLinkWrapper::requestDriveReset()
{
    m_knobLimit.abort = true;
    for (auto& drive : m_drives) {
        if (drive->present())
            drive->requestSoftLimitReset();
    }
}

// The address is compared only after the device has confirmed that it has a second controller and
// that it is present.
bool VLinkWrapper::UpdateView::secondControllerPresentAt(uint8_t address) const
{
    return device->hasSecondController() && device->secondControllerPresent() &&
           device->secondControllerAddress() == address;
}

// Name and serial number must both match exactly. A device whose name has not arrived yet is found
// only under its current, possibly empty, name.
VLinkWrapper::DeviceEntry* VLinkWrapper::findDeviceByName(uint16_t serial, const std::string& name)
{
    for (DeviceEntry& entry : m_devices) {
        if (entry.device.present() && entry.knot && entry.knot->serial == serial && entry.device.name() == name)
            return &entry;
    }
    return nullptr;
}

bool VLinkWrapper::openUpdateFile(const std::string& path)
{
    m_updateState = 1; // CheckingFile
    return m_update.checkFile(path);
}

// Only queues the device; the queue moves in run while m_updateRunning is set. Serial and type are
// stored instead of a pointer, so the device is looked up again when its turn comes.
bool VLinkWrapper::queueUpdateOfDevice(uint16_t serial, const std::string& name)
{
    m_update.resetProgress();
    const DeviceEntry* entry = findDeviceByName(serial, name);
    if (!entry) {
        m_updateState = 12; // DeviceNotFound
        VLINK_LOG(m_log, Error, "Could not find VLinkDevice with name: %s and serial number: %d", name.c_str(),
                  int(serial));
        return false;
    }
    m_updateQueue.push_back({ serial, entry->knot->type });
    return true;
}

// Returns 0, and sets the state for a device not found, both when no device matches and when the
// engine does not select its type.
int VLinkWrapper::selectUpdateDevice(uint16_t serial, const std::string& name)
{
    const DeviceEntry* entry = findDeviceByName(serial, name);
    const int selected = entry ? int(m_update.selectDevice(entry->knot->type)) : 0;
    if (!selected)
        m_updateState = 12;
    return selected;
}

int VLinkWrapper::getUpdateProgressOfDevice(uint8_t id, uint16_t serial)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    if (!entry) {
        VLINK_LOG(m_log, Warn, "Couldn't find vlink device with ID:%d SerialNr: %d during update", int(id),
                  int(serial));
        return 0;
    }
    return entry->update.progress;
}

void VLinkWrapper::stepUpdateQueue()
{
    // One state per call: 0 waits for a job, 1 takes and prepares it, 2 runs the engine until it
    // reports an end, and the default case closes the job.
    switch (m_queueState) {
    case 0:
        if (!m_updateQueue.empty())
            m_queueState = 1;
        break;
    case 1: {
        // The queue cannot be empty here, since both ways into state 1 have checked it.
        const QueuedUpdate next = m_updateQueue.front();
        m_updateQueue.pop_front();
        DeviceEntry* entry = presentEntry(next.serial, next.id);
        m_currentUpdate = entry;
        if (entry) {
            m_updateId = next.id;
            m_updateSerial = next.serial;
            // Second controller, bootloader, main firmware; each part once.
            std::vector<uint8_t> targets;
            const VLinkDevice& device = entry->device;
            if (device.hasSecondController() && device.secondControllerPresent())
                targets.push_back(device.secondControllerAddress());
            targets.push_back(entry->knot->deviceInfo.info);
            targets.push_back(next.id);
            m_updateTargets.clear();
            // Duplicates are dropped while the order stays: targets 5, 7, 5 become 5, 7. This
            // matters when the bootloader's number equals the type.
            for (uint8_t target : targets) {
                if (std::find(m_updateTargets.begin(), m_updateTargets.end(), target) == m_updateTargets.end())
                    m_updateTargets.push_back(target);
            }
            m_update.arm();
        }
        // Also taken when the device has disappeared; the null m_currentUpdate then moves state 2
        // straight on to the close.
        m_queueState = 2;
        break;
    }
    case 2:
        // The null test comes first because the call dereferences m_currentUpdate. A result of 0
        // means that the engine wants more steps.
        if (!m_currentUpdate ||
            m_update.step(m_updateFilePath, m_currentUpdate->knot, &m_currentUpdate->update, m_updateTargets) != 0)
            m_queueState = 3;
        break;
    default:
        // With the last job done, clearing m_updateRunning lets run control the drives again;
        // otherwise the next job starts on the following call.
        if (m_updateQueue.empty()) {
            m_queueState = 0;
            m_updateRunning = false;
            m_updateId = 0;
            m_updateSerial = 0;
            m_currentUpdate = nullptr;
        } else {
            m_queueState = 1;
        }
        break;
    }
}

// Translates the engine's result into the state number shown to the caller. The state is kept in
// m_updateState, so a value set elsewhere, such as 12 for a device not found, stays when no branch
// replaces it.
int VLinkWrapper::updateStatus()
{
    const int r = m_update.result();
    // Covers the results that concern the update file; -1 means that the code is about something
    // else and the caller has to judge it.
    const auto fileFault = [](int code) -> int {
        switch (code) {
        case VLinkUpdateChecking:
            return 1;
        case VLinkUpdateFileOk:
            return 2;
        case VLinkUpdateUnsupported:
        case VLinkUpdateIncompatible:
        case VLinkUpdateWrongFile:
        case -19:
            return 5;
        case VLinkUpdateChecksumError:
        case -10:
        case VLinkUpdateNotReadable:
        case VLinkUpdateInvalid:
            return 4;
        case VLinkUpdateNotFound:
            return 3;
        default:
            return -1;
        }
    };
    // File results are tested first. After them come waiting for the reboot (9), done (10) and
    // device not found (12); other codes from -1 to -7 give 11, and what remains gives 13.
    if (m_updateRunning) {
        const int fault = fileFault(r);
        if (fault >= 0)
            m_updateState = fault;
        else if (r == VLinkUpdateWaitReboot)
            m_updateState = 9;
        else if (r == VLinkUpdateFirmwareUpdated || r == VLinkUpdateCompleted)
            m_updateState = 10;
        else if (r == VLinkUpdateDeviceNotFound)
            m_updateState = 12;
        else if (r <= -1 && r >= -7)
            m_updateState = 11;
        else
            m_updateState = 13;
    } else if (!m_update.finished()) {
        // The engine clears its started flag when it finishes: finished alone marks an update
        // that has ended.
        const int fault = fileFault(r);
        // Any other result leaves the previous state standing.
        if (fault >= 0)
            m_updateState = fault;
    } else {
        m_updateState = r == VLinkUpdateCompleted ? 10 : 11;
    }
    return m_updateState;
}

// ---- Filter device --------------------------------------------------------------------------

namespace {

constexpr int rotapola = 0;
constexpr int variNd = 1;
constexpr int cinefade = 2;
// These bits are read from the motor's specialFlags, whose bits 5-7 hold the mode. The setting
// word sent to the filter is laid out differently: the mode in its lowest bits, 0x100 for set and
// 0x1000 for the safe area.
constexpr uint8_t filterSetBit = 1 << 3;
constexpr uint8_t safeAreaBit = 1 << 4;
constexpr uint16_t filterSetting = 0x407;
constexpr uint16_t filterStep = 0x408;

} // namespace

// Null both without a filter motor and with one that has no slot yet; the readers below turn that
// into 0 or false.
const MotorUserSlot* VLinkWrapper::filterState() const
{
    const AxDrive* d = presentDrive(VLinkDataTypes::Filter);
    return d ? d->slot() : nullptr;
}

// Without a filter motor or its knot the command is dropped without a report, so callers that need
// to know must check first.
void VLinkWrapper::sendToFilter(uint16_t code, uint32_t value)
{
    const AxDrive* d = presentDrive(VLinkDataTypes::Filter);
    if (d && d->knot())
        vlink_cmd_send(code, value, d->knot()->address);
}

// Reads the mode from the motor and refreshes m_cinefadeMode, which the step, set and safe-area
// methods rely on. Throws std::runtime_error without filter state, so callers must be ready to
// catch it.
int VLinkWrapper::getCinefadeMode()
{
    const MotorUserSlot* state = filterState();
    if (!state) {
        VLINK_LOG(m_log, Error, "Can't read cinefade mode");
        throw std::runtime_error("Can't read cinefade mode");
    }
    // Flags of 0x48 give 2 (Cinefade), with the set bit 3 on as well.
    const int mode = state->specialFlags >> 5 & 7;
    if (mode > cinefade) {
        LOG_REPEATED(m_unknownFilterModes, Warn, "Unknown Cinefade Mode received");
        // Modes 3 to 7 are not known; the last good mode is returned and kept.
        return m_cinefadeMode;
    }
    LOG_REPEATED_SETTLED(m_unknownFilterModes);
    m_cinefadeMode = mode;
    return mode;
}

// The command goes to the device named by serial and type, but only while a filter motor is
// present. The range check also guards the index into texts. m_cinefadeMode is not changed here;
// it follows when the motor reports the mode.
void VLinkWrapper::setCinefadeMode(int mode, uint16_t serial, uint8_t id)
{
    static const char* const texts[] = { "Set to Rotapola", "Set to VariND", "Set to Cinefade" };
    const DeviceEntry* entry = presentEntry(serial, id);
    if (!presentDrive(VLinkDataTypes::Filter) || !entry || mode < rotapola || mode > cinefade)
        return;
    VLINK_LOG(m_log, LogLight, "%s", texts[mode]);
    vlink_cmd_send(filterSetting, uint32_t(mode), entry->knot->address);
}

// The step size depends on the last mode read: 500 for Rotapola, 100 for the other two.
void VLinkWrapper::stepCinefade(bool decrement)
{
    if (!presentDrive(VLinkDataTypes::Filter))
        return;
    int step = 0;
    if (m_cinefadeMode == rotapola)
        step = 500;
    else if (m_cinefadeMode == variNd || m_cinefadeMode == cinefade)
        step = 100;
    else
        return;
    VLINK_LOG(m_log, LogAll, "Cinefade %s", decrement ? "decremet" : "increment");
    // The step travels as a 16-bit two's complement number with the upper half zero: -500 goes out
    // as 0xFE0C.
    sendToFilter(filterStep, uint16_t(int16_t(decrement ? -step : step)));
}

// Works only in Cinefade mode. The setting word replaces the whole state, so the safe-area bit has
// to be sent along.
void VLinkWrapper::setCinefade(bool on)
{
    if (!presentDrive(VLinkDataTypes::Filter) || m_cinefadeMode != cinefade)
        return;
    const MotorUserSlot* state = filterState();
    uint32_t value = on ? 0x102 : 0x002;
    if (state) {
        // With a known state, on acts as a toggle: it sets the filter if the set bit is clear and
        // clears it if the bit is on. Passing false always clears.
        value = on && !(state->specialFlags & filterSetBit) ? 0x102 : 0x002;
        if (state->specialFlags & safeAreaBit)
            value |= 0x1000;
    }
    VLINK_LOG(m_log, LogAll, "Cinefade set: 0x%x", unsigned(value));
    sendToFilter(filterSetting, value);
}

void VLinkWrapper::setCinefadeSafeArea(bool on)
{
    if (!presentDrive(VLinkDataTypes::Filter) || (m_cinefadeMode != variNd && m_cinefadeMode != cinefade))
        return;
    const MotorUserSlot* state = filterState();
    // A toggle like the one in setCinefade: on while the safe area is active switches it off.
    // Without a known state the argument is taken as it is.
    const bool safeArea = state ? on && !(state->specialFlags & safeAreaBit) : on;
    uint32_t value = m_cinefadeMode == cinefade ? 2 : 1;
    if (safeArea)
        value |= 0x1000;
    // Carries the set state over, which the command would otherwise clear: Cinefade mode, filter
    // set and safe area switched on give 0x1102.
    if (state && (state->specialFlags & filterSetBit))
        value |= 0x100;
    VLINK_LOG(m_log, LogLight, "Cinefade safe area: 0x%x", unsigned(value));
    sendToFilter(filterSetting, value);
}

int VLinkWrapper::getCinefadeActualValue() const
{
    const MotorUserSlot* state = filterState();
    return state ? state->status15X : 0;
}

bool VLinkWrapper::isCinefadeSet() const
{
    const MotorUserSlot* state = filterState();
    return state && (state->specialFlags & filterSetBit);
}

bool VLinkWrapper::isCinefadeSafeArea() const
{
    const MotorUserSlot* state = filterState();
    return state && (state->specialFlags & safeAreaBit);
}

int VLinkWrapper::getCinefadeSyncReference() const
{
    const MotorUserSlot* state = filterState();
    // The value has a meaning only in Cinefade mode, judged by the last mode read; otherwise 0.
    return state && m_cinefadeMode == cinefade ? state->status15Y : 0;
}

int VLinkWrapper::getCinefadeError() const
{
    const MotorUserSlot* state = filterState();
    return state && m_cinefadeMode == cinefade ? state->status15 : 0;
}

bool VLinkWrapper::isFilterOnFilterSlot() const
{
    const AxDrive* d = presentDrive(VLinkDataTypes::Filter);
    // Compares slot addresses: the filter drive may have taken its motor from a slot other than 6.
    return d && d->slot() && d->slot() == vlink_motor_slot(6);
}

// ---- Snapshots ------------------------------------------------------------------------------

const std::array<VLinkWrapper::DeviceSnapshot, VLinkWrapper::DeviceCount>& VLinkWrapper::getDeviceSnapshot()
{
    // Rebuilt on each call into the same member, so the returned reference shows the newest
    // snapshot only. Index i stays table entry i, and entries without a device remain zero.
    m_deviceSnapshot = {};
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const DeviceEntry& entry = m_devices[i];
        if (!entry.device.present() || !entry.knot)
            continue;
        m_deviceSnapshot[i] = { entry.knot->serial, entry.knot->type, entry.knot->deviceInfo.info, 1 };
    }
    return m_deviceSnapshot;
}

const std::array<VLinkWrapper::MotorSnapshot, VLinkWrapper::DriveCount>& VLinkWrapper::getMotorSnapshot()
{
    m_motorSnapshot = {};
    for (size_t i = 0; i < m_drives.size(); ++i) {
        const AxDrive& d = *m_drives[i];
        // The axis is filled in even without a motor, so a reader can tell which drive an empty
        // element stands for.
        m_motorSnapshot[i].axis = d.axis();
        if (!d.present())
            continue;
        m_motorSnapshot[i].serial = d.knotSerial();
        m_motorSnapshot[i].id = d.knotType();
        m_motorSnapshot[i].present = 1;
        m_motorSnapshot[i].controlled = d.controlled() ? 1 : 0;
    }
    return m_motorSnapshot;
}

// ---- The rest of the per-axis family ----------------------------------------------------------

void VLinkWrapper::setTorque(int torque, int axis)
{
    // Values of 5 and above are ignored.
    if (AxDrive* d = presentDrive(axis); d && torque < 5)
        d->setTorque(torque);
}

int VLinkWrapper::getTorque(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    if (!d)
        return 2;
    // Translated back from the setting the motor reports; 2 is the answer as long as there is no
    // motor or no slot.
    return d->slot() ? AxDrive::torqueOfSetting(d->slot()->settingS) : 2;
}

bool VLinkWrapper::takeRefusedSettings(int axis)
{
    AxDrive* d = presentDrive(axis);
    return d && d->takeRefusedSettings();
}

// axis names the drive as it is now, newAxis what its motor shall become; targets outside Focus to
// AUX are ignored.
void VLinkWrapper::setMotorAxis(int newAxis, int axis)
{
    if (AxDrive* d = presentDrive(axis); d && newAxis >= VLinkDataTypes::Focus && newAxis <= VLinkDataTypes::AUX)
        d->setMotorAxis(newAxis);
}

// 0 means that no drive has this axis, 1 that its request flag is set and 2 that it is not. The
// drive need not have a motor.
int VLinkWrapper::getAxisEnableState(int axis) const
{
    for (const auto& d : m_drives) {
        if (d->axis() != VLinkDataTypes::None && d->axis() == axis)
            return d->requestFlag() ? 1 : 2;
    }
    return 0;
}

bool VLinkWrapper::isMotorControlledElsewhere(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    const MotorUserSlot* slot = d ? d->slot() : nullptr;
    // The top bit is masked off before the comparison with VLinkNobody. A master is foreign if
    // there is one and the core does not count the slot as owned by us.
    return slot && (slot->controllingMaster & 0x7F) != VLinkNobody && !vlink_motor_owned(*slot);
}

bool VLinkWrapper::startCalibration(int axis)
{
    AxDrive* d = presentDrive(axis);
    if (!d)
        return false;
    // Puts the demand back to the value the constructor gave it before the calibration begins, so
    // an older demand does not remain.
    d->setDemand(VLinkFullScale, VLinkControlPosition);
    d->startAutomaticCalibration();
    return true;
}

// The result reports only that a motor is present. While manual calibration runs, the drive
// receives input in run even if it is not ready or is suspended.
bool VLinkWrapper::setManualCalibration(bool on, int axis)
{
    AxDrive* d = presentDrive(axis);
    if (!d)
        return false;
    if (on)
        d->startManualCalibration();
    else
        d->stopManualCalibration();
    return true;
}

bool VLinkWrapper::isManualCalibrationRunning(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->manualCalibrationRunning();
}

bool VLinkWrapper::setManualCalibrationPoint(int axis)
{
    AxDrive* d = presentDrive(axis);
    if (!d)
        return false;
    d->setManualCalibrationPoint();
    return true;
}

bool VLinkWrapper::isCalibrationActive(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->slot() && (d->slot()->stateFlags & VLinkStateSpecial);
}

bool VLinkWrapper::getCalibrationFlag(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->calibration().thirdFlag();
}

bool VLinkWrapper::isSoftLimitActive(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->softLimitsInUse();
}

int VLinkWrapper::getConversionByte(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d ? d->conversionDenominator() : 0;
}

void VLinkWrapper::setGearTeeth(int teeth, int axis)
{
    if (AxDrive* d = presentDrive(axis))
        d->setGearTeeth(teeth);
}

bool VLinkWrapper::isGearTeethAuto(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    // Without a motor the answer is true, the same as for automatic detection.
    return !d || d->gearTeethAuto();
}

int VLinkWrapper::getLowerLimit(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d ? d->lowerLimit() : 0;
}

int VLinkWrapper::getUpperLimit(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d ? d->upperLimit() : 0;
}

int VLinkWrapper::getLowerSoftLimit(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d ? d->softLowerLimit() : 0;
}

int VLinkWrapper::getUpperSoftLimit(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d ? d->softUpperLimit() : 0;
}

bool VLinkWrapper::captureSoftLimit(int axis)
{
    AxDrive* d = presentDrive(axis);
    if (!d)
        return false;
    // A motor that is not ready captures nothing, yet the result is still true: it says only that
    // there is a motor.
    if (d->isReady())
        d->captureSoftLimit();
    return true;
}

void VLinkWrapper::setOffsetHold(int axis, bool on)
{
    if (AxDrive* d = presentDrive(axis))
        d->setOffsetHold(on);
}

bool VLinkWrapper::isOffsetActive(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->offsetActive();
}

void VLinkWrapper::skipCalibration(int axis)
{
    if (AxDrive* d = presentDrive(axis))
        d->calibration().skipAndApply(true);
}

bool VLinkWrapper::isCalibrationPending(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->calibration().pending();
}

bool VLinkWrapper::flagCalibrationRequest(int axis)
{
    AxDrive* d = presentDrive(axis);
    if (!d)
        return false;
    // Special request bit 1 asks the motor for a calibration.
    d->requestSpecial(0x02);
    return true;
}

// The drive's position in motor counts, kept between its converted limits; -1 without a motor.
int VLinkWrapper::getConvertedPosition(int axis) const
{
    const AxDrive* d = presentDrive(axis);
    if (!d)
        return -1;
    // The slot's position keeps its + 1000 coding in the conversion: the marks of every stored
    // lens table were taken in it. The result lies between the limits in the same coding, as
    // the motor lies between its ends.
    const int32_t lower = d->toMotorCounts(d->lowerLimit() + int32_t(VLinkPositionOffset));
    const int32_t upper = d->toMotorCounts(d->upperLimit() + int32_t(VLinkPositionOffset));
    // The conversion can turn the order of the limits round, and std::clamp requires its lower
    // bound not to exceed the upper one, hence min and max.
    return std::clamp(d->toMotorCounts(int32_t(d->relativePosition())), std::min(lower, upper),
                      std::max(lower, upper));
}

// Shared by the six limit getters: the member pointer picks the limit and coding is added before
// the conversion. -1 means no motor or one that is not ready, whose limits are not to be used yet.
int VLinkWrapper::convertedLimit(int axis, int32_t (AxDrive::*limit)() const, int32_t coding) const
{
    const AxDrive* d = presentDrive(axis);
    return d && d->isReady() ? d->toMotorCounts((d->*limit)() + coding) : -1;
}

// The coded variants add the position offset, so they can be compared with getConvertedPosition;
// the plain ones below leave it out.
int VLinkWrapper::getCodedLowerLimit(int axis) const
{
    return convertedLimit(axis, &AxDrive::lowerLimit, int32_t(VLinkPositionOffset));
}

int VLinkWrapper::getCodedUpperLimit(int axis) const
{
    return convertedLimit(axis, &AxDrive::upperLimit, int32_t(VLinkPositionOffset));
}

int VLinkWrapper::getConvertedLowerLimit(int axis) const
{
    return convertedLimit(axis, &AxDrive::lowerLimit);
}

int VLinkWrapper::getConvertedUpperLimit(int axis) const
{
    return convertedLimit(axis, &AxDrive::upperLimit);
}

int VLinkWrapper::getConvertedLowerSoftLimit(int axis) const
{
    return convertedLimit(axis, &AxDrive::softLowerLimit);
}

int VLinkWrapper::getConvertedUpperSoftLimit(int axis) const
{
    return convertedLimit(axis, &AxDrive::softUpperLimit);
}

// Lens motors are given up in any case, AUX and Filter only on request. The devices stay listed,
// and takeMotors is the way back.
void VLinkWrapper::releaseMotors(bool releaseAux, bool releaseFilter)
{
    for (auto& d : m_drives) {
        const VLinkDataTypes::Axis axis = d->axis();
        const bool lens = axis == VLinkDataTypes::Focus || axis == VLinkDataTypes::Iris || axis == VLinkDataTypes::Zoom;
        const bool asked = lens || (releaseAux && axis == VLinkDataTypes::AUX) ||
                           (releaseFilter && axis == VLinkDataTypes::Filter);
        // A drive already given up is skipped, so repeated calls neither log nor release again.
        if (!asked || !d->controlled())
            continue;
        VLINK_LOG(m_log, LogLight, "Disconnecting %s motor and keep it only as devices", d->axisName());
        d->releaseMotor();
        d->setControlled(false);
    }
}

// The flags work the other way round from releaseMotors: true says that AUX or Filter is driven
// elsewhere and is left alone. Only present drives not yet under control are taken.
void VLinkWrapper::takeMotors(bool auxElsewhere, bool filterElsewhere)
{
    for (auto& d : m_drives) {
        const VLinkDataTypes::Axis axis = d->axis();
        const bool lens = axis == VLinkDataTypes::Focus || axis == VLinkDataTypes::Iris || axis == VLinkDataTypes::Zoom;
        const bool ours = lens || (!auxElsewhere && axis == VLinkDataTypes::AUX) ||
                          (!filterElsewhere && axis == VLinkDataTypes::Filter);
        if (!ours || !d->present() || d->controlled())
            continue;
        VLINK_LOG(m_log, LogLight, "Connecting %s motor again", d->axisName());
        d->setControlled(true);
    }
}

void VLinkWrapper::updateAuxFilterControl(bool auxElsewhere, bool filterElsewhere)
{
    for (auto& d : m_drives)
        d->setControlFromElsewhere(auxElsewhere, filterElsewhere);
}

// Meant to be called repeatedly with the current split: the predicate tells which lens axes the
// master drives, and a drive is touched only when that differs from its present state.
void VLinkWrapper::yieldLensAxes(const std::function<bool(VLinkDataTypes::Axis)>& mastersAxis)
{
    for (auto& d : m_drives) {
        const VLinkDataTypes::Axis axis = d->axis();
        const bool lens = axis == VLinkDataTypes::Focus || axis == VLinkDataTypes::Iris || axis == VLinkDataTypes::Zoom;
        if (!lens || !d->present())
            continue;
        const bool masters = mastersAxis(axis);
        // Already as wanted: the master has the axis and we do not control it, or the reverse.
        if (masters == !d->controlled())
            continue;
        VLINK_LOG(m_log, LogLight, masters ? "The lens-control master drives the %s axis: its motor is released"
                                           : "The lens-control master does not drive the %s axis: its motor is ours",
                  d->axisName());
        // The motor is released before control is dropped; on the way back, setting control is
        // enough.
        if (masters)
            d->releaseMotor();
        d->setControlled(!masters);
    }
}

// ---- Device lookups -------------------------------------------------------------------------

const VLinkSoftwareVersion VLinkWrapper::EMPTY_SW_VER {};
// The version getters return references, so the answer for an unknown device has to be an object
// that outlives the call.
const VLinkVersion VLinkWrapper::EMPTY_BOOTLOADER_VER {};
const VLinkVersion VLinkWrapper::EMPTY_SECOND_SW_VER {};

const VLinkSoftwareVersion& VLinkWrapper::getSwVersion(uint8_t id, uint16_t serial)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    return entry ? entry->device.softwareVersion() : EMPTY_SW_VER;
}

const VLinkVersion& VLinkWrapper::getBootloaderVersion(uint8_t id, uint16_t serial)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    return entry ? entry->device.bootloaderVersion() : EMPTY_BOOTLOADER_VER;
}

const VLinkVersion& VLinkWrapper::getSecondSwVersion(uint8_t id, uint16_t serial)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    return entry ? entry->device.secondVersion() : EMPTY_SECOND_SW_VER;
}

// The upper end of the motor's range as its slot reports it; 0 when the motor or its slot is
// missing.
uint32_t VLinkWrapper::getMotorScale(uint16_t serial, uint8_t id) const
{
    const AxDrive* d = findMotor(serial, id);
    return d && d->slot() ? d->slot()->upperEnd : 0;
}

// Reading clears the flag, so each update is reported once and a second call gives 0. An unknown
// device also gives 0.
int VLinkWrapper::takeUpdateFlag(uint16_t serial, uint8_t id)
{
    DeviceEntry* entry = presentEntry(serial, id);
    if (!entry)
        return 0;
    const bool flag = entry->device.updateFlag();
    entry->device.setUpdateFlag(false);
    return flag ? 1 : 0;
}

// 1 says that the device was found and the command handed over, not that the device has acted on
// it.
int VLinkWrapper::sendUserTrigger(uint16_t serial, uint8_t id)
{
    const DeviceEntry* entry = presentEntry(serial, id);
    if (!entry)
        return 0;
    vlink_cmd_send(0x809, 0, entry->knot->address);
    return 1;
}
