#pragma once
// Remote testing presses the unit's buttons by name: each becomes the key input its GUI event
// comes from, so it takes the same road as a real key (mirroring, locks, soft-key bindings).

#include "gen/Enums.h"

class InputEventHandling;

// A press or a release of the button; None does nothing, a value no button has is logged.
void simulateButton(InputEventHandling& input, gen::ButtonName button, bool press);
