#pragma once

// Programming the focus scale: LensTableFocusMeter for the unit Meter, LensTableFocusImperial
// for Feet. The first point of a new table is infinity; the distance offered for the next
// point steps on a fixed grid and, between points, follows the motor by interpolating in the
// reciprocal of the distance. Distances are stored in millimetres.

#include "ScaleProgramming.h"

class FocusProgramming final : public ScaleProgramming {
public:
    static constexpr float infinity = 4294967296.0f;

    explicit FocusProgramming(ProgrammingBlocks& blocks);

    void startAxis() override;
    void changeValue(bool down) override;
    int findIndexForPosition(int position, int index) override;

    void limitValueToNeighbours();
    void interpolateValueAtPosition();

    // The grid in millimetres, for metres (x in metres) and inches.
    static float stepMetricUp(float metres);
    static float stepMetricDown(float metres);
    static int stepImperialUp(int inches);
    static int stepImperialDown(int inches);
    // 1 / distance, linear between the points a (upper index) and b (lower index); 0 when
    // the points give no distance there.
    float interpolate(int a, int b, int position);

protected:
    gen::LensTable& lensTable() override;
    uint32_t tableEvent() const override;
    int minimumPointCount() const override { return 3; }
    void firstPoint() override;
    bool insertPoint(int position) override;
    bool keepsFirstPoint() const override { return true; }
    const char* axisName() const override { return "focus"; }
    // Metres with "m"; feet as 10' 6".
    std::string entryText(const gen::ScaleValues& entry) const override;
    // A run on a table of infinity alone is at its second point.
    int stageOfEntries(int count) const override { return count == 3 ? 1 : count; }

private:
    bool feet() const;
    // The offered value in millimetres, and a grid step from a value in millimetres.
    float valueMm() const;
    float stepMm(float mm, bool down) const;
    // Offers a value in millimetres (with the step flags, or leaving them).
    void offer(float mm, bool withFlags);
    void setMetricValue(float mm);
    void setImperialValue(int inches, bool withFlags);
    void writeValue(gen::ScaleValues& entry) const;
    // Whether a mark at position would lie on the far side of the table's infinity.
    bool beyondInfinity(const gen::LensTable& table, int position) const;
    void updateValueAlreadyAdded();

    int m_lastManualPosition { -100 };
};
