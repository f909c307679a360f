// The outside distance-measuring devices as the protocols report them: the distance sensor's
// settings and distances, the CTM source and the two ZVJ sources with their smoothing.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "LensState.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>

using namespace protocolaccess;

namespace {

// A value reported by a device, and the setting the GUI edits, follow it together.
template <typename T>
void setWithSetting(T& actual, uint32_t actualEvent, T& setting, uint32_t settingEvent, T value)
{
    // T is deduced from both fields and the value alike, so callers must pass exactly the field's
    // type, as the int32_t cast in setFocusBugSensitivity() does. The setting is overwritten with
    // the report, including one edited in the meantime.
    setAndPost(actual, event(actualEvent), value);
    setAndPost(setting, event(settingEvent), value);
}

// Flags are stored as uint8_t, so the bool is turned into 0 or 1 here to let the template deduce a
// single type.
void setFlagWithSetting(uint8_t& actual, uint32_t actualEvent, uint8_t& setting, uint32_t settingEvent, bool on)
{
    setWithSetting(actual, actualEvent, setting, settingEvent, uint8_t(on ? 1 : 0));
}

// Refers to the four shared fields of one distance, so that the sensor's two distances and the
// CTM's can be stored by the same function.
struct Distance {
    gen::CtmStates& state;
    float& metres;
    int32_t& feet;
    float& inches;
    uint32_t firstEvent; // state, metres, feet, inches follow one another
};

// Only the first event is passed and the rest are counted from it, so the generated identifiers
// must stay consecutive in the order state, metres, feet, inches. The parameters come in another
// order, with feet before metres.
void storeDistance(const Distance& target, gen::CtmStates state, int feet, float metres, float inches)
{
    setAndPost(target.state, event(target.firstEvent), state);
    setAndPost(target.metres, event(target.firstEvent + 1), metres);
    setAndPost(target.feet, event(target.firstEvent + 2), int32_t(feet));
    setAndPost(target.inches, event(target.firstEvent + 3), inches);
}

// The window of the distance averages, as the settings give it.
unsigned dampWindow(SharedMemProtocolAccess& access)
{
    // A setting of 40 gives a window of 25, and a negative one gives 0 before the cast could turn
    // it into a huge unsigned number.
    return unsigned(std::clamp(int(access.persistent().CtmDampFactor), 0, 25));
}

// The marker number picks both the field here and the event counted from
// VarFocusBugMarkerValue0Changed, so both must run in the same order.
constexpr float gen::MemDistanceMeasure::*markers[] = {
    &gen::MemDistanceMeasure::FocusBugMarkerValue0, &gen::MemDistanceMeasure::FocusBugMarkerValue1,
    &gen::MemDistanceMeasure::FocusBugMarkerValue2, &gen::MemDistanceMeasure::FocusBugMarkerValue3,
    &gen::MemDistanceMeasure::FocusBugMarkerValue4, &gen::MemDistanceMeasure::FocusBugMarkerValue5,
    &gen::MemDistanceMeasure::FocusBugMarkerValue6, &gen::MemDistanceMeasure::FocusBugMarkerValue7,
};

} // namespace

void SharedMemProtocolAccess::setFocusBugFieldOfView(int value)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    // Only 0, 1 and 2 are taken as they are; 3 and above, or a negative value, fall back to 0, so
    // no number without a view is stored.
    const auto view = gen::FocusBugFOV(value >= 3 || value < 0 ? 0 : value);
    setWithSetting(dm.FocusBugFieldOfView, gen::VarFocusBugFieldOfViewChanged, dm.FocusBugFieldOfViewSet,
                   gen::VarFocusBugFieldOfViewSetChanged, view);
}

// The report sets the actual flag and its setting alike, so the setting shows what the device
// does. The four flag functions below work the same way.
void SharedMemProtocolAccess::setFocusBugLimitActive(bool active)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    setFlagWithSetting(dm.FocusBugLimitActive, gen::VarFocusBugLimitActiveChanged, dm.FocusBugLimitActiveSet,
                       gen::VarFocusBugLimitActiveSetChanged, active);
}

void SharedMemProtocolAccess::setFocusBugLockoutActive(bool active)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    setFlagWithSetting(dm.FocusBugLockoutActive, gen::VarFocusBugLockoutActiveChanged, dm.FocusBugLockoutActiveSet,
                       gen::VarFocusBugLockoutActiveSetChanged, active);
}

void SharedMemProtocolAccess::setFocusBugSyncMode(bool on)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    setFlagWithSetting(dm.FocusBugSyncMode, gen::VarFocusBugSyncModeChanged, dm.FocusBugSyncModeSet,
                       gen::VarFocusBugSyncModeSetChanged, on);
}

void SharedMemProtocolAccess::setFocusBugCrossoverMode(bool on)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    setFlagWithSetting(dm.FocusBugCrossoverMode, gen::VarFocusBugCrossoverModeChanged, dm.FocusBugCrossoverModeSet,
                       gen::VarFocusBugCrossoverModeSetChanged, on);
}

void SharedMemProtocolAccess::setFocusBugDualMode(bool on)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    setFlagWithSetting(dm.FocusBugDualMode, gen::VarFocusBugDualModeChanged, dm.FocusBugDualModeSet,
                       gen::VarFocusBugDualModeSetChanged, on);
}

void SharedMemProtocolAccess::setFocusBugSensitivity(int raw)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    // Scales 0..127 to 10..90, where adding 63 rounds to the nearest step: 0 gives 10, 64 gives
    // 5183 / 127 = 40 and so 50, 127 gives 90. The input is not limited, so 128 gives 91.
    const int value = (raw * 80 + 63) / 127 + 10;
    setWithSetting(dm.FocusBugSensitivity, gen::VarFocusBugSensitivityChanged, dm.FocusBugSensitivitySet,
                   gen::VarFocusBugSensitivitySetChanged, int32_t(value));
}

void SharedMemProtocolAccess::setFocusBugPlaneOffset(float offset)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    // Compared before the store, so that a device repeating its offset does not fill the log.
    if (offset != dm.FocusBugPlaneOffset)
        LOG(LogAll, "FocusBug plane offset act: %.2f", double(offset));
    setWithSetting(dm.FocusBugPlaneOffset, gen::VarFocusBugPlaneOffsetChanged, dm.FocusBugPlaneOffsetSet,
                   gen::VarFocusBugPlaneOffsetSetChanged, offset);
}

// Returns false and stores nothing for a marker outside 0 to 7. Unlike the settings above, a
// marker has no second field to keep in step.
bool SharedMemProtocolAccess::setFocusBugMarker(int marker, float value)
{
    if (marker < 0 || marker > 7)
        return false;
    setAndPost(distanceMeasure().*markers[marker], event(gen::VarFocusBugMarkerValue0Changed + uint32_t(marker)), value);
    return true;
}

// Stores the distance as reported, without smoothing; a number other than 0 or 1 is ignored.
void SharedMemProtocolAccess::setFocusBugDistance(int which, gen::CtmStates state, int feet, float metres,
                                                  float inches)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    if (which == 0)
        storeDistance({ dm.FocusBugDistance1State, dm.FocusBugDistance1Meter, dm.FocusBugDistance1Feet,
                        dm.FocusBugDistance1Inch, gen::VarFocusBugDistance1StateChanged },
                      state, feet, metres, inches);
    else if (which == 1)
        storeDistance({ dm.FocusBugDistance2State, dm.FocusBugDistance2Meter, dm.FocusBugDistance2Feet,
                        dm.FocusBugDistance2Inch, gen::VarFocusBugDistance2StateChanged },
                      state, feet, metres, inches);
}

// The state and distance are stored for every report, but the ZVJ position moves only on a Reading
// while its source is not Radio. Otherwise Zvj1PosNorm keeps its last value and the filter gets no
// sample.
void SharedMemProtocolAccess::setCtmDistance(DistanceFilters& filters, gen::CtmStates state, int feet, float metres,
                                             float inches)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    storeDistance({ dm.CtmState, dm.CtmDistanceMeter, dm.CtmDistanceFeet, dm.CtmDistanceInch, gen::VarCtmStateChanged },
                  state, feet, metres, inches);
    // The radio's distance source feeds the ZVJ itself.
    if (dm.ZvjSource != gen::ZvjSources::Radio && state == gen::CtmStates::Reading) {
        // The ZVJ field holds a normalised position, so the metres are converted before smoothing
        // and the average runs over positions, not distances.
        const float position = m_calculations.focusDistanceToPosition(metres);
        setAndPost(dm.Zvj1PosNorm, event(gen::VarZvj1PosNormChanged), filters.first.add(dampWindow(*this), position));
    }
}

// Smooths a value for the first or second ZVJ and returns 0 once it is stored; for another number
// it stores nothing and hands the value back. Unlike setCtmDistance(), it puts the value into the
// filter unconverted.
float SharedMemProtocolAccess::setZvjDistance(DistanceFilters& filters, int which, float distance)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    if (which == 0) {
        // This is the same filter setCtmDistance() feeds, so samples from both would mix in one
        // average. The window is read anew for each sample, so a changed damping setting applies
        // from the next one.
        setAndPost(dm.Zvj1PosNorm, event(gen::VarZvj1PosNormChanged), filters.first.add(dampWindow(*this), distance));
        return 0.0f;
    }
    if (which == 1) {
        setAndPost(dm.Zvj2PosNorm, event(gen::VarZvj2PosNormChanged), filters.second.add(dampWindow(*this), distance));
        return 0.0f;
    }
    return distance;
}

void SharedMemProtocolAccess::setZvjType(int which, gen::ZvjTypes type)
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    if (which == 0)
        setWithSetting(dm.ZvjType1, gen::VarZvjType1Changed, dm.ZvjType1Set, gen::VarZvjType1SetChanged, type);
    else if (which == 1)
        setWithSetting(dm.ZvjType2, gen::VarZvjType2Changed, dm.ZvjType2Set, gen::VarZvjType2SetChanged, type);
}

// Reads the type last reported, not the setting the user may have edited since.
gen::ZvjTypes SharedMemProtocolAccess::getZvjType(bool second)
{
    const gen::MemDistanceMeasure& dm = distanceMeasure();
    return second ? dm.ZvjType2 : dm.ZvjType1;
}

// True for the Radio source, the same condition under which setCtmDistance() leaves the ZVJ
// position alone.
bool SharedMemProtocolAccess::isZvjSourceTwo()
{
    return distanceMeasure().ZvjSource == gen::ZvjSources::Radio;
}

// Returns the source, device count, markers and CTM state to their idle values. The last distances
// and ZVJ positions stay in memory, so a reader has to go by the state. The smoothing filters
// belong to the callers and keep their samples.
void SharedMemProtocolAccess::resetDistanceDevices()
{
    gen::MemDistanceMeasure& dm = distanceMeasure();
    setAndPost(dm.ZvjSource, event(gen::VarZvjSourceChanged), gen::ZvjSources::None);
    setAndPost(dm.FocusBugDeviceCount, event(gen::VarFocusBugDeviceCountChanged), int32_t(0));
    for (int marker = 0; marker < 8; ++marker)
        setFocusBugMarker(marker, -1.0f);
    setAndPost(dm.CtmState, event(gen::VarCtmStateChanged), gen::CtmStates::Off);
}
