#pragma once

// Programming the focal-length scale LensTableZoom of a zoom lens. While zoom is programmed
// the slider drives the zoom motor, reversed, and the zoom table is shown inverted. Between
// points the offered value follows the motor linearly, rounded to two significant digits; the
// first and last focal lengths of a finished table are the lens's range texts.

#include "ScaleProgramming.h"

#include <string>

class ZoomProgramming final : public ScaleProgramming {
public:
    explicit ZoomProgramming(ProgrammingBlocks& blocks);

    bool deletePoint() override;
    void startAxis() override;
    void changeValue(bool down) override;
    void finishAxis() override;
    void resetAxis() override;

    void limitValueToNeighbours();
    void interpolateValueAtPosition();
    void updateRangeTexts();
    // No range yet: a new lens begins without the last one's.
    void clearRangeTexts();
    const std::string& wideText() const { return m_wide; }
    const std::string& teleText() const { return m_tele; }

    // Two significant digits; 0 for values that have none (0, negative, NaN).
    static float roundTwoDigits(float value);

protected:
    void firstPoint() override;
    bool insertPoint(int position) override;
    const char* axisName() const override { return "zoom"; }

private:
    void fillPoint(gen::ScaleValues& point, int position);
    void updateValueAlreadyAdded();
    // The values of the bracketing points; the upper bound entry counts as 1000 mm.
    Neighbours zoomNeighbours();
    void setValue(float value);

    int m_lastManualPosition { -100 };
    float m_step { 0.0f };
    bool m_inverseSaved { false };
    uint8_t m_savedInverse { 0 };
    std::string m_wide;
    std::string m_tele;
};
