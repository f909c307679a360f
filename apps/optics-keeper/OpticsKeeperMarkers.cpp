// The lens markers of OpticsKeeper: the four marker sets bound to their shared variables, the
// marker requests, and the vibration pulse when a mark is reached.

#include "OpticsKeeper.h"

#include "Calculations.h"
#include "SetAndPost.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cmath>
#include <cstddef>

namespace {

// Slots per marker set. The pointer and event arithmetic below counts on this number, so raising
// it takes more variables, more event ids and new assertions with it.
constexpr int slotCount = 8;

// The eight variables of a set follow each other in their block and in the event ids.
static_assert(offsetof(gen::MemPersistent, LensMarkerFocusValue7) - offsetof(gen::MemPersistent, LensMarkerFocusValue0)
              == 7 * sizeof(float));
static_assert(offsetof(gen::MemPersistent, LensMarkerAbsFocusValue7)
                  - offsetof(gen::MemPersistent, LensMarkerAbsFocusValue0)
              == 7 * sizeof(float));
static_assert(offsetof(gen::MemPersistent, LensMarkerIrisValue7) - offsetof(gen::MemPersistent, LensMarkerIrisValue0)
              == 7 * sizeof(float));
static_assert(offsetof(gen::MemPersistent, LensMarkerAbsIrisValue7)
                  - offsetof(gen::MemPersistent, LensMarkerAbsIrisValue0)
              == 7 * sizeof(float));
static_assert(offsetof(gen::MemPersistent, LensMarkerZoomValue7) - offsetof(gen::MemPersistent, LensMarkerZoomValue0)
              == 7 * sizeof(float));
static_assert(offsetof(gen::MemDistanceMeasure, FocusBugMarkerValue7)
                  - offsetof(gen::MemDistanceMeasure, FocusBugMarkerValue0)
              == 7 * sizeof(float));
// bindSlots reaches the event of slot n as the first id plus n, so a gap in the numbering would
// announce a change under another variable's id.
static_assert(gen::VarLensMarkerFocusValue7Changed - gen::VarLensMarkerFocusValue0Changed == 7);
static_assert(gen::VarLensMarkerAbsFocusValue7Changed - gen::VarLensMarkerAbsFocusValue0Changed == 7);
static_assert(gen::VarLensMarkerIrisValue7Changed - gen::VarLensMarkerIrisValue0Changed == 7);
static_assert(gen::VarLensMarkerAbsIrisValue7Changed - gen::VarLensMarkerAbsIrisValue0Changed == 7);
static_assert(gen::VarLensMarkerZoomValue7Changed - gen::VarLensMarkerZoomValue0Changed == 7);

// The hook keeps the raw address of the field, so the block has to outlive the marker that holds
// the hook. Calling it with x writes the field and announces the change under the given id.
std::function<void(float)> setter(float* field, uint32_t event)
{
    return [field, event](float x) { setAndPost(*field, Notify { event, 0, 0 }, x); };
}

// Appends slotCount markers to the set: slot n is read through values + n and written through its
// hook under valueEvent + n. A null absValues leaves both absolute members of the markers unset
// and absEvent unused.
void bindSlots(MarkerHandling& set, float* values, uint32_t valueEvent, float* absValues, uint32_t absEvent)
{
    for (int n = 0; n < slotCount; ++n) {
        Marker marker;
        marker.value = values + n;
        marker.setValueHook = setter(values + n, valueEvent + uint32_t(n));
        if (absValues) {
            marker.absValue = absValues + n;
            marker.setAbsValueHook = setter(absValues + n, absEvent + uint32_t(n));
        }
        set.markers.push_back(marker);
    }
}

// The encoder value at a position between a table's bounds.
int encoderAt(const gen::LensTable& table, float position)
{
    // The lower bound stands for position 0 and the upper one for 1, with the fraction cut off:
    // bounds 100 and 10100 at position 0.25 give 2600. Positions outside 0..1 are extrapolated,
    // not clamped.
    const float lower = float(table.LensTableLowerBound);
    const float upper = float(table.LensTableUpperBound);
    return int(lower + (upper - lower) * position);
}

void setFlag(uint8_t& field, uint32_t event, bool value)
{
    setAndPost(field, Notify { event, 0, 0 }, uint8_t(value));
}

// Withdraws a request and announces that. A request already at 0 causes no event, and when the
// announcement reaches handleMarkerEvent the guard there reads 0, so the request does not run a
// second time.
void resetRequest(uint8_t& request, uint32_t event)
{
    if (request) {
        request = 0;
        post(int(event), 0, 0);
    }
}

} // namespace

// Fills the four sets and gives them their callbacks. The lambdas hold this, so the object has to
// stay in place as long as they can be called. Markers are appended, so a second call would double
// them.
void OpticsKeeper::buildMarkers()
{
    for (int n = 0; n < slotCount; ++n) {
        Marker marker;
        marker.value = &distance.FocusBugMarkerValue0 + n;
        // The CAN manager owns these marks; it clears the slot it is asked to.
        marker.setValueHook = [this, n](float) {
            // The float is ignored: whatever value the set wants to write, the index of slot n
            // goes out as the one to clear.
            setAndPost(distance.FocusBugMarkerClearIndex, Notify { gen::VarFocusBugMarkerClearIndexChanged, 0, 0 },
                       int32_t(n));
        };
        focusBugMarkers.markers.push_back(marker);
    }
    focusBugMarkers.onMarker = [this](Marker&) { markerVibration(); };

    bindSlots(focusMarkers, &persistent.LensMarkerFocusValue0, gen::VarLensMarkerFocusValue0Changed,
              &persistent.LensMarkerAbsFocusValue0, gen::VarLensMarkerAbsFocusValue0Changed);
    focusMarkers.onMarker = [this](Marker&) { markerVibration(); };
    // Gives 0 for an inactive table and for a linear value of 0, which could not be divided by.
    // The table holds a reciprocal of the result: 0.0005 gives 0.001 / 0.0005 = 2.
    focusMarkers.toAbsolute = [this](float p) {
        const gen::LensTable& table = lens.LensTableFocusMeter;
        if (!table.TableActive)
            return 0.0f;
        const float v = Calculations::getLinearValue(table, encoderAt(table, p));
        return v == 0.0f ? 0.0f : 0.001f / v;
    };
    focusMarkers.fromAbsolute = [this](float d) { return Calculations::LensState(blocks).focusDistanceToPosition(d); };

    bindSlots(irisMarkers, &persistent.LensMarkerIrisValue0, gen::VarLensMarkerIrisValue0Changed,
              &persistent.LensMarkerAbsIrisValue0, gen::VarLensMarkerAbsIrisValue0Changed);
    irisMarkers.onMarker = [this](Marker&) { markerVibration(); };
    // The table gives a linear value at the encoder position; it is cut to a whole number before
    // irisValueToTStop turns it into the T-stop.
    irisMarkers.toAbsolute = [this](float p) {
        const gen::LensTable& table = lens.LensTableIris;
        if (!table.TableActive)
            return 0.0f;
        return Calculations::irisValueToTStop(int(Calculations::getLinearValue(table, encoderAt(table, p))));
    };
    // The way back from a T-stop. Each doubling of t adds 2000 to the value looked up: t = 1 looks
    // up 950 and t = 4 looks up 950 + 2 * 2 * 1000 = 4950. The encoder value found is then
    // normalised against the same table.
    irisMarkers.fromAbsolute = [this](float t) {
        const gen::LensTable& table = lens.LensTableIris;
        const int e = Calculations::getAbsValue(table, 950.0f + 2.0f * std::log2(t) * 1000.0f, false);
        return Calculations::getNormalizedPosition(table, e);
    };

    // Zoom marks are positions alone: without absolute variables the set gets neither absolute
    // hooks nor conversions.
    bindSlots(zoomMarkers, &persistent.LensMarkerZoomValue0, gen::VarLensMarkerZoomValue0Changed, nullptr, 0);
    zoomMarkers.onMarker = [this](Marker&) { markerVibration(); };
}

// Returns true for each id it knows, even when the request variable reads 0 and nothing is done,
// and false for the rest. Target changes refresh one axis; a request acts while its variable is
// set and is reset as part of the work.
bool OpticsKeeper::handleMarkerEvent(const Notify& record)
{
    gen::MemLensMarkers& m = markers;
    switch (record.id) {
    case gen::VarFocusTargetValueChanged:
        updateFocusMarkers();
        return true;
    case gen::VarIrisTargetValueChanged:
        updateIrisMarkers();
        return true;
    case gen::VarZoomTargetValueChanged:
        updateZoomMarkers();
        return true;
    case gen::VarFocusMarkerClearValueChanged:
        if (m.FocusMarkerClearValue) {
            // This refreshes the focus flags itself once it has cleared something, so no update
            // follows here.
            clearNearestFocusMarker();
            resetRequest(m.FocusMarkerClearValue, gen::VarFocusMarkerClearValueChanged);
        }
        return true;
    case gen::VarLensMarkerFocusAddValueChanged:
        if (m.LensMarkerFocusAddValue) {
            // An add request is withdrawn before the marker is added, while the clear requests are
            // withdrawn after their work. The update at the end brings the near and max flags in
            // line with the new mark.
            resetRequest(m.LensMarkerFocusAddValue, gen::VarLensMarkerFocusAddValueChanged);
            focusMarkers.addMarker();
            updateFocusMarkers();
        }
        return true;
    case gen::VarLensMarkerFocusClearAllValueChanged:
        if (m.LensMarkerFocusClearAllValue) {
            // Empties this set alone; the marks in focusBugMarkers stay.
            focusMarkers.clearAll();
            updateFocusMarkers();
            resetRequest(m.LensMarkerFocusClearAllValue, gen::VarLensMarkerFocusClearAllValueChanged);
        }
        return true;
    case gen::VarLensMarkerIrisAddValueChanged:
        if (m.LensMarkerIrisAddValue) {
            resetRequest(m.LensMarkerIrisAddValue, gen::VarLensMarkerIrisAddValueChanged);
            irisMarkers.addMarker();
            updateIrisMarkers();
        }
        return true;
    case gen::VarLensMarkerIrisClearValueChanged:
        if (m.LensMarkerIrisClearValue) {
            irisMarkers.clearNearMarker();
            updateIrisMarkers();
            resetRequest(m.LensMarkerIrisClearValue, gen::VarLensMarkerIrisClearValueChanged);
        }
        return true;
    case gen::VarLensMarkerIrisClearAllValueChanged:
        if (m.LensMarkerIrisClearAllValue) {
            irisMarkers.clearAll();
            updateIrisMarkers();
            resetRequest(m.LensMarkerIrisClearAllValue, gen::VarLensMarkerIrisClearAllValueChanged);
        }
        return true;
    case gen::VarLensMarkerZoomAddValueChanged:
        if (m.LensMarkerZoomAddValue) {
            resetRequest(m.LensMarkerZoomAddValue, gen::VarLensMarkerZoomAddValueChanged);
            zoomMarkers.addMarker();
            updateZoomMarkers();
        }
        return true;
    case gen::VarLensMarkerZoomClearValueChanged:
        if (m.LensMarkerZoomClearValue) {
            zoomMarkers.clearNearMarker();
            updateZoomMarkers();
            resetRequest(m.LensMarkerZoomClearValue, gen::VarLensMarkerZoomClearValueChanged);
        }
        return true;
    case gen::VarLensMarkerZoomClearAllValueChanged:
        if (m.LensMarkerZoomClearAllValue) {
            zoomMarkers.clearAll();
            updateZoomMarkers();
            resetRequest(m.LensMarkerZoomClearAllValue, gen::VarLensMarkerZoomClearAllValueChanged);
        }
        return true;
    default:
        return false;
    }
}

// One of the three controls driving focus is enough. On this condition the focus bug markers take
// part in the near flag and in clearing.
bool OpticsKeeper::focusAssigned() const
{
    return persistent.KnobAssignment == gen::Axis::Focus || persistent.SliderAssignment == gen::Axis::Focus
        || persistent.ForcePadAssignment == gen::Axis::Focus;
}

void OpticsKeeper::updateFocusMarkers()
{
    focusMarkers.update(dynamic.FocusTargetValue);
    // The max flag speaks for focusMarkers alone, while the near flag below joins both sets.
    setFlag(markers.LensMarkerFocusMaxReached, gen::VarLensMarkerFocusMaxReachedChanged, focusMarkers.maxReached);
    bool near = focusMarkers.nearIndex != -1;
    if (focusAssigned()) {
        // With focus unassigned this set is not updated and keeps an old nearIndex, so the index
        // may be read only inside this branch.
        focusBugMarkers.update(dynamic.FocusTargetValue);
        near = near || focusBugMarkers.nearIndex != -1;
    }
    setFlag(markers.LensMarkerFocusNearMark, gen::VarLensMarkerFocusNearMarkChanged, near);
}

void OpticsKeeper::updateIrisMarkers()
{
    // The update comes first, because both flags are read from the state it leaves in the set.
    irisMarkers.update(dynamic.IrisTargetValue);
    setFlag(markers.LensMarkerIrisNearMark, gen::VarLensMarkerIrisNearMarkChanged, irisMarkers.nearIndex != -1);
    setFlag(markers.LensMarkerIrisMaxReached, gen::VarLensMarkerIrisMaxReachedChanged, irisMarkers.maxReached);
}

void OpticsKeeper::updateZoomMarkers()
{
    zoomMarkers.update(dynamic.ZoomTargetValue);
    setFlag(markers.LensMarkerZoomNearMark, gen::VarLensMarkerZoomNearMarkChanged, zoomMarkers.nearIndex != -1);
    setFlag(markers.LensMarkerZoomMaxReached, gen::VarLensMarkerZoomMaxReachedChanged, zoomMarkers.maxReached);
}

// Clears one mark near the focus target, from whichever set fits. A negative nearMarkerValue
// counts as no near mark. With focus unassigned the bug mark's value in b is read but has no say.
// The flags are refreshed after a clear and left alone when nothing was near.
void OpticsKeeper::clearNearestFocusMarker()
{
    const float a = focusMarkers.nearMarkerValue();
    const float b = focusBugMarkers.nearMarkerValue();
    if (!focusAssigned()) {
        if (a < 0)
            return;
        focusMarkers.clearNearMarker();
    } else {
        const float t = dynamic.FocusTargetValue;
        if (a >= 0 && b >= 0) {
            const float da = std::fabs(a - t);
            const float db = std::fabs(b - t);
            // The set's own mark wins when it is closer or when the distances nearly agree, by a
            // margin that grows with the magnification. Target 0.500, own mark 0.506 and bug mark
            // 0.498 differ by 0.004: at magnification 2 the margin is 0.00625 and the own mark
            // goes; at 1 it is 0.003125 and the bug mark goes.
            if (std::fabs(da - db) < gui.FocusScaleMagnificationValue * 0.003125f || da < db)
                focusMarkers.clearNearMarker();
            else
                focusBugMarkers.clearNearMarker();
        } else if (a >= 0) {
            focusMarkers.clearNearMarker();
        } else if (b >= 0) {
            focusBugMarkers.clearNearMarker();
        } else {
            return;
        }
    }
    updateFocusMarkers();
}

// Runs from the onMarker callbacks of all four sets. Off leaves the vibration variables untouched,
// and a type outside the four cases keeps the duration of 5.
void OpticsKeeper::markerVibration()
{
    float duration = 5.0f;
    switch (persistent.LensMarkerVibrationType) {
    case gen::VibrationType::Off:
        return;
    case gen::VibrationType::Tic:
        duration = hw.VibrationTicLength;
        break;
    case gen::VibrationType::Short:
        duration = hw.VibrationShortLength;
        break;
    case gen::VibrationType::Long:
        duration = hw.VibrationLongLength;
        break;
    }
    // The duration goes out before the start, so whoever reacts to the start finds the new length
    // in place.
    setAndPost(hw.VibrationDuration, Notify { gen::VarVibrationDurationChanged, 0, 0 }, duration);
    setAndPost(hw.VibrationStart, Notify { gen::VarVibrationStartChanged, 0, 0 }, uint8_t(1));
}
