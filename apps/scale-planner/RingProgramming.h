#pragma once

// The custom ring programming: the GUI's ring wizard flips variables of MemScalePlanner, and
// this keeps the ring table there sorted by knob position, shows the value at the knob,
// decides what the multi-input button offers (Grab, Set, Edit, Delete), moves points, names
// the ring and stores it as a ring file in the internal ring folder.

#include "Event.h"

#include "gen/Records.h"

#include <cstdint>
#include <string>

namespace gen {
class BlockSet;
struct MemDeviceState;
struct MemDynamic;
struct MemGuiLocal;
struct MemPersistent;
struct MemScalePlanner;
} // namespace gen

class RingHelper;

class RingProgramming {
public:
    // The blocks come from the program's set; both must outlive the object.
    RingProgramming(const gen::BlockSet& blocks, RingHelper& helper);

    // True for the events that belong to the ring programming.
    bool handleEvent(const Notify& record);

    void reset();
    void initTable();
    void updateLiveValue();
    void updateInputMode();
    // The point under the knob (an iris ring also names the point of the shown stop), -1
    // when none.
    int findPointAtKnob() const;
    void input();
    void grab();
    void set();
    void remove();
    void editEndValue();
    void toggleLogLin();
    void moveStart();
    void moveStop();
    void updateRingName();
    // The file name of the ring's display name, or an edited ring's own: called also when a ring
    // is loaded for editing, whose display name may be the one shown before.
    void offerFileName();
    void store();

private:
    // The ring file being edited (read under the root), empty when no ring is edited.
    std::string editedFile() const;
    // The file name a ring of this display name is stored under: an edited ring's own.
    std::string offeredFileName(std::string ringName) const;
    bool namesFile(const std::string& typed, const std::string& stem) const;
    // The store refused or failed: not stored, and the failure with its text on the screen.
    // The reason as the user reads it, in the language of the unit.
    void storeFailed(const std::string& reason);
    struct Section {
        int lower;
        int upper;
    };

    // The valid entries of the ring table, whatever another program left in its size.
    int tableSize() const;
    int knobPosition() const;
    Section sectionAt(int position) const;
    bool isFocus() const;
    bool isIris() const;
    void setInputMode(int mode);
    void setMaxNumberReached(bool on);
    void startOrEndProgramming();
    void startOrEndEditing();
    void stepChanged();
    void setTableSize(int size);
    void insertSorted(const gen::ScaleValues& point);
    void clearMovingEntry();
    void postTable() const;
    void postGrabList() const;

    gen::MemScalePlanner& m_planner;
    gen::MemDynamic& m_dynamic;
    gen::MemPersistent& m_persistent;
    gen::MemDeviceState& m_device;
    gen::MemGuiLocal& m_gui;
    RingHelper& m_helper;

    gen::ScaleValues m_pending {};
    int m_editIndex { -1 };
    uint8_t m_pointSet { 0 };
    uint8_t m_initPending { 1 };
    uint8_t m_savedKnobReverse { 0 };
};

// The internal ring folder, joined with the root.
std::string internalRingFolder();
