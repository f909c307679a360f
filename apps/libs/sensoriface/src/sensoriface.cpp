/*
 * Keeps a sensor's last value alive across failed or held readings and moves its calibration
 * between the hardware-information record and memory. getValue takes the concrete sensor's
 * readValue; with the debug log open it also adds a test step and logs the result. Loading fills
 * the boundaries before the linearization, because the even spread is computed from them. The
 * range-based variant then derives its travel from the two boundaries.
 */
#include "sensoriface.h"

#include "Log.h"
#include "boardinfo.h"

#include <ctime>
#include <exception>
#include <sstream>

namespace {

constexpr int64_t nanosecondsPerSecond = 1000000000;
// The debug log's clock runs in cycles of 1000 s, so its numbers stay short.
constexpr int64_t cycleNanoseconds = 1000 * nanosecondsPerSecond;
constexpr int32_t turn = 65536;

int64_t wallClockNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

void warnNotCalibrated()
{
    LOG(Warn, "Boundaries couldn't be read or are not calibrated.");
}

} // namespace

SensorIFace::SensorIFace(size_t boundaryCount, size_t linearizationCount)
    : boundaries(boundaryCount, 0)
    , linearization(linearizationCount, 0)
{
}

float SensorIFace::getValue()
{
    if (!locked && !frozen) {
        try {
            lastValue = readValue();
        } catch (const std::exception&) {
            // Logged where it was raised: a failed transfer is one missed reading, never the
            // end of the program that drives the lens with it.
        }
    }
    if (!debugLog.is_open())
        return lastValue;

    // The motor performance test's signal: a step of 0.2 for two seconds out of every four.
    const int64_t seconds = (wallClockNanoseconds() % cycleNanoseconds) / nanosecondsPerSecond;
    // Bit 1 is clear for seconds 0, 1, 4, 5 and set for 2, 3, 6, 7. The 1000 s cycle is a multiple
    // of four, so the pattern runs on unbroken when the clock wraps.
    if ((seconds & 2) == 0)
        lastValue += 0.2f;
    const int64_t microseconds = (wallClockNanoseconds() % cycleNanoseconds) / 1000;
    debugLog << microseconds << ' ' << double(lastValue) << '\n';
    return lastValue;
}

void SensorIFace::openDebugFile(const std::string& path)
{
    debugLog.open(path, std::ios::out | std::ios::trunc);
    if (debugLog.is_open())
        debugLog.clear();
}

void SensorIFace::closeDebugFile()
{
    debugLog.close();
}

float SensorIFace::clamp(float x)
{
    if (x < 0.0006f)
        return 0;
    if (x > 0.9994f)
        return 1;
    return x;
}

void SensorIFace::loadCalibration(CalibrationKeys keys)
{
    BoardInfo info;
    info.load();
    calibrated = false;
    for (size_t i = 0; i < boundaries.size() && i < keys.size(); ++i) {
        uint32_t value = 0;
        // A field that cannot be read leaves its boundary as it was. One non-zero boundary is
        // enough: ends of 0 and 40000 count as calibrated, 0 and 0 do not.
        if (info.getInt(keys[i], value)) {
            boundaries[i] = int32_t(value);
            if (value != 0)
                calibrated = true;
        }
    }
    if (keys.size() >= 3) {
        std::string text;
        if (info.getString(keys[2], text) && !text.empty())
            readLinearization(text);
        else
            spreadLinearization();
    }
    if (!calibrated)
        warnNotCalibrated();
}

void SensorIFace::readLinearization(const std::string& text)
{
    std::istringstream numbers(text);
    std::vector<int32_t> points;
    points.reserve(linearization.size());
    // Reading ends at the first word that is no number, at a value outside 0..65535, or once every
    // point is filled; further text is ignored.
    for (int32_t point = 0; points.size() < linearization.size() && numbers >> point;) {
        if (point < 0 || point >= turn)
            break;
        points.push_back(point);
    }
    if (points.size() == linearization.size()) {
        linearization = points;
        return;
    }
    // A text cut short or holding words that are no angle cannot be mapped point by point; an
    // even spread keeps the reading monotonic over the calibrated travel.
    LOG(Warn, "Linearization holds %zu of %zu points, spreading them evenly", points.size(),
        linearization.size());
    spreadLinearization();
}

void SensorIFace::spreadLinearization()
{
    const size_t n = linearization.size();
    if (n == 0 || boundaries.size() < 2)
        return;
    // An upper end at or below the lower one means that the travel passes through zero: 60000 to
    // 5000 gives -55000 + 65536 = 10536. Coinciding ends count as a full turn.
    int64_t span = int64_t(boundaries[1]) - boundaries[0];
    if (span <= 0)
        span += turn;
    for (size_t k = 0; k < n; ++k) {
        // A single point takes step 0, which avoids dividing by zero. Three points from 60000 to
        // 5000 get steps 0, 5268 and 10536, and the mask wraps them to 60000, 65268 and 5000.
        const uint64_t step = n == 1 ? 0 : (uint64_t(k) * uint64_t(span)) / uint64_t(n - 1);
        linearization[k] = int32_t((int64_t(boundaries[0]) + int64_t(step)) & (turn - 1));
    }
}

void SensorIFace::saveCalibration(CalibrationKeys keys)
{
    BoardInfo info;
    info.load();
    for (size_t i = 0; i < 2 && i < boundaries.size() && i < keys.size(); ++i)
        info.setInt(keys[i], uint32_t(boundaries[i]));
    // The points are joined by single spaces, the form that readLinearization parses.
    if (keys.size() >= 3) {
        std::string text;
        for (size_t k = 0; k < linearization.size(); ++k) {
            if (k)
                text += ' ';
            text += std::to_string(linearization[k]);
        }
        info.setString(keys[2], text);
    }
    calibrated = true;
}

SensorIFaceRangeBased::SensorIFaceRangeBased()
    : SensorIFace(2, 0)
{
}

SensorIFaceRangeBased::SensorIFaceRangeBased(size_t linearizationCount)
    : SensorIFace(2, linearizationCount)
{
}

void SensorIFaceRangeBased::loadCalibration(CalibrationKeys keys)
{
    SensorIFace::loadCalibration(keys);
    if (!calibrated) {
        rawRange = uncalibratedRange;
        return;
    }
    int64_t range = int64_t(boundaries[1]) - boundaries[0];
    // Coinciding ends give 0 here, not a full turn as in the spread, so whoever divides by
    // rawRange must check for it.
    if (range < 0)
        range += turn;
    rawRange = int32_t(range);
}
