// Interpolation in lens tables: at table points, between them, beyond them, on tables that
// run either way or not monotonically, with unused entries, and on degenerate tables.

#include "LensTable.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Calculations;
using calculationstest::makeTable;
using calculationstest::nearFloat;
using calculationstest::sameFloat;

namespace {

const char* tableName(int index)
{
    return reference::tables[index].name;
}

} // namespace

TEST(CalcLensTables, EngravedValuesOfEncoderValues)
{
    for (const auto& c : reference::linearValue) {
        const gen::LensTable table = makeTable(reference::TableIndex(c.table));
        EXPECT_TRUE(sameFloat(getLinearValue(table, c.encoder), c.value))
            << tableName(c.table) << " at encoder value " << c.encoder;
    }
}

TEST(CalcLensTables, EncoderValuesOfEngravedValues)
{
    for (const auto& c : reference::absValue) {
        const gen::LensTable table = makeTable(reference::TableIndex(c.table));
        EXPECT_EQ(getAbsValue(table, c.value, c.scaleThousandth), c.encoder)
            << tableName(c.table) << " at engraved value " << c.value << (c.scaleThousandth ? " thousandths" : "");
    }
}

// Every used point of the ordinary tables maps to its own encoder value, to the count, and back
// to its engraved value within the rounding of the interpolation from the neighbouring point.
TEST(CalcLensTables, TablePointsMapBothWays)
{
    for (reference::TableIndex index : { reference::focusTable, reference::focusImperialTable, reference::irisTable,
                                         reference::oversizedTable, reference::dofFocusTable }) {
        const gen::LensTable table = makeTable(index);
        const int count = std::min(int(table.LensTableValueListSize), 256);
        for (int i = 0; i < count; ++i) {
            const gen::ScaleValues& entry = table.LensTableValueList[i];
            if (!(entry.TableEntryFlags & 4))
                continue;
            EXPECT_TRUE(nearFloat(getLinearValue(table, entry.EncoderValue), entry.InterpolEngravedVal, 2))
                << tableName(index) << " entry " << i;
            EXPECT_EQ(getAbsValue(table, entry.InterpolEngravedVal, false), entry.EncoderValue)
                << tableName(index) << " entry " << i;
        }
    }
}

// A cut instead of a rounding lands one count short here: 2.4937832e-5 at encoder 197 and
// 1.8804309e-5 at 3899 give 3898.9998 at the second point.
TEST(CalcLensTables, EncoderValuesAreRoundedNotCut)
{
    gen::LensTable table {};
    table.TableActive = true;
    table.LensTableValueListSize = 2;
    table.LensTableValueList[0] = { 4, 197, 0.0f, {}, {}, {}, 2.4937831767601892e-05f };
    table.LensTableValueList[1] = { 4, 3899, 0.0f, {}, {}, {}, 1.8804308638209477e-05f };
    EXPECT_EQ(getAbsValue(table, 1.8804308638209477e-05f, false), 3899);
}

TEST(CalcLensTables, UnusedEntriesAreSkipped)
{
    gen::LensTable table = makeTable(reference::focusTable);
    // Entry 2 (encoder 17000) is not used: the value there lies on the line from 10000 to 25000.
    const float between = getLinearValue(table, 17000);
    EXPECT_FLOAT_EQ(between, 1.0f / 500 + (1.0f / 1000 - 1.0f / 500) * 7000 / 15000);
    EXPECT_NE(between, table.LensTableValueList[2].InterpolEngravedVal);

    table.LensTableValueList[2].TableEntryFlags |= 4;
    EXPECT_EQ(getLinearValue(table, 17000), table.LensTableValueList[2].InterpolEngravedVal) << "once it is used";
}

TEST(CalcLensTables, DegenerateTablesGiveDefinedValues)
{
    EXPECT_EQ(getLinearValue(makeTable(reference::emptyTable), 100), 0.0f);
    EXPECT_EQ(getAbsValue(makeTable(reference::emptyTable), 1.0f, false), 0);
    EXPECT_EQ(getLinearValue(makeTable(reference::noneUsedTable), 100), 0.0f);
    EXPECT_EQ(getAbsValue(makeTable(reference::noneUsedTable), 1.0f, false), 0);
    for (int x : { -100000, 0, 300, 500, 100000 }) {
        EXPECT_EQ(getLinearValue(makeTable(reference::oneEntryTable), x), 2.5f) << x;
        EXPECT_EQ(getLinearValue(makeTable(reference::oneUsedTable), x), 7.0f) << x;
    }
    EXPECT_EQ(getAbsValue(makeTable(reference::oneUsedTable), -3.0f, false), 500);
    EXPECT_EQ(getLinearValue(makeTable(reference::flatEndTable), 150), 10.0f);
    EXPECT_EQ(getAbsValue(makeTable(reference::flatEndTable), 12.0f, false), 100);
}

TEST(CalcLensTables, ClaimedSizeBeyondTheRecordStopsAtItsEnd)
{
    const gen::LensTable table = makeTable(reference::oversizedTable);
    ASSERT_EQ(table.LensTableValueListSize, 300);
    EXPECT_EQ(getLinearValue(table, 25500), 255.0f);
    EXPECT_FLOAT_EQ(getLinearValue(table, 26000), 260.0f) << "extrapolated from the last two entries";
    EXPECT_EQ(getAbsValue(table, 300.0f, false), 30000);
}

TEST(CalcLensTables, NormalisedPositions)
{
    for (const auto& c : reference::normalize) {
        const gen::LensTable table = makeTable(reference::TableIndex(c.table));
        EXPECT_TRUE(sameFloat(normalize(table, c.encoder), c.position)) << tableName(c.table) << " at " << c.encoder;
    }
}

TEST(CalcLensTables, InactiveTablesGiveNoPosition)
{
    gen::LensTable table = makeTable(reference::focusTable);
    EXPECT_GT(getNormalizedPosition(table, 30000), 0.0f);
    EXPECT_GT(getNormalizedFromValue(table, true, 1.0f), 0.0f);
    table.TableActive = false;
    EXPECT_EQ(getNormalizedPosition(table, 30000), 0.0f);
    EXPECT_EQ(getNormalizedFromValue(table, true, 1.0f), 0.0f);
    EXPECT_NE(getLinearValue(table, 30000), 0.0f) << "the interpolation itself ignores TableActive";
}

// A table counts its motor's positions divided by a power of two; read on a motor, the divider
// is the one the ratio of their ranges lies within an eighth of: on the motor it was made on or
// one whose calibration differs by some per cent. Any other table counts motor positions.
TEST(CalcLensTables, TheDividerOfATableOnAMotor)
{
    const struct {
        int motorLower, motorUpper, tableLower, tableUpper, divider;
    } cases[] = {
        { 205, 12204, 205, 12204, 1 },
        { 410, 20409, 205, 10204, 2 },
        { 410, 20409 - 600, 205, 10204, 2 },      // 3 % less
        { 410, 20409 + 1000, 205, 10204, 2 },     // 5 % more
        { 88, 16472, 205, 10204, 1 },             // made on 21000 counts, read on 16384
        { 715, 40714, 178, 10178, 4 },
        { 88, 65623, 11, 8202, 8 },               // the whole 16 bits
        { 88, 65623, 8202, 11, 8 },               // bounds either way
        { 5000, 45000, 1000, 60000, 1 },          // a table of a larger range
        { 0, 60000, 10000, 50000, 1 },            // a scale over part of the travel
        { 0, 6400, 0, 100, 64 },
        { 0, 12800, 0, 100, 1 },                  // at most 64
        { 1000, 1000, 0, 100, 1 },                // no motor range
        { 0, 10000, 50, 50, 1 },                  // no table range
        { 0, 17500, 0, 10000, 2 },                // an eighth either side
        { 0, 17499, 0, 10000, 1 },
        { 0, 22500, 0, 10000, 2 },
        { 0, 22501, 0, 10000, 1 },
    };
    for (const auto& c : cases) {
        gen::Motor motor {};
        motor.BndLower = c.motorLower;
        motor.BndUpper = c.motorUpper;
        gen::LensTable table {};
        table.LensTableLowerBound = c.tableLower;
        table.LensTableUpperBound = c.tableUpper;
        EXPECT_EQ(tableDivider(motor, table), c.divider)
            << c.motorLower << ".." << c.motorUpper << " on " << c.tableLower << ".." << c.tableUpper;
    }
}
