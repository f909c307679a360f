// Focus distance, T-stop and focal length as the camera reports them, with the close-up
// diopter of the settings taken into account.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "Diopter.h"
#include "FloatToInt.h"
#include "Formatting.h"
#include "SetAndPost.h"
#include "UnitConversions.h"

#include "gen/EventIds.h"

#include <cmath>
#include <limits>

using namespace protocolaccess;

namespace {

constexpr float metresPerInch = 0.0254f;
// The farthest distance shown, in metres: 999 feet, or 999 metres.
constexpr float farthestInFeet = 304.4952f;
constexpr float farthestInMetres = 999.0f;
constexpr float infinity = std::numeric_limits<float>::infinity();

// A diopter of the settings of that type, unless the camera reports a diopter of its own.
bool settingsDiopterIs(SharedMemProtocolAccess& access, gen::DiopterType type)
{
    const gen::MemPersistent& settings = access.persistent();
    return settings.DiopterActive && !access.camera().CamDiopterPresent && settings.DiopterType == type;
}

// Unlike settingsDiopterIs, this ignores whether the camera reports a diopter of its own; a caller
// to whom that matters tests CamDiopterPresent itself.
bool diopterConfigured(SharedMemProtocolAccess& access)
{
    return access.persistent().DiopterActive && access.persistent().DiopterType != gen::DiopterType::None;
}

// Puts a code in place of a distance in all three readings: -1 for infinity, -2 for too far, or
// the camera's own negative value. Each reading posts its event only when it changes.
void storeDistanceCode(SharedMemProtocolAccess& access, float metres, int feet, float inches)
{
    gen::MemCamera& cam = access.camera();
    setAndPost(cam.CamFocusDistanceMeter, event(gen::VarCamFocusDistanceMeterChanged), metres);
    setAndPost(cam.CamFocusDistanceFeet, event(gen::VarCamFocusDistanceFeetChanged), int32_t(feet));
    setAndPost(cam.CamFocusDistanceInch, event(gen::VarCamFocusDistanceInchChanged), inches);
}

// Beyond the far end: the metric and feet readings say so; the inches stay as they are.
bool markBeyondFarEnd(SharedMemProtocolAccess& access)
{
    gen::MemCamera& cam = access.camera();
    setAndPost(cam.CamFocusDistanceMeter, event(gen::VarCamFocusDistanceMeterChanged), -2.0f);
    setAndPost(cam.CamFocusDistanceFeet, event(gen::VarCamFocusDistanceFeetChanged), int32_t(-2));
    // Constantly true, so that isBeyondFarLimit can store the code and report it in one return.
    return true;
}

// The far threshold of isBeyondFarLimit: in metres for a metric reading, in feet otherwise.
float farThreshold(SharedMemProtocolAccess& access, bool feet)
{
    const gen::LenUnit cameraUnit = access.camera().CamUnit;
    const gen::DisplayUnit shown = access.persistent().DisplayUnit;
    // 999 feet are about 304 metres and 999 metres about 3277 feet, so the numbers are two limits,
    // each written in the unit of the reading. A feet camera shown in metres, for example, may go
    // up to 3277 feet.
    if (cameraUnit == gen::LenUnit::Feet) {
        if (!feet)
            return 304.0f;
        return shown == gen::DisplayUnit::Meter ? 3277.0f : 999.0f;
    }
    if (cameraUnit == gen::LenUnit::Meter) {
        if (shown == gen::DisplayUnit::Feet)
            return feet ? 3277.0f : 304.0f;
        return feet ? 3277.0f : 999.0f;
    }
    if (shown == gen::DisplayUnit::Feet)
        return feet ? 999.0f : 304.0f;
    if (shown == gen::DisplayUnit::Meter)
        return feet ? 3277.0f : 999.0f;
    // Neither the camera nor the settings name a unit here, so the limit is 999 in whichever unit
    // the reading has.
    return 999.0f;
}

} // namespace

// Expects distance in feet when feet is set, in metres otherwise. The motor position can only add
// a reason to be beyond the end: a lens that has not reached its table's end still goes through
// the distance test. On true the codes are already stored, and the caller must not store a
// distance over them.
bool SharedMemProtocolAccess::isBeyondFarLimit(const gen::LensTable& table, bool feet, int motorPosition,
                                               float distance)
{
    if (camera().CamLensType == gen::LensType::MVQLens && table.TableActive) {
        // Such a lens says where its far end is: at the table's lowest interpolated position
        // when its scale starts at infinity, else at its highest.
        const bool farAtStart = table.LensTableValueList[1].InterpolEngravedVal == 0.0f;
        const bool beyond = farAtStart ? motorPosition <= table.LensTableMinInterpolPos
                                       : motorPosition >= table.LensTableMaxInterpolPos;
        if (beyond)
            return markBeyondFarEnd(*this);
    }
    if (distance > farThreshold(*this, feet))
        return markBeyondFarEnd(*this);
    return false;
}

void SharedMemProtocolAccess::setFocusDistanceFeetInch(float inches)
{
    gen::MemCamera& cam = camera();
    // Under 12 inches the value is kept whole with 0 feet, so 7 inches are stored as 0 and 7.
    Calculations::FeetInch split { inches, 0 };
    if (inches >= 12.0f)
        split = Calculations::inchToFeetInch(inches);
    setAndPost(cam.CamFocusDistanceFeet, event(gen::VarCamFocusDistanceFeetChanged), int32_t(split.feet));
    setAndPost(cam.CamFocusDistanceInch, event(gen::VarCamFocusDistanceInchChanged), split.inches);
}

void SharedMemProtocolAccess::setFocusDistanceFromCamera(int unitFlag, float distance)
{
    gen::MemCamera& cam = camera();
    // The raw value is kept before any conversion and without an event, even when the unit turns
    // out to be unknown below and nothing else is stored.
    cam.CamFocusDistanceRaw = distance;
    float x = distance;

    if (x < 0.0f) {
        // A diopter of the settings makes the camera's "no distance" infinity through it.
        if (diopterConfigured(*this) && !cam.CamDiopterPresent) {
            x = infinity;
        } else {
            // Any other negative value is a code, not a length, and goes out unconverted: -1
            // becomes -1 in metres, feet and inches.
            storeDistanceCode(*this, x, Calculations::truncateTo<int>(x), x);
            return;
        }
    }

    const bool showsFeet = showsFeetFocusScale();
    // Both limits are in metres, whichever unit is shown, so the inch path below converts x before
    // comparing.
    const float farthest = showsFeet ? farthestInFeet : farthestInMetres;

    bool metres;
    if (unitFlag != 0 || cam.CamUnit == gen::LenUnit::Meter)
        metres = true;
    else if (cam.CamUnit == gen::LenUnit::Feet)
        metres = false;
    else
        return;

    // The compensation takes and returns metres. A reading in inches is converted on the way in
    // and back on the way out: 100 inches go in as 2.54.
    if (metres)
        x = m_calculations.applyFocusCompensation(true, x);
    else
        x = m_calculations.applyFocusCompensation(true, x * metresPerInch) / metresPerInch;

    // With a diopter in the settings or active in the camera, the motor position and the
    // thresholds are not consulted; only the farthest distance shown limits the result then.
    if (!diopterConfigured(*this) && !cam.CamDiopterActive) {
        const gen::MemLens& tables = lens();
        const int position = motors().FocusMotor.ActPosition;
        // In the imperial branch x is in inches, hence the division: 12000 inches are tested as
        // 1000 feet, beyond the limit of 999 unless the display is set to metres.
        const bool beyond = metres ? isBeyondFarLimit(tables.LensTableFocusMeter, false, position, x)
                                   : isBeyondFarLimit(tables.LensTableFocusImperial, true, position, x / 12.0f);
        if (beyond)
            return;
    }

    // Must stand before the comparisons with farthest, which infinity would also exceed, giving -2
    // instead of -1. Without a diopter infinity does not get here, because it is above every far
    // threshold.
    if (x == infinity) {
        storeDistanceCode(*this, -1.0f, -1, -1.0f);
        return;
    }
    if (metres) {
        if (x > farthest) {
            storeDistanceCode(*this, -2.0f, -2, -2.0f);
            return;
        }
        setAndPost(cam.CamFocusDistanceMeter, event(gen::VarCamFocusDistanceMeterChanged), x);
        // Only the feet and inches are rounded: 2 metres are 78.74 inches and are split as 79,
        // while the metric reading stays 2.
        setFocusDistanceFeetInch(std::round(x / metresPerInch));
        return;
    }
    if (x * metresPerInch > farthest) {
        storeDistanceCode(*this, -2.0f, -2, -2.0f);
        return;
    }
    setFocusDistanceFeetInch(std::round(x));
    setAndPost(cam.CamFocusDistanceMeter, event(gen::VarCamFocusDistanceMeterChanged), x * metresPerInch);
}

void SharedMemProtocolAccess::setTStopFromCamera(int thousandths)
{
    gen::MemCamera& cam = camera();
    cam.CamTStopRaw = float(thousandths) / 1000.0f;
    int value = thousandths;
    // Negative values skip the shift and reach the formatting as they came.
    if (value >= 0 && settingsDiopterIs(*this, gen::DiopterType::Rear)) {
        // A rear diopter lengthens the focal length and darkens the stop by its multiplier.
        const float shift = std::log2(diopter().DiopterMultiplier) * 2000.0f;
        value = int16_t(Calculations::truncateTo<int>(float(value) + shift));
    }
    std::string text;
    const char* stop = "";
    // Starts from the stored part, so if the formatting leaves it alone, the last setAndPost finds
    // no difference and posts nothing.
    int remainder = cam.CamTStopPart;
    Calculations::formatIrisValue(text, value, cam.CamTStopPrecision, true, &stop, &remainder);
    setAndPost(cam.CamTStopString, event(gen::VarCamTStopStringChanged), text.c_str());
    setAndPost(cam.CamTStopFull, event(gen::VarCamTStopFullChanged), stop);
    setAndPost(cam.CamTStopPart, event(gen::VarCamTStopPartChanged), int32_t(remainder));
}

void SharedMemProtocolAccess::setFocalLengthFromCamera(float millimetres)
{
    gen::MemCamera& cam = camera();
    cam.CamFocalLengthRaw = millimetres;
    float value = millimetres;
    // Only a rear diopter of the settings scales the reading: 50 mm with a multiplier of 1.4 is
    // stored as 70, while the raw value stays 50.
    if (settingsDiopterIs(*this, gen::DiopterType::Rear))
        value *= diopter().DiopterMultiplier;
    setAndPost(cam.CamFocalLength, event(gen::VarCamFocalLengthChanged), value);
}
