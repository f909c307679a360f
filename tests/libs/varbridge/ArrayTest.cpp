// Tables: their shape and row count, per-row property bits, change detection over the whole
// table, and the cells found through the program's lookups.

#include "BridgeSupport.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace Backend;
using namespace BridgeTest;
using Variable::AvailableFlag;

namespace {

// A small table of 8 rows as the GUI program lays one out: one pointer table per column, a
// string column sharing one buffer of rows x width bytes.
constexpr unsigned rows = 8;
// Room for 29 characters and the terminator.
constexpr unsigned nameWidth = 30;

// At namespace scope because the lambdas in cellLookups capture nothing and can reach only such
// state. It is set while an ArrayCells test runs and null otherwise.
Var<GuiType::Array>* table = nullptr;
std::array<Var<int>*, rows> speeds {};
std::array<Var<const char*>*, rows> names {};
std::array<Var<float>*, rows> gains {};

// Finds a cell in one column's pointer table. An array other than the current table, or a row
// outside it, gives null; a null entry in the column is passed on as it is.
template <typename Cell, size_t N>
Cell* cellOf(const Variable::Array* array, unsigned row, std::array<Cell*, N>& column)
{
    // The row check must come before the indexing: row 8 would read past the eight entries.
    return array == table && row < array->rowDimension() ? column[row] : nullptr;
}

// The position in this list selects the cell type: int is second, float sixth, text eighth. A null
// entry means the table has no cells of that type. Each lookup also checks its column, so asking
// for an int in the text column gives null and not a pointer of the wrong type.
const Variable::Array::ArrayType cellLookups {
    nullptr,
    [](const Variable::Array* array, unsigned column, unsigned row) -> Var<int>* {
        return column == 0 ? cellOf(array, row, speeds) : nullptr;
    },
    nullptr,
    nullptr,
    nullptr,
    [](const Variable::Array* array, unsigned column, unsigned row) -> Var<float>* {
        return column == 2 ? cellOf(array, row, gains) : nullptr;
    },
    nullptr,
    [](const Variable::Array* array, unsigned column, unsigned row) -> Var<const char*>* {
        return column == 1 ? cellOf(array, row, names) : nullptr;
    },
};

// Builds the cells and the table anew for each test and owns both; the globals above only point at
// them.
class ArrayCells : public Bridge {
protected:
    char nameStorage[rows * nameWidth] {};

    void SetUp() override
    {
        Bridge::SetUp();
        for (unsigned r = 0; r < rows; ++r) {
            speeds[r] = new Var<int>;
            names[r] = new Var<const char*>;
            // Row r starts at byte r * 30, so row 3 owns bytes 90 to 119. The width passed here is
            // what keeps a long text out of the next row.
            names[r]->configStorage(nameStorage + r * nameWidth, nameWidth);
            // Row 5 is left without a float cell, a hole that the test for missing cells looks up.
            gains[r] = r == 5 ? nullptr : new Var<float>;
        }
        table = new Var<GuiType::Array>(3, rows, cellLookups);
    }
    void TearDown() override
    {
        for (unsigned r = 0; r < rows; ++r) {
            delete speeds[r];
            delete names[r];
            // gains[5] is null, and deleting a null pointer does nothing.
            delete gains[r];
        }
        delete table;
        // The cell pointers are not cleared, but with table null cellOf refuses every real array
        // before it reads them.
        table = nullptr;
    }
};

// The engine's pointers lead to the program's own variables: 42 set through the getter is read
// back from speeds[3], with no copy in between.
TEST_F(ArrayCells, EngineGettersGiveTheCellsOfTheirType)
{
    Engine::ScalarVariable<int>* speed = table->getIntVariable(0, 3);
    ASSERT_NE(speed, nullptr);
    EXPECT_TRUE(speed->setValue(42));
    EXPECT_EQ(speeds[3]->value(), 42);
    EXPECT_EQ(static_cast<Engine::ScalarVariable<int>*>(speeds[3]), speed);

    Engine::StringVariable* name = table->getStringVariable(1, 3);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->setValue("Clip A001"));
    EXPECT_STREQ(names[3]->value(), "Clip A001");

    Engine::ScalarVariable<float>* gain = table->getFloatVariable(2, 0);
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(gain->setValue(0.25f));
    EXPECT_EQ(gains[0]->value(), 0.25f);
}

// A lookup's null must still be null once converted to the engine's type; adjusting it to a base
// class by hand could turn it into a small non-null address. The cases are a wrong type for the
// column, a hole, a row and a column just past the end, and a type with no lookup.
TEST_F(ArrayCells, MissingCellsAreNullNotShiftedPointers)
{
    EXPECT_EQ(table->getIntVariable(1, 0), nullptr);
    EXPECT_NE(table->getStringVariable(1, 0), nullptr);
    EXPECT_EQ(table->getFloatVariable(2, 5), nullptr);
    EXPECT_EQ(table->getIntVariable(0, rows), nullptr);
    EXPECT_EQ(table->getIntVariable(3, 0), nullptr);
    EXPECT_EQ(table->getVariable<bool>(0, 0), nullptr);
    EXPECT_EQ(table->getVariable<int>(0, 7), speeds[7]);
    EXPECT_EQ(table->getVariable<const char*>(1, 2), names[2]);
}

// Row 0 owns bytes 0 to 29 and row 1 starts at byte 30. 29 characters and the terminator fill row
// 0 exactly; with 30 the terminator would land on the first letter of "next".
TEST_F(ArrayCells, StringCellNeverWritesIntoItsNeighbour)
{
    ASSERT_TRUE(names[1]->setValue("next"));
    EXPECT_TRUE(names[0]->setValue(std::string(29, 'x').c_str()));
    EXPECT_FALSE(names[0]->setValue(std::string(30, 'y').c_str()));
    EXPECT_EQ(std::string(names[0]->value()), std::string(29, 'x'));
    EXPECT_STREQ(names[1]->value(), "next");
}

class ArrayTest : public Bridge {
protected:
    // Value-initialised, so there are no lookups. These tests use shape, properties and syncing,
    // and ask for no cells.
    Variable::Array::ArrayType noCells {};
};

// Without a counter the row count is the dimension. With one it is the counter's value as long as
// that is at most 500. A larger value falls back to the config's 40, or to 500 if there is no
// config; a failing counter falls back to the config too.
TEST_F(ArrayTest, ShapeAndRowCount)
{
    Var<GuiType::Array> clips(6, 500, noCells);
    EXPECT_EQ(clips.columnSize(), 6u);
    EXPECT_EQ(clips.rowDimension(), 500u);
    EXPECT_EQ(clips.rowSize(), 500u);
    EXPECT_FALSE(clips.isCounter());
    EXPECT_EQ(clips.address(), nullptr);
    EXPECT_EQ(clips.width(), 0u);

    unsigned count = 12;
    ValueProvider<unsigned> counter(&count);
    clips.configCounter(&counter);
    EXPECT_TRUE(clips.isCounter());
    const struct {
        unsigned count;
        bool failing;
        bool withConfig;
        unsigned rowSize;
    } cases[] = {
        { 12, false, false, 12 }, { 0, false, false, 0 },  { 500, false, false, 500 },
        { 700, false, false, 500 }, { 700, false, true, 40 }, { 12, true, true, 40 },
    };
    const Variable::Array::Config config { 40 };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.failing ? " failing" : "") << (c.withConfig ? " config" : ""));
        Var<GuiType::Array> list(6, 500, noCells);
        list.configCounter(&counter);
        if (c.withConfig)
            list.configArray(&config);
        // Changed after the counter is configured, so rowSize() has to ask the counter at each
        // call and may not keep an earlier answer.
        count = c.count;
        counter.failing = c.failing;
        EXPECT_EQ(list.rowSize(), c.rowSize);
    }
}

// Kinds 0, 1 and 2 stand for the values 1, 2 and 4 in the result, and a kind that is not
// configured counts as available. Row 20 lacks kind 1 and gives 7 - 2 = 5. Row 600 lies past the
// 512 bits and also counts as available.
TEST_F(ArrayTest, RowPropertiesFromBitSlots)
{
    unsigned char bits[64], data[64], cache[64];
    std::fill(std::begin(bits), std::end(bits), 0xFF);
    // Row 20 is bit 4 of byte 2, the lowest bit of a byte being its first row.
    bits[20 / 8] &= ~(1u << (20 % 8));
    ByteProvider provider(bits, sizeof bits);
    Var<GuiType::Array> clips(6, 500, noCells);
    clips.availability().configAvailableVariables(&provider, 1, AvailableFlag::SetIsAvailable);
    clips.availability().configAvailableVariableCaches(data, cache, 1, AvailableFlag::SetIsAvailable);
    EXPECT_EQ(clips.properties(20), 5);
    EXPECT_EQ(clips.properties(21), 7);
    EXPECT_EQ(clips.properties(600), 7);

    // Kind 2 exists for arrays only.
    unsigned char hidden[64] {}, hiddenData[64];
    ByteProvider third(hidden, sizeof hidden);
    clips.availability().configAvailableVariables(&third, 2, AvailableFlag::SetIsAvailable);
    clips.availability().configAvailableVariableCaches(hiddenData, nullptr, 2, AvailableFlag::SetIsAvailable);
    // All bits of the third slot are 0, so kind 2 is taken away: 7 - 4 = 3.
    EXPECT_EQ(clips.properties(21), 3);
}

// A table that knows where its rows lie: 8-byte rows with a state word at offset 4 (the
// program's own Var<GuiType::Array> is final, so this derives from the library's kind).
class PlacedArray : public Variable::Array {
public:
    // One column and four rows, so rows must point at 32 bytes. They stay the caller's and have to
    // outlive the array.
    PlacedArray(const Variable::Array::ArrayType& type, uint8_t* rows)
        : Variable::Array(1, 4, type)
        , m_rows(rows)
    {
    }
    // Together with width() this places row n at address() + 8 * n. Column words and the
    // comparison of the table's contents need both.
    uint8_t* address() const override { return m_rows; }
    unsigned width() const override { return 8; }

private:
    uint8_t* m_rows;
};

TEST_F(ArrayTest, ColumnWordsDecideBeforeBitSlots)
{
    // Two words per row, the second being the state at offset 4: rows 0 to 3 hold 6, 7, 3 and 1.
    uint32_t words[8] = { 0, 0x6, 0, 0x7, 0, 0x3, 0, 0x1 };
    const Variable::Array::AvailableColumnConfig state { 4, 0x3 };
    const Variable::Array::AvailableColumnConfig expectTwo { 0, 2 };

    PlacedArray masked(noCells, reinterpret_cast<uint8_t*>(words));
    masked.availability().configAvailableColumns(&state, 0, AvailableFlag::SetIsAvailable);
    // With ValueMask the masked word must equal 2. 6 & 3 is 2, so row 0 is available; the other
    // rows give 3, 3 and 1 and lose the bit of kind 0.
    masked.availability().configAvailableColumns(&expectTwo, 0, AvailableFlag::ValueMask);
    EXPECT_EQ(masked.properties(0), 7);
    EXPECT_EQ(masked.properties(1), 6);
    EXPECT_EQ(masked.properties(2), 6);
    EXPECT_EQ(masked.properties(3), 6);

    // Without an expected value all bits of the mask must be set: 7 & 3 is 3 and passes, 6 & 3 is
    // 2 and does not, which leaves 7 - 2 = 5.
    PlacedArray allBits(noCells, reinterpret_cast<uint8_t*>(words));
    allBits.availability().configAvailableColumns(&state, 1, AvailableFlag::SetIsAvailable);
    EXPECT_EQ(allBits.properties(1), 7);
    EXPECT_EQ(allBits.properties(0), 5);

    // Same words and mask as before, but a match now means unavailable, so the two results swap.
    PlacedArray inverted(noCells, reinterpret_cast<uint8_t*>(words));
    inverted.availability().configAvailableColumns(&state, 1, AvailableFlag::SetIsUnavailable);
    EXPECT_EQ(inverted.properties(1), 5);
    EXPECT_EQ(inverted.properties(0), 7);

    // A word that does not lie inside its row reads as 0.
    const Variable::Array::AvailableColumnConfig outside { 6, 0x3 };
    PlacedArray wrong(noCells, reinterpret_cast<uint8_t*>(words));
    wrong.availability().configAvailableColumns(&outside, 0, AvailableFlag::SetIsUnavailable);
    EXPECT_EQ(wrong.properties(1), 7);
}

// All the rows at once give what each row gives: bit slots of either kind, a slot shorter than the
// rows, a failing one, columns with and without a mask, a row count below the dimension.
TEST_F(ArrayTest, RowPropertiesTogetherAreEachRowsProperties)
{
    // For 20 rows the first slot has 16 bits and the second only 8, so both end before the table
    // does.
    unsigned char shown[2] = { 0xA5, 0x3C }, shownData[2], selectable[1] = { 0x0F }, selectableData[1];
    ByteProvider shownBits(shown, sizeof shown), shortBits(selectable, sizeof selectable), failing(selectable, 1);
    failing.failing = true;
    uint32_t words[8] = { 0, 0x6, 0, 0x7, 0, 0x3, 0, 0x1 };
    const Variable::Array::AvailableColumnConfig state { 4, 0x3 };
    const Variable::Array::AvailableColumnConfig expectTwo { 0, 2 };
    // Below the 20 rows of the dimension; properties must come out alike on either side of this
    // count.
    unsigned count = 13;
    ValueProvider<unsigned> counter(&count);
    PlacedArray placed(noCells, reinterpret_cast<uint8_t*>(words));
    Var<GuiType::Array> slots(6, 20, noCells);
    slots.configCounter(&counter);
    slots.availability().configAvailableVariables(&shownBits, 0, AvailableFlag::SetIsAvailable);
    slots.availability().configAvailableVariableCaches(shownData, nullptr, 0, AvailableFlag::SetIsAvailable);
    slots.availability().configAvailableVariables(&shortBits, 1, AvailableFlag::SetIsUnavailable);
    slots.availability().configAvailableVariableCaches(selectableData, nullptr, 1, AvailableFlag::SetIsUnavailable);
    slots.availability().configAvailableVariables(&failing, 2, AvailableFlag::SetIsAvailable);
    slots.availability().configAvailableVariableCaches(shownData, nullptr, 2, AvailableFlag::SetIsAvailable);
    placed.availability().configAvailableColumns(&state, 0, AvailableFlag::SetIsAvailable);
    placed.availability().configAvailableColumns(&expectTwo, 0, AvailableFlag::ValueMask);
    placed.availability().configAvailableColumns(&state, 1, AvailableFlag::SetIsUnavailable);
    // The casts give both entries one type, which the braced list needs to be deduced.
    for (const Variable::Array* array : { static_cast<const Variable::Array*>(&slots), static_cast<const Variable::Array*>(&placed) }) {
        // Three rows past the end, so the two ways must also agree on rows that do not exist.
        const unsigned n = array->rowDimension() + 3;
        // No combination of property bits gives -1, so a row that rowProperties leaves out shows
        // up.
        std::vector<int> together(n, -1);
        array->rowProperties(n, together.data());
        for (unsigned row = 0; row < n; ++row)
            EXPECT_EQ(together[row], array->properties(row)) << "row " << row;
    }
}

// A table of four 8-byte rows with every source of change wired up: dirty counter, contents, row
// count and availability bits. The count starts at 2, so only the first 16 bytes are compared. The
// list is declared after the buffers and providers it points to, and so is destroyed before them.
class ArraySync : public ArrayTest {
protected:
    uint32_t words[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    unsigned char cache[32] {};
    int dirty = 0;
    unsigned count = 2;
    unsigned char bits[1] { 0xFF }, data[1], bitCache[1];
    ValueProvider<int> dirtyCounter { &dirty };
    ValueProvider<unsigned> rowCounter { &count };
    ByteProvider availability { bits, 1 };
    PlacedArray list { noCells, reinterpret_cast<uint8_t*>(words) };
    RecordingObserver observer { "observer" };
    Engine::Observer* observers[1] { &observer };

    void SetUp() override
    {
        ArrayTest::SetUp();
        list.configCache(cache);
        list.configDirtyCounter(&dirtyCounter);
        list.configCounter(&rowCounter);
        list.availability().configAvailableVariables(&availability, 0, AvailableFlag::SetIsAvailable);
        list.availability().configAvailableVariableCaches(data, bitCache, 0, AvailableFlag::SetIsAvailable);
        list.attach(observers, 1);
        // Takes the first snapshot. Without it the cache would still be zeros and the list would
        // start out of sync.
        list.syncData(false);
    }
};

// The changes add up over the loop, each judged against the snapshot of the sync before it.
// words[3] belongs to row 1, inside the count of 2. 0x7F clears the bit of row 7, which the table
// does not have: the bits are compared by the byte, not by existing rows.
TEST_F(ArraySync, EveryKindOfChangeIsSeenUntilTheNextSync)
{
    const std::function<void()> changes[] = {
        [&] { ++dirty; },
        [&] { words[3] = 40; },
        [&] { count = 3; },
        [&] { bits[0] = 0x7F; },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(list.isSync());
        changes[i]();
        EXPECT_FALSE(list.isSync());
        EXPECT_TRUE(list.syncData(false));
        EXPECT_TRUE(list.isSync());
    }
    // Finding a change does not notify by itself; syncData(false) only refreshes the snapshot.
    EXPECT_TRUE(journal().empty());
}

TEST_F(ArraySync, RowsBeyondTheCountAreNotCompared)
{
    // words[6] is the start of row 3, while a count of 2 covers words[0] to words[3].
    words[6] = 99;
    EXPECT_TRUE(list.isSync());
}

TEST_F(ArraySync, ForcedSyncNotifiesOnce)
{
    list.syncData(true);
    EXPECT_EQ(journal(), (std::vector<std::string> { "observer" }));
    // Notifies at once, with no change and no sync needed.
    list.notifyObserver();
    EXPECT_EQ(journal().size(), 2u);
}

TEST_F(ArraySync, ConfigCountBeyondTheRowDimensionStaysInsideTheCache)
{
    // Four rows of eight bytes fill the cache; a config of nine rows must not copy more.
    const Variable::Array::Config nine { 9 };
    // A failing counter makes rowSize() use the config's count, which is not limited to the
    // dimension as a counter's value is. Nine rows would be 72 bytes against a cache of 32, so the
    // copy and the comparison need their own limit of four rows.
    rowCounter.failing = true;
    list.configArray(&nine);
    EXPECT_EQ(list.rowSize(), 9u);
    list.syncData(false);
    EXPECT_TRUE(list.isSync());
    // All 32 bytes must match, which shows that the limit still lets the whole table through.
    EXPECT_EQ(std::memcmp(cache, words, sizeof cache), 0);
}

} // namespace
