#pragma once

// Programming the iris scale LensTableIris. Values are T-numbers; in the table they are
// thousandths of a stop, and 128 is the closed iris "CL". After the first point the offered
// value steps along the full-stop series, in tenths where the lens's widest stop is no full
// stop or the motor stands below the first point.

#include "ScaleProgramming.h"

class IrisProgramming final : public ScaleProgramming {
public:
    static constexpr int closed = 128000;
    // The full-stop series in thousandths.
    static constexpr int fullStops[] = { 700,   1000,  1400,  2000,  2800,  4000,  5600, 8000,
                                         11000, 16000, 22000, 32000, 45000, 64000, 128000 };

    explicit IrisProgramming(ProgrammingBlocks& blocks);

    void startAxis() override;
    void changeValue(bool down) override;

    void updateValueFromPosition();

    static bool isFullStop(int thousandths);
    // One step from thousandths in fine (tenths) or full-stop mode.
    int stepUp(int thousandths, bool fine) const;
    int stepDown(int thousandths, bool fine) const;

protected:
    void addPoint() override;
    void firstPoint() override;
    bool insertPoint(int position) override;
    int markFlags() const override;
    const char* axisName() const override { return "iris"; }

private:
    int valueThousandths() const;
    void setValue(int thousandths);
    bool writePoint(gen::LensTable& table, int position);
    void fillPoint(gen::ScaleValues& point, int position);
    void updateValueAlreadyAdded();
    // The values of the bracketing points; an upper bound entry without a value counts as
    // just beyond CL.
    Neighbours irisNeighbours();

    bool m_firstStop { false };
    bool m_fineSteps { false };
    bool m_handChange { false };
    float m_widestStop { 0.0f };
};
