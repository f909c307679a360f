// Returning the camera's variables to their empty state when a camera goes away.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "SetAndPost.h"

#include "gen/EventIds.h"

using namespace protocolaccess;

namespace {

// 0 is a real index, the first entry of a list, so "nothing selected" needs a value outside the
// range of indexes.
constexpr int32_t noSelection = -1;

void clearSize(int32_t& size, uint32_t sizeEvent)
{
    setAndPost(size, event(sizeEvent), int32_t(0));
}

// N is deduced from the array itself and the flags are single bytes, so the memset covers exactly
// the whole array. The event goes out on each call, even if the flags were already 0.
template <size_t N>
void clearFlags(uint8_t (&flags)[N], uint32_t flagsEvent)
{
    std::memset(flags, 0, N);
    post(int(flagsEvent), 0, 0);
}

} // namespace

// The selections are indexes into the lists that clearCameraLists empties; left as they were, they
// would point at entries of the former camera.
void SharedMemProtocolAccess::resetCameraSelections()
{
    gen::MemCamera& cam = camera();
    setAndPost(cam.CamSpeedSet, event(gen::VarCamSpeedSetChanged), noSelection);
    setAndPost(cam.CamShutterSet, event(gen::VarCamShutterSetChanged), noSelection);
    setAndPost(cam.CamWhiteBalanceSet, event(gen::VarCamWhiteBalanceSetChanged), noSelection);
    setAndPost(cam.CamExposureIndexSet, event(gen::VarCamExposureIndexSetChanged), noSelection);
    setAndPost(cam.CamExposureTimeSet, event(gen::VarCamExposureTimeSetChanged), noSelection);
    setAndPost(cam.CamNdFilterSet, event(gen::VarCamNdFilterSetChanged), noSelection);
    setAndPost(cam.CamUserSetupSet, event(gen::VarCamUserSetupSetChanged), noSelection);
}

// The setters in CameraSettings.cpp return early when a reported value equals the stored one. If
// 24 fps stayed here, a next camera that also runs at 24 fps would count as unchanged, and
// findSpeedIndex would never select its entry in the new list.
void SharedMemProtocolAccess::resetCameraActuals()
{
    gen::MemCamera& cam = camera();
    setAndPost(cam.CamSpeedAct, event(gen::VarCamSpeedActChanged), 0.0f);
    setAndPost(cam.CamShutterAct, event(gen::VarCamShutterActChanged), 0.0f);
    setAndPost(cam.CamWhiteBalanceAct, event(gen::VarCamWhiteBalanceActChanged), int32_t(0));
    // The next camera may report no tint and a shutter angle only: neither of these may be
    // left from this one.
    setAndPost(cam.CamWhiteBalanceTintAct, event(gen::VarCamWhiteBalanceTintActChanged), 0.0f);
    setAndPost(cam.CamExposureTimeValid, event(gen::VarCamExposureTimeValidChanged), uint8_t(0));
    setAndPost(cam.CamExposureIndexAct, event(gen::VarCamExposureIndexActChanged), "");
    setAndPost(cam.CamExposureTimeAct, event(gen::VarCamExposureTimeActChanged), int32_t(0));
    setAndPost(cam.CamNdFilterAct, event(gen::VarCamNdFilterActChanged), 0.0f);
    setPaddedText(cam.CamNdFilterActString, event(gen::VarCamNdFilterActStringChanged), "");
}

void SharedMemProtocolAccess::clearCameraLists()
{
    gen::MemCamera& cam = camera();
    clearSize(cam.CamSpeedListSize, gen::VarCamSpeedListSizeChanged);
    clearSize(cam.CamShutterListSize, gen::VarCamShutterListSizeChanged);
    clearSize(cam.CamExposureIndexListSize, gen::VarCamExposureIndexListSizeChanged);
    // While this flag is set, a reported exposure index changes neither the selection nor the
    // displayed text, so it must not carry over to a camera with a plain list.
    setAndPost(cam.CamExposureIndexExtListPresent, event(gen::VarCamExposureIndexExtListPresentChanged), uint8_t(0));
    clearFlags(cam.CamExposureIndexExtListEnabledFlags, gen::VarCamExposureIndexExtListEnabledFlagsChanged);
    clearSize(cam.CamWhiteBalanceListSize, gen::VarCamWhiteBalanceListSizeChanged);
    clearSize(cam.CamNdFilterListSize, gen::VarCamNdFilterListSizeChanged);
    clearSize(cam.CamExposureTimeListSize, gen::VarCamExposureTimeListSizeChanged);
    clearSize(cam.CamUserSetupListSize, gen::VarCamUserSetupListSizeChanged);
    clearSize(cam.CamUserSetupDescListSize, gen::VarCamUserSetupDescListSizeChanged);
    clearSize(cam.CamLiveCamInfoListSize, gen::VarCamLiveCamInfoListSizeChanged);
    clearSize(cam.CamMonOutListSize, gen::VarCamMonOutListSizeChanged);
    clearClipLists();
}

// Covers lists, selections and actual values only. The camera's type, filters, diopter and
// availability are reset by onCameraLost.
void SharedMemProtocolAccess::resetCameraData()
{
    clearCameraLists();
    resetCameraSelections();
    resetCameraActuals();
}

// Neither resetCameraData nor onCameraLost calls this, so a caller that wants the lens values gone
// as well has to ask for it separately.
void SharedMemProtocolAccess::resetLensValues()
{
    gen::MemCamera& cam = camera();
    // The raw fields are written directly and post nothing; readers are told through the processed
    // values that are set next to them.
    cam.CamFocusDistanceRaw = 0.0f;
    setFocusDistanceFromCamera(0, 0.0f);
    cam.CamTStopRaw = 0.0f;
    // Every form of the stop goes: the whole stops and the fraction shown beside them too,
    // and the iris value that the unit passes on and reckons with (0 is none).
    setAndPost(dynamic().LensActIris, event(gen::VarLensActIrisChanged), int32_t(0));
    setAndPost(cam.CamTStopString, event(gen::VarCamTStopStringChanged), "");
    setAndPost(cam.CamTStopFull, event(gen::VarCamTStopFullChanged), "");
    setAndPost(cam.CamTStopPart, event(gen::VarCamTStopPartChanged), int32_t(0));
    cam.CamFocalLengthRaw = 0.0f;
    setAndPost(cam.CamFocalLength, event(gen::VarCamFocalLengthChanged), 0.0f);
}

void SharedMemProtocolAccess::onCameraLost()
{
    gen::MemCamera& cam = camera();
    // A repeated call ends here, so the reset and its events happen once for each loss.
    if (cam.CamDataAvailable == gen::CamDataState::NotAvailable)
        return;
    resetCameraData();
    setAndPost(cam.CamDataAvailable, event(gen::VarCamDataAvailableChanged), gen::CamDataState::NotAvailable);
    // CamType has to be read before it is set to Init below; in the other order the RsPort
    // exception would never apply.
    if (cam.CamType != gen::CameraType::RsPort)
        setCamState(gen::CameraState::Unknown);
    setAndPost(cam.CamType, event(gen::VarCamTypeChanged), gen::CameraType::Init);
    setAndPost(cam.CamRearFilterType, event(gen::VarCamRearFilterTypeChanged), gen::FilterType::None);
    setAndPost(cam.CamRearFilterName, event(gen::VarCamRearFilterNameChanged), "");
    setAndPost(cam.CamFrontFilterType, event(gen::VarCamFrontFilterTypeChanged), gen::FilterType::None);
    setAndPost(cam.CamFrontFilterName, event(gen::VarCamFrontFilterNameChanged), "");
    // irisThroughRearDiopter reads this flag, so once it is cleared an active rear diopter from
    // the settings counts again.
    setAndPost(cam.CamDiopterPresent, event(gen::VarCamDiopterPresentChanged), uint8_t(0));
    setAndPost(cam.CamDiopterName, event(gen::VarCamDiopterNameChanged), "");
}
