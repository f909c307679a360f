// The filter device on the link (modes, sync steps and what the GUI shows of it), the slider
// as a distance-source switch, and the end slate.

#include "SharedRadioParts.h"

#include "AccessShared.h"

#include "LensState.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

using namespace protocolaccess;
using Access = SharedMemProtocolAccess;

namespace {

constexpr int filterPart = 6;
constexpr uint32_t syncStepItem = 0x20000;
constexpr uint32_t filterModeItem = 0x80000;
// The filter display and the end slate hold for this long.
constexpr auto holdTime = std::chrono::seconds(2);

} // namespace

void SharedRadioParts::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_filterTimer = m_clock();
}

void SharedRadioParts::setFilterModeByte(uint8_t mode)
{
    m_filterModeByte = mode;
    arm(filterPart, filterModeItem);
}

void SharedRadioParts::setFilterSync(bool on)
{
    const int mode = m_filterModeByte & 0x0F;
    LOG(LogLight, "mCinefadeMode: %d, mode: %d", int(m_filterModeByte), mode);
    // Only the filter of mode 2 syncs.
    if (mode != 2)
        return;
    int byte = on && !m_syncBit ? 130 : 2;
    if (m_safeAreaBit)
        byte += 0x40;
    LOG(LogLight, "Cinefade set: 0x%x", unsigned(byte));
    setFilterModeByte(uint8_t(byte));
}

void SharedRadioParts::setFilterSafeArea(bool on)
{
    const int mode = m_filterModeByte & 0x0F;
    if (mode != 1 && mode != 2)
        return;
    int byte = on && !m_safeAreaBit ? mode + 64 : mode;
    if (m_syncBit)
        byte += 0x80;
    LOG(LogLight, "Cinefade safe area: 0x%x", unsigned(byte));
    setFilterModeByte(uint8_t(byte));
}

void SharedRadioParts::setFilterSyncStep(int type, bool positive, bool moving)
{
    m_filterTimer = m_clock();
    if (m_filterTimedOut) {
        // The first touch only brings the display back.
        m_filterTimedOut = false;
        return;
    }
    int step = 0;
    if (moving) {
        if (type == 0)
            step = positive ? 500 : -500;
        else if (type == 1 || type == 2)
            step = positive ? 100 : -100;
        else
            return;
    }
    m_filterSyncStep = int16_t(step);
    arm(filterPart, syncStepItem);
}

void SharedRadioParts::updateFilterDisplay()
{
    gen::MemExternalDevices& devices = m_access.externalDevices();
    uint8_t& shown = devices.CinefadeShowGui;
    const Notify shownEvent = event(gen::VarCinefadeShowGuiChanged);
    if (m_access.distanceMeasure().CtmState == gen::CtmStates::Reading) {
        const int displayMode = int(m_access.persistent().CinefadeDisplayModeValue);
        if (displayMode == 1) {
            setAndPost(shown, shownEvent, uint8_t(1));
        } else if (displayMode != 0) {
            setAndPost(shown, shownEvent, uint8_t(0));
        } else if (m_clock() - m_filterTimer > holdTime) {
            setAndPost(shown, shownEvent, uint8_t(0));
            m_filterTimedOut = true;
        } else if (devices.CinefadeAvailable) {
            setAndPost(shown, shownEvent, uint8_t(1));
        }
    } else {
        setAndPost(shown, shownEvent, devices.CinefadeAvailable);
        m_filterTimedOut = false;
    }
    if (devices.CinefadeSet) {
        const float target = m_access.dynamic().IrisTargetValue;
        const float start = devices.CinefadeStart;
        const float end = devices.CinefadeEnd;
        const bool inside = m_access.lens().LensTableIris.LensTableInverse ? (start <= target && target <= end)
                                                                           : (end <= target && target <= start);
        setAndPost(devices.CinefadeValidArea, event(gen::VarCinefadeValidAreaChanged), flag(inside));
    }
}

void SharedRadioParts::startFilterTimer(int axis)
{
    if (axis == int(gen::Axis::Filter))
        m_filterTimer = m_clock();
}

void SharedRadioParts::refreshFilterRange()
{
    m_access.calculations().updateCinefadeRange(int16_t(m_filterSync), true);
}

int SharedRadioParts::sliderSourceState(bool lensDataFlag) const
{
    if (m_access.persistent().SliderAssignment != gen::Axis::ZVJ)
        return 0;
    const gen::Motor& focus = m_access.motors().FocusMotor;
    return focus.ConnectState != gen::MotorConnection::ConnectedToModem || focus.CalRequest || !lensDataFlag ? 1 : 0;
}

void SharedRadioParts::checkSliderSource(bool lensDataFlag)
{
    const int check = sliderSourceState(lensDataFlag);
    if (m_sliderSourceCheck == 1 && check == 0)
        selectDistanceSource(m_access.distanceMeasure().ZvjActiveSource - 1);
    m_sliderSourceCheck = check;
}

bool SharedRadioParts::hasFocusPosition()
{
    const gen::MemLens& tables = m_access.lens();
    return (tables.LensTableFocusMeter.TableActive || tables.LensTableFocusImperial.TableActive)
           && m_access.dynamic().FocusActPosNorm > 0.0f;
}

bool SharedRadioParts::isFocusIdle()
{
    const gen::Motor& focus = m_access.motors().FocusMotor;
    return !focus.CalActive && !focus.CalRequest;
}

float SharedRadioParts::markerValue(float metres)
{
    return metres == 0.0f ? -1.0f : m_access.calculations().focusDistanceToPosition(metres);
}

void SharedRadioParts::startEndSlate()
{
    m_endSlateStart = m_clock();
    m_endSlateRunning = true;
    m_endSlateWasActive = false;
}

void SharedRadioParts::checkEndSlate(bool active)
{
    uint8_t& slate = m_access.dynamic().EndSlateModeActive;
    const Notify slateEvent = event(gen::VarEndSlateModeActiveChanged);
    if (m_endSlateRunning && m_clock() - m_endSlateStart >= holdTime) {
        m_endSlateRunning = false;
        if (!active)
            setAndPost(slate, slateEvent, uint8_t(0));
    } else if (m_endSlateRunning && !active && m_endSlateWasActive) {
        setAndPost(slate, slateEvent, uint8_t(0));
    }
    m_endSlateWasActive = active;
}
