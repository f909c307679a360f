// The whole GUI variable table, created once for this program as the GUI does at start-up.
#include "guivars/GuiVariableTable.h"

#include <gtest/gtest.h>

#include "widget-engine/Object.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace GuiVariables;
using gen::gui::Kind;
using Enum = Backend::Var<GuiType::CEnum<int>>;

// GoogleTest runs SetUp once before the first test, so all tests here share one table. What a test
// writes stays for the later ones, unless it puts the value back.
class TableEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(createBackendVariables()); }
};
// The variable exists so that its initialiser registers the environment before main runs the
// tests. GoogleTest takes ownership of the object and deletes it, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new TableEnvironment);

// Linear search by exact name. The result is the entry's position, which is also its Var value; -1
// means no match and is not a valid index.
int indexOf(const char* name)
{
    for (unsigned i = 0; i < gen::gui::plainCount; ++i)
        if (std::strcmp(gen::gui::plainEntries[i].name, name) == 0)
            return int(i);
    return -1;
}

// Whether get<T> finds something for the T that kind names.
template <typename Get>
bool foundAs(Kind kind, Get get)
{
    // The kind is known only at run time and the type only at compile time, so each case picks one
    // instantiation. The callable takes no arguments to deduce T from, hence the explicit template
    // operator() calls.
    switch (kind) {
    case Kind::Flag:
        return get.template operator()<bool>();
    case Kind::Int:
        return get.template operator()<int>();
    case Kind::Float:
        return get.template operator()<float>();
    case Kind::String:
        return get.template operator()<const char*>();
    case Kind::Enum:
        return get.template operator()<GuiType::CEnum<int>>();
    }
    // Reached only for a value outside the listed kinds; it counts as not found.
    return false;
}

// Each entry is looked up with the type its listed kind names and is counted only when found, so
// the totals describe created objects and not just the list. The five plain totals add up to 1335,
// the five cell totals to 16659.
TEST(GuiVariableList, CountsOfEveryKindMatchWhatIsCreated)
{
    std::map<Kind, unsigned> plain;
    for (unsigned i = 0; i < gen::gui::plainCount; ++i) {
        Var id = Var(i);
        Kind k = gen::gui::plainEntries[i].kind;
        bool created = foundAs(k, [id]<typename T>() { return variable<T>(id) != nullptr; });
        // A missing variable ends the test at once and prints the entry's name, instead of leaving
        // only a wrong total further down.
        ASSERT_TRUE(created) << gen::gui::plainEntries[i].name;
        ++plain[k];
    }
    // The 1320 of the GUI variable table and the pages' 15 private ones (model/gui/private.json).
    EXPECT_EQ(gen::gui::plainCount, 1335u);
    EXPECT_EQ(plain[Kind::Flag], 547u);
    EXPECT_EQ(plain[Kind::Int], 264u);
    EXPECT_EQ(plain[Kind::Float], 230u);
    EXPECT_EQ(plain[Kind::String], 100u);
    EXPECT_EQ(plain[Kind::Enum], 194u);

    std::map<Kind, unsigned> cells;
    EXPECT_EQ(gen::gui::arrayCount, 42u);
    for (unsigned a = 0; a < gen::gui::arrayCount; ++a) {
        const auto& shape = gen::gui::arrays[a];
        auto* arr = array(ArrayId(a));
        ASSERT_NE(arr, nullptr) << shape.name;
        EXPECT_EQ(arr->columnSize(), shape.columns);
        EXPECT_EQ(arr->rowDimension(), shape.rows);
        for (unsigned c = 0; c < shape.columns; ++c) {
            for (unsigned r = 0; r < shape.rows; ++r) {
                // The kind belongs to the column, so every row of a column is looked up with the
                // same type. The walk runs to the full row dimension, whatever the current row
                // count is.
                Kind k = shape.cells[c].kind;
                bool found = foundAs(k, [=]<typename T>() { return arr->getVariable<T>(c, r) != nullptr; });
                ASSERT_TRUE(found) << shape.name << " " << c << "," << r;
                ++cells[k];
            }
        }
    }
    EXPECT_EQ(gen::gui::cellCount, 16659u);
    EXPECT_EQ(cells[Kind::String], 8071u);
    EXPECT_EQ(cells[Kind::Float], 4530u);
    EXPECT_EQ(cells[Kind::Int], 3001u);
    EXPECT_EQ(cells[Kind::Flag], 1042u);
    EXPECT_EQ(cells[Kind::Enum], 15u);
    EXPECT_EQ(gen::gui::readerCount, 41u);
    EXPECT_EQ(gen::gui::enumTypeCount, 94u);
}

// Var values are used as positions in plainEntries, so the order of the list matters. The 1320
// table names take 0 to 1319, and the private ones follow from 1320 instead of being sorted in
// among them.
TEST(GuiVariableList, FirstLastAndOddEntriesStandInByteWiseOrder)
{
    EXPECT_STREQ(gen::gui::plainEntries[0].name, "AUXActPosNorm");
    EXPECT_STREQ(gen::gui::plainEntries[1319].name, "ZvjTypeTop");
    EXPECT_STREQ(gen::gui::plainEntries[gen::gui::plainCount - 1].name, "MessageAnswered_Local");
    EXPECT_STREQ(gen::gui::plainEntries[1320].name, "HomeQXWPrivateFlag");
    EXPECT_STREQ(gen::gui::arrays[0].name, "BluetoothDeviceList");
    EXPECT_STREQ(gen::gui::arrays[gen::gui::arrayCount - 1].name, "VxjCoordinatesList");
    // Upper case before lower case; a composite's members among the other names.
    EXPECT_LT(indexOf("AUXTorqueSet"), indexOf("AccelerationX"));
    EXPECT_LT(indexOf("AUXMotorConnectState"), indexOf("AUXMotorEventHandled"));
    EXPECT_LT(indexOf("AUXMotorEventHandled"), indexOf("AUXMotorGearTeethAct"));
    EXPECT_LT(indexOf("LensTableFocusMeterLensTableUpperBound"), indexOf("LensTableFocusMeterLensTableValueListSize"));
    EXPECT_EQ(gen::gui::plainEntries[indexOf("FocusMotorSoftBndUpperNorm")].kind, Kind::Float);
    EXPECT_EQ(gen::gui::plainEntries[indexOf("CamSupplyUnit0")].kind, Kind::Enum);
    EXPECT_NE(variable<float>(Var::FocusMotorSoftBndUpperNorm), nullptr);
    // The variable exists, as the line above shows, but asking for it with another type gives null
    // and not a wrongly typed pointer.
    EXPECT_EQ(variable<int>(Var::FocusMotorSoftBndUpperNorm), nullptr);
    auto* label = variable<const char*>(Var::ServiceModeKnobLinLabel);
    // A text needs room for its terminating zero: 2047 characters are accepted and 2048 refused.
    // CamIndex shows the same rule at a small size, with two characters accepted and three
    // refused.
    EXPECT_TRUE(label->setValue(std::string(2047, 'k').c_str()));
    EXPECT_FALSE(label->setValue(std::string(2048, 'k').c_str()));
    auto* index = variable<const char*>(Var::CamIndex);
    EXPECT_TRUE(index->setValue("12"));
    EXPECT_FALSE(index->setValue("123"));
}

TEST(GuiCells, LookupGivesTheCellOfItsKindAndNullOtherwise)
{
    auto* bluetooth = array(ArrayId::BluetoothDeviceList);
    // The counter word gives this array eight rows, so row 7 is the last one and row 8 lies just
    // past the end.
    counterWord(ArrayId::BluetoothDeviceList) = 8;
    EXPECT_NE(cell<const char*>(ArrayId::BluetoothDeviceList, 0, 7), nullptr);
    EXPECT_EQ(cell<const char*>(ArrayId::BluetoothDeviceList, 0, 8), nullptr);
    // Column 0 holds texts, so an int lookup at a valid position still gives null.
    EXPECT_EQ(cell<int>(ArrayId::BluetoothDeviceList, 0, 0), nullptr);
    EXPECT_NE(cell<GuiType::CEnum<int>>(ArrayId::BluetoothDeviceList, 2, 0), nullptr);
    EXPECT_EQ(cell<GuiType::CEnum<int>>(ArrayId::BluetoothDeviceList, 3, 0), nullptr);
    // Kinds the program never creates, and an array that is not the program's.
    EXPECT_EQ(arrayType().longLongCell(bluetooth, 0, 0), nullptr);
    EXPECT_EQ(arrayType().doubleCell(bluetooth, 0, 0), nullptr);
    // This array is built here with the program's array type but is not in its table, so even its
    // position 0,0 has no cell.
    Backend::Var<GuiType::Array> stranger(1, 1, arrayType());
    EXPECT_EQ(stranger.getVariable<const char*>(0, 0), nullptr);

    // The array has 500 rows, so 499 is the last valid index.
    EXPECT_NE(cell<bool>(ArrayId::CamClipList0, 0, 499), nullptr);
    EXPECT_EQ(cell<bool>(ArrayId::CamClipList0, 0, 500), nullptr);
    EXPECT_NE(cell<GuiType::CEnum<int>>(ArrayId::CamSupply, 0, 3), nullptr);
    EXPECT_NE(cell<float>(ArrayId::CamSupply, 1, 3), nullptr);
}

// Rows 498 and 499 of one column are used as neighbours: a write past the end of the first cell
// could show up in the second.
TEST(GuiCells, StringCellKeepsToItsWidth)
{
    auto* a = cell<const char*>(ArrayId::CamClipList0, 3, 498);
    auto* b = cell<const char*>(ArrayId::CamClipList0, 3, 499);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The neighbour is filled first, so that the writes to the other cell have something to
    // damage.
    ASSERT_TRUE(b->setValue("next row"));
    std::string fits(29, 'x');
    EXPECT_TRUE(a->setValue(fits.c_str()));
    EXPECT_EQ(std::string(a->value()), fits);
    // 29 characters fit and 30 do not. The refused text must leave the earlier one whole, with no
    // shortened copy in its place.
    EXPECT_FALSE(a->setValue(std::string(30, 'y').c_str()));
    EXPECT_EQ(std::string(a->value()), fits);
    EXPECT_STREQ(b->value(), "next row");
}

TEST(GuiCells, TextCellsMadeInAnyOrderKeepTheirOwnStorage)
{
    // Cells are made at their first lookup, here out of order and at the edges of an array's
    // columns and of the arrays beside it; each keeps a text of the whole width.
    struct Place {
        ArrayId array;
        unsigned column, row;
    } places[] = { { ArrayId::CamClipList1, 5, 499 }, { ArrayId::CamClipList1, 2, 0 }, { ArrayId::CamClipList1, 3, 250 },
                   { ArrayId::CamClipList1, 2, 499 }, { ArrayId::CamClipList1, 3, 0 }, { ArrayId::CamClipList1, 4, 499 },
                   { ArrayId::CamClipList1, 5, 0 }, { ArrayId::CamExposureIndexList, 0, 0 },
                   { ArrayId::CamClipList0, 5, 499 }, { ArrayId::CamClipList1, 4, 0 } };
    std::vector<std::string> texts;
    for (const Place& p : places) {
        // The width belongs to the column and counts the terminating zero, so the longest text has
        // width - 1 characters.
        const unsigned width = gen::gui::arrays[unsigned(p.array)].cells[p.column].width;
        // Each place gets its own letter, 'a' for the first up to 'j' for the tenth, so a text
        // that landed in another cell can be recognised.
        texts.push_back(std::string(width - 1, char('a' + texts.size())));
        auto* c = cellAt<const char*>(p.array, p.column, p.row);
        ASSERT_NE(c, nullptr);
        // A new cell starts with an empty text. This holds only while no earlier test has written
        // to the places listed here.
        EXPECT_STREQ(c->value(), "");
        EXPECT_TRUE(c->setValue(texts.back().c_str()));
    }
    // The texts are compared in a second loop, after all cells are made and filled; a check right
    // after each write would miss damage done by a later cell.
    for (size_t i = 0; i < std::size(places); ++i) {
        EXPECT_TRUE(cellMade(places[i].array, places[i].column, places[i].row));
        EXPECT_EQ(cellAt<const char*>(places[i].array, places[i].column, places[i].row)->value(), texts[i]) << i;
    }
}

// rowSize follows the counter word at the time of the call, while rowDimension is the fixed upper
// size. ButtonList reports 13 rows here without its counter word being written.
TEST(GuiArrays, RowCountComesFromTheCounterWordBelowTheDimension)
{
    EXPECT_EQ(array(ArrayId::ButtonList)->rowSize(), 13u);
    auto* clips = array(ArrayId::CamClipList0);
    // This is a reference to the word the array reads, so each assignment below changes rowSize at
    // once, without a setter or a sync.
    uint32_t& word = counterWord(ArrayId::CamClipList0);
    word = 0;
    EXPECT_EQ(clips->rowSize(), 0u);
    word = 5;
    EXPECT_EQ(clips->rowSize(), 5u);
    // The free function cell and the array's own getVariable must hand out the same object, not
    // two cells for one position.
    EXPECT_EQ(cell<const char*>(ArrayId::CamClipList0, 2, 4), clips->getVariable<const char*>(2, 4));
    // The table is shared by the tests, so the count goes back to zero.
    word = 0;
}

// The ends of an inclusive range and the nearest values outside it. Each number is cast to int
// before use, so it has to fit an int.
struct LimitCase {
    Var id;
    long long below, lowest, highest, above;
};

// ELEMENT_3 has a range of one value: 2 and 4 are refused, and 3 is both lowest and highest.
TEST(GuiLimits, IntVariablesKeepToTheirListedRanges)
{
    const LimitCase cases[] = {
        { Var::DateYear, 2019, 2020, 2200, 2201 },
        { Var::ELEMENT_3, 2, 3, 3, 4 },
        { Var::RadioRSSI, -201, -200, 0, 1 },
        { Var::AUXMotorActPosition, -1, 0, 65535, 65536 },
        // 0: the camera sent no exposure time.
        { Var::CamExposureTimeAct, -1, 0, 99999999, 100000000 },
    };
    for (const auto& c : cases) {
        auto* v = variable<int>(c.id);
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->setValue(int(c.below))) << v->min();
        EXPECT_TRUE(v->setValue(int(c.lowest)));
        EXPECT_TRUE(v->setValue(int(c.highest)));
        EXPECT_FALSE(v->setValue(int(c.above)));
        // The refused value just above the range must not have replaced or clamped anything, so
        // the last accepted one remains.
        EXPECT_EQ(v->value(), int(c.highest));
    }
    // The full range where no pair is listed.
    auto* open = variable<int>(Var::AccelerationX);
    // The smallest int is written as a subtraction because the literal 2147483648 does not fit an
    // int.
    EXPECT_TRUE(open->setValue(-2147483647 - 1));
    EXPECT_TRUE(open->setValue(2147483647));
}

// A float variable without a narrow range of its own still has a limit: 1e37 is accepted, and 2e38
// is refused although a float can hold it. The private variable at the end takes even 3e38.
TEST(GuiLimits, FloatVariablesKeepToTheirRanges)
{
    auto* open = variable<float>(Var::BattVoltage);
    EXPECT_TRUE(open->setValue(1e37f));
    EXPECT_FALSE(open->setValue(2e38f));
    auto* thickness = variable<float>(Var::SvgExportMajorLineThickness);
    EXPECT_FALSE(thickness->setValue(0.05f));
    EXPECT_TRUE(thickness->setValue(0.1f));
    EXPECT_FALSE(thickness->setValue(5.5f));
    // Page-private variables have no limits.
    EXPECT_TRUE(variable<float>(Var::RingExportPrivateValue)->setValue(3e38f));
}

// The upper limit is another variable's value, read when it is needed and not copied once. With
// the maximum at 40 the channel refuses 41; after the maximum rises to 60 the same 41 is accepted
// and max() reports 60.
TEST(GuiLimits, RadioChannelTempFollowsRadioChannelMax)
{
    auto* max = variable<int>(Var::RadioChannelMax);
    auto* channel = variable<int>(Var::RadioChannelTemp);
    ASSERT_TRUE(max->setValue(40));
    EXPECT_FALSE(channel->setValue(41));
    EXPECT_TRUE(channel->setValue(40));
    // Only the upper end follows the other variable; negative channels are refused as well.
    EXPECT_FALSE(channel->setValue(-1));
    ASSERT_TRUE(max->setValue(60));
    EXPECT_TRUE(channel->setValue(41));
    EXPECT_EQ(channel->max(), 60);
}

// Without an argument textKey gives the text id of the current value, and with one it gives the id
// of that entry, whatever the current value is. Language at 1 gives 445, at 3 it gives 447.
TEST(GuiEnums, TypesGiveTheListedTextIds)
{
    auto* language = variable<GuiType::CEnum<int>>(Var::Language);
    ASSERT_TRUE(language->setValue(1));
    EXPECT_EQ(language->value(), 1);
    EXPECT_EQ(language->textKey(), 445);
    ASSERT_TRUE(language->setValue(3));
    EXPECT_EQ(language->textKey(), 447);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(language->properties(i), 3) << i;

    // Every variable of the type shows the same texts.
    for (Var id : { Var::KnobAssignment, Var::FocusMotorMotorAxis, Var::SliderAssignment, Var::ForcePadAssignment }) {
        auto* axis = variable<GuiType::CEnum<int>>(id);
        EXPECT_EQ(axis->textKey(5), 10);
        EXPECT_EQ(axis->textKey(8), 14);
    }
    auto* axis = variable<GuiType::CEnum<int>>(Var::KnobAssignment);
    // setTextKey works the other way round: it looks up the entry with this text id and makes its
    // index the value, so 19 selects entry 3 and 12 selects entry 1.
    EXPECT_TRUE(axis->setTextKey(19));
    EXPECT_EQ(axis->value(), 3);
    EXPECT_TRUE(axis->setTextKey(12));
    EXPECT_EQ(axis->value(), 1);

    auto* speed = variable<GuiType::CEnum<int>>(Var::CamClipPlaybackSpeed);
    EXPECT_EQ(speed->textKey(7), 621);
    EXPECT_EQ(speed->textKey(10), 611);
    EXPECT_EQ(speed->textKey(8), 618);
    // An enumeration in an array cell looks up its texts in the same way as a plain variable.
    auto* radio = cell<GuiType::CEnum<int>>(ArrayId::RadioModuleList, 1, 2);
    EXPECT_EQ(radio->textKey(19), 694);
}

// Each entry has one availability bit, which properties returns as its lowest bit. Entry n is bit
// n % 8 of byte n / 8: for 75 that is byte 9, bit 3, or the mask 0x08.
TEST(GuiEnums, AvailabilityReadsTheFlagBytesOfItsEnumeration)
{
    struct { Var id; unsigned bytes; } cases[] = {
        { Var::UserButtonsTemp, 10 }, { Var::RadioRegionTemp, 4 }, { Var::ForcePadAssignmentTemp, 2 },
        { Var::KnobAssignmentTemp, 2 }, { Var::MultiSegmentAssignment, 2 }, { Var::SliderAssignmentTemp, 2 },
    };
    for (const auto& c : cases) {
        int a = gen::gui::plainEntries[unsigned(c.id)].availability;
        // The availability index must not be negative before it is used on the next line, so this
        // check has to stop the test.
        ASSERT_GE(a, 0);
        EXPECT_EQ(gen::gui::availabilities[a].bytes, c.bytes);
        EXPECT_NE(flagBytes(c.id), nullptr);
    }
    EXPECT_EQ(flagBytes(Var::Language), nullptr);
    auto* buttons = variable<GuiType::CEnum<int>>(Var::UserButtonsTemp);
    unsigned char* bits = flagBytes(Var::UserButtonsTemp);
    // All ten bytes are cleared first, so that bits left by other tests cannot affect the reads
    // below.
    std::memset(bits, 0, 10);
    bits[9] = 0x80; // entry 79 does not exist; entry 75 is bit 3 of byte 9
    bits[9] |= 0x08;
    EXPECT_EQ(buttons->properties(75) & 1, 1);
    // Entry 74 is bit 2 of the same byte; it must stay off while its neighbour is on.
    EXPECT_EQ(buttons->properties(74) & 1, 0);
    bits[9] = 0;
    // No sync runs between the change and this read, so properties looks at the flag bytes
    // directly.
    EXPECT_EQ(buttons->properties(75) & 1, 0);
}

// Counts its notifications, so a test can tell none, one and a repeated one apart.
class CountingObserver : public Engine::Observer {
public:
    void update() override { ++calls; }
    int calls { 0 };
};

TEST(GuiSync, ForcedPassNotifiesEachObserverOnceAndANormalPassOnlyChanges)
{
    // shared is attached to both the flag and the array, so it is notified once for each of them.
    // The observers live on the stack, so every variable they are attached to must be reset before
    // the test returns.
    CountingObserver flagSeen, enumSeen, arraySeen, cellSeen, shared;
    Engine::Observer* flagTable[] { &flagSeen, &shared };
    Engine::Observer* enumTable[] { &enumSeen };
    Engine::Observer* arrayTable[] { &arraySeen, &shared };
    Engine::Observer* cellTable[] { &cellSeen };
    variable<bool>(Var::ButtonsLocked)->attach(flagTable, 2);
    auto* buttons = variable<GuiType::CEnum<int>>(Var::UserButtonsTemp);
    buttons->attach(enumTable, 1);
    auto* list = array(ArrayId::CamExposureTimeList);
    list->attach(arrayTable, 2);
    cell<int>(ArrayId::CamExposureTimeList, 0, 29)->attach(cellTable, 1);

    // Force notifies everything, changed or not. It also leaves nothing pending, so the unforced
    // passes below report only changes made after it.
    syncAllVariables(true);
    EXPECT_EQ(flagSeen.calls, 1);
    EXPECT_EQ(enumSeen.calls, 1);
    EXPECT_EQ(arraySeen.calls, 1);
    EXPECT_EQ(cellSeen.calls, 1);
    EXPECT_EQ(shared.calls, 2);

    syncVariables();
    // Nothing changed since the forced pass, so the total stays at 1 + 1 + 1 + 1 + 2 = 6.
    EXPECT_EQ(flagSeen.calls + enumSeen.calls + arraySeen.calls + cellSeen.calls + shared.calls, 6);

    // New availability bits: only the enumeration notices.
    flagBytes(Var::UserButtonsTemp)[0] ^= 0x01;
    syncVariables();
    EXPECT_EQ(enumSeen.calls, 2);
    EXPECT_EQ(arraySeen.calls, 1);
    // The pass before has taken note of the new bits, so the same change is not reported a second
    // time.
    syncVariables();
    EXPECT_EQ(enumSeen.calls, 2);

    // A new row count: the array notifies once, its int cells are synced without force.
    counterWord(ArrayId::CamExposureTimeList) += 3;
    syncVariables();
    EXPECT_EQ(arraySeen.calls, 2);
    EXPECT_EQ(cellSeen.calls, 1);
    EXPECT_EQ(flagSeen.calls, 1);
    // Two calls came from the forced pass, and the third comes from the array's new row count.
    EXPECT_EQ(shared.calls, 3);

    // A flag that changed without its setter is not noticed.
    syncVariables();
    // The total is 1 for the flag, 2 for the enumeration, 2 for the array, 1 for the cell and 3
    // for the shared observer, which makes 9.
    EXPECT_EQ(flagSeen.calls + enumSeen.calls + arraySeen.calls + cellSeen.calls + shared.calls, 9);

    // Handed out together: an array's availability bits, an enumeration's and a row count of
    // another array; each that changed notices once, the one left as it was does not.
    CountingObserver clipsSeen;
    Engine::Observer* clipsTable[] { &clipsSeen };
    auto* clips = array(ArrayId::CamClipList0);
    clips->attach(clipsTable, 1);
    flagBytes(ArrayId::CamClipList0)[0] ^= 0x01;
    flagBytes(Var::UserButtonsTemp)[0] ^= 0x01;
    counterWord(ArrayId::CamExposureTimeList) += 0;
    syncVariables();
    EXPECT_EQ(clipsSeen.calls, 1);
    EXPECT_EQ(enumSeen.calls, 3);
    EXPECT_EQ(arraySeen.calls, 2);
    // Flipping the bit back restores the old state, but it differs from what the last pass saw, so
    // it counts as a change again.
    flagBytes(ArrayId::CamClipList0)[0] ^= 0x01;
    syncVariables();
    EXPECT_EQ(clipsSeen.calls, 2);
    EXPECT_EQ(enumSeen.calls, 3);
    clips->reset();

    // The table outlives this test, so the pointers to its local observers are removed here. The
    // order test below also relies on no other observer being left behind.
    variable<bool>(Var::ButtonsLocked)->reset();
    buttons->reset();
    list->reset();
    cell<int>(ArrayId::CamExposureTimeList, 0, 29)->reset();
}

// Records when it was notified instead of how often. All observers of a test advance one common
// clock, so their numbers give the order of the calls; 0 means not notified.
class OrderObserver : public Engine::Observer {
public:
    explicit OrderObserver(int& clock)
        : m_clock(clock)
    {
    }
    void update() override { at = ++m_clock; }
    int at { 0 };

private:
    int& m_clock;
};

TEST(GuiSync, ForcedPassGoesPlainFirstThenEachArrayAfterItsCells)
{
    int clock = 0;
    OrderObserver first(clock), lastNamed(clock), lastPrivate(clock), firstCell(clock), lastCell(clock), list(clock),
        lastList(clock);
    // Each variable gets a table of its own with a single observer, so each recorded number
    // belongs to exactly one place in the pass.
    Engine::Observer* tables[][1] { { &first }, { &lastNamed }, { &lastPrivate }, { &firstCell }, { &lastCell },
                                    { &list }, { &lastList } };
    variable<float>(Var::AUXActPosNorm)->attach(tables[0], 1);
    variable<GuiType::CEnum<int>>(Var::ZvjTypeTop)->attach(tables[1], 1);
    variable<bool>(Var::FrequencyAnalyzerPrivateFlag)->attach(tables[2], 1);
    cell<const char*>(ArrayId::BluetoothDeviceList, 0, 0)->attach(tables[3], 1);
    cell<GuiType::CEnum<int>>(ArrayId::BluetoothDeviceList, 2, 7)->attach(tables[4], 1);
    array(ArrayId::BluetoothDeviceList)->attach(tables[5], 1);
    array(ArrayId::VxjCoordinatesList)->attach(tables[6], 1);

    syncAllVariables(true);
    // The first plain entry must be notified before anything else that is observed, so it takes
    // the clock's first tick.
    EXPECT_EQ(first.at, 1);
    EXPECT_LT(first.at, lastNamed.at);
    EXPECT_LT(lastNamed.at, lastPrivate.at);
    EXPECT_LT(lastPrivate.at, firstCell.at);
    EXPECT_LT(firstCell.at, lastCell.at);
    // The array follows its last observed cell with no other observed variable in between, hence
    // exactly one tick later.
    EXPECT_EQ(list.at, lastCell.at + 1);
    // The clock still shows the number of its last tick, so equality means that nothing observed
    // came after the last array.
    EXPECT_EQ(lastList.at, clock);

    // All seven are detached before the observers and the clock go out of scope.
    variable<float>(Var::AUXActPosNorm)->reset();
    variable<GuiType::CEnum<int>>(Var::ZvjTypeTop)->reset();
    variable<bool>(Var::FrequencyAnalyzerPrivateFlag)->reset();
    cell<const char*>(ArrayId::BluetoothDeviceList, 0, 0)->reset();
    cell<GuiType::CEnum<int>>(ArrayId::BluetoothDeviceList, 2, 7)->reset();
    array(ArrayId::BluetoothDeviceList)->reset();
    array(ArrayId::VxjCoordinatesList)->reset();
}

} // namespace
