#include "FloatToInt.h"
#include "IrisStop.h"
#include "LensState.h"
#include "LensTable.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cmath>

namespace Calculations {

namespace {

Notify changed(gen::EventId id)
{
    return Notify { id, 0, 0 };
}

// The reciprocal of a distance in millimetres as the focus table's engraved value.
float positionOfDistance(const gen::LensTable& table, float millimetres)
{
    return getNormalizedFromValue(table, true, 1000.0f / millimetres);
}

} // namespace

bool LensState::updateDepthOfField()
{
    const gen::MemLensProgramming& programming = lensProgrammingBlock();
    if (programming.LensProgrammingActive || programming.LensEditingActive)
        return false;

    gen::MemDynamic& dynamic = dynamicBlock();
    // Lengths in millimetres; the two focal lengths come in micrometres.
    float focalMicrometres = float(dynamic.AxialEffFocalLength);
    if (dynamic.AxialEffFocalLength == 0) {
        unsigned focalLength = 0;
        if (!getFocalLength(focalLength))
            return false;
        focalMicrometres = float(focalLength);
    }
    const float pupil = float(dynamic.EntrancePupil) * 0.001f;

    const gen::LensTable& table = getFocusLensTable();
    float focus = 0.0f;
    if (!getFocusDistance(focus, table))
        return false;
    const float distance = focus == -1.0f ? -1.0f : focus - pupil;

    float stop = 0.0f;
    if (!getTStop(stop))
        return false;

    const float f = focalMicrometres * 0.001f;
    const float hyperfocal = f * f / stop / persistentBlock().CircleofConfusion;
    // A closed iris (stop 0) or a circle of confusion of 0 or less leaves no finite, positive
    // hyperfocal distance, and every limit below would come out NaN.
    if (!(hyperfocal > 0.0f) || std::isinf(hyperfocal))
        return false;

    if (distance <= -1.0f) {
        setAndPost(dynamic.DofNearValue, changed(gen::VarDofNearValueChanged), positionOfDistance(table, hyperfocal));
    } else {
        const float near = distance * hyperfocal / (distance + hyperfocal - f) + pupil;
        setAndPost(dynamic.DofNearValue, changed(gen::VarDofNearValueChanged), positionOfDistance(table, near));
        if (distance < f + hyperfocal) {
            const float far = distance * hyperfocal / (hyperfocal - (distance - f)) + pupil;
            setAndPost(dynamic.DofFarValue, changed(gen::VarDofFarValueChanged), positionOfDistance(table, far));
            return true;
        }
    }

    const bool infinityBelow = bool(persistentBlock().KnobReverse) == bool(guiLocalBlock().FocusTableInverted_GuiLocal);
    setAndPost(dynamic.DofFarValue, changed(gen::VarDofFarValueChanged), infinityBelow ? -1.0f : 2.0f);
    return true;
}

bool LensState::updateCinefadeRange(int code, bool force)
{
    if (m_filterCode == code && !force)
        return false;
    m_filterCode = code;

    const float tNumber = irisCodeToTNumber(uint16_t(code));
    // Rounded: the sync reference at a whole or an eighth of a stop is an exact iris value,
    // which the logarithm can return a hair short of.
    const unsigned start = roundTo<unsigned>(1000.0f + 2.0f * std::log2(tNumber) * 1000.0f);
    const unsigned span = externalDevicesBlock().CinefadeSafeArea ? 5000 : 8000;
    const unsigned end = start > span ? start - span : 0;

    const gen::LensTable& iris = lensBlock().LensTableIris;
    auto position = [&iris](unsigned value) {
        return iris.TableActive ? normalize(iris, getAbsValue(iris, float(value), false)) : 0.0f;
    };
    gen::MemExternalDevices& devices = externalDevicesBlock();
    setAndPost(devices.CinefadeStart, changed(gen::VarCinefadeStartChanged), position(start));
    setAndPost(devices.CinefadeEnd, changed(gen::VarCinefadeEndChanged), position(end));
    return true;
}

void LensState::updateDisplayUnitConversion()
{
    const gen::DisplayUnit display = persistentBlock().DisplayUnit;
    const gen::LenUnit camera = cameraBlock().CamUnit;
    gen::DisplayUnitConversion value = gen::DisplayUnitConversion::None;
    if (display == gen::DisplayUnit::Feet && camera == gen::LenUnit::Meter)
        value = gen::DisplayUnitConversion::M2Ft;
    else if (display == gen::DisplayUnit::Meter && camera == gen::LenUnit::Feet)
        value = gen::DisplayUnitConversion::Ft2M;
    setAndPost(dynamicBlock().DisplayUnitConversion, changed(gen::VarDisplayUnitConversionChanged), value);
}

} // namespace Calculations
