#pragma once

// The lens calculations every lens-aware program links: lens-table interpolation, units and
// codings, texts, and the values derived from the lens state in shared memory. A program that
// uses the lens state hands its mapped blocks over once with setSharedBlocks; the publishing
// operations also need its broker connection. IrisStop.h, MovingAverage.h and ByteReader.h
// stand apart and are included where used.

#include "DepthOfField.h"
#include "Diopter.h"
#include "Formatting.h"
#include "LensState.h"
#include "LensTable.h"
#include "SharedBlocks.h"
#include "UnitConversions.h"
