#pragma once
// The service-mode display tests: the whole screen in one colour, or four ramps (grey, red,
// green, blue) from black at the top to nearly full at the bottom.

#include "gen/Enums.h"

namespace Engine {
class Painter;
}

// Red to Black fill the surface with their colour, Bars draws the ramps, any other value fills
// it with the painter's background colour.
void drawTestPattern(Engine::Painter& painter, gen::DisplayTest pattern);
