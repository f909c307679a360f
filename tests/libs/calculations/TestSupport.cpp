/*
 * Compares floats and builds the shared blocks and lens tables the tests work on. One comparison
 * demands the same bits, the other allows a distance in units in the last place and falls back on
 * the first for NaN and infinity. Tables are copied from the reference data into the record layout
 * the library reads.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace calculationstest {

namespace {

std::string show(float x)
{
    char text[80];
    // The hexadecimal form is exact, so two values that differ in the last bit also print
    // differently.
    std::snprintf(text, sizeof text, "%a (%.9g)", double(x), double(x));
    return text;
}

int32_t orderedBits(float x)
{
    int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Negative floats count downward from -0, so that neighbours differ by one.
    return bits < 0 ? int32_t(0x80000000u - uint32_t(bits)) : bits;
}

} // namespace

testing::AssertionResult sameFloat(float actual, float expected)
{
    // Any NaN matches any other, but 0 and -0 differ because their bits do.
    const bool same = (std::isnan(actual) && std::isnan(expected)) || std::memcmp(&actual, &expected, sizeof actual) == 0;
    if (same)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << show(actual) << " instead of " << show(expected);
}

testing::AssertionResult nearFloat(float actual, float expected, int ulps)
{
    if (std::isnan(actual) || std::isnan(expected) || std::isinf(actual) || std::isinf(expected))
        return sameFloat(actual, expected);
    // Taken in 64 bits, as values of opposite sign can lie further apart than 32 bits hold. Here 0
    // and -0 are 0 apart, and the smallest positive and negative floats are 2 apart.
    const int64_t distance = int64_t(orderedBits(actual)) - orderedBits(expected);
    if (distance >= -ulps && distance <= ulps)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << show(actual) << " instead of " << show(expected) << ", " << distance
                                       << " units in the last place away";
}

TestBlocks::TestBlocks()
{
    set.set(persistent.get());
    set.set(dynamic.get());
    set.set(camera.get());
    set.set(lens.get());
    set.set(motors.get());
    set.set(guiLocal.get());
    set.set(lensProgramming.get());
    set.set(diopter.get());
    set.set(externalDevices.get());
}

void fillTable(gen::LensTable& table, const reference::Table& source)
{
    // Clears entries left from an earlier, longer table.
    table = {};
    table.TableActive = source.active;
    table.LensTableLowerBound = source.lower;
    table.LensTableUpperBound = source.upper;
    // The claimed size is copied as it stands, even 300, while the copying below stops at the 256
    // entries of the record.
    table.LensTableValueListSize = source.size;
    const int count = std::min(source.entryCount, 256);
    for (int i = 0; i < count; ++i) {
        gen::ScaleValues& entry = table.LensTableValueList[i];
        entry.TableEntryFlags = source.entries[i].flags;
        entry.EncoderValue = source.entries[i].encoder;
        // The value the calculations must not read: set apart from the one they must.
        entry.EngravedValue = -12345.0f;
        entry.InterpolEngravedVal = source.entries[i].engraved;
    }
}

gen::LensTable makeTable(reference::TableIndex index)
{
    gen::LensTable table;
    fillTable(table, reference::tables[index]);
    return table;
}

} // namespace calculationstest
