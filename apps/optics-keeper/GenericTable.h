#pragma once

// Generic lens scales for a lens without a lens table file, from the real range that the
// motors know (RealLowerLimit and RealUpperLimit of the motor records): focus in metres and
// feet from value tables chosen by the close focus, iris in whole stops with third-stop
// marks, a two-point zoom scale; and a missing focus scale of one unit built from the scale of
// the other unit.

#include "Event.h"

#include "gen/Enums.h"

namespace gen {
class BlockSet;
struct LensTable;
struct MemLens;
struct MemMotors;
} // namespace gen

class GenericTable {
public:
    explicit GenericTable(const gen::BlockSet& blocks);

    // GenerateGenericScales and GenerateMissingScale; false for any other event.
    bool handleEvent(const Notify& record);

    void generateFocusTable(bool imperial);
    void generateIrisTable();
    void generateZoomTable();
    void generateMissingScale(gen::LenUnit unit);

    // Range, size and entries to zero; the side and inverse flags stay.
    static void clearLensTable(gen::LensTable& table);

private:
    gen::MemLens& m_lens;
    const gen::MemMotors& m_motors;
};
