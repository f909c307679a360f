#pragma once
// What the main lens-data page shows where, derived from the knob, slider and force-pad
// assignments, the simple screen and the rotation: the x of each axis's soft-key column, the
// single assignment, and the six display-area variables. Every value is written to MemGuiLocal
// and its event posted only when it changed; each call recomputes from the shared values.

#include "Event.h"
#include "gen/BlockSet.h"
#include "gen/Enums.h"

class BrokerLink;

// A column position that hides the axis's column.
constexpr int32_t hiddenColumn = -80;

// Focus, Iris, Zoom, ManualTStop and ManualFocalLength have a column; AUX, ZVJ, Filter, Off and
// any number no axis names do not.
bool isAssignedToAxis(gen::Axis value);

// FocusPositionX, IrisPositionX, ZoomPositionX: 0, 80 or 160, or hiddenColumn.
void updateAxisColumns(const gen::BlockSet& blocks, BrokerLink& link);
// The knob's assignment when it is not Off, else the slider's when not Off, else the force pad's.
void updateSingleAxisAssignment(const gen::BlockSet& blocks, BrokerLink& link);
// The display areas the record's event decides; any other record writes nothing.
void updateDisplayLayout(const Notify& record, const gen::BlockSet& blocks, BrokerLink& link);
