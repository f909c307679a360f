#pragma once
// Which axes the knob, the slider and the force pad may take, by the devices present: a bit
// mask per control in MemGuiLocal, each stored and posted on every call, and the control's
// assignment set to Off when its mask no longer allows it.

#include "gen/BlockSet.h"

class BrokerLink;

void updateAssignmentFlags(const gen::BlockSet& blocks, BrokerLink& link);
