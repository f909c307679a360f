#pragma once

// The common part of the three axis programmers: one run of programming a lens scale table of
// MemLens point by point while the user drives the axis's motor. Each point pairs the motor
// position (divided by the divider) with the value engraved on the lens there. The base keeps
// where the motor stands between the points, deletes, moves and offsets points, marks points
// set too close together, and keeps a backup so that an unfinished run can be undone.
//
// The table is sorted by encoder value: entry 0 is the lower bound, the last entry the upper
// bound + 1, the points lie between. Programming never counts more than 255 entries.

#include "ProgrammingBlocks.h"

#include "gen/Records.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gen {
struct Motor;
}

class ScaleProgramming {
public:
    static constexpr int maxEntries = 255;

    // The axis's motor, its table in MemLens and the table's event.
    ScaleProgramming(ProgrammingBlocks& blocks, gen::Motor& motor, gen::LensTable& table, uint32_t tableEvent);
    virtual ~ScaleProgramming() = default;
    ScaleProgramming(const ScaleProgramming&) = delete;
    ScaleProgramming& operator=(const ScaleProgramming&) = delete;

    void setPoint();
    // The nearest point to the motor; true when one was deleted.
    virtual bool deletePoint();
    virtual void startAxis() = 0;
    virtual void changeValue(bool down) = 0;
    virtual void finishAxis();
    virtual void resetAxis();
    // The nearest point gets the line and number marks the wizard shows.
    void updatePointMarks();

    void selectNearestPoint();
    void moveSelectedPoint();
    void setScaleOffset(bool on);
    void checkPointDistance();

    // The divider for motor positions with this upper bound (editing a loaded table keeps the
    // table's own).
    void updateDivider(int upperBound, const gen::LensTable& table);
    int divider() const { return m_divider; }
    int stage() const { return m_stage; }
    bool started() const { return m_started; }
    // The nearest entry to the motor; upper and lower get the bracketing entries.
    int locatePosition(int& upper, int& lower);
    // The bracketing entries of the motor position and their values as ints.
    struct Neighbours {
        int upper { 0 };
        int lower { 0 };
        int l { 0 };
        int u { 0 };
    };
    Neighbours neighbours();
    int nearestPointIndex();
    // The entry index with entry index - 1 <= position < entry index, from index down.
    virtual int findIndexForPosition(int position, int index);

protected:
    virtual int scaledMotorPosition();
    virtual gen::LensTable& lensTable() { return m_table; }
    virtual uint32_t tableEvent() const { return m_tableEvent; }
    virtual int minimumPointCount() const { return 2; }
    // Nothing once the run is finished; the first point begins the table, with the motor
    // inside its calibrated range.
    virtual void addPoint();
    virtual void firstPoint() = 0;
    // A point with the offered value, in encoder order; false when the value is there.
    virtual bool insertPoint(int position) = 0;
    // The infinity point of focus goes only when it is the last point.
    virtual bool keepsFirstPoint() const { return false; }
    virtual int markFlags() const;
    // "focus", "iris", "zoom" in the log lines.
    virtual const char* axisName() const = 0;
    virtual std::string entryText(const gen::ScaleValues& entry) const;

    // False, with the reason on the GUI's failure panel, while the motor is off the bus: its
    // zeroed record says nothing of where the lens stands.
    bool motorOnBus(const char* done);
    void logDeletion(const gen::LensTable& table, int index) const;
    void logAddition(const gen::ScaleValues& entry) const;
    // The start every run shares: the table's entries saved, the stage taken from them and
    // the divider for them, or a reset when the table is empty.
    void startRun(gen::LensTable& table);
    // Then the wizard's stage, no value found yet, the too-close threshold and a fresh run.
    void finishStart(float threshold);
    // The stage of a run that starts on a table with count entries.
    virtual int stageOfEntries(int count) const { return count; }
    // Some entry's value, as an int, is value.
    bool holdsValue(int value);
    void setIncrement(bool possible);
    void setDecrement(bool possible);
    void setVisible(bool visible);
    void setAlreadyAdded(bool added);

    std::pair<int, int> calibratedBoundaries() const;
    int entryCount(const gen::LensTable& table) const;
    void postTable() const;
    bool removeEntry(gen::LensTable& table, int index, bool keepFirst);
    bool deleteNearest(gen::LensTable& table, int position, bool keepFirst);
    // Opens a gap at the first entry above position and returns its index, -1 when the table
    // is full.
    int openGap(gen::LensTable& table, int position);
    // Logs and shows that no mark is added at position, outside lower..upper.
    void refuseOutsideBounds(int position, int lower, int upper);
    static void clearTable(gen::LensTable& table);
    void saveBackup(const gen::LensTable& table);
    void restoreBackup(gen::LensTable& table);
    // A fresh table for the first point: the scale's bounds from the motor's calibration and
    // entry 1 at the motor, mirrored with the motor side turned over when the motor stands in
    // the upper half of its range (normalised position). The caller fills in entry 1.
    gen::LensTable& beginTable(bool motorAtLeft, float normalised, gen::MotorSide& sideSet, uint32_t sideEvent);
    void setStage(int stage);
    void logWarn(int position);

    ProgrammingBlocks& blocks;
    gen::MemLensProgramming& vars;
    gen::Motor& motor;
    gen::LensTable& m_table;
    uint32_t m_tableEvent;

    int m_divider { 1 };
    int m_stage { 0 };
    int m_selected { -1 };
    int m_offsetReference { 0 };
    bool m_offsetArmed { false };
    bool m_finished { false };
    bool m_started { false };
    bool m_warnIndex { true };
    bool m_warnBounds { true };
    std::vector<gen::ScaleValues> m_backup;
    float m_distanceThreshold { 0.01f };
};
