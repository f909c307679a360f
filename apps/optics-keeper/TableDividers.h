#pragma once

// How each lens table in MemLens is divided: its encoder values are motor positions divided by
// the divider, a power of two that keeps them in 14 bits. A table carries it from where it was
// made (the programming's motor range) or read (its record's factor), so that editing it adds
// marks in its own counts whatever its bounds are.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace gen {
struct LensTable;
}

class TableDividers {
public:
    // Not known: the divider the motor's range gives, as when the table was programmed.
    static constexpr int fromMotorRange = 0;

    int of(const gen::LensTable& table) const;
    void set(const gen::LensTable& table, int divider);
    void forget(const gen::LensTable& table);
    void clear() { m_known.clear(); }

    // The divider a table record says: its factor in whole units when that is 2 or more (this
    // unit writes its divider there). A record of an earlier unit, whose factor is always 1 and
    // whose motor ranges began at 105: 1, 2 or 4 by its lower bound 105, 52 or 26. Another lower
    // bound with a factor of 1 was divided by its motor's range (fromMotorRange).
    static int ofRecord(std::span<const uint8_t> record);
    // The smallest power of two that brings the motor's upper bound below 0x4000, also one
    // beyond 16 bits.
    static int forUpperBound(int upperBound);

private:
    std::vector<std::pair<const gen::LensTable*, int>> m_known;
};
