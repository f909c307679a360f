#include "Camera.h"

#include "Log.h"
#include "QmtProtocol.h"
#include "Requests.h"
#include "SetAndPost.h"
#include "UnifiedProtocol.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstring>
#include <iterator>

namespace {

// Camera-setting kinds of the unified protocol's request.
constexpr int speedSetting = 1;
constexpr int shutterSetting = 2;
constexpr int exposureIndexSetting = 3;
constexpr int whiteBalanceSetting = 4;
constexpr int ndFilterSetting = 5;
constexpr int exposureTimeSetting = 6;
constexpr int userSetupSetting = 9;

// How often the premarked value goes out after a premarked ring value changed.
constexpr int premarkedResends = 20;
// The custom white balance counts as unset at or below these.
constexpr int32_t unsetKelvin = 0;
constexpr float unsetTint = -2000.0f;

using motorhub::changed;
using motorhub::consume;

// The selected list entry; null past the list's capacity, whatever another program stored.
template <typename Entry, size_t N>
const Entry* entryAt(const Entry (&list)[N], int32_t index)
{
    return index >= 0 && size_t(index) < N ? &list[index] : nullptr;
}

// The list entry a selection asks for, when there is a selection and the protocol took the
// request; a refused request is neither retried nor logged.
template <typename Entry, size_t N>
const Entry* requestEntry(UnifiedProtocol& unified, int kind, int32_t selection, const Entry (&list)[N])
{
    if (selection < 0 || !unified.requestCameraSetting(kind))
        return nullptr;
    return entryAt(list, selection);
}

// A list entry's text field, which need not end in a zero.
template <size_t N>
int textLength(const char (&field)[N])
{
    return int(strnlen(field, N));
}

struct SdiToggle {
    uint32_t id;
    int kind;
    uint8_t gen::MemCamera::*toggle;
    uint8_t gen::MemCamera::*state;
};

constexpr SdiToggle sdiToggles[] = {
    { gen::VarCamSDIPeakingToggleChanged, 0, &gen::MemCamera::CamSDIPeakingToggle, &gen::MemCamera::CamSDIPeaking },
    { gen::VarCamSDISurroundViewToggleChanged, 1, &gen::MemCamera::CamSDISurroundViewToggle,
      &gen::MemCamera::CamSDISurroundView },
    { gen::VarCamSDIExposureToolToggleChanged, 2, &gen::MemCamera::CamSDIExposureToolToggle,
      &gen::MemCamera::CamSDIExposureTool },
    { gen::VarCamSDIFramelinesToggleChanged, 4, &gen::MemCamera::CamSDIFramelinesToggle,
      &gen::MemCamera::CamSDIFramelines },
};

constexpr uint8_t gen::MemCamera::*userButtons[] = {
    &gen::MemCamera::CamUserButton1Set, &gen::MemCamera::CamUserButton2Set, &gen::MemCamera::CamUserButton3Set,
    &gen::MemCamera::CamUserButton4Set, &gen::MemCamera::CamUserButton5Set, &gen::MemCamera::CamUserButton6Set,
};
static_assert(gen::VarCamUserButton6SetChanged - gen::VarCamUserButton1SetChanged + 1 == std::size(userButtons));

// A raw lens table zeroed, its size 0, and its event posted whatever it held.
template <size_t N>
void clearRawTable(uint8_t (&table)[N], int32_t& size, uint32_t id, uint32_t sizeId)
{
    std::memset(table, 0, N);
    setAndPost(size, changed(sizeId), int32_t(0));
    post(int(id), 0, 0);
}

} // namespace

struct Camera::Row {
    uint32_t id;
    void (Camera::*action)(uint32_t id);
};

const Camera::Row Camera::rows[] = {
    { gen::VarPreMarkedRingMeterChanged, &Camera::premarkedRing },
    { gen::VarPreMarkedRingFeetChanged, &Camera::premarkedRing },
    { gen::VarPreMarkedRingInchChanged, &Camera::premarkedRing },
    { gen::VarFocusTrackingActiveChanged, &Camera::focusTracking },
    { gen::VarRecButtonPressedChanged, &Camera::recordButton },
    { gen::VarLoadLensFileNameChanged, &Camera::lensFileRequest },
    { gen::VarLoadLensFileSizeChanged, &Camera::lensFileRequest },
    { gen::VarPlaybackModeActiveChanged, &Camera::playbackMode },
    { gen::VarDisplayUnitChanged, &Camera::displayUnit },
    { gen::VarCamUnitChanged, &Camera::displayUnit },
    { gen::VarCamSpeedSetChanged, &Camera::speedSelected },
    { gen::VarCamSpeedCustomSetChanged, &Camera::customSpeed },
    { gen::VarCamShutterSetChanged, &Camera::shutterSelected },
    { gen::VarCamShutterCustomSetChanged, &Camera::customShutter },
    { gen::VarCamNdFilterSetChanged, &Camera::ndFilterSelected },
    { gen::VarCamUserSetupSetChanged, &Camera::userSetupSelected },
    { gen::VarCamWhiteBalanceSetChanged, &Camera::whiteBalanceSelected },
    { gen::VarCamWhiteBalanceCustomSetChanged, &Camera::customWhiteBalance },
    { gen::VarCamWhiteBalanceCustomTintSetChanged, &Camera::customWhiteBalance },
    { gen::VarCamExposureIndexSetChanged, &Camera::exposureIndexSelected },
    { gen::VarCamExposureTimeSetChanged, &Camera::exposureTimeSelected },
    { gen::VarCamExposureTimeCustomSetChanged, &Camera::customExposureTime },
    { gen::VarCamSDIPeakingToggleChanged, &Camera::sdiToggle },
    { gen::VarCamSDISurroundViewToggleChanged, &Camera::sdiToggle },
    { gen::VarCamSDIExposureToolToggleChanged, &Camera::sdiToggle },
    { gen::VarCamSDIFramelinesToggleChanged, &Camera::sdiToggle },
    { gen::VarCamSDIStatusInfoSetChanged, &Camera::sdiStatusInfo },
    { gen::VarCamUserButton1SetChanged, &Camera::userButton },
    { gen::VarCamUserButton2SetChanged, &Camera::userButton },
    { gen::VarCamUserButton3SetChanged, &Camera::userButton },
    { gen::VarCamUserButton4SetChanged, &Camera::userButton },
    { gen::VarCamUserButton5SetChanged, &Camera::userButton },
    { gen::VarCamUserButton6SetChanged, &Camera::userButton },
    { gen::VarCamHighSpeedModeSetChanged, &Camera::highSpeedMode },
    { gen::VarCamClipListSendClipSetChanged, &Camera::sendClip },
    { gen::VarCamClipPlaybackSpeedChanged, &Camera::clipPlaybackSpeed },
    { gen::VarCamClipPlayChanged, &Camera::clipPlay },
    { gen::VarCamClipSelectPreviousChanged, &Camera::clipSelect },
    { gen::VarCamClipSelectNextChanged, &Camera::clipSelect },
    { gen::VarCamClipListPlaybackStopChanged, &Camera::clipListPlaybackStop },
    { gen::VarLensClearMvrChanged, &Camera::clearLens },
};

Camera::Camera(const gen::BlockSet& blocks, UnifiedProtocol& unified, QmtProtocol& qmt)
    : m_blocks(blocks)
    , m_calculations(blocks)
    , m_unified(&unified)
    , m_qmt(&qmt)
{
}

bool Camera::handleEvent(int eventId)
{
    for (const Row& row : rows) {
        if (int(row.id) == eventId) {
            (this->*row.action)(row.id);
            return true;
        }
    }
    return false;
}

void Camera::premarkedRing(uint32_t)
{
    if (m_blocks.get<gen::MemMotors>().FocusMotor.State == gen::MotorStatus::Present)
        m_unified->sendPremarkedValue(premarkedResends);
}

void Camera::focusTracking(uint32_t)
{
    m_unified->setFocusTrackingActive(m_blocks.get<gen::MemDynamic>().FocusTrackingActive);
}

void Camera::recordButton(uint32_t id)
{
    uint8_t& pressed = m_blocks.get<gen::MemDynamic>().RecButtonPressed;
    if (!pressed)
        return;
    m_qmt->toggleRecording();
    LOG(LogLight, "REC Button pressed");
    consume(pressed, id);
}

void Camera::lensFileRequest(uint32_t)
{
    if (m_blocks.get<gen::MemLens>().LoadLensFileSize != 0)
        m_unified->setLensFileRequest(1);
}

void Camera::playbackMode(uint32_t)
{
    m_unified->setPlaybackMode(m_blocks.get<gen::MemGuiLocal>().PlaybackModeActive != 0);
}

void Camera::displayUnit(uint32_t)
{
    m_calculations.updateDisplayUnitConversion();
}

void Camera::speedSelected(uint32_t)
{
    const gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (const auto* entry = requestEntry(*m_unified, speedSetting, c.CamSpeedSet, c.CamSpeedList))
        LOG(LogAll, "Camera speed set to: %.3ffps", double(entry->CamSpeed));
}

void Camera::customSpeed(uint32_t)
{
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    m_unified->setCustomSpeed(c.CamSpeedCustomSet);
    LOG(LogAll, "Camera custom speed set to: %.3ffps", double(c.CamSpeedCustomSet));
    setAndPost(c.CamSpeedSet, changed(gen::VarCamSpeedSetChanged), int32_t(-1));
}

void Camera::shutterSelected(uint32_t)
{
    const gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (const auto* entry = requestEntry(*m_unified, shutterSetting, c.CamShutterSet, c.CamShutterList))
        LOG(LogAll, "Camera shutter set to: %.1f", double(entry->CamShutter));
}

void Camera::customShutter(uint32_t)
{
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    m_unified->setCustomShutter(c.CamShutterCustomSet);
    LOG(LogAll, "Camera custom shutter set to: %.1f", double(c.CamShutterCustomSet));
    setAndPost(c.CamShutterSet, changed(gen::VarCamShutterSetChanged), int32_t(-1));
}

void Camera::ndFilterSelected(uint32_t)
{
    const gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (const auto* entry = requestEntry(*m_unified, ndFilterSetting, c.CamNdFilterSet, c.CamNdFilterList))
        LOG(LogAll, "Camera Nd filter set to: %.*s", textLength(entry->CamNdFilter), entry->CamNdFilter);
}

void Camera::userSetupSelected(uint32_t)
{
    if (m_blocks.get<gen::MemCamera>().CamUserSetupSet >= 0)
        m_unified->requestCameraSetting(userSetupSetting);
}

void Camera::whiteBalanceSelected(uint32_t)
{
    const gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (c.CamWhiteBalanceSet < 0)
        return;
    if (const auto* entry = requestEntry(*m_unified, whiteBalanceSetting, c.CamWhiteBalanceSet, c.CamWhiteBalanceList))
        LOG(LogAll, "Camera white balance set to: %d - %.1f CC", int(entry->CamWhiteBalance),
            double(entry->CamWhiteBalanceTint));
    // A list entry replaces the custom white balance, also when the camera is still busy.
    gen::MemPersistent& p = m_blocks.get<gen::MemPersistent>();
    setAndPost(p.CamWhiteBalanceCustomSet, changed(gen::VarCamWhiteBalanceCustomSetChanged), unsetKelvin);
    setAndPost(p.CamWhiteBalanceCustomTintSet, changed(gen::VarCamWhiteBalanceCustomTintSetChanged), unsetTint);
}

void Camera::customWhiteBalance(uint32_t)
{
    const gen::MemPersistent& p = m_blocks.get<gen::MemPersistent>();
    const int32_t kelvin = p.CamWhiteBalanceCustomSet;
    const float tint = p.CamWhiteBalanceCustomTintSet;
    if (kelvin <= unsetKelvin || !(tint > unsetTint))
        return;
    m_unified->setCustomWhiteBalance(kelvin, tint);
    LOG(LogAll, "Camera custom white balance set to: %d - %.1f CC", int(kelvin), double(tint));
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (c.CamWhiteBalanceSet > 0)
        setAndPost(c.CamWhiteBalanceSet, changed(gen::VarCamWhiteBalanceSetChanged), int32_t(0));
}

void Camera::exposureIndexSelected(uint32_t)
{
    const gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (const auto* entry =
            requestEntry(*m_unified, exposureIndexSetting, c.CamExposureIndexSet, c.CamExposureIndexList))
        LOG(LogAll, "Camera exposure index set to: %.*s", textLength(entry->CamExposureIndex),
            entry->CamExposureIndex);
}

void Camera::exposureTimeSelected(uint32_t)
{
    const gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (const auto* entry =
            requestEntry(*m_unified, exposureTimeSetting, c.CamExposureTimeSet, c.CamExposureTimeList))
        LOG(LogAll, "Camera exposure time set to: %d", int(entry->CamExposureTime));
}

void Camera::customExposureTime(uint32_t)
{
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    m_unified->setCustomExposureTime(c.CamExposureTimeCustomSet);
    LOG(LogAll, "Camera custom exposure time set to: %d", int(c.CamExposureTimeCustomSet));
    setAndPost(c.CamExposureTimeSet, changed(gen::VarCamExposureTimeSetChanged), int32_t(-1));
}

void Camera::sdiToggle(uint32_t id)
{
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    for (const SdiToggle& t : sdiToggles) {
        if (t.id != id)
            continue;
        // Only a toggle still set is a request: the event of its own consumption comes back,
        // and acting on that would flip the overlay a second time once the camera reported it.
        if (!(c.*t.toggle))
            return;
        m_unified->setSdiToggle(t.kind, !(c.*t.state));
        consume(c.*t.toggle, id);
        return;
    }
}

void Camera::sdiStatusInfo(uint32_t)
{
    m_unified->setSdiStatusInfo(int(m_blocks.get<gen::MemCamera>().CamSDIStatusInfoSet));
}

void Camera::userButton(uint32_t id)
{
    const int button = int(id - gen::VarCamUserButton1SetChanged) + 1;
    m_unified->setUserButton(button, m_blocks.get<gen::MemCamera>().*userButtons[button - 1] != 0);
}

void Camera::highSpeedMode(uint32_t)
{
    // The protocol sends the wanted mode while it differs from the camera's.
    m_unified->highSpeedModeAsked();
}

void Camera::sendClip(uint32_t id)
{
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (!c.CamClipListSendClipSet)
        return;
    const int32_t clip = c.CamClipListClipSet;
    if (clip >= 0) {
        LOG(LogAll, "Playback mode, cliplist (%d) clip set to: %d", int(c.CamClipListSet), int(clip));
        const int32_t size = c.CamClipListSet == 0 ? c.CamClipList0Size
            : c.CamClipListSet == 1              ? c.CamClipList1Size
                                                 : 0;
        if (clip < size)
            m_unified->requestClipSend();
    }
    // Set back with its event, so that the GUI's copy is clear again and its next request is
    // posted; the echo finds the flag clear and does nothing.
    consume(c.CamClipListSendClipSet, id);
}

void Camera::clipPlaybackSpeed(uint32_t)
{
    m_unified->setClipPlaybackSpeed(int(m_blocks.get<gen::MemCamera>().CamClipPlaybackSpeed));
}

void Camera::clipPlay(uint32_t id)
{
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    const bool touched = m_blocks.get<gen::MemGuiLocal>().ClipListSelectionWasTouch != 0;
    // A clip chosen by touch plays only once the camera has it as its active clip.
    if (c.CamClipListClipSet >= 0 && c.CamClipPlay && (!touched || c.CamClipListClipSet == c.CamClipListClipAct)) {
        LOG(LogAll, "Playback start/stop pressed");
        m_unified->requestClipPlay();
    }
    consume(c.CamClipPlay, id);
}

void Camera::clipSelect(uint32_t id)
{
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    const bool previous = id == gen::VarCamClipSelectPreviousChanged;
    uint8_t& flag = previous ? c.CamClipSelectPrevious : c.CamClipSelectNext;
    if (!flag)
        return;
    m_unified->selectClip(previous ? 255 : 1);
    consume(flag, id);
}

void Camera::clipListPlaybackStop(uint32_t id)
{
    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    if (c.CamClipListPlaybackStop && c.CamClipPlayStatus)
        m_unified->requestClipStop();
    m_unified->requestClipListPlaybackStop();
    consume(c.CamClipListPlaybackStop, id);
}

void Camera::clearLens(uint32_t id)
{
    uint8_t& clear = m_blocks.get<gen::MemLens>().LensClearMvr;
    if (!clear)
        return;
    m_unified->setLensProgramming(true);
    clearLensData();
    consume(clear, id);
}

void Camera::clearLensData()
{
    // Static, so every byte of the empty values is zero, padding included.
    static const gen::LensTable emptyTable {};
    static const gen::LensDescTable emptyDescription {};

    gen::MemLens& lens = m_blocks.get<gen::MemLens>();
    setAndPost(lens.ActivateLensFileName, changed(gen::VarActivateLensFileNameChanged), "");
    setAndPost(lens.LoadLensFileSize, changed(gen::VarLoadLensFileSizeChanged), int32_t(0));
    setAndPost(lens.LoadLensFileName, changed(gen::VarLoadLensFileNameChanged), "");
    setAndPost(lens.LensFileSave, changed(gen::VarLensFileSaveChanged), "");
    std::memset(lens.LoadLensFile, 0, sizeof lens.LoadLensFile);
    post(gen::VarLoadLensFileChanged, 0, 0);

    setAndPost(lens.LensTableFocusMeter, changed(gen::VarLensTableFocusMeterChanged), emptyTable);
    setAndPost(lens.LensTableFocusImperial, changed(gen::VarLensTableFocusImperialChanged), emptyTable);
    setAndPost(lens.LensTableIris, changed(gen::VarLensTableIrisChanged), emptyTable);
    setAndPost(lens.LensTableZoom, changed(gen::VarLensTableZoomChanged), emptyTable);
    setAndPost(lens.LensTableDescription, changed(gen::VarLensTableDescriptionChanged), emptyDescription);

    setAndPost(m_blocks.get<gen::MemDynamic>().FocalLength, changed(gen::VarFocalLengthChanged), int32_t(0));
    setAndPost(lens.LensZoomMaxValue, changed(gen::VarLensZoomMaxValueChanged), 0.0f);
    setAndPost(lens.LensZoomMinValue, changed(gen::VarLensZoomMinValueChanged), 0.0f);

    gen::MemCamera& c = m_blocks.get<gen::MemCamera>();
    c.CamFocalLengthRaw = 0.0f;
    setAndPost(c.CamFocalLength, changed(gen::VarCamFocalLengthChanged), 0.0f);

    clearRawTable(lens.LensTableFocusMeterRaw, lens.LensTableFocusMeterRawSize, gen::VarLensTableFocusMeterRawChanged,
                  gen::VarLensTableFocusMeterRawSizeChanged);
    clearRawTable(lens.LensTableFocusImperialRaw, lens.LensTableFocusImperialRawSize,
                  gen::VarLensTableFocusImperialRawChanged, gen::VarLensTableFocusImperialRawSizeChanged);
    clearRawTable(lens.LensTableIrisRaw, lens.LensTableIrisRawSize, gen::VarLensTableIrisRawChanged,
                  gen::VarLensTableIrisRawSizeChanged);
    clearRawTable(lens.LensTableZoomRaw, lens.LensTableZoomRawSize, gen::VarLensTableZoomRawChanged,
                  gen::VarLensTableZoomRawSizeChanged);
    clearRawTable(lens.LensTableDescriptionRaw, lens.LensTableDescriptionRawSize,
                  gen::VarLensTableDescriptionRawChanged, gen::VarLensTableDescriptionRawSizeChanged);

    gen::MemLensProgramming& programming = m_blocks.get<gen::MemLensProgramming>();
    setAndPost(programming.LensProgrammingBrand, changed(gen::VarLensProgrammingBrandChanged), gen::LensBrand(1));
    setAndPost(programming.LensProgrammingType, changed(gen::VarLensProgrammingTypeChanged), "");
    setAndPost(programming.LensProgrammingSerialNumber, changed(gen::VarLensProgrammingSerialNumberChanged), "");
    setAndPost(programming.LensProgrammingUnit, changed(gen::VarLensProgrammingUnitChanged), gen::LenUnit::Meter);
    setAndPost(programming.LensProgrammingBrandTemp_Local, changed(gen::VarLensProgrammingBrandTemp_LocalChanged), "");
    setAndPost(programming.LensProgrammingAxisStage, changed(gen::VarLensProgrammingAxisStageChanged), int32_t(1));
    setAndPost(programming.LensProgrammingFocalLength, changed(gen::VarLensProgrammingFocalLengthChanged),
               gen::FocalLength(0));
    setAndPost(programming.LensProgrammingFocalLength_Local,
               changed(gen::VarLensProgrammingFocalLength_LocalChanged), int32_t(0));
    setAndPost(programming.LensProgrammingActiveAxis, changed(gen::VarLensProgrammingActiveAxisChanged),
               gen::SteeringAxis::None);
}
