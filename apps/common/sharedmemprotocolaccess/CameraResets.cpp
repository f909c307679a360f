// Returning the camera's variables to their empty state when a camera goes away.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "SetAndPost.h"

#include "gen/EventIds.h"

using namespace protocolaccess;

namespace {

constexpr int32_t noSelection = -1;

void clearSize(int32_t& size, uint32_t sizeEvent)
{
    setAndPost(size, event(sizeEvent), int32_t(0));
}

template <size_t N>
void clearFlags(uint8_t (&flags)[N], uint32_t flagsEvent)
{
    std::memset(flags, 0, N);
    post(int(flagsEvent), 0, 0);
}

struct ClipList {
    char (&mediumName)[30];
    int32_t& size;
    uint8_t (&flags)[64];
    gen::CamClipListItemStruct (&items)[500];
    uint32_t mediumNameEvent;
    uint32_t sizeEvent;
    uint32_t flagsEvent;
    uint32_t itemsEvent;
};

void clearClipList(const ClipList& list)
{
    setAndPost(list.mediumName, event(list.mediumNameEvent), "");
    clearSize(list.size, list.sizeEvent);
    clearFlags(list.flags, list.flagsEvent);
    std::memset(list.items, 0, sizeof list.items);
    post(int(list.itemsEvent), 0, 0);
}

} // namespace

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

void SharedMemProtocolAccess::resetCameraActuals()
{
    gen::MemCamera& cam = camera();
    setAndPost(cam.CamSpeedAct, event(gen::VarCamSpeedActChanged), 0.0f);
    setAndPost(cam.CamShutterAct, event(gen::VarCamShutterActChanged), 0.0f);
    setAndPost(cam.CamWhiteBalanceAct, event(gen::VarCamWhiteBalanceActChanged), int32_t(0));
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

void SharedMemProtocolAccess::clearClipLists()
{
    gen::MemCamera& cam = camera();
    setAndPost(cam.CamClipListNumber, event(gen::VarCamClipListNumberChanged), int32_t(0));
    clearClipList({ cam.CamClipList0MediumName, cam.CamClipList0Size, cam.CamClipList0EnabledFlags, cam.CamClipList0,
                    gen::VarCamClipList0MediumNameChanged, gen::VarCamClipList0SizeChanged,
                    gen::VarCamClipList0EnabledFlagsChanged, gen::VarCamClipList0Changed });
    clearClipList({ cam.CamClipList1MediumName, cam.CamClipList1Size, cam.CamClipList1EnabledFlags, cam.CamClipList1,
                    gen::VarCamClipList1MediumNameChanged, gen::VarCamClipList1SizeChanged,
                    gen::VarCamClipList1EnabledFlagsChanged, gen::VarCamClipList1Changed });
}

void SharedMemProtocolAccess::resetCameraData()
{
    clearCameraLists();
    resetCameraSelections();
    resetCameraActuals();
}

void SharedMemProtocolAccess::resetLensValues()
{
    gen::MemCamera& cam = camera();
    cam.CamFocusDistanceRaw = 0.0f;
    setFocusDistanceFromCamera(0, 0.0f);
    cam.CamTStopRaw = 0.0f;
    setAndPost(cam.CamTStopString, event(gen::VarCamTStopStringChanged), "");
    cam.CamFocalLengthRaw = 0.0f;
    setAndPost(cam.CamFocalLength, event(gen::VarCamFocalLengthChanged), 0.0f);
}

void SharedMemProtocolAccess::onCameraLost()
{
    gen::MemCamera& cam = camera();
    if (cam.CamDataAvailable == gen::CamDataState::NotAvailable)
        return;
    resetCameraData();
    setAndPost(cam.CamDataAvailable, event(gen::VarCamDataAvailableChanged), gen::CamDataState::NotAvailable);
    if (cam.CamType != gen::CameraType::RsPort)
        setCamState(gen::CameraState::Unknown);
    setAndPost(cam.CamType, event(gen::VarCamTypeChanged), gen::CameraType::Init);
    setAndPost(cam.CamRearFilterType, event(gen::VarCamRearFilterTypeChanged), gen::FilterType::None);
    setAndPost(cam.CamRearFilterName, event(gen::VarCamRearFilterNameChanged), "");
    setAndPost(cam.CamFrontFilterType, event(gen::VarCamFrontFilterTypeChanged), gen::FilterType::None);
    setAndPost(cam.CamFrontFilterName, event(gen::VarCamFrontFilterNameChanged), "");
    setAndPost(cam.CamDiopterPresent, event(gen::VarCamDiopterPresentChanged), uint8_t(0));
    setAndPost(cam.CamDiopterName, event(gen::VarCamDiopterNameChanged), "");
}
