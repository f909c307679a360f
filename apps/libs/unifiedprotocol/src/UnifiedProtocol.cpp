// Framing, construction, the request tracker and the reset on connection loss.

#include "UnifiedProtocol.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <iterator>

using namespace protocolaccess;

namespace {

// What the status values become when their message stays away: the form of a value no camera
// reported, as the loss of the link leaves it.
constexpr StreamedValues::Row statusRows[] = {
    { "status (index letter, high-speed mode, remaining-time warning)",
      [](SharedMemProtocolAccess& access) {
          gen::MemCamera& camera = access.camera();
          access.setCamIndexChar(-1, 0);
          setAndPost(camera.CamHighSpeedModeAct, event(gen::VarCamHighSpeedModeActChanged), uint8_t(0));
          setAndPost(camera.CamRemainingTimeWarning, event(gen::VarCamRemainingTimeWarningChanged), uint8_t(0));
      } },
    { "diopter state",
      [](SharedMemProtocolAccess& access) {
          setAndPost(access.camera().CamDiopterActive, event(gen::VarCamDiopterActiveChanged), uint8_t(0));
      } },
    { "second index letter", [](SharedMemProtocolAccess& access) { access.setCamIndexChar(-1, 1); } },
};
static_assert(std::size(statusRows) == size_t(UnifiedProtocol::StatusValue::SecondIndexLetter) + 1);

} // namespace

uint32_t UnifiedProtocol::canIdentifier(unsigned message, bool extended)
{
    const uint32_t number = message & 0x7FF;
    return extended ? (number << 16) | 0x08000800u : number;
}

std::optional<unsigned> UnifiedProtocol::messageNumber(uint32_t canId, bool extended)
{
    if (!extended)
        return canId & 0x7FF;
    if ((canId & 0x08000000u) == 0)
        return std::nullopt;
    return (canId >> 16) & 0x7FF;
}

UnifiedProtocol::UnifiedProtocol(const gen::BlockSet& blocks, const char* name, SendFunction send,
                                 ContainerFunction container, bool& done, int& tableFlags, AxisFunction axisMapping,
                                 AxisFunction sensorInput, Clock clock)
    : m_name(name ? name : "")
    , m_send(std::move(send))
    , m_container(std::move(container))
    , m_tablesDone(done)
    , m_tableFlags(tableFlags)
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
    , m_access(blocks)
    , m_radio(blocks, std::move(axisMapping), std::move(sensorInput))
    , m_distanceMeasure(
          [this](unsigned message, const unsigned char* data, unsigned char length) {
              // Queued as one item and sent with the next send sequence.
              const unsigned header = messageWord(message) | (length & 0x1F);
              m_distanceBuffer.push_back(uint8_t(header >> 8));
              m_distanceBuffer.push_back(uint8_t(header));
              m_distanceBuffer.insert(m_distanceBuffer.end(), data, data + length);
          },
          blocks, m_clock)
    , m_link(m_name == "CAN", [this] { return m_clock(); })
    , m_cameraLists(m_link, m_radio, m_access)
    , m_clipLists(m_link, m_radio, m_access, [this] { return m_clock(); })
    , m_containerTransfer(m_link, m_access)
    , m_statusValues(statusRows, "camera side", statusValueTimeout, [this] { return m_clock(); })
{
    m_radio.setClock(m_clock);
    m_cameraLists.onNdFilterChosen = [this](uint8_t value) {
        m_wanted.nd = value;
        m_commandCounter = commandRepeats;
    };
    m_cameraLists.onWhiteBalanceTriggered = [this] { triggerWhiteBalance(); };
}

void UnifiedProtocol::changeRequestWord(uint32_t word)
{
    // Bits 16 up never compare equal, so while any of them is set every change re-arms.
    if (word != (m_requestFlags & 0xFFFF))
        m_resendCounter = resendSteps;
    m_requestFlags = word;
}

void UnifiedProtocol::requestFullUpdate()
{
    m_requestFlags |= fullUpdateFlags;
    m_resendCounter = resendSteps;
}

void UnifiedProtocol::setRequestFlag(int bit, bool on)
{
    if (bit < 0 || bit >= 32)
        return;
    const uint32_t mask = uint32_t(1) << bit;
    changeRequestWord(on ? (m_requestFlags | mask) : (m_requestFlags & ~mask));
}

void UnifiedProtocol::clearRequestBit(int bit)
{
    setRequestFlag(bit, false);
}

void UnifiedProtocol::markReceived(int bit)
{
    m_receivedFlags |= uint32_t(1) << bit;
    if (m_receivedFlags == m_requestFlags)
        m_resendCounter = 0;
}

void UnifiedProtocol::clearExtenderData()
{
    gen::MemDynamic& d = m_access.dynamic();
    setAndPost(d.LensExtenderLongDescr, event(gen::VarLensExtenderLongDescrChanged), "");
    setAndPost(d.LensExtenderShortDescr, event(gen::VarLensExtenderShortDescrChanged), "");
    setAndPost(d.LensExtenderSerialNr, event(gen::VarLensExtenderSerialNrChanged), "");
    setAndPost(d.LensExtenderFocalLengthMulti, event(gen::VarLensExtenderFocalLengthMultiChanged), 0.0f);
    setAndPost(d.LensExtenderLightLoss, event(gen::VarLensExtenderLightLossChanged), decltype(d.LensExtenderLightLoss)(0));
    setAndPost(d.LensExtenderPhysicalLength, event(gen::VarLensExtenderPhysicalLengthChanged),
               decltype(d.LensExtenderPhysicalLength)(0));
}

void UnifiedProtocol::resetConnection(const std::function<bool(int axis)>& onBus)
{
    m_statusValues.unwatchAll();
    m_cameraInfo[7] &= uint8_t(~0x03);
    m_settleCounter = settleSends;

    for (int axis : { int(gen::Axis::Zoom), int(gen::Axis::Focus), int(gen::Axis::Iris), int(gen::Axis::AUX) }) {
        if (onBus && onBus(axis))
            continue;
        m_access.setState(axis, axis == int(gen::Axis::AUX) ? gen::MotorStatus::Absent : gen::MotorStatus::Unknown);
        m_access.setConnectionState(axis, gen::MotorConnection::NotConnected);
        m_access.setCalActive(axis, false);
        m_access.setCalRequest(axis, false);
        if (m_access.getSoftBndActive(axis))
            setRequestFlag(5, true);
        m_access.setSoftBndActive(axis, false);
    }
    for (int axis : { int(gen::Axis::Focus), int(gen::Axis::Iris), int(gen::Axis::Zoom), int(gen::Axis::AUX) })
        m_access.setMotorOnBnd(axis, false);
    m_access.onCameraLost();
    clearExtenderData();
    // A camera without lens data took the unit's lens out of service: it goes with the camera.
    m_access.returnLensTables(m_tableFlags, m_tablesDone);

    requestFullUpdate();

    m_reloadForced = true;
    const int focus = int(gen::Axis::Focus);
    if (!m_radio.matchesPremarked(0, 0, 0.0f, 0.0f) && m_access.isAxisAssigned(focus)
        && m_access.isConnectedToModem(focus) && m_access.getState(focus) == gen::MotorStatus::Present)
        sendPremarkedValue(premarkedSends);
    if (m_access.dynamic().FocusTrackingActive && m_access.isAxisAssigned(focus)
        && m_access.getConnectionState(focus) != gen::MotorConnection::NotConnected
        && m_access.getState(focus) == gen::MotorStatus::Present) {
        m_focusTrackingChanged = 1;
        m_focusTrackingValue = 1;
        m_commandCounter = commandRepeats;
    }
    m_userButtonCellsReceived = false;
    m_radio.reset();
    SharedMemProtocolAccess::setRadioClientMask(m_radioClients, 7);
    m_lensTableState = 0;
    m_cameraLists.reset();
    m_clipLists.reset();
    m_containerTransfer.reset();
    m_link.setKind(TransferKind::None);
    m_cameraLensDataFlag = 2;
    m_distanceMeasureSeen = false;
    gen::MemCamera& c = m_access.camera();
    setAndPost(c.CamCalAllMotorsEnabled, event(gen::VarCamCalAllMotorsEnabledChanged), uint8_t(0));
    setAndPost(c.CamVFZoomEnabled, event(gen::VarCamVFZoomEnabledChanged), uint8_t(0));
    setAndPost(c.CamSDI1ZoomEnabled, event(gen::VarCamSDI1ZoomEnabledChanged), uint8_t(0));
    setAndPost(c.CamSDI2ZoomEnabled, event(gen::VarCamSDI2ZoomEnabledChanged), uint8_t(0));
    setAndPost(c.CamTrackingZoomEnabled, event(gen::VarCamTrackingZoomEnabledChanged), uint8_t(0));
    setAndPost(c.CamZoomUserButtonNotSupported, event(gen::VarCamZoomUserButtonNotSupportedChanged), uint8_t(0));
}
