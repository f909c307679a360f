// The camera's state, type, index letters, supplies and user buttons, the tests of them, and
// the unit and data source the camera sets.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

using namespace protocolaccess;

namespace {

// Reports in a row that are not Unknown; the beep comes on with the third.
int camStateReports = 0;

// Pairs a number sent by the camera protocol with the type stored for it. Two codes may share one
// type: 16 and 20 both give RedLink.
struct CameraCode {
    int code;
    gen::CameraType type;
};
// Codes 0..5 are our own cameras and keep their number.
constexpr CameraCode cameraCodes[] = {
    { 16, gen::CameraType::RedLink },        { 20, gen::CameraType::RedLink },
    { 32, gen::CameraType::SonyRemote },     { 33, gen::CameraType::Sony4PinHirose },
    { 34, gen::CameraType::SonyBurano },     { 35, gen::CameraType::SonyVeniceIP },
    { 48, gen::CameraType::Lanc },           { 64, gen::CameraType::LensPort },
    { 80, gen::CameraType::RsPort },         { 96, gen::CameraType::SerialMotorControl },
    { 112, gen::CameraType::URSACine },
};

// Ties a supply's unit field to the event announcing it. The pointer to member holds no address in
// shared memory, so the table can be constexpr and is applied to whatever block camera() returns.
struct SupplyUnitVariable {
    gen::SupplyUnit gen::MemCamera::*field;
    uint32_t event;
};
// The position in this table is the supply index, so the entries have to stay in the order 0 to 3.
constexpr SupplyUnitVariable supplyUnits[] = {
    { &gen::MemCamera::CamSupplyUnit0, gen::VarCamSupplyUnit0Changed },
    { &gen::MemCamera::CamSupplyUnit1, gen::VarCamSupplyUnit1Changed },
    { &gen::MemCamera::CamSupplyUnit2, gen::VarCamSupplyUnit2Changed },
    { &gen::MemCamera::CamSupplyUnit3, gen::VarCamSupplyUnit3Changed },
};
// This bound also guards the index into CamSupply in setSupply, so a row added above needs an
// entry there too.
constexpr int supplyCount = int(std::size(supplyUnits));

// Unsigned, as stored: a value another program wrote beyond the enumeration stays beyond it.
uint32_t cameraType(SharedMemProtocolAccess& access)
{
    return uint32_t(access.camera().CamType);
}

// Brings an enumerator to the unsigned form cameraType() returns, so that order comparisons also
// hold for stored values beyond the enumeration.
constexpr uint32_t typeNumber(gen::CameraType type)
{
    return uint32_t(type);
}

// The lists hold enumeration numbers, not the codes setCameraType receives. A stored number beyond
// the enumeration simply matches no entry.
bool typeIn(SharedMemProtocolAccess& access, std::initializer_list<uint32_t> types)
{
    const uint32_t type = cameraType(access);
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

// Counts reports, not changes: the same state sent three times also turns the beep on. From a
// count of 0 the first two reports raise it to 1 and 2, and the third and later ones find it at 2
// and enable the beep. The count belongs to the process, not to the access object, so objects in
// one process share it.
void SharedMemProtocolAccess::setCamState(gen::CameraState state)
{
    gen::MemCamera& cam = camera();
    // A camera's state frame carries a four-bit state, of which the enumeration names 0..10;
    // a state beyond it is no state the others can show or count as recording.
    if (uint32_t(state) > uint32_t(gen::CameraState::Unknown)) {
        LOG_REPEATED_ALIKE(m_unknownCamStates, Warn, "Camera state %u unknown", unsigned(state));
        // From here an unnamed state takes the same path as a real Unknown. A single report of 11
        // therefore stores Unknown, switches the beep off and makes the next three reports count
        // afresh.
        state = gen::CameraState::Unknown;
    } else {
        LOG_REPEATED_SETTLED(m_unknownCamStates);
    }
    if (state == gen::CameraState::Unknown) {
        // The beep goes off before Unknown is stored, so a reader woken by the state change
        // already finds it disabled. On the other path the state is stored first and the beep
        // follows.
        setAndPost(cam.CamBeepEnabled, event(gen::VarCamBeepEnabledChanged), uint8_t(0));
        camStateReports = 0;
        setAndPost(cam.CamState, event(gen::VarCamStateChanged), state);
        return;
    }
    setAndPost(cam.CamState, event(gen::VarCamStateChanged), state);
    if (camStateReports < 2)
        ++camStateReports;
    else
        setAndPost(cam.CamBeepEnabled, event(gen::VarCamBeepEnabledChanged), uint8_t(1));
}

// Translates the protocol's code into the stored type. A code that is neither 0 to 5 nor in the
// table, such as 17 or a negative one, stores UnknownTPC instead of leaving the previous camera's
// type standing.
void SharedMemProtocolAccess::setCameraType(int code)
{
    gen::CameraType type = gen::CameraType::UnknownTPC;
    if (code >= 0 && code <= 5) {
        // The cast needs the first six enumerators to keep the values 0 to 5; renumbering them
        // would change what these codes mean.
        type = gen::CameraType(code);
    } else {
        for (const CameraCode& known : cameraCodes)
            if (known.code == code)
                type = known.type;
    }
    setAndPost(camera().CamType, event(gen::VarCamTypeChanged), type);
}

// Sets one of the three index characters; another position is ignored. The first position counts
// letters from 0 and the other two from 1, so code 1 gives 'B' at position 0 but 'A' at positions
// 1 and 2.
void SharedMemProtocolAccess::setCamIndexChar(int code, int position)
{
    if (position < 0 || position > 2)
        return;
    // The dash stays for a code that has no character at its position, for instance 26 at position
    // 0 or 28 at position 1.
    char letter = '-';
    if (position == 0) {
        if (code >= 0 && code <= 25)
            letter = char('A' + code);
    } else if (code == 0) {
        // Code 0 is taken by the underscore here, which is why the letters below start one later:
        // 26 gives 'Z'.
        letter = '_';
    } else if (code >= 1 && code <= 26) {
        letter = char('A' + code - 1);
    } else if (code == 27) {
        letter = ' ';
    }
    setAndPost(camera().CamIndex[position], event(gen::VarCamIndexChanged), letter);
}

void SharedMemProtocolAccess::setLensFileTransferSupport(bool supported)
{
    uint8_t& stored = camera().CamLensFileTransferSupport;
    // The comparison has to precede setAndPost, since stored refers to the shared field itself and
    // would already equal the new value afterwards.
    if (stored != uint8_t(supported))
        LOG(LogAll, "Lens file transfer support set to: %s", flagText(supported));
    setAndPost(stored, event(gen::VarCamLensFileTransferSupportChanged), uint8_t(supported));
}

void SharedMemProtocolAccess::setSupplyUnit(int index, gen::SupplyUnit unit)
{
    if (index < 0 || index >= supplyCount)
        return;
    const SupplyUnitVariable& variable = supplyUnits[index];
    setAndPost(camera().*variable.field, event(variable.event), unit);
}

// Unpacks a supply word: bits 0 to 9 hold the value, bits 10 to 12 the unit, bits 13 and 14 the
// warning. Bit 15 is not looked at. With unit 0 the value counts tenths, so 0x00F0 (240) is stored
// as 24.0, while the same ten bits under another unit stay 240.
void SharedMemProtocolAccess::setSupply(int index, unsigned word)
{
    const unsigned unit = (word >> 10) & 7;
    const unsigned warning = (word >> 13) & 3;
    // A unit or warning outside the enumerations is no reading: stored, every reader of the
    // variable would meet a value it has no name for.
    if (unit > unsigned(gen::SupplyUnit::Minutes) || warning > unsigned(gen::SupplyWarning::Fast)) {
        LOG(DebugLight, "Camera supply word 0x%04x of entry %d names no unit or warning: passed over", word, index);
        return;
    }
    // The unit goes out before the value, so a reader woken by the new value does not pair it with
    // the old unit. The call checks the index itself, which is why the check for CamSupply can
    // follow it.
    setSupplyUnit(index, gen::SupplyUnit(unit));
    if (index < 0 || index >= supplyCount)
        return;
    gen::CameraSupplyStruct supply {};
    supply.CamSupplyWarning = gen::SupplyWarning(warning);
    supply.CamSupplyValue = float(word & 0x3FF);
    if (unit == 0)
        supply.CamSupplyValue /= 10.0f;
    // All entries share one event, so the notice carries the index to tell which supply changed.
    setAndPost(camera().CamSupply[index], Notify { gen::VarCamSupplyChanged, 1, index }, supply);
}

// Labels beyond the number of buttons are dropped, and buttons beyond the number of labels keep
// their old text: two labels rewrite entries 0 and 1 only. One event follows after the whole set
// is written.
void SharedMemProtocolAccess::setUserButtonLabels(std::span<const std::string> labels)
{
    gen::MemCamera& cam = camera();
    const size_t count = std::min(labels.size(), std::size(cam.CamUserButtons));
    for (size_t i = 0; i < count; ++i)
        storePaddedText(cam.CamUserButtons[i].UbLabel, labels[i]);
    post(gen::VarCamUserButtonsChanged, 0, 0);
}

// Buttons count from 1 here, so button 1 is entry 0. The result refers to the text in shared
// memory and is no copy; a button out of range gives an empty TextField. Nothing is posted here.
SharedMemProtocolAccess::TextField SharedMemProtocolAccess::userButtonStatusText(int button)
{
    gen::MemCamera& cam = camera();
    if (button < 1 || button > int(std::size(cam.CamUserButtons)))
        return {};
    // The reference to an array of exactly 30 keeps sizeof at the field's full size and stops
    // compiling if the field's length changes.
    char(&status)[30] = cam.CamUserButtons[button - 1].UbStatus;
    return { status, sizeof status };
}

// The unsigned comparison makes every type numbered above NoLens count as lens data, including a
// number beyond the enumeration.
bool SharedMemProtocolAccess::hasLensData()
{
    return uint32_t(camera().CamLensType) > uint32_t(gen::LensType::NoLens);
}

bool SharedMemProtocolAccess::isQmtSlave()
{
    return dynamic().CanConnectState == gen::CanConnectState::QmtSlave;
}

// Only Init fails the test. The UnknownTPC that setCameraType stores for an unlisted code passes
// as initialised.
bool SharedMemProtocolAccess::isCameraInitialised()
{
    return camera().CamType != gen::CameraType::Init;
}

// Relies on the order of the enumeration: a type counts as native when it is numbered below
// RedLink. A new enumerator must be placed with this in mind.
bool SharedMemProtocolAccess::isNativeCameraAvailable()
{
    return cameraType(*this) < typeNumber(gen::CameraType::RedLink)
           && camera().CamDataAvailable == gen::CamDataState::Available;
}

// A range test, so a type inserted between SonyRemote and SonyVeniceIP would count as Sony as
// well.
bool SharedMemProtocolAccess::isSonyCamera()
{
    const uint32_t type = cameraType(*this);
    return type >= typeNumber(gen::CameraType::SonyRemote) && type <= typeNumber(gen::CameraType::SonyVeniceIP);
}

bool SharedMemProtocolAccess::isUrsaCamera()
{
    return camera().CamType == gen::CameraType::URSACine;
}

bool SharedMemProtocolAccess::isCameraInPlayback()
{
    return camera().CamState == gen::CameraState::Playback;
}

// The 16 in this list is an enumeration number, unrelated to the protocol code 16 that
// setCameraType turns into RedLink.
bool SharedMemProtocolAccess::cameraTypeReportsState()
{
    return typeIn(*this, { 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14, 16 });
}

// Overlaps the list above without matching it: 0, 6 and 18 are only here, 9, 12 and 14 only there.
// Neither can stand in for the other.
bool SharedMemProtocolAccess::isCameraTypeGroupB()
{
    return typeIn(*this, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 16, 18 });
}

void SharedMemProtocolAccess::setGlobalUnit(gen::DisplayUnit unit)
{
    gen::DisplayUnit& stored = dynamic().GlobalUnit;
    if (stored != unit)
        LOG(LogAll, "Global unit from camera: %s", enumName(unit).c_str());
    setAndPost(stored, event(gen::VarGlobalUnitChanged), unit);
}

// Stores the source as both the actual value and the setting. updateGlobalUnitEnabled() derives
// its result from DataSource and is not called here, so it has to run afterwards for the new
// source to count.
void SharedMemProtocolAccess::setDataSource(gen::DataSources source)
{
    gen::MemDynamic& dyn = dynamic();
    setAndPost(dyn.DataSource, event(gen::VarDataSourceChanged), source);
    setAndPost(dyn.DataSourceSet, event(gen::VarDataSourceSetChanged), source);
}

// A request for remote control is stored as 0 unless the camera type and its available data allow
// it at the time of the call. A later change of camera does not recompute the stored value.
void SharedMemProtocolAccess::setMotorcontrollerRemoteControl(bool remote)
{
    const bool native = cameraType(*this) <= typeNumber(gen::CameraType::Unknown)
                        && camera().CamDataAvailable == gen::CamDataState::Available;
    setAndPost(dynamic().MotorcontrollerRemoteControl, event(gen::VarMotorcontrollerRemoteControlChanged),
               uint8_t(remote && native));
}

// Combines the data source with the camera type, so it must run again after either changes. An
// unsigned type beyond the enumeration also enables the unit.
void SharedMemProtocolAccess::updateGlobalUnitEnabled()
{
    gen::MemDynamic& dyn = dynamic();
    const bool enabled = dyn.DataSource == gen::DataSources::Controller
                         || cameraType(*this) >= typeNumber(gen::CameraType::Unknown);
    setAndPost(dyn.GlobalUnitEnabled, event(gen::VarGlobalUnitEnabledChanged), uint8_t(enabled));
}
