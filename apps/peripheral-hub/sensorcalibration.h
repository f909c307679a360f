#pragma once

// The service-mode calibrations of the input sensors, one at a time: the knob's two end
// positions, its 18 linearization points, the slider's two end positions and the force
// pad's zero position. The GUI sets a request flag in MemServiceMode; a label tells the user
// what to do, FUNC confirms each step, and the result is stored in the hardware-information
// record, reloaded and shown.

#include "gen/Blocks.h"

#include <string>

class AxisHandling;

class SensorCalibration {
public:
    enum class Kind { None, Knob, Linearization, Slider, ForcePad };

    SensorCalibration(AxisHandling& axisHandling, const gen::BlockSet& blocks);

    void onFuncPressed(bool pressed);
    // One step, with the five request flags as MemServiceMode holds them. A failure of the
    // hardware-information record ends the running calibration: its label says why and its
    // request is cleared.
    void step(bool knob, bool linearization, bool slider, bool forcePad, bool vibration);

    void cancelKnob() { cancel(Kind::Knob); }
    void cancelSlider() { cancel(Kind::Slider); }
    void cancelForcePad() { cancel(Kind::ForcePad); }
    void cancelLinearization() { cancel(Kind::Linearization); }

    bool active() const { return m_calibrationActive; }
    Kind running() const { return m_running; }
    int state() const { return m_state; }

private:
    struct KindInfo;
    static const KindInfo& info(Kind kind);

    void rejectConflict(bool knob, bool linearization, bool slider, bool forcePad, bool vibration);
    void reject(const KindInfo& kind);
    void advance(bool knob, bool linearization, bool slider, bool forcePad);
    void linearizationStep();
    void finish();
    void finishLinearization();
    // One force pad sample of both axes, kept with the spread of the samples before it.
    void sampleForcePad();
    // A force pad zero outside the pad's rest range, or sampled while the pad moved: refused
    // with its reason, true.
    bool refuseForcePadZero(const KindInfo& kind);
    void end();
    void cancel(Kind kind);
    // Puts the sensor's stored calibration back in place of what a calibration sampled.
    void restore(const KindInfo& kind);
    bool takeFunc();

    void setLabel(const KindInfo& kind, const std::string& text);
    void clearRequest(const KindInfo& kind);

    AxisHandling& m_axisHandling;
    gen::MemServiceMode& m_service;
    int m_state { 0 };
    bool m_calibrationActive { false };
    Kind m_running { Kind::None };
    bool m_funcPressed { false };
    int m_pointCounter { 17 };
    // The lowest and highest force pad samples of X and Y since its calibration started.
    int32_t m_padLowest[2] {};
    int32_t m_padHighest[2] {};
    bool m_padSampled { false };
};
