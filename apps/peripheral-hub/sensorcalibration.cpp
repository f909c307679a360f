/*
 * Runs the sensor calibrations as a state machine that moves at most one state per step() call.
 * Request flags start a calibration from state 0, labels prompt the user, and a FUNC press latched
 * by onFuncPressed() is consumed by a later step. Samples go straight into the live sensor
 * objects, so an ending without a save has to reload the stored calibration through restore(). The
 * endings set the state back with end() and clear the request flag, since a flag left set would
 * start the same calibration again.
 */
#include "sensorcalibration.h"

#include "Log.h"
#include "SetAndPost.h"
#include "axishandling.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

constexpr int linearizationTop = 17;
constexpr const char* ongoing = "Another calibration is ongoing";

} // namespace

// What tells one calibration from another: its sensor, request flag, label and log prefix.
struct SensorCalibration::KindInfo {
    Kind kind;
    int sensor;
    uint8_t gen::MemServiceMode::*request;
    uint32_t requestEvent;
    // Returns the label's buffer as a bare pointer, which has lost the array's length; labelSize
    // must therefore match the same field.
    char* (*label)(gen::MemServiceMode&);
    size_t labelSize;
    uint32_t labelEvent;
    const char* logFormat;
    const char* startLog;
    const char* startLabel;
};

namespace {

char* knobLabel(gen::MemServiceMode& m) { return m.ServiceModeKnobLabel; }
char* knobLinLabel(gen::MemServiceMode& m) { return m.ServiceModeKnobLinLabel; }
char* sliderLabel(gen::MemServiceMode& m) { return m.ServiceModeSliderLabel; }
char* forcePadLabel(gen::MemServiceMode& m) { return m.ServiceModeForcePadLabel; }
char* vibrationLabel(gen::MemServiceMode& m) { return m.ServiceModeVibrationLabel; }

using M = gen::MemServiceMode;
using K = SensorCalibration::Kind;

} // namespace

// Kind::None finds the vibration row, so an idle m_running still yields a valid row, with
// SensorNone as its sensor.
const SensorCalibration::KindInfo& SensorCalibration::info(Kind kind)
{
    static const KindInfo rows[] = {
        { K::Knob, AxisHandling::SensorKnob, &M::ServiceModeCalibKnob, gen::VarServiceModeCalibKnobChanged, knobLabel,
          sizeof M::ServiceModeKnobLabel, gen::VarServiceModeKnobLabelChanged, "Knob-Calibration: %s",
          "Knob-Calibration started", "Turn knob as far counter clockwise as possible, then press FUNC" },
        { K::Linearization, AxisHandling::SensorKnob, &M::ServiceModeCalibKnobLin,
          gen::VarServiceModeCalibKnobLinChanged, knobLinLabel, sizeof M::ServiceModeKnobLinLabel,
          gen::VarServiceModeKnobLinLabelChanged, "Knob-Linearization: %s", "Knob-Linearization started",
          "Turn knob to CW line, then press FUNC" },
        { K::Slider, AxisHandling::SensorSlider, &M::ServiceModeCalibSlider, gen::VarServiceModeCalibSliderChanged,
          sliderLabel, sizeof M::ServiceModeSliderLabel, gen::VarServiceModeSliderLabelChanged,
          "Slider-Calibration: %s", "Slider-Calibration started", "Move slider to the lowest position, then press FUNC" },
        { K::ForcePad, AxisHandling::SensorForcePad, &M::ServiceModeCalibForcePad,
          gen::VarServiceModeCalibForcePadChanged, forcePadLabel, sizeof M::ServiceModeForcePadLabel,
          gen::VarServiceModeForcePadLabelChanged, "Joystick-Calibration: %s", "Joystick-Calibration started",
          "Do not touch the joystick, then press FUNC" },
        // Only ever refused here: the force-feedback driver runs that calibration.
        { K::None, AxisHandling::SensorNone, &M::ServiceModeCalibVibration, gen::VarServiceModeCalibVibrationChanged,
          vibrationLabel, sizeof M::ServiceModeVibrationLabel, gen::VarServiceModeVibrationLabelChanged,
          "Vibration-Calibration: %s", "", "" },
    };
    for (const KindInfo& row : rows)
        if (row.kind == kind)
            return row;
    return rows[4];
}

SensorCalibration::SensorCalibration(AxisHandling& axisHandling, const gen::BlockSet& blocks)
    : m_axisHandling(axisHandling)
    , m_service(blocks.get<gen::MemServiceMode>())
{
}

void SensorCalibration::onFuncPressed(bool pressed)
{
    // Releases are ignored, and so are presses while nothing runs.
    if (!pressed || !m_calibrationActive)
        return;
    m_funcPressed = true;
    LOG(LogLight, "FUNC button pressed");
}

void SensorCalibration::setLabel(const KindInfo& kind, const std::string& text)
{
    char* field = kind.label(m_service);
    if (storeTextChanged(field, kind.labelSize, text.c_str()))
        post(int(kind.labelEvent), 0, 0);
}

void SensorCalibration::clearRequest(const KindInfo& kind)
{
    setAndPost(m_service.*kind.request, Notify { kind.requestEvent, 0, 0 }, uint8_t(0));
}

void SensorCalibration::reject(const KindInfo& kind)
{
    LOG(LogLight, kind.logFormat, ongoing);
    setLabel(kind, ongoing);
    clearRequest(kind);
}

// Refuses at most one request per call, in the order of the branches; a second conflicting flag is
// still set and gets its turn at a later step. Vibration has no running state here, so it is
// refused whenever another calibration is active.
void SensorCalibration::rejectConflict(bool knob, bool linearization, bool slider, bool forcePad, bool vibration)
{
    if (knob && m_running != Kind::Knob) {
        reject(info(Kind::Knob));
    } else if (linearization && m_running != Kind::Linearization) {
        reject(info(Kind::Linearization));
        m_pointCounter = linearizationTop;
    } else if (slider && m_running != Kind::Slider) {
        reject(info(Kind::Slider));
    } else if (forcePad && m_running != Kind::ForcePad) {
        reject(info(Kind::ForcePad));
    } else if (vibration) {
        reject(info(Kind::None));
    }
}

// Reading clears the latch, so one press confirms one prompt and cannot carry on to the next.
bool SensorCalibration::takeFunc()
{
    const bool pressed = m_funcPressed;
    m_funcPressed = false;
    return pressed;
}

void SensorCalibration::step(bool knob, bool linearization, bool slider, bool forcePad, bool vibration)
{
    if (m_calibrationActive)
        rejectConflict(knob, linearization, slider, forcePad, vibration);
    // Taken before advance(), because finish() resets m_running through end() before its last
    // call; the handler must still know whose label and request to update.
    const Kind running = m_running;
    try {
        advance(knob, linearization, slider, forcePad);
    } catch (const std::exception& e) {
        // Logged where it was raised; the user sees it in place of the next instruction.
        const KindInfo& kind = info(running);
        setLabel(kind, std::string("Calibration failed: ") + e.what());
        // Needs to come before end() lets another calibration start on the same sensor.
        restore(kind);
        end();
        clearRequest(kind);
    }
}

// Knob and slider pass through states 1, 2, 3, 4 and 5. The force pad has one position to confirm
// and goes from 2 to 5, while the linearization stays in 2 until its last point is taken.
void SensorCalibration::advance(bool knob, bool linearization, bool slider, bool forcePad)
{
    const int sensor = info(m_running).sensor;
    switch (m_state) {
    case 0:
        if (m_calibrationActive || !(knob || linearization || slider || forcePad))
            return;
        m_state = 1;
        m_calibrationActive = true;
        // With several flags set at once the first in this order wins; the next step finds the
        // others in conflict and refuses them.
        m_running = knob ? Kind::Knob : linearization ? Kind::Linearization : slider ? Kind::Slider : Kind::ForcePad;
        // end() leaves the latch alone, so a press during the last step of one calibration would
        // otherwise confirm the first prompt of the next.
        m_funcPressed = false;
        return;
    case 1: {
        const KindInfo& kind = info(m_running);
        LOG(LogLight, "%s", kind.startLog);
        // The pad's zero is judged over every sample from before the user reads the label on.
        m_padSampled = false;
        if (m_running == Kind::ForcePad)
            sampleForcePad();
        setLabel(kind, kind.startLabel);
        m_state = 2;
        return;
    }
    case 2:
        if (m_running == Kind::Linearization) {
            linearizationStep();
        } else if (m_running == Kind::ForcePad) {
            sampleForcePad();
            if (takeFunc()) {
                LOG(LogLight, "Joystick value set");
                m_state = 5;
            }
        } else {
            // Sampled on every step, before the press is looked at, so the step that sees FUNC has
            // just taken the position it confirms. Index 0 is the start position, index 1 the end.
            m_axisHandling.sampleBoundary(sensor, 0);
            if (takeFunc()) {
                LOG(LogLight, m_running == Kind::Knob ? "Knob: start position set" : "Slider: start position set");
                m_state = 3;
            }
        }
        return;
    case 3:
        setLabel(info(m_running), m_running == Kind::Knob ? "Turn knob as far clockwise as possible, then press FUNC"
                                                          : "Move slider to the highest position, then press FUNC");
        m_state = 4;
        return;
    case 4:
        m_axisHandling.sampleBoundary(sensor, 1);
        if (takeFunc()) {
            LOG(LogLight, m_running == Kind::Knob ? "Knob: end position set" : "Slider: end position set");
            m_state = 5;
        }
        return;
    case 5:
        if (m_running == Kind::Linearization)
            finishLinearization();
        else
            finish();
        return;
    default:
        return;
    }
}

// Counts the points down from 17, the CW line, to 0, the CCW line, one per press. After the first
// press the counter is 16 and the prompt says pos 1; at 1 it says pos 16, at 0 "CCW line". The
// eighteenth press takes the counter to -1 and moves on to saving.
void SensorCalibration::linearizationStep()
{
    if (!takeFunc())
        return;
    m_axisHandling.sampleLinearizationPoint(AxisHandling::SensorKnob, m_pointCounter);
    --m_pointCounter;
    if (m_pointCounter >= 0) {
        const std::string where =
            m_pointCounter != 0 ? std::to_string(linearizationTop - m_pointCounter) : std::string("CCW line");
        setLabel(info(Kind::Linearization), "Turn knob to pos " + where + ", then press FUNC");
    } else {
        m_state = 5;
    }
}

void SensorCalibration::finish()
{
    const KindInfo& kind = info(m_running);
    // Checked before saving, so a refused zero never reaches the record. The refusal has already
    // ended the calibration and cleared its request, leaving nothing more to do here.
    if (m_running == Kind::ForcePad && refuseForcePadZero(kind))
        return;
    m_axisHandling.saveCalibration(kind.sensor);
    m_axisHandling.loadCalibration(kind.sensor);
    const SensorIFace& sensor = kind.sensor == AxisHandling::SensorKnob     ? static_cast<SensorIFace&>(m_axisHandling.knob)
                                : kind.sensor == AxisHandling::SensorSlider ? static_cast<SensorIFace&>(m_axisHandling.slider)
                                                                            : static_cast<SensorIFace&>(m_axisHandling.forcePad);
    const char* format = m_running == Kind::Knob     ? "Done! Left most position: %i, Right most position: %i"
                         : m_running == Kind::Slider ? "Done! Lowest position: %i, Highest position: %i"
                                                     : "Done! Zero-X position: %i, Zero-Y position: %i";
    char text[64];
    // at() throws when fewer than two boundaries are there, and step() then reports the
    // calibration as failed.
    std::snprintf(text, sizeof text, format, int(sensor.boundaries.at(0)), int(sensor.boundaries.at(1)));
    setLabel(kind, text);
    LOG(LogLight, kind.logFormat, text);
    end();
    clearRequest(kind);
}

void SensorCalibration::sampleForcePad()
{
    const int sensor = AxisHandling::SensorForcePad;
    m_axisHandling.sampleBoundary(sensor, 0);
    m_axisHandling.sampleBoundary(sensor, 1);
    const std::vector<int32_t>& sample = m_axisHandling.forcePad.boundaries;
    for (size_t i = 0; i < 2; ++i) {
        // The first sample sets both limits, as zeros left in them would widen the spread. X
        // samples of 510, 514 and 508 end with lowest 508 and highest 514.
        m_padLowest[i] = m_padSampled ? std::min(m_padLowest[i], sample.at(i)) : sample.at(i);
        m_padHighest[i] = m_padSampled ? std::max(m_padHighest[i], sample.at(i)) : sample.at(i);
    }
    m_padSampled = true;
}

bool SensorCalibration::refuseForcePadZero(const KindInfo& kind)
{
    const std::vector<int32_t>& zero = m_axisHandling.forcePad.boundaries;
    char text[64] = "";
    // Stops at the first axis with a reason, so X is reported before Y. The zero judged is the
    // latest sample, while the spread covers the samples since the start.
    for (size_t i = 0; i < 2 && !text[0]; ++i) {
        const char axis = i == 0 ? 'X' : 'Y';
        if (!Joystick::isRestPosition(zero.at(i)))
            std::snprintf(text, sizeof text, "Refused: %c %d is no rest position", axis, int(zero.at(i)));
        else if (m_padSampled && !Joystick::isSteadyAt(zero.at(i), m_padLowest[i], m_padHighest[i]))
            std::snprintf(text, sizeof text, "Refused: %c moved %d..%d while zeroing", axis, int(m_padLowest[i]),
                          int(m_padHighest[i]));
    }
    if (!text[0])
        return false;
    setLabel(kind, text);
    LOG(Warn, kind.logFormat, text);
    restore(kind);
    end();
    clearRequest(kind);
    return true;
}

// Shows how far each stored point lies from an evenly spaced line between the knob's end
// positions.
void SensorCalibration::finishLinearization()
{
    const KindInfo& kind = info(Kind::Linearization);
    m_axisHandling.saveCalibration(AxisHandling::SensorKnob);
    m_axisHandling.loadCalibration(AxisHandling::SensorKnob);
    const std::vector<int32_t>& bounds = m_axisHandling.knob.boundaries;
    const int32_t b0 = bounds.at(0);
    int64_t span = int64_t(bounds.at(1)) - b0;
    // End positions may lie across the 16-bit wrap: from 60000 to 5000 the difference is -55000,
    // which becomes a span of 10536. With 18 points that gives a step width of 619.
    if (span < 1)
        span += 65536;
    const std::vector<int32_t> points = m_axisHandling.getLinearization(AxisHandling::SensorKnob);
    const size_t n = points.size();
    const uint32_t stepWidth = n > 1 ? uint32_t(span) / uint32_t(n - 1) : 0;
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        int64_t d = int64_t(points[i]) - b0 - int64_t(i) * stepWidth;
        // A point beyond the wrap needs the same correction. With start 60000 and width 619, point
        // 10 at 800 gives -65390, which becomes +146.
        if (d < -32768)
            d += 65536;
        const bool off = std::llabs(d) > 500;
        char entry[96];
        // Numbered backwards to match the prompts: of 18 points, index 16 is shown as 1, just as
        // counter 16 was prompted as pos 1. Deviations of more than 500 either way are marked red.
        std::snprintf(entry, sizeof entry, "%d:%s%+lld %s", int(n - 1 - i),
                      off ? "<span style='color:white;background-color:red'>" : "", (long long)d, off ? "</span>" : "");
        text += entry;
    }
    setLabel(kind, text);
    LOG(LogLight, kind.logFormat, text.c_str());
    end();
    clearRequest(kind);
}

// Only resets the state; the request flag and the label are left to the caller. m_running is read
// before it is cleared, since the point counter goes back to the top only after a linearization.
void SensorCalibration::end()
{
    if (m_running == Kind::Linearization)
        m_pointCounter = linearizationTop;
    m_state = 0;
    m_calibrationActive = false;
    m_running = Kind::None;
}

void SensorCalibration::cancel(Kind kind)
{
    // A cancel for a kind that is not the running one changes nothing, so it cannot stop another
    // calibration.
    if (!m_calibrationActive || m_running != kind)
        return;
    const KindInfo& row = info(kind);
    restore(row);
    end();
    clearRequest(row);
    setLabel(row, "Calibration cancelled");
}

void SensorCalibration::restore(const KindInfo& kind)
{
    // The samples went into the live sensor; what the record holds is what the sensor had.
    try {
        // A failure must not leave this method: step() calls it from its own handler, where a
        // second exception would escape and skip end() and clearRequest().
        m_axisHandling.loadCalibration(kind.sensor);
    } catch (const std::exception&) {
        // Logged where it was raised; the sensor keeps what it has.
    }
}
