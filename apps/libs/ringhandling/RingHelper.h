#pragma once

// Rings to and from shared memory: a detected or loaded ring is published into the premarked-
// ring variables and the ring table of MemScalePlanner that the GUI, the camera link and the
// knob's axis read; the ring table that the ring programming edits is turned back into a
// custom ring; the ring drawing's sections are computed; and everything is cleared when the
// ring goes away. Writes go through setAndPost, so the program's broker connection is needed.

#include <string>

namespace gen {
class BlockSet;
struct MemDynamic;
struct MemGuiLocal;
struct MemLens;
struct MemPersistent;
struct MemScalePlanner;
struct ScaleValues;
} // namespace gen

namespace Calculations {
class LensState;
}

class RingContent;

class RingHelper {
public:
    // The blocks come from the program's set (MemScalePlanner, MemDynamic, MemGuiLocal,
    // MemPersistent and MemLens; a missing one raises an error naming it); the lens state
    // places the sections on the focus scale. Both must outlive the helper.
    RingHelper(const gen::BlockSet& blocks, const Calculations::LensState& lens);

    void publish(const RingContent& ring);
    // The ring table and the ring variables; at most the table's 3 points.
    void publishCustom(const RingContent& ring);
    // Entry index of the ring table, written without an event of its own.
    void setTableEntry(const RingContent& ring, int index, int position, float value);
    // Throws when RingProgrammingAxis is not Focus, Iris or Zoom.
    void customRingFromMemory(RingContent& out) const;
    void updateSections();
    void clearRing();
    // Leaves the table alone while the ring programming runs.
    void clearRingTable();
    // The ring table to standard output.
    void printCustomRing(const char* name) const;

    // Logs the ring at LogAll.
    static void dump(const RingContent& ring);
    // Every double quote becomes two apostrophes (for a file name from a ring name).
    static void escapeQuotes(std::string& text);

private:
    int tableSize() const;

    gen::MemScalePlanner& m_planner;
    gen::MemDynamic& m_dynamic;
    gen::MemGuiLocal& m_gui;
    gen::MemPersistent& m_persistent;
    const gen::MemLens& m_lens;
    const Calculations::LensState& m_lensState;
};

// One entry of a ring table. Focus values are 1 / metres (the engraved value is the distance,
// +infinity for 0); iris values are thousandths of a stop (the engraved value is the T-number,
// a negative value the close position). Unit 1 is imperial, any other metric.
void setFocusValue(gen::ScaleValues& entry, float value);
void setFocusPoint(gen::ScaleValues& entry, int position, float value);
void setIrisValue(gen::ScaleValues& entry, float value);
void setIrisPoint(gen::ScaleValues& entry, int position, float value);
void formatFocus(gen::ScaleValues& entry, int unit);
// "%2.2f", "%2.1f" or "%.0f", whichever shows the distance's centimetres without trailing zeros.
std::string formatMeters(float metres);
void formatIris(gen::ScaleValues& entry);
