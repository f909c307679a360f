// Record types against their tables: sizes, places of fields, and the field lists the
// introspection walks.
#include "gen/Records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

TEST(Records, SizesMatchTheirTables)
{
    struct Case {
        const char* name;
        size_t size;
        // The compiler's sizeof, set against the expected number first; the size published in
        // recordTable is then set against that number too, so all three have to agree.
        size_t layoutSize;
    };
// #T makes the type's name the search key for recordTable, so a struct and its table row must
// share one spelling.
#define SIZE(T, n) Case { #T, n, sizeof(gen::T) }
    const Case cases[] = {
        SIZE(ScaleValues, 48), SIZE(ScaleClass, 16), SIZE(LensTable, 12316), SIZE(LensDescTable, 140),
        SIZE(Motor, 96), SIZE(RadioStruct, 8), SIZE(VlinkDevice, 212), SIZE(ButtonState, 2),
        SIZE(BluetoothDeviceStruct, 64), SIZE(CamWhiteBalanceListStruct, 40),
        SIZE(CamClipListItemStruct, 128), SIZE(CamFeatureStruct, 15), SIZE(File, 256),
        SIZE(VxjCoordinates, 20), SIZE(FileBrowserEntryStruct, 50), SIZE(CurveValue, 4),
        // The field lists that no variable uses.
        SIZE(UserSetupFileStruct, 22), SIZE(LensTableValueStruct, 4), SIZE(RingValueStruct, 24),
        SIZE(RadioRSSIStruct, 4),
    };
#undef SIZE
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size, c.layoutSize);
        // Without this flag a record that is missing from recordTable would pass unnoticed,
        // because the comparison inside the loop would simply never run.
        bool found = false;
        for (const gen::RecordInfo& r : gen::recordTable) {
            if (std::strcmp(r.name, c.name) == 0) {
                found = true;
                EXPECT_EQ(c.size, r.size);
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST(Records, LensTableKeepsAllEntriesBeforeItsFlags)
{
    // The list starts after 24 bytes and holds 256 entries of 48. The last entry starts at 24 +
    // 255 * 48 = 12264 and ends at 12312, exactly where the first flag sits. One entry more or
    // less would move both flags.
    const size_t list = offsetof(gen::LensTable, LensTableValueList);
    EXPECT_EQ(24u, list);
    EXPECT_EQ(12264u, list + 255 * sizeof(gen::ScaleValues));
    EXPECT_EQ(12312u, list + 256 * sizeof(gen::ScaleValues));
    EXPECT_EQ(12312u, offsetof(gen::LensTable, LensTableMotorAtLeftSide));
    EXPECT_EQ(12313u, offsetof(gen::LensTable, LensTableInverse));
    // Texts need no alignment and may start at an odd offset such as 27. InterpolEngravedVal at 44
    // is back on a multiple of four and lies in the last four bytes of the 48.
    EXPECT_EQ(27u, offsetof(gen::ScaleValues, SecondaryEngravedValueAsString));
    EXPECT_EQ(44u, offsetof(gen::ScaleValues, InterpolEngravedVal));
    EXPECT_EQ(114u, offsetof(gen::LensDescTable, SerialNumber));
    EXPECT_EQ(136u, offsetof(gen::LensDescTable, TableVersion));
    // The codec text is 30 bytes wide, so it runs from 98 to 128, the very end of the record.
    EXPECT_EQ(98u, offsetof(gen::CamClipListItemStruct, CamClipCodec));
    EXPECT_EQ(60u, offsetof(gen::BluetoothDeviceStruct, BluetoothDeviceState));
}

// Finds a field by its exact name and returns a pointer into the record's own field list, or
// nullptr if no field has that name. Callers have to check the result before they read through it.
const gen::FieldInfo* field(const gen::RecordInfo& record, const char* name)
{
    for (uint32_t i = 0; i < record.fieldCount; ++i)
        if (std::strcmp(record.fields[i].name, name) == 0)
            return &record.fields[i];
    return nullptr;
}

TEST(Records, FieldListsCarryWhatTheWritersPublish)
{
    struct Case {
        const gen::RecordInfo& record;
        const char* name;
        uint32_t offset;
        gen::VariableType type;
        const char* typeName;
        uint32_t size;
        // Non-zero for texts only, where it equals the size; 0 for other types.
        uint32_t textWidth;
        // The limits are kept as texts, and nullptr means that the field publishes none, as with
        // bools, enumerations, texts and composites.
        const char* minText;
        const char* maxText;
    };
    using T = gen::VariableType;
    const gen::RecordInfo& motor = gen::recordInfo<gen::Motor>();
    const gen::RecordInfo& lens = gen::recordInfo<gen::LensTable>();
    const gen::RecordInfo& clip = gen::recordInfo<gen::CamClipListItemStruct>();
    const gen::RecordInfo& ring = gen::recordInfo<gen::RingValueStruct>();
    const Case cases[] = {
        {motor, "CalActive", 0, T::Bool, "bool", 1, 0, nullptr, nullptr},
        {motor, "ActPosition", 8, T::Int, "int", 4, 0, "0", "65535"},
        {motor, "State", 20, T::Enumeration, "MotorStatus", 4, 0, nullptr, nullptr},
        {motor, "SoftBndUpperNorm", 48, T::Float, "float", 4, 0, "-1e+38", "1e+38"},
        {motor, "MotorRequestSoftBnd", 76, T::Int, "int", 4, 0, "0", "6"},
        {motor, "SkipCalib", 84, T::Enumeration, "SkipCalibration", 4, 0, nullptr, nullptr},
        {motor, "ConnectNew", 92, T::Bool, "bool", 1, 0, nullptr, nullptr},
        {lens, "LensTableValueListSize", 20, T::Int, "int", 4, 0, "-2147483648", "2147483647"},
        {lens, "LensTableValueList", 24, T::Composite, "ScaleValues", 12288, 0, nullptr, nullptr},
        {clip, "CamClipCodec", 98, T::String, "string", 30, 30, nullptr, nullptr},
        {ring, "HandWheelValue", 0, T::Float, "float", 4, 0, "-1.0", "1.0"},
        {ring, "SecondaryRingValueAsString", 12, T::String, "string", 8, 8, nullptr, nullptr},
    };
    EXPECT_EQ(31u, motor.fieldCount);
    EXPECT_EQ(9u, lens.fieldCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.record.name) + "." + c.name);
        const gen::FieldInfo* f = field(c.record, c.name);
        // Ends the whole test when a field is missing. The two unchecked lookups after the loop
        // rely on this: LensTableValueList and SkipCalib are both among the cases, so they have
        // been found by then.
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(c.offset, f->offset);
        EXPECT_EQ(c.type, f->type);
        EXPECT_STREQ(c.typeName, f->typeName);
        EXPECT_EQ(c.size, f->size);
        EXPECT_EQ(c.textWidth, f->textWidth);
        // A std::string must not be built from nullptr, so a missing limit becomes "-" on both
        // sides. A missing limit then equals only another missing one and differs from "0". Limits
        // are compared as written, so "1.0" and "1" would not match.
        EXPECT_EQ(std::string(c.minText ? c.minText : "-"), f->minText ? f->minText : "-");
        EXPECT_EQ(std::string(c.maxText ? c.maxText : "-"), f->maxText ? f->maxText : "-");
    }
    // For an array field the size covers the whole array and count gives its entries: 256 * 48 =
    // 12288, the size expected above. A walker gets the step from one entry to the next by
    // dividing the two.
    EXPECT_EQ(256u, field(lens, "LensTableValueList")->count);
    // For an enumeration field typeIndex is the row in the enumeration table, which is how a
    // reader of the field gets from the stored number to its text.
    EXPECT_EQ(static_cast<int32_t>(gen::EnumTraits<gen::SkipCalibration>::index),
              field(motor, "SkipCalib")->typeIndex);
}

TEST(Records, TableFollowsTheFieldListOrder)
{
    // Guards the fixed indices below, the highest of which is 34.
    ASSERT_EQ(35u, gen::recordCount);
    EXPECT_STREQ("ScaleValues", gen::recordTable[0].name);
    EXPECT_STREQ("Motor", gen::recordTable[4].name);
    EXPECT_STREQ("CamFeatureStruct", gen::recordTable[23].name);
    EXPECT_STREQ("CurveValue", gen::recordTable[34].name);
    // These records stay in the table although no variable has their type. Removing them would
    // shift the rows behind them, and a row in the table is no sign that a variable uses it.
    for (uint32_t i : {22u, 24u, 30u, 32u}) {
        SCOPED_TRACE(gen::recordTable[i].name);
        EXPECT_FALSE(gen::recordTable[i].usedByVariable);
    }
    EXPECT_TRUE(gen::recordTable[0].usedByVariable);
}

}  // namespace
