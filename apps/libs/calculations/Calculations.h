#pragma once

// The lens calculations every lens-aware program links: lens-table interpolation, units and
// codings, texts, and the values derived from the lens state in shared memory (a LensState
// built from the program's block set; its publishing operations also need the program's
// broker connection). IrisStop.h, MovingAverage.h and ByteReader.h stand apart and are
// included where used.

#include "Diopter.h"
#include "Formatting.h"
#include "LensState.h"
#include "LensTable.h"
#include "UnitConversions.h"
