// The sending half: setters that store a wanted value and arm a counter, and the periodic step
// that turns differences and open requests into frames.

#include "UnifiedProtocol.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstdio>
#include <cstdlib>

using namespace protocolaccess;

namespace {

constexpr int zoomAxis = int(gen::Axis::Zoom);
constexpr int focusAxis = int(gen::Axis::Focus);
constexpr int irisAxis = int(gen::Axis::Iris);
constexpr unsigned dataChangedMessage = 0x382;
constexpr unsigned partItemMessage = 0x3A1;
constexpr unsigned deviceSetMessage = 0x3A6;
constexpr unsigned axisDemandMessage = 0x390;
constexpr std::chrono::milliseconds lensProgrammingDelay { 500 };

// Only the bits under the mask change, so a caller may pass a whole status word as the value:
// giveUpCommand hands over all of m_reported.modeSdi and just the masked field is copied.
void setBits(uint16_t& word, uint16_t mask, uint16_t value)
{
    word = uint16_t((word & ~mask) | (value & mask));
}

void setBits(uint8_t& byte, uint8_t mask, uint8_t value)
{
    byte = uint8_t((byte & ~mask) | (value & mask));
}

} // namespace

// Without a callback the message is dropped silently, while the callers' counters still run down.
// The length is passed as uint8_t, so data must not exceed 255 bytes.
void UnifiedProtocol::send(unsigned message, std::span<const uint8_t> data)
{
    if (m_send)
        m_send(message, data.data(), uint8_t(data.size()), m_formatFlag != 0);
}

void UnifiedProtocol::setFirmwareVersion(std::string version, int count)
{
    m_firmwareVersion = std::move(version);
    m_firmwareVersionCount = count;
}

// ---- Setters -------------------------------------------------------------------------------

void UnifiedProtocol::setLensProgramming(bool on)
{
    // Switching on withdraws requests 1 and 12 and starts a clock; sendSequence raises requests 3
    // and 4 once lensProgrammingDelay has passed. Switching off raises all four at once. Either
    // way buildCommand sends function 15, with argument 1 for on and 0 for off.
    if (on) {
        m_lensProgrammingOn = 1;
        clearRequestBit(1);
        clearRequestBit(12);
        m_lensProgrammingTimerRunning = true;
        m_lensProgrammingStart = m_clock();
    } else {
        m_lensProgrammingOff = 1;
        for (int bit : { 1, 3, 4, 12 })
            setRequestFlag(bit, true);
    }
    m_commandCounter = commandRepeats;
}

// The side slots are zoom 0, focus 1 and iris 2, and buildCommand turns slot i into function 7 +
// i, so iris leaves as function 9. AUX has no slot: it goes to the radio parts and returns before
// the command counter is armed.
void UnifiedProtocol::setMotorSide(int axis, bool left)
{
    const uint8_t side = left ? 1 : 0;
    switch (axis) {
    case int(gen::Axis::Focus): m_wanted.side[1] = side; break;
    case int(gen::Axis::Iris): m_wanted.side[2] = side; break;
    case int(gen::Axis::Zoom): m_wanted.side[0] = side; break;
    case int(gen::Axis::AUX): m_radio.setWantedSide(axis, side); return;
    default: return;
    }
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setFocusTrackingActive(uint8_t value)
{
    m_focusTrackingChanged = 1;
    m_focusTrackingValue = value;
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setZoomButton(int slot, uint8_t value)
{
    // A slot outside the array is ignored. Each slot holds one value, so a release that comes
    // before the press has gone out replaces it.
    if (slot < 0 || slot >= int(m_zoomButtonPending.size()))
        return;
    m_zoomButtonPending[size_t(slot)] = 1;
    m_zoomButtonPressed[size_t(slot)] = value;
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setUserButton(int button, bool pressed)
{
    const SharedMemProtocolAccess::TextField label = m_access.userButtonStatusText(button);
    std::string name = "UNDEFINED";
    std::string status = "UNDEFINED";
    // Only buttons 1 to 14 have an entry to read here, and the texts serve the log alone. Other
    // numbers are logged as UNDEFINED and still reach the slot check below.
    if (button >= 1 && button < 15 && label.text) {
        const gen::CamUserButtonStruct& entry = m_access.camera().CamUserButtons[button - 1];
        name = std::string(fieldText(entry.UbLabel));
        status = std::string(fieldText(entry.UbStatus));
    }
    LOG(LogLight, "Camera UB%i %s: %s: %s", button, pressed ? "pressed" : "released", name.c_str(), status.c_str());
    if (button < 1 || button > userButtonSlots)
        return;
    // 2 means pressed, 1 released and 0 nothing to send. This entry is emptied when sending goes
    // idle, while m_userButtonHeld keeps the real state, so that sendSequence can repeat it when
    // the camera comes back.
    m_userButtons[button - 1] = pressed ? 2 : 1;
    m_userButtonHeld[button - 1] = pressed;
    m_userButtonCounter = commandRepeats;
}

void UnifiedProtocol::requestMotorCalibration()
{
    m_motorCalibrationRequest = 1;
    m_userButtonCounter = commandRepeats;
}

void UnifiedProtocol::setStealthMode(bool on)
{
    setBits(m_wanted.unitSettings, 0x08, on ? 0x08 : 0);
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setSdiToggle(int kind, bool on)
{
    // Kinds 0 to 2 are bits 2 to 4 of modeSdi: kind 1 gives mask 0x08 and leaves as function 2.
    // Kind 4 lives in another word and leaves as function 5. Any other kind, 3 included, returns
    // without arming the counter.
    if (kind >= 0 && kind <= 2) {
        const uint16_t mask = uint16_t(1 << (2 + kind));
        setBits(m_wanted.modeSdi, mask, on ? mask : 0);
    } else if (kind == 4) {
        setBits(m_wanted.second, 0x02, on ? 0x02 : 0);
    } else {
        return;
    }
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setSdiStatusInfo(int mode)
{
    // The mode occupies bits 5 to 8, so mode 2 is stored as 0x40 and buildCommand shifts it back
    // to 2. A mode outside 0 to 2 changes nothing; the counter armed below then ends as soon as
    // buildCommand finds no difference.
    if (mode >= 0 && mode <= 2)
        setBits(m_wanted.modeSdi, 0x1E0, uint16_t(mode << 5));
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setLensDataSource(int source)
{
    setBits(m_wanted.unitSettings, 0x04, (source & 1) ? 0x04 : 0);
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setGlobalUnit(gen::DisplayUnit unit)
{
    // Another program may have stored any bits: only the three units are sent.
    if (uint32_t(unit) > uint32_t(gen::DisplayUnit::Feet)) {
        LOG(Warn, "Global unit %u refused", unsigned(unit));
        return;
    }
    // The two bits count differently from the enum: Default becomes 2, value 1 becomes 0 and value
    // 2 becomes 1. statusMirror applies the inverse to the camera's unit, so the two mappings must
    // stay in step.
    const uint8_t bits = unit == gen::DisplayUnit::Default ? 2 : uint8_t(uint32_t(unit) - 1);
    setBits(m_wanted.unitSettings, 0x03, bits);
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::sendPremarkedValue(int count)
{
    setAndPost(m_access.dynamic().PreMarkedValueValid, event(gen::VarPreMarkedValueValidChanged), uint8_t(0));
    m_premarkedCount = count;
    // Each call restarts the clock. stepSending calls this again after a timeout, so resends are
    // at least premarkedTimeout apart for as long as the timer runs.
    m_premarkedTimerRunning = true;
    m_premarkedStart = m_clock();
}

void UnifiedProtocol::requestNudge()
{
    // A nudge shares the pending flag with the camera functions. The value 0x10 in bits 4 and 5
    // makes buildCommand send 129, 0xFF in place of a function and mode, and that path does not
    // set the sent flag, so a nudge brings no release of its own.
    m_cameraFunction.pending = 1;
    setBits(m_wanted.unitSettings, 0x30, 0x10);
    m_commandCounter = 15;
}

void UnifiedProtocol::requestCameraFunction(uint8_t function, uint8_t mode)
{
    // There is room for one request: a second one made before the first has gone out replaces it.
    // After the repeats of a non-zero function, the same command follows with function 0 and mode
    // 0 as its release.
    m_cameraFunction.pending = 1;
    m_cameraFunction.function = function;
    m_cameraFunction.mode = mode;
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setPlaybackMode(bool active)
{
    requestCameraFunction(1, active ? 1 : 0);
    // Leaving playback also asks the clip lists for the next clip; entering it does not.
    if (!active)
        m_clipLists.requestNextClip();
}

void UnifiedProtocol::requestClipPlay()
{
    requestCameraFunction(2, 1);
}

void UnifiedProtocol::requestClipStop()
{
    requestCameraFunction(2, 1);
}

void UnifiedProtocol::setClipPlaybackSpeed(int speed)
{
    requestCameraFunction(4, uint8_t(SharedRadioParts::playbackSpeedFactor(speed)));
}

void UnifiedProtocol::selectClip(uint8_t step)
{
    requestCameraFunction(3, step);
}

void UnifiedProtocol::setDiopterState(uint8_t value)
{
    m_wanted.diopter = value;
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setOneShotCommand(uint8_t command)
{
    m_oneShot = command;
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::setRawCommand(int16_t word)
{
    // The word goes out only if bit 15 is set. buildUserButtonCommand makes the function from the
    // seven bits below it plus one, and the argument from the low byte: 0x8512 becomes function 6
    // with argument 0x12.
    m_rawCommand = word;
    m_userButtonCounter = commandRepeats;
}

void UnifiedProtocol::triggerWhiteBalance()
{
    // The command carries this number, so the repeats of one trigger all show the same value and
    // the next trigger shows a new one.
    ++m_whiteBalanceSequence;
    m_wantedWhiteBalanceTrigger = 1;
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::requestMessage304(int count, bool request)
{
    // The count is the number of sending steps, not of frames: with the request flag set and a
    // block queued, one step sends two frames.
    m_message304Count = count;
    m_message304Request = request;
}

void UnifiedProtocol::queueMessage304Block(const std::array<uint8_t, 3>& block)
{
    // A queued block does not make anythingPending true, so it waits until requestMessage304 has
    // set a count. A newer block replaces one still waiting.
    m_message304Block = block;
}

// ---- Periodic step -------------------------------------------------------------------------

void UnifiedProtocol::periodicStep()
{
    // A device that stops sending goes stale between messages too.
    m_distanceMeasure.checkTimeout();
    stepClipTimer();
    stepSending(isAuxMotorConnected(), isFilterMotorConnected());
}

void UnifiedProtocol::stepSending(bool, bool)
{
    const auto now = m_clock();
    m_statusValues.forgetSilent(m_lastReceived, m_access);
    if (m_premarkedTimerRunning && now - m_premarkedStart >= premarkedTimeout) {
        LOG_REPEATED(m_premarkedTimeouts, Warn, "Timeout during sending of premarked value happend. Resend the value");
        sendPremarkedValue(premarkedSends);
    }
    // The nudge state is held for nudgeHold after m_nudgeTime and then withdrawn here, since no
    // other event is needed to end it.
    if (m_access.dynamic().NudgeStateAct && now - m_nudgeTime >= nudgeHold) {
        setAndPost(m_access.dynamic().NudgeStateAct, event(gen::VarNudgeStateActChanged), uint8_t(0));
        m_nudgeByte = 0;
    }

    // With something to send, sendSequence decides when the wanted state may be reset. With
    // nothing to send, the mirror runs in each step, which keeps the wanted state equal to the
    // camera's until a setter changes it.
    if (anythingPending()) {
        sendSequence();
    } else {
        statusMirror();
        // Button entries stay set through all their repeats, so they have to be emptied here.
        // Otherwise the next button to arm the counter would send the old changes again.
        if (m_userButtonCounter == 0) {
            for (int& button : m_userButtons)
                button = 0;
            m_rawCommand = 0;
            m_motorCalibrationRequest = 0;
        }
    }

    axisOutput();
    transfers();
}

void UnifiedProtocol::transfers()
{
    // No status from the camera side yet.
    if (m_cameraLensDataFlag == 2)
        return;
    // The link moves on first, so the list transfers below see its current state. itemPending is
    // asked again before the clip lists, because the camera lists' step may just have taken the
    // link.
    m_link.step();
    if (m_cameraLensDataFlag == 1)
        lensTableStep();
    else
        m_access.takeActiveLensTables(m_tableFlags, m_tablesDone);

    // The unsigned cast turns a negative type into a large number, so it fails the range check
    // instead of passing as below 11.
    const auto type = uint32_t(m_access.camera().CamType);
    if (type <= 11 || type == 16) {
        if (m_link.freeFor(TransferKind::CameraLists) && !m_link.itemPending())
            m_cameraLists.step(cameraListReport());
        if (m_link.freeFor(TransferKind::ClipLists) && !m_link.itemPending())
            m_clipLists.step({ m_changeCounters[18], m_changeCounters[19] });
    }
    if (m_containerTransfer.running())
        m_containerTransfer.step();
}

CameraListTransfer::Report UnifiedProtocol::cameraListReport() const
{
    return { m_changeCounters, m_cameraInfo[2], m_cameraInfo[3], m_exposureKind };
}

void UnifiedProtocol::setLinkDemand(int axis, float position, float speed)
{
    // The demand is only stored here; axisOutput sends the latest one in each step in which the
    // motor's conditions hold. Other axes are ignored.
    if (axis == int(gen::Axis::AUX))
        m_auxDemand = { position, speed };
    else if (axis == int(gen::Axis::Filter))
        m_filterDemand = { position, speed };
}

void UnifiedProtocol::axisOutput()
{
    const bool slave = m_access.isQmtSlave();
    // A slave leaves the flag set, so the notice goes out in the first step after it stops being
    // one.
    if (m_dataChanged && !slave) {
        m_dataChanged = 0;
        const uint8_t zero[] = { 0 };
        send(dataChangedMessage, zero);
    }
    if (slave) {
        // The master's link acknowledges nothing: what went out counts as taken.
        m_radio.clearSentPartItems();
        m_radio.clearSentDistanceItems();
        m_radio.countDownTypeLock();
    } else if (m_wasSlave) {
        // A slave sends only its AUX and filter parts: the lens axes' items armed meanwhile were
        // for a master that has gone, and nobody would take them, though they went out each step.
        for (gen::Axis axis : { gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom })
            m_radio.dropPartItems(SharedRadioParts::partOfAxis(int(axis)));
    }
    // The change from slave to master is seen by comparing with the previous step, so this must
    // come after the test above; set earlier, the stale lens items would not be dropped.
    m_wasSlave = slave;
    // Each step is a new round for the distance-device items, acknowledged or not.
    m_radio.clearDeviceSetSent();
    m_cameraLists.countDownSettingBusy();

    uint8_t code = 0;
    std::vector<uint8_t> payload;
    // All device items go out in one step, whereas the part loop below sends at most one item for
    // each axis. The payload is emptied after each item so that its bytes cannot run into the next
    // one.
    while (m_radio.makeDeviceSetItem(code, payload)) {
        std::vector<uint8_t> data { code };
        data.insert(data.end(), payload.begin(), payload.end());
        send(deviceSetMessage, data);
        payload.clear();
    }

    static constexpr gen::Axis partAxes[] = { gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom,
                                              gen::Axis::AUX,   gen::Axis::Filter, gen::Axis::ZVJ };
    for (gen::Axis axis : partAxes) {
        // A slave speaks only for motors connected to it: AUX and filter pass when theirs is
        // present, and the lens axes and ZVJ are skipped.
        if (slave && !((axis == gen::Axis::AUX && isAuxMotorConnected())
                       || (axis == gen::Axis::Filter && isFilterMotorConnected())))
            continue;
        const int part = SharedRadioParts::partOfAxis(int(axis));
        if (part < 0 || m_radio.partPending(part) == 0)
            continue;
        payload.clear();
        if (!m_radio.makePartItem(code, payload, part))
            continue;
        std::vector<uint8_t> data { code, uint8_t(part) };
        data.insert(data.end(), payload.begin(), payload.end());
        send(partItemMessage, data);
    }

    if (m_access.persistent().SliderAssignment == gen::Axis::ZVJ)
        sendAxisDemand(int(gen::Axis::ZVJ), m_zvjDemand.position, m_zvjDemand.speed);
    if (isAuxMotorConnected() && m_access.isAxisAssigned(int(gen::Axis::AUX)))
        sendAxisDemand(int(gen::Axis::AUX), m_auxDemand.position, m_auxDemand.speed);
    if (m_access.getConnectionState(int(gen::Axis::Filter)) == gen::MotorConnection::ConnectedToModem)
        sendAxisDemand(int(gen::Axis::Filter), m_filterDemand.position, m_filterDemand.speed);
    if (isFilterMotorConnected())
        m_radio.updateFilterDisplay();
}

void UnifiedProtocol::sendAxisDemand(int axis, float position, float speed)
{
    const int part = SharedRadioParts::partOfAxis(axis);
    const bool forcePad = m_access.isForcePadAxis(axis);
    int demand = 0;
    if (forcePad) {
        // A force pad sends a signed speed with the sign turned round. The limit of 32767 is
        // reached at about half of full speed: 0.25 gives -16383, while 0.5 and 1.0 both give
        // -32767.
        const float raw = -(speed * 65535.0f);
        demand = raw < -32767.0f ? -32767 : raw > 32767.0f ? 32767 : int(raw);
    } else {
        // A position is sent inverted and rounded: 0 gives 65535, 0.5 gives 32768 and 1 gives 0.
        // Position has to lie within 0 to 1, because the cast keeps the low 16 bits and does not
        // clamp.
        demand = int(uint16_t(uint32_t(int64_t(0.5f + (1.0f - position) * 65535.0f))));
    }
    if (axis == int(gen::Axis::Filter) && demand != 0)
        m_radio.startFilterTimer(axis);
    const uint16_t word = uint16_t(demand);
    // The low four bits of the first byte are the part and 16 marks a force pad, which tells the
    // receiver whether the word is a signed speed or a position. The word goes high byte first.
    const uint8_t data[] = { uint8_t((part & 0x0F) + (forcePad ? 16 : 0)), uint8_t(word >> 8), uint8_t(word) };
    send(axisDemandMessage, data);
}

bool UnifiedProtocol::anythingPending() const
{
    // The lens programming timer counts as pending because its end is noticed only in
    // sendSequence; left out, an otherwise idle link would never raise requests 3 and 4.
    // m_settleCounter is not listed, so settling advances only in steps that have something else
    // to send.
    return m_link.itemPending() || m_message304Count > 0 || m_resendCounter > 0 || m_commandCounter > 0
        || m_userButtonCounter > 0 || m_userButtonsOwed || m_premarkedCount > 0
        || m_gearTeethCount > 0 || m_firmwareVersionCount > 0 || !m_distanceBuffer.empty()
        || m_lensProgrammingTimerRunning || m_clipLists.sendPending();
}

void UnifiedProtocol::sendSequence()
{
    std::vector<uint8_t> command;
    bool haveCommand = false;
    // Without this reset, an index from an earlier step would make a table command update
    // m_userButtonSentPressed for a button it did not carry.
    m_userButtonBuilt = -1;
    if (m_commandCounter > 0) {
        // The command is built afresh for each repeat. When the camera has reported the wanted
        // state meanwhile, no difference is left and the remaining repeats are dropped.
        haveCommand = buildCommand(command);
        if (!haveCommand)
            m_commandCounter = 0;
    }
    // The mirror may run only when no command is repeating, since it would undo a wanted state
    // before the camera had the chance to take it. It can arm the counter again for the release of
    // a camera function.
    if (m_commandCounter == 0) {
        statusMirror();
        if (m_userButtonCounter > 0)
            haveCommand = buildUserButtonCommand(command);
    }

    if (m_firmwareVersionCount > 0)
        sendFirmwareVersion();

    if (m_link.itemPending()) {
        if (m_link.item().empty())
            LOG(Warn, "BUG: Someone requested 0 bytes to be sent");
        if (m_container)
            m_container(m_link.item(), m_formatFlag != 0);
        m_link.itemSent();
    }

    if (m_resendCounter > 0) {
        const uint8_t flags[] = { uint8_t(m_requestFlags), uint8_t(m_requestFlags >> 8),
                                  uint8_t(m_requestFlags >> 16) };
        send(requestFlagsMessage, flags);
        --m_resendCounter;
    }

    if (m_message304Count > 0)
        sendMessage304();

    // Commands armed while settling are discarded, not postponed: with the counter at 0 the next
    // mirror takes the wanted state back to the camera's. Buttons owed to a returning camera wait
    // for settling to end, because their branch comes after this one.
    if (m_settleCounter > 0) {
        // No command in the first sends after a reset: the peer is still starting over.
        --m_settleCounter;
        m_commandCounter = 0;
        m_userButtonCounter = 0;
    } else if (m_userButtonsOwed) {
        m_userButtonsOwed = false;
        bool any = false;
        for (int i = 0; i < userButtonSlots; ++i) {
            // A button is skipped only if it is up and the camera last heard that too. One
            // released while the camera was away has sentPressed still set, so its release is sent
            // and the camera does not keep it pressed. A command built in this step waits for the
            // next.
            if (!m_userButtonHeld[i] && !m_userButtonSentPressed[i])
                continue;
            m_userButtons[i] = m_userButtonHeld[i] ? 2 : 1;
            any = true;
        }
        if (any) {
            LOG(LogLight, "Camera back: the user buttons go out again as they stand");
            m_userButtonCounter = commandRepeats;
        }
    } else if (haveCommand) {
        send(commandMessage, command);
        // What the camera holds now, as far as this command tells it.
        if (m_userButtonBuilt >= 0)
            m_userButtonSentPressed[m_userButtonBuilt] = m_userButtons[m_userButtonBuilt] == 2;
        // While the counter runs the command is the table's (the buttons go out only after).
        if (m_commandCounter > 0 && --m_commandCounter == 0)
            commandRepeatsEnded(command.front());
        if (m_userButtonCounter > 0)
            --m_userButtonCounter;
    }

    // The value is encoded anew for each send, so a repeat carries the value as it stands at that
    // moment.
    if (m_premarkedCount > 0) {
        --m_premarkedCount;
        const uint16_t value = m_radio.encodePremarked();
        const uint8_t data[] = { m_radio.premarkedUnit(), uint8_t(value >> 8), uint8_t(value) };
        send(premarkedMessage, data);
    } else if (m_radio.premarkedUnit() == 3) {
        // No unit of ours: the peer's last answer names it.
        m_radio.setPremarkedUnit(m_premarkedAnswerUnit);
    }

    if (m_gearTeethCount > 0)
        sendGearTeeth();

    if (!m_distanceBuffer.empty()) {
        if (m_container)
            m_container(m_distanceBuffer, m_formatFlag != 0);
        // The buffer is emptied even without a container callback; otherwise it would keep
        // anythingPending true.
        m_distanceBuffer.clear();
    }

    if (m_lensProgrammingTimerRunning && m_clock() - m_lensProgrammingStart >= lensProgrammingDelay) {
        m_lensProgrammingTimerRunning = false;
        setRequestFlag(3, true);
        setRequestFlag(4, true);
    }
}

void UnifiedProtocol::sendFirmwareVersion()
{
    --m_firmwareVersionCount;
    std::vector<uint8_t> data { 0x01, 0x04, 0x00 };
    const char* text = m_firmwareVersion.c_str();
    // Three numbers from 0 to 255 are expected, with dots between them and nothing after: "2.10.7"
    // adds 2, 10, 7. Parsing stops at the first mismatch but the frame still goes out: "2.10" adds
    // 2 and 10, and "2.300.1" only 2. A name starting with DEBUG just silences the warning.
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        const long number = std::strtol(text, &end, 10);
        if (end == text || number < 0 || number > 255 || (i < 2 && *end != '.') || (i == 2 && *end != '\0')) {
            if (m_firmwareVersion.rfind("DEBUG", 0) != 0)
                LOG(Warn, "The firmware number does not match the firmware style specification!");
            if (end != text && number >= 0 && number <= 255)
                data.push_back(uint8_t(number));
            break;
        }
        data.push_back(uint8_t(number));
        // This steps over the dot. After the third number it points past the terminator, but the
        // loop ends before it is read.
        text = end + 1;
    }
    send(firmwareVersionMessage, data);
}

void UnifiedProtocol::sendGearTeeth()
{
    // The order is zoom, focus, iris, and 0 stands for automatic detection, so a set tooth count
    // is left out while automatic is on.
    const uint8_t data[] = {
        uint8_t(m_access.getGearTeethAutoSet(zoomAxis) ? 0 : m_access.getGearTeethSet(zoomAxis)),
        uint8_t(m_access.getGearTeethAutoSet(focusAxis) ? 0 : m_access.getGearTeethSet(focusAxis)),
        uint8_t(m_access.getGearTeethAutoSet(irisAxis) ? 0 : m_access.getGearTeethSet(irisAxis)),
    };
    send(0x306, data);
    // The request flags were handled earlier in this sendSequence pass, so these two can go out in
    // the next step at the earliest, after the gear teeth.
    setRequestFlag(3, true);
    setRequestFlag(4, true);
    --m_gearTeethCount;
}

void UnifiedProtocol::sendMessage304()
{
    if (m_message304Request)
        send(message304, {});
    if (m_message304Block) {
        send(message304, *m_message304Block);
        m_message304Block.reset();
    }
    if (--m_message304Count == 0)
        m_message304Request = false;
}

// A setting the camera did not take in its repeats would otherwise keep its difference until
// the status mirror, which makes every wanted state the camera's: a second setting changed
// while the first repeated would never go out. The one whose repeats ended is the camera's
// again here, and the next difference gets repeats of its own.
void UnifiedProtocol::commandRepeatsEnded(uint8_t function)
{
    // The pending flag stays set, so the next build gives function 18 with 2, 0, 0. Function 0
    // does not set the sent flag again, so when those repeats end the request is given up below
    // and the release is not itself released.
    if (function == 18 && m_cameraFunction.sent) {
        // A camera function is followed by its release, as the status mirror would send it.
        m_cameraFunction.sent = 0;
        m_cameraFunction.function = 0;
        m_cameraFunction.mode = 0;
        m_commandCounter = commandRepeats;
        return;
    }
    giveUpCommand(function);
    std::vector<uint8_t> next;
    // The trial build passes false so that it neither logs nor marks a camera function as sent. If
    // the same function still comes first it gets no new repeats, which keeps one stubborn setting
    // from holding the line for good.
    if (buildCommand(next, false) && next.front() != function)
        m_commandCounter = commandRepeats;
}

// Each case has to remove exactly the condition under which buildCommand picks that function. If
// one is left standing, it stays first in the table and hides the differences behind it. A new
// function in buildCommand needs a case here.
void UnifiedProtocol::giveUpCommand(uint8_t function)
{
    gen::MemCamera& c = m_access.camera();
    switch (function) {
    case 0: setBits(m_wanted.modeSdi, 0x0003, m_reported.modeSdi); break;
    case 1:
    case 2:
    // Functions 1 to 3 map back to bits 2 to 4: function 2 gives 1 << 3, or 0x08, the mask
    // buildCommand used for i = 1.
    case 3: setBits(m_wanted.modeSdi, uint16_t(1 << (1 + function)), m_reported.modeSdi); break;
    case 4: setBits(m_wanted.modeSdi, 0x01E0, m_reported.modeSdi); break;
    case 5: setBits(m_wanted.second, 0x02, m_reported.second); break;
    case 6: m_wantedWhiteBalanceTrigger = m_reportedWhiteBalanceTrigger; break;
    case 7:
    case 8:
    case 9: m_wanted.side[function - 7] = m_reported.side[function - 7]; break;
    case 10:
        mirrorHighSpeedMode();
        break;
    case 11: m_focusTrackingChanged = 0; break;
    case 15:
        m_lensProgrammingOn = 0;
        m_lensProgrammingOff = 0;
        break;
    case 16: {
        m_wanted.nd = m_reported.nd;
        // The selection shows the camera's filter again; the busy count keeps its echo from
        // asking for it once more.
        const int found = m_access.findNdFilterIndex(c.CamNdFilterActString);
        if (found == 0)
            setAndPost(c.CamNdFilterSet, event(gen::VarCamNdFilterSetChanged), int32_t(-1));
        m_cameraLists.addSettingBusy(found);
        break;
    }
    case 18:
        m_cameraFunction.pending = 0;
        setBits(m_wanted.unitSettings, 0x30, 0);
        break;
    case 19: {
        // Reported unit bits of 0 mean no unit was reported, so the stored CamUnit is used;
        // otherwise the bits are one higher than the unit, 3 meaning 2. buildCommand compares
        // against the same value, so both must derive it alike.
        const int cameraUnit = m_reportedUnitBits != 0 ? m_reportedUnitBits - 1 : int(c.CamUnit);
        setBits(m_wanted.unitSettings, 0x03, uint8_t(cameraUnit));
        break;
    }
    case 20: m_oneShot = 0; break;
    case 21: setBits(m_wanted.unitSettings, 0x04, m_reported.unitSettings); break;
    case 22: setBits(m_wanted.unitSettings, 0x08, m_reported.unitSettings); break;
    case 28: m_wanted.diopter = m_reported.diopter; break;
    case 29:
        // The lowest pending slot is the one that went out.
        for (uint8_t& pending : m_zoomButtonPending) {
            if (pending) {
                pending = 0;
                break;
            }
        }
        break;
    default: break;
    }
}

// The checks form a priority list: the first difference found fills the command with a function
// byte and its arguments, and the rest wait for a later call. False means that wanted and reported
// agree and no request is open. With sending false the call leaves the state untouched.
bool UnifiedProtocol::buildCommand(std::vector<uint8_t>& command, bool sending)
{
    const auto put = [&command](uint8_t function, std::initializer_list<uint8_t> arguments) {
        command.assign({ function });
        command.insert(command.end(), arguments);
        return true;
    };
    const CameraState& w = m_wanted;
    const CameraState& r = m_reported;
    gen::MemCamera& c = m_access.camera();

    if ((w.modeSdi & 3) != (r.modeSdi & 3))
        return put(0, { uint8_t(w.modeSdi & 3) });
    for (int i = 0; i < 3; ++i) {
        const uint16_t mask = uint16_t(1 << (2 + i));
        if ((w.modeSdi & mask) != (r.modeSdi & mask))
            return put(uint8_t(1 + i), { uint8_t((w.modeSdi & mask) ? 1 : 0) });
    }
    if ((w.modeSdi & 0x1E0) != (r.modeSdi & 0x1E0))
        return put(4, { uint8_t((w.modeSdi >> 5) & 0x0F) });
    if ((w.second & 0x02) != (r.second & 0x02))
        return put(5, { uint8_t((w.second & 0x02) ? 1 : 0) });
    if (m_wantedWhiteBalanceTrigger != m_reportedWhiteBalanceTrigger)
        return put(6, { m_whiteBalanceSequence });
    for (int i = 0; i < 3; ++i)
        if (w.side[i] != r.side[i])
            return put(uint8_t(7 + i), { w.side[i] });
    if (c.CamHighSpeedModeSet != c.CamHighSpeedModeAct)
        return put(10, { c.CamHighSpeedModeSet });
    if (m_lensProgrammingOn)
        return put(15, { 1 });
    if (m_lensProgrammingOff)
        return put(15, { 0 });
    if (w.nd != r.nd)
        return put(16, { w.nd });
    if (m_cameraFunction.pending) {
        if (((w.unitSettings >> 4) & 3) == 1)
            return put(18, { 129, 0xFF });
        if (sending && m_commandCounter >= 19)
            LOG(LogAll, "Function: %d, Mode: %d", int(m_cameraFunction.function), int(m_cameraFunction.mode));
        // Only a real function asks for a release afterwards. Function 0 is the release, and
        // marking it as sent would start another one without end.
        if (sending && m_cameraFunction.function != 0)
            m_cameraFunction.sent = 1;
        return put(18, { 2, m_cameraFunction.function, m_cameraFunction.mode });
    }
    const int cameraUnit = m_reportedUnitBits != 0 ? m_reportedUnitBits - 1 : int(c.CamUnit);
    if ((w.unitSettings & 3) != cameraUnit)
        return put(19, { uint8_t(w.unitSettings & 3) });
    if (m_oneShot)
        return put(20, { uint8_t(m_oneShot & 0x7F) });
    if ((w.unitSettings & 0x04) != (r.unitSettings & 0x04))
        return put(21, { uint8_t((w.unitSettings & 0x04) ? 1 : 0) });
    if ((w.unitSettings & 0x08) != (r.unitSettings & 0x08))
        return put(22, { uint8_t((w.unitSettings & 0x08) ? 1 : 0) });
    if (w.diopter != r.diopter)
        return put(28, { w.diopter });
    for (size_t slot = 0; slot < m_zoomButtonPending.size(); ++slot) {
        if (!m_zoomButtonPending[slot])
            continue;
        const bool pressed = m_zoomButtonPressed[slot] != 0;
        if (sending && m_commandCounter == commandRepeats)
            LOG(LogAll, "Advanced Zoom User Button: %d - %s", int(slot), pressed ? "pressed" : "released");
        // Bit 6 carries the press, so slot 3 goes out as 67 when pressed and as 3 when released.
        // Slot numbers must therefore stay below 64.
        return put(29, { uint8_t(slot + (pressed ? 64 : 0)) });
    }
    if (m_focusTrackingChanged)
        return put(11, { m_focusTrackingValue });
    return false;
}

bool UnifiedProtocol::buildUserButtonCommand(std::vector<uint8_t>& command)
{
    // In turn, so that a button changed while another's change still repeats goes out as well.
    for (int k = 0; k < userButtonSlots; ++k) {
        const int i = (m_userButtonTurn + k) % userButtonSlots;
        if (m_userButtons[i] == 0)
            continue;
        const uint8_t pressed = m_userButtons[i] == 2 ? 1 : 0;
        m_userButtonBuilt = i;
        // The first three buttons have functions of their own, 12 to 14. The others share function
        // 17, with the button number in the upper four bits: index 4 pressed gives 5 * 16 + 1 =
        // 81. The number must not exceed 15 to fit the byte.
        if (i < 3)
            command = { uint8_t(12 + i), pressed };
        else
            command = { 17, uint8_t((i + 1) * 16 + pressed) };
        // The next search starts behind this button, so with indexes 0 and 2 changed the sends
        // alternate between them. The raw command and the calibration request are reached only
        // when no button has a change.
        m_userButtonTurn = (i + 1) % userButtonSlots;
        return true;
    }
    if (m_rawCommand & 0x8000) {
        command = { uint8_t(((m_rawCommand >> 8) & 0x7F) + 1), uint8_t(m_rawCommand) };
        return true;
    }
    if (m_motorCalibrationRequest) {
        command = { 24 };
        return true;
    }
    return false;
}

void UnifiedProtocol::highSpeedModeAsked()
{
    // statusMirror overwrites the set value only while it equals this remembered one. A mode
    // written to shared memory but not yet announced here differs from it and is left alone.
    m_highSpeedSetKnown = m_access.camera().CamHighSpeedModeSet;
    m_commandCounter = commandRepeats;
}

void UnifiedProtocol::mirrorHighSpeedMode()
{
    gen::MemCamera& c = m_access.camera();
    setAndPost(c.CamHighSpeedModeSet, event(gen::VarCamHighSpeedModeSetChanged), c.CamHighSpeedModeAct);
    m_highSpeedSetKnown = c.CamHighSpeedModeSet;
}

// Makes the wanted state the camera's reported one and drops open requests, so that buildCommand
// finds no difference in what was copied. The wanted unit bits are not copied here; the unit goes
// through setGlobalUnit of the shared access further down.
void UnifiedProtocol::statusMirror()
{
    gen::MemCamera& c = m_access.camera();
    m_wanted.modeSdi = m_reported.modeSdi;
    m_wanted.second = m_reported.second;
    for (int i = 0; i < 3; ++i)
        m_wanted.side[i] = m_reported.side[i];
    m_wanted.nd = m_reported.nd;
    m_wantedWhiteBalanceTrigger = m_reportedWhiteBalanceTrigger;
    const uint16_t sdi = m_reported.modeSdi;
    setAndPost(c.CamSDIPeaking, event(gen::VarCamSDIPeakingChanged), flag(sdi & 0x04));
    setAndPost(c.CamSDISurroundView, event(gen::VarCamSDISurroundViewChanged), flag(sdi & 0x08));
    setAndPost(c.CamSDIExposureTool, event(gen::VarCamSDIExposureToolChanged), flag(sdi & 0x10));
    setAndPost(c.CamSDIStatusInfoAct, event(gen::VarCamSDIStatusInfoActChanged), gen::SDIStatusInfo((sdi >> 5) & 0x0F));
    setAndPost(c.CamSDIFramelines, event(gen::VarCamSDIFramelinesChanged), flag(m_reported.second & 0x02));
    if (c.CamHighSpeedModeSet == m_highSpeedSetKnown)
        mirrorHighSpeedMode();

    // A camera function is followed by its release: function 0, mode 0, sent once more.
    if (m_cameraFunction.sent) {
        m_cameraFunction.sent = 0;
        m_cameraFunction.function = 0;
        m_cameraFunction.mode = 0;
        m_commandCounter = commandRepeats;
    } else {
        m_cameraFunction.pending = 0;
    }
    m_lensProgrammingOn = 0;
    m_lensProgrammingOff = 0;

    if (m_statusArrived) {
        m_statusArrived = false;
        const int cameraUnit = m_reportedUnitBits != 0 ? m_reportedUnitBits - 1 : int(c.CamUnit);
        const gen::DisplayUnit unit = cameraUnit < 2 ? gen::DisplayUnit(cameraUnit + 1) : gen::DisplayUnit::Default;
        // A unit equal to the current one is taken at once. A different one is passed over once
        // and taken at the next status, so a single report from before a local change cannot
        // revert it.
        if (unit == m_access.dynamic().GlobalUnit || m_unitSkipped) {
            m_access.setGlobalUnit(unit);
            m_unitSkipped = false;
        } else {
            // A differing unit is believed with the next status.
            m_unitSkipped = true;
        }
    }

    if (m_remoteControl && m_access.isNativeCameraAvailable() && !(m_reported.unitSettings & 0x04))
        m_commandCounter = commandRepeats;
    setBits(m_wanted.unitSettings, 0x04, m_reported.unitSettings);
    m_access.setDataSource(gen::DataSources(1));
    // If this returns false, the wanted stealth bit keeps its value, and any difference from the
    // report goes out as function 22 once the counter is armed.
    if (m_radio.takeStealthMode((m_reported.unitSettings & 0x08) != 0))
        setBits(m_wanted.unitSettings, 0x08, m_reported.unitSettings);

    m_focusTrackingChanged = 0;
    setBits(m_wanted.unitSettings, 0x30, 0);
    m_zoomButtonPending.fill(0);
    m_oneShot = 0;
    m_wanted.diopter = m_reported.diopter;
}
