/*
 * Corrects a focus distance for an add-on diopter and finds the entrance pupil this needs.
 * applyFocusCompensation passes a front diopter on to correctFocusDistance and works out a rear
 * one itself from pupil, focal length, iris and the shared curve. The pupil is the measured one
 * or, failing that, comes from getStaticEntrancePupil, which picks a built-in table by the lens
 * text and keeps its result in the diopter block, with m_pupilLow, m_pupilHigh and m_pupilSeries
 * as the key. Distances are in metres; +infinity as a pupil means that none is known.
 */
#include "Diopter.h"

#include "FloatToInt.h"
#include "LensState.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace Calculations {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

constexpr PrimeLensPupil seriesTrPupils[] = {
    { 12, 262.5f }, { 15, 203.0f }, { 18, 189.5f }, { 21, 183.4f }, { 25, 177.6f }, { 29, 165.8f },
    { 35, 162.1f }, { 40, 159.3f }, { 47, 155.8f }, { 58, 143.9f }, { 75, 115.5f }, { 96, 85.4f },
    { 125, 52.6f }, { 150, 54.5f }, { 200, 34.9f }, { 280, 36.9f },
};
constexpr PrimeLensPupil seriesVnPupils[] = {
    { 10.5f, 160.3f }, { 14, 151.9f }, { 18, 134.3f }, { 21, 131.6f }, { 24, 131.8f },  { 28, 118.8f },  { 32, 119.5f },
    { 40, 117.2f },    { 47, 124.5f }, { 58, 115.6f }, { 75, 119.9f }, { 105, 122.7f }, { 150, 131.5f }, { 250, 128.3f },
};
// Pupils can be negative, so users of these values test for infinity and not for the sign.
constexpr ZoomLensPupil seriesTmPupils[] = {
    { 16, 221.88f, 32, 220.46f },
    { 24, 240.12f, 75, 236.02f },
    { 45, 258.5f, 135, 184.79f },
    { 65, 272.82f, 300, -33.44f },
};

// The order fixes the series numbers, position plus one: getPrimeLensPupilTable relies on 1 and 3,
// getZoomLensPupilTable on 2.
constexpr std::string_view seriesNames[] = { "KOVA TR", "KOVA TM", "KOVA VN" };

// A text field of a shared record, up to its terminating zero or the field's end.
template <size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

Notify changed(gen::EventId id)
{
    return Notify { id, 0, 0 };
}

// The rear diopter's back-focus shift at t stops from the curve's start, in steps of a tenth
// of a stop, interpolated, and beyond either end extrapolated from the outermost pair. A
// single value holds for every stop.
float curveValue(const gen::MemDiopter& diopter, int size, float t)
{
    const auto value = [&diopter](int i) { return diopter.DiopterCurve[i].CurveValue; };
    if (size == 1)
        return value(0);
    // With 5 entries, t = 0.25 takes entries 2 and 3 at fraction 0.5, while t = 0.6 lies past the
    // end and extends the pair 3 and 4 by a fraction of 3. A negative t uses the first pair with a
    // negative fraction. The caller has to rule out a size of 0, which would index before the
    // array.
    const int tenth = std::max(truncateTo<int>(t * 10.0f), 0);
    const int first = tenth < size - 1 ? tenth : size - 2;
    // The fraction counts from the first entry of the pair, so that beyond the end the
    // extrapolation keeps going instead of starting again at every tenth.
    return value(first) + (value(first + 1) - value(first)) * ((t - float(first) / 10.0f) * 10.0f);
}

} // namespace

// The diopter's power is added to the reciprocal of the distance measured from the diopter, which
// sits at a. With a = 0.1 and a power of 0.5, x = 2.1 gives 0.1 + 1 / (0.5 + 0.5) = 1.1, and an
// infinite x gives 2.1. Returning a for x up to a keeps the division away from zero and negative
// distances.
float LensState::correctFocusDistance(float x) const
{
    const gen::MemPersistent& settings = persistentBlock();
    const float a = settings.DiopterDistance;
    if (x <= a)
        return a;
    return a + 1.0f / (1.0f / (x - a) + settings.DiopterPower);
}

// Returns x unchanged whenever an input of the model is missing, so a caller can't tell "no
// correction" from "not possible". May write to the diopter block through getStaticEntrancePupil.
float LensState::applyFocusCompensation(bool enabled, float x)
{
    const gen::MemPersistent& settings = persistentBlock();
    const gen::MemCamera& camera = cameraBlock();
    if (!enabled || !settings.DiopterActive || camera.CamDiopterPresent)
        return x;
    if (settings.DiopterType == gen::DiopterType::Front)
        return correctFocusDistance(x);
    if (settings.DiopterType != gen::DiopterType::Rear)
        return x;

    const gen::MemDynamic& dynamic = dynamicBlock();
    // The measured pupil is in micrometres, and 0 means not measured.
    const float pupil = dynamic.EntrancePupil != 0 ? float(dynamic.EntrancePupil) / 1e6f : getStaticEntrancePupil();
    if (std::isinf(pupil) && pupil > 0.0f)
        return x;

    // In metres, from the first source that has a value; if none has, the 0 left here ends the
    // calculation at the check of f below.
    float focal = 0.0f;
    // The integer division cuts to whole millimetres first: 50800 micrometres count as 0.05 m.
    if (dynamic.AxialEffFocalLength > 0)
        focal = float(dynamic.AxialEffFocalLength / 1000) / 1000.0f;
    else if (camera.CamFocalLength > 0.0f)
        focal = camera.CamFocalLengthRaw / 1000.0f;
    else if (guiLocalBlock().ManualFocalLength > 0.0f)
        focal = guiLocalBlock().ManualFocalLength / 1000.0f;
    const gen::MemDiopter& diopter = diopterBlock();
    const float f = focal * diopter.DiopterMultiplier;
    // Written as a negation so that NaN is turned away too; f is a divisor further down.
    if (!(f > 0.0f))
        return x;

    const float iris = camera.CamTStopRaw > 0.0f ? camera.CamTStopRaw * 1000.0f : guiLocalBlock().ManualTStop;
    if (!(iris > 0.0f))
        return x;

    // A size beyond the array would read past it; no curve at all leaves no model.
    const int curveSize = std::clamp(int(diopter.DiopterCurveSize), 0, int(std::size(diopter.DiopterCurve)));
    if (curveSize == 0)
        return x;
    // An iris value has 1000 counts per stop and 1000 at T1. At 3500 with a curve starting at 1, t
    // is 1.5 stops, which is curve entry 15.
    const float t = (iris - 1000.0f) / 1000.0f - diopter.DiopterCurveIrisStart;
    const float shift = curveValue(diopter, curveSize, t);

    const float shim = settings.DiopterShimThickness;
    // Only the shim's deviation from its target counts against the curve: a shift of 0.05 mm with
    // a shim 0.01 mm too thick leaves 0.04 mm, held in metres.
    const float d = (shift - (shim - diopter.DiopterShimThicknessTarget)) / 1000.0f;
    // Beyond this distance the diopter focuses past infinity.
    if (d > 0.0f && x > f * f / d + f + pupil + shim / 1000.0f)
        return infinity;
    // Measured from the front focal point, a distance z has its image f * f / z behind the rear
    // one, so a shift of d turns 1 / z into 1 / z - d / (f * f). With f = 0.05 and d = 0.000025, z
    // = 50 becomes 1 / (0.02 - 0.01) = 100. Pupil, focal length and shim are then added back.
    const float r = 1.0f / (1.0f / (x - pupil - f) - d / (f * f)) + f + pupil + shim / 1000.0f;
    return r <= 0.0f ? infinity : r;
}

bool matchLensSeries(std::string_view text, std::string_view prefix)
{
    const size_t at = text.find(prefix);
    if (at == std::string_view::npos)
        return false;
    const size_t next = at + prefix.size();
    // A prefix that ends the text has no character after it to check and doesn't match: "KOVA TR
    // 50" does, "KOVA TRX" and a bare "KOVA TR" don't.
    if (next >= text.size())
        return false;
    const char c = text[next];
    return c == ' ' || (c >= '0' && c <= '9');
}

int LensState::getLensSeries() const
{
    const gen::LensDescTable& description = lensBlock().LensTableDescription;
    // Brand and lens text are joined by a blank so that a series name split over the two fields is
    // still found, and so that a brand field ending in the name has the blank matchLensSeries asks
    // for.
    std::string text(fieldText(description.LensBrandName));
    text += ' ';
    text += fieldText(description.LensText);
    for (size_t i = 0; i < std::size(seriesNames); ++i) {
        if (matchLensSeries(text, seriesNames[i]))
            return int(i) + 1;
    }
    return 0;
}

// The span refers to static tables and stays valid when the lens changes; it is empty for a series
// without primes in the tables.
std::span<const PrimeLensPupil> LensState::getPrimeLensPupilTable() const
{
    switch (getLensSeries()) {
    case 1:
        return seriesTrPupils;
    case 3:
        return seriesVnPupils;
    default:
        return {};
    }
}

std::span<const ZoomLensPupil> LensState::getZoomLensPupilTable() const
{
    if (getLensSeries() == 2)
        return seriesTmPupils;
    return {};
}

// Searches the tables only when the key changes and otherwise reads back what it last published.
// An active zoom table takes precedence over the lens description.
float LensState::getStaticEntrancePupil()
{
    const gen::MemLens& lens = lensBlock();
    gen::MemDiopter& diopter = diopterBlock();
    // The series belongs to the cache's key: another lens of the same focal length or zoom
    // range, from another series or none, has another pupil.
    const int series = getLensSeries();

    if (lens.LensTableZoom.TableActive) {
        const int low = truncateTo<int>(lens.LensZoomMinValue);
        const int high = truncateTo<int>(lens.LensZoomMaxValue);
        if (low != m_pupilLow || high != m_pupilHigh || series != m_pupilSeries) {
            float atShort = infinity;
            float atLong = infinity;
            for (const ZoomLensPupil& row : getZoomLensPupilTable()) {
                if (std::fabs(row.shortFocalLength - lens.LensZoomMinValue) <= 0.1f
                    && std::fabs(row.longFocalLength - lens.LensZoomMaxValue) <= 0.1f) {
                    atShort = row.pupilAtShort / 1000.0f;
                    atLong = row.pupilAtLong / 1000.0f;
                    break;
                }
            }
            // Published even when no row matched: the infinity replaces the previous lens's pupil,
            // and storing the key below keeps the search from being repeated on every call.
            setAndPost(diopter.DiopterLensStaticEntrancePupil1, changed(gen::VarDiopterLensStaticEntrancePupil1Changed), atShort);
            setAndPost(diopter.DiopterLensStaticEntrancePupil2, changed(gen::VarDiopterLensStaticEntrancePupil2Changed), atLong);
            m_pupilLow = low;
            m_pupilHigh = high;
            m_pupilSeries = series;
        }
        const float p1 = diopter.DiopterLensStaticEntrancePupil1;
        const float p2 = diopter.DiopterLensStaticEntrancePupil2;
        // Without this check, two infinite ends would make the interpolation NaN.
        if (!std::isfinite(p1) || !std::isfinite(p2))
            return infinity;
        // A zoom range of less than a millimetre has no slope to interpolate along.
        if (m_pupilHigh == m_pupilLow)
            return p1;
        // For the 24 to 75 row at 49.5 mm this is 25.5 * -0.0041 / 51 + 0.24012 = 0.23807 m. A
        // focal length outside the range is extrapolated.
        return (cameraBlock().CamFocalLength - float(m_pupilLow)) * (p2 - p1)
                   / float(m_pupilHigh - m_pupilLow)
               + p1;
    }

    if (lens.LensTableDescription.TableActive) {
        const int focalLength = lens.LensTableDescription.FocalLength;
        // A prime stores its focal length as both ends of the key, so the differing ends of a zoom
        // count as a change.
        if (focalLength != m_pupilLow || focalLength != m_pupilHigh || series != m_pupilSeries) {
            float pupil = infinity;
            for (const PrimeLensPupil& row : getPrimeLensPupilTable()) {
                if (row.focalLength == float(focalLength)) {
                    pupil = row.pupil / 1000.0f;
                    break;
                }
            }
            setAndPost(diopter.DiopterLensStaticEntrancePupil1, changed(gen::VarDiopterLensStaticEntrancePupil1Changed), pupil);
            m_pupilLow = focalLength;
            m_pupilHigh = focalLength;
            m_pupilSeries = series;
        }
        const float pupil = diopter.DiopterLensStaticEntrancePupil1;
        return std::isfinite(pupil) ? pupil : infinity;
    }

    return infinity;
}

// In metres, by the same choice as in applyFocusCompensation; +infinity when neither source knows
// the pupil.
float LensState::getEntrancePupil()
{
    const int measured = dynamicBlock().EntrancePupil;
    return measured != 0 ? float(measured) / 1e6f : getStaticEntrancePupil();
}

} // namespace Calculations
