#include "TableDividers.h"

#include "ScaleTable.h"

#include <algorithm>

int TableDividers::of(const gen::LensTable& table) const
{
    const auto known = std::find_if(m_known.begin(), m_known.end(), [&](const auto& k) { return k.first == &table; });
    return known == m_known.end() ? fromMotorRange : known->second;
}

void TableDividers::set(const gen::LensTable& table, int divider)
{
    forget(table);
    m_known.emplace_back(&table, divider);
}

void TableDividers::forget(const gen::LensTable& table)
{
    std::erase_if(m_known, [&](const auto& k) { return k.first == &table; });
}

int TableDividers::ofRecord(std::span<const uint8_t> record)
{
    ScaleTable table;
    table.parse(record);
    const uint32_t units = table.factor() / 1000;
    if (table.factor() % 1000 == 0 && units >= 2 && (units & (units - 1)) == 0)
        return int(units);
    if (table.entries().size() < 2)
        return 1;
    // The lower bound entry's, not the lowest mark's: an earlier unit's mark in its motor's last
    // counts may lie below it.
    switch (table.entries().front().encoderValue) {
    case 105:
        return 1;
    case 52:
        return 2;
    case 26:
        return 4;
    default:
        // Made on a motor range that does not begin at 105, before the factor said the
        // divider: divided by the rule of that range.
        return fromMotorRange;
    }
}

int TableDividers::forUpperBound(int upperBound)
{
    int divider = 1;
    // Bounded, so that any upper bound (negative ones too) ends the loop.
    // Every bit from 0x4000 up counts: a motor of the whole 16-bit range has an upper bound
    // beyond 16 bits, whose bits 14 and 15 may both be clear.
    while (divider < (1 << 30) && upperBound / divider >= 0x4000)
        divider *= 2;
    return divider;
}
