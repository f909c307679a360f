// Rows of the variable catalogue copied by hand, held against the generated block layouts and
// the variable table: first and last variable of every block and the odd ones between
// (arrays, strings, buffers, limits, the variables that sit behind unused room).
#include "gen/Blocks.h"
#include "gen/Variables.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using gen::VariableType;

// Holds catalogue rows typed by hand against what the generator produced: the block structs, seen
// through offsetof, and the tables that describe variables and blocks at run time. A lookup starts
// from an id, goes through variableIndexById to an entry of variableTable, and from that entry's
// memory number to blocksInMemoryOrder. The row test follows this path for the hand-copied values,
// while the later tests check sizes, variables without a descriptor, storage types and the order
// of the table. The tests only read the generated constants, so they can run in any order.
struct Row {
    size_t layoutOffset;   // where the block struct puts the member
    const char* block;
    const char* name;
    // Typed by hand and compared twice, with layoutOffset and with the offset in the variable
    // table, so the struct and the table cannot drift apart unnoticed.
    uint32_t offset;
    uint32_t id;
    VariableType type;
    const char* typeName;
    // Limits are kept as text and compared as text, so spelling counts: RadioRssiScanResultsCh3
    // expects "0.0" and would fail on "0", which is what ZvjTargetValue expects.
    const char* minText;
    const char* maxText;
    // Length of a string or buffer, or element count of a list, as text. A single record such as
    // LensTableZoom has none.
    const char* sizeText;
};

// Block and Name are used both as code and, through #, as text. A name that is no member of the
// block therefore stops the build in offsetof, while a name that differs only in the variable
// table shows up as a failed comparison at run time. The type argument is pasted behind
// VariableType::, so it must be a bare enumerator such as Int.
#define ROW(Block, Name, offset, id, type, typeName, minText, maxText, sizeText) \
    Row { offsetof(gen::Block, Name), #Block, #Name, offset, id, VariableType::type, typeName, \
          minText, maxText, sizeText }

// A null pointer, not an empty string: it stands for a limit or size that the variable does not
// have.
constexpr const char* none = nullptr;
// The full range of a signed 32-bit integer, expected where an Int variable has no narrower limits
// of its own.
constexpr const char* intMin = "-2147483648";
constexpr const char* intMax = "2147483647";
// Round bounds that lie inside the range of a float, which ends near 3.4e+38, so they must not be
// replaced by text made from FLT_MAX.
constexpr const char* floatMin = "-1e+38";
constexpr const char* floatMax = "1e+38";

// The offsets include alignment padding. ModemVersionString takes 50 bytes from 0, yet ModemType
// follows at 52, the next multiple of four. Rows are found by id, so their order here does not
// affect the result; a new row needs its values copied from the catalogue, not from the generated
// table, or the comparison proves nothing.
const Row rows[] = {
    ROW(MemPersistent, ProductName, 0, 262, String, "string", none, none, "20"),
    ROW(MemPersistent, FocusTorque, 44, 198, Int, "int", "1", "4", none),
    ROW(MemPersistent, UserButton1, 68, 32, Enumeration, "UserButton", none, none, none),
    ROW(MemPersistent, LastKnownFocusValue, 156, 45, Float, "float", floatMin, floatMax, none),
    ROW(MemPersistent, Language, 236, 314, Enumeration, "Language", none, none, none),
    ROW(MemPersistent, ActiveRingFileName, 247, 1096, String, "string", none, none, "256"),
    ROW(MemPersistent, RadioModuleList, 504, 313, Composite, "RadioStruct", none, none, "3"),
    ROW(MemPersistent, UserButton9_Name, 1339, 1253, String, "string", none, none, "7"),
    ROW(MemPersistent, ScreenSaverMode, 1348, 600, Enumeration, "ScreenSaver", none, none, none),
    ROW(MemPersistent, SvgExportMajorLineThickness, 1660, 1180, Float, "float", "0.1", "5", none),
    ROW(MemPersistent, MultiSegmentInfo, 1715, 449, Bool, "bool", none, none, none),
    ROW(MemSemiPersistent, MruLensFileList, 0, 148, Composite, "File", none, none, "10"),
    ROW(MemSemiPersistent, MruDiopterFileList, 7893, 154, Composite, "File", none, none, "10"),
    ROW(MemSemiPersistent, MruDiopterFileListSize, 10456, 155, Int, "int", intMin, intMax, none),
    ROW(MemDynamic, PowerState, 0, 257, Enumeration, "PowerState", none, none, none),
    ROW(MemDynamic, BattPercent, 4, 252, Int, "int", "-1", "100", none),
    ROW(MemDynamic, RadioRSSI, 112, 269, Int, "int", "-200", "0", none),
    ROW(MemDynamic, FocalLength, 200, 112, Int, "int", intMin, intMax, none),
    ROW(MemDynamic, LensExtenderLongDescr, 212, 928, String, "string", none, none, "60"),
    ROW(MemDynamic, RadioRssiScanResultsCh3, 396, 678, Float, "float", "0.0", "1.0", none),
    ROW(MemDynamic, SDI2TrackingZoomActive, 490, 95, Bool, "bool", none, none, none),
    ROW(MemDistanceMeasure, ZvjTargetValue, 0, 12, Float, "float", "0", "1", none),
    ROW(MemDistanceMeasure, ZvjTypeFlags, 9, 404, Buffer, "buffer", "0", "1", "1"),
    ROW(MemDistanceMeasure, VxjCoordinatesList, 1048, 1019, Composite, "VxjCoordinates", none, none, "128"),
    ROW(MemDistanceMeasure, VxjRequestPacket, 3618, 1029, Bool, "bool", none, none, none),
    ROW(MemCamera, CamDataAvailable, 0, 715, Enumeration, "CamDataState", none, none, none),
    ROW(MemCamera, CamExposureTimeAct, 240, 759, Int, "int", "1", "99999999", none),
    ROW(MemCamera, CamSpeedList, 1312, 768, Composite, "CamSpeedListStruct", none, none, "120"),
    ROW(MemCamera, CamExposureIndexExtListEnabledFlags, 6829, 776, Buffer, "buffer", "0", "64", "64"),
    ROW(MemCamera, CamClipList0, 11976, 842, Composite, "CamClipListItemStruct", none, none, "500"),
    ROW(MemCamera, CamClipList1, 76076, 846, Composite, "CamClipListItemStruct", none, none, "500"),
    ROW(MemCamera, CamZoomUserButtonNotSupported, 140221, 820, Bool, "bool", none, none, none),
    ROW(MemStatic, ModemVersionString, 0, 160, String, "string", none, none, "50"),
    ROW(MemStatic, ModemType, 52, 161, Enumeration, "ModemType", none, none, none),
    ROW(MemStatic, OnewireModemConnected, 299, 1285, Bool, "bool", none, none, none),
    ROW(MemLens, ActivateLensFileName, 0, 120, String, "string", none, none, "256"),
    ROW(MemLens, LensTableFocusMeter, 4620, 126, Composite, "LensTable", none, none, none),
    ROW(MemLens, LensTableZoom, 41568, 129, Composite, "LensTable", none, none, none),
    ROW(MemLens, LensTableDescription, 53884, 130, Composite, "LensDescTable", none, none, none),
    ROW(MemLens, ScaleClassList, 57668, 131, Composite, "ScaleClass", none, none, "100"),
    ROW(MemLens, ScaleClassIsLast, 59289, 135, Bool, "bool", none, none, none),
    ROW(MemLensMarkers, LensMarkerFocusMaxReached, 0, 888, Bool, "bool", none, none, none),
    ROW(MemLensMarkers, FocusMarkerClearValue, 14, 871, Bool, "bool", none, none, none),
    ROW(MemExternalDevices, VLinkDeviceListSize, 0, 298, Int, "int", intMin, intMax, none),
    ROW(MemExternalDevices, VLinkDeviceList, 4, 297, Composite, "VlinkDevice", none, none, "16"),
    ROW(MemExternalDevices, VLinkUpdateIndex, 3648, 293, Int, "int", "0", "15", none),
    ROW(MemExternalDevices, CinefadeSafeAreaToggle, 3708, 1310, Bool, "bool", none, none, none),
    ROW(MemMotors, FocusMotor, 0, 197, Composite, "Motor", none, none, none),
    ROW(MemMotors, CinefadeMotor, 480, 207, Composite, "Motor", none, none, none),
    ROW(MemMotors, ZoomGearTeethSet, 648, 226, Int, "int", "0", "255", none),
    ROW(MemMotors, ManualCalibrationFinished, 730, 1237, Bool, "bool", none, none, none),
    ROW(MemHwControl, LedRunR, 0, 604, Int, "int", "0", "255", none),
    ROW(MemHwControl, DateTimezoneCountryList, 610, 632, Composite, "DateTimezoneCountryStruct", none, none, "200"),
    ROW(MemHwControl, DataMounted, 6644, 642, Bool, "bool", none, none, none),
    ROW(MemHwControl, VibrationTicLength, 7252, 1084, Float, "float", floatMin, floatMax, none),
    ROW(MemHwControl, VibrationLongLength, 7260, 1086, Float, "float", floatMin, floatMax, none),
    ROW(MemBluetooth, BluetoothAdapterAvailable, 0, 303, Bool, "bool", none, none, none),
    ROW(MemBluetooth, BluetoothDeviceList, 8, 311, Composite, "BluetoothDeviceStruct", none, none, "8"),
    ROW(MemGuiLocal, EditBoolIsVisible_Local, 0, 315, Bool, "bool", none, none, none),
    ROW(MemGuiLocal, EditVariable_Local, 100, 338, Enumeration, "EditVariable", none, none, none),
    ROW(MemGuiLocal, ELEMENT_4, 600, 663, Int, "int", "4", "4", none),
    ROW(MemGuiLocal, UserButtonsFlags, 704, 465, Buffer, "buffer", "0", "10", "10"),
    ROW(MemGuiLocal, FileBrowserEntryList, 1648, 1263, Composite, "FileBrowserEntryStruct", none, none, "256"),
    ROW(MemGuiLocal, FileBrowserFavouriteList, 14452, 1265, Composite, "File", none, none, "100"),
    ROW(MemGuiLocal, TRACE_INFO_VARIABLE, 40824, 350, Composite, "TraceInfoStruct", none, none, "1"),
    ROW(MemServiceMode, ButtonList, 0, 934, Composite, "ButtonState", none, none, "13"),
    ROW(MemServiceMode, ServiceModeKnobLinLabel, 96, 529, String, "string", none, none, "2048"),
    ROW(MemServiceMode, ServiceModeSystemTimeLabel, 2780, 550, String, "string", none, none, "64"),
    ROW(MemDeviceState, WrongModemVersion, 0, 1033, Bool, "bool", none, none, none),
    ROW(MemDeviceState, FirmwareLoaderState, 20, 1044, Enumeration, "UpdateState", none, none, none),
    ROW(MemMedia, UsbState, 0, 1045, Enumeration, "UsbState", none, none, none),
    ROW(MemMedia, HostUpdateFileList, 4, 1047, Composite, "HostUpdateFileStruct", none, none, "10"),
    ROW(MemMedia, FirmwareLoaderFileListIndex, 3996, 1055, Int, "int", intMin, intMax, none),
    ROW(MemMedia, PrepareUsbMedium, 20388, 1046, Bool, "bool", none, none, none),
    ROW(MemUserSetups, UserSetupSave, 0, 1087, String, "string", none, none, "18"),
    ROW(MemUserSetups, UserSetupFileCheckDone, 21, 1093, Bool, "bool", none, none, none),
    ROW(MemLensProgramming, LensProgrammingBrand, 0, 1189, Enumeration, "LensBrand", none, none, none),
    ROW(MemLensProgramming, LensProgrammingFocalLength, 88, 1192, Enumeration, "FocalLength", none, none, none),
    ROW(MemLensProgramming, LensProgrammingFocalLength_Local, 92, 1193, Int, "int", "0", "999999", none),
    ROW(MemLensProgramming, LensEditingSnap, 151, 1226, Bool, "bool", none, none, none),
    ROW(MemTestautomation, TestautomationEnable, 0, 1287, Bool, "bool", none, none, none),
    ROW(MemTestautomation, ManualJoystickYValue, 24, 1294, Float, "float", "0", "1", none),
    ROW(MemDebug, DebugIntList, 0, 1295, Composite, "DebugIntListStruct", none, none, "10"),
    ROW(MemDebug, SimulateFuncUp, 377, 1303, Bool, "bool", none, none, none),
    ROW(MemScalePlanner, CustomRingInvalidFile, 0, 1097, Bool, "bool", none, none, none),
    ROW(MemScalePlanner, RingProgrammingToggleLogLin, 64, 1120, Enumeration, "LogLin", none, none, none),
    ROW(MemScalePlanner, RingTableValueList, 72, 1130, Composite, "ScaleValues", none, none, "5"),
    ROW(MemScalePlanner, SvgMinorValueList, 5392, 1173, Composite, "ScaleValues", none, none, "200"),
    ROW(MemScalePlanner, SvgExportStart, 14996, 1176, Bool, "bool", none, none, none),
    ROW(MemDiopter, DiopterClear, 0, 561, Bool, "bool", none, none, none),
    ROW(MemDiopter, DiopterCurve, 80, 573, Composite, "CurveValue", none, none, "100"),
    ROW(MemDiopter, DiopterDistanceEditCommit, 900, 584, Bool, "bool", none, none, none),
    ROW(MemApp, AppServiceLogLevel, 0, 1311, Enumeration, "LogLevel", none, none, none),
    ROW(MemApp, AppGuiLogLevel, 4, 1312, Enumeration, "LogLevel", none, none, none),
    ROW(MemApp, AppDiopterLogLevel, 68, 1328, Enumeration, "LogLevel", none, none, none),
};

// Makes null limits comparable: building a std::string from a null pointer is undefined. Two nulls
// become equal, and a null stays different from an empty string, which would be lost if null were
// turned into "".
std::string text(const char* s)
{
    return s ? s : "(none)";
}

// Gives null for an id without a descriptor, so callers assert on the result before using it. The
// id is used directly as an array index and must lie within variableIndexById.
const gen::VariableInfo* findById(uint32_t id)
{
    // The index has to stay signed, because a negative entry marks an id that has no place in
    // variableTable.
    const int index = gen::variableIndexById[id];
    return index < 0 ? nullptr : &gen::variableTable[index];
}

TEST(VariableRows, MatchTheCatalogue)
{
    for (const Row& row : rows) {
        // Adds the variable's name to failures raised in this pass of the loop; the comparisons
        // below would otherwise not tell which row they belong to.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.offset, row.layoutOffset);
        const gen::VariableInfo* v = findById(row.id);
        // Ends the whole test, since the lines below dereference v. The EXPECT checks let the loop
        // go on, so one run can report several wrong rows.
        ASSERT_NE(nullptr, v);
        EXPECT_STREQ(row.name, v->name);
        // The table stores a block as a number, so this checks the number and the order of
        // blocksInMemoryOrder together.
        EXPECT_STREQ(row.block, gen::blocksInMemoryOrder[v->memory].name);
        EXPECT_EQ(row.offset, v->offset);
        EXPECT_EQ(row.type, v->type);
        EXPECT_STREQ(row.typeName, v->typeName);
        EXPECT_EQ(text(row.minText), text(v->minText));
        EXPECT_EQ(text(row.maxText), text(v->maxText));
        EXPECT_EQ(text(row.sizeText), text(v->sizeText));
        // An entry reached through the id map has a descriptor; the entries of
        // undescribedVariables carry false here.
        EXPECT_TRUE(v->described);
    }
}

// The field count tells arrays from single values: 0 means no array, and 1 is an array that
// happens to have one element.
TEST(VariableRows, ArraysAndRecordsCarryTheirSizes)
{
    const gen::VariableInfo* clips = findById(842);    // CamClipList0: 500 records of 128 bytes
    ASSERT_NE(nullptr, clips);
    EXPECT_EQ(500u, clips->count);
    EXPECT_EQ(128u, clips->elementSize);
    // The total is count times element size: 500 * 128 = 64000.
    EXPECT_EQ(64000u, clips->bytes);
    const gen::VariableInfo* lens = findById(126);     // LensTableFocusMeter: one record
    ASSERT_NE(nullptr, lens);
    EXPECT_EQ(0u, lens->count);
    // The row offsets agree with this size: LensTableZoom at 41568 plus 12316 gives 53884, where
    // LensTableDescription starts. From LensTableFocusMeter at 4620 it is three tables to
    // LensTableZoom, 4620 + 3 * 12316 = 41568.
    EXPECT_EQ(12316u, lens->elementSize);
    const gen::VariableInfo* trace = findById(350);    // an array of one element is still an array
    ASSERT_NE(nullptr, trace);
    EXPECT_EQ(1u, trace->count);
    const gen::VariableInfo* name = findById(262);     // a string is sized, but no array
    ASSERT_NE(nullptr, name);
    // The catalogue gives this string a size text of "20" as well, so a size text alone does not
    // make a variable an array.
    EXPECT_EQ(0u, name->count);
    EXPECT_EQ(20u, name->bytes);
}

// These variables take up room in the MemLens struct, which moves the members behind them, but a
// lookup by id does not find them.
TEST(VariableRows, UndescribedVariablesHaveAPlaceButNoDescriptor)
{
    EXPECT_EQ(512u, offsetof(gen::MemLens, LoadLensFile));
    // Follows directly from the line above: LoadLensFile starts at 512 and takes 4096 bytes, so
    // the next free offset is 4608.
    EXPECT_EQ(4608u, offsetof(gen::MemLens, LoadLensFileSize));
    EXPECT_EQ(54024u, offsetof(gen::MemLens, LensTableFocusMeterRaw));
    EXPECT_EQ(57624u, offsetof(gen::MemLens, LensTableDescriptionRawSize));
    EXPECT_EQ(4096u, sizeof(gen::MemLens::LoadLensFile));
    ASSERT_EQ(12u, gen::undescribedCount);
    for (const gen::VariableInfo& v : gen::undescribedVariables) {
        SCOPED_TRACE(v.name);
        EXPECT_FALSE(v.described);
        EXPECT_STREQ("MemLens", gen::blocksInMemoryOrder[v.memory].name);
        // The entry knows its own id, but the map answers -1 for it, so findById would return
        // null.
        EXPECT_EQ(-1, gen::variableIndexById[v.id]);
    }
    // Index 6 is MemLens, counting the blocks from 0 in the order of the rows above.
    EXPECT_EQ(23u, gen::blocksInMemoryOrder[6].descriptorCount);
}

TEST(VariableRows, FlagsAreBytesAndEnumerationsWords)
{
    // Checked while compiling, so a changed storage type stops the build before a test runs.
    static_assert(std::is_same_v<decltype(gen::MemPersistent::RadioPower), uint8_t>);
    static_assert(std::is_same_v<decltype(gen::Motor::CalActive), uint8_t>);
    static_assert(std::is_same_v<std::underlying_type_t<decltype(gen::MemPersistent::Language)>, uint32_t>);
    gen::MemPersistent block {};
    // A bool member would turn the 2 into 1 on assignment, and the comparison below would fail.
    block.RadioPower = 2;       // another program may store any byte
    EXPECT_EQ(2, block.RadioPower);
    // Sets all 32 bits, so a narrower storage type would lose some of them on the way back.
    block.Language = static_cast<gen::Language>(0xffffffffu);
    EXPECT_EQ(0xffffffffu, static_cast<uint32_t>(block.Language));
}

// The id lookup the introspection builds on: memory index and position in the block's
// name-sorted run, counted from 0.
TEST(VariableRows, LookupByIdGivesMemoryAndSortedPosition)
{
    struct Case {
        uint32_t id;
        uint32_t memory;
        // Place within the block's own run, not in the whole table.
        uint32_t position;
        const char* name;
    };
    // Ids do not follow the name order: 1311 sits at position 15, while 1323 comes first in the
    // same block.
    const Case cases[] = {
        {314, 0, 50, "Language"},
        {1313, 22, 6, "AppIntrospectLogLevel"},   // MemApp: ...DriveCheck, Gui, Introspect
        {1311, 22, 15, "AppServiceLogLevel"},     // ...ScalePlanner, Service, TagReader, UartHub
        {1320, 22, 17, "AppUartHubLogLevel"},
        {1323, 22, 0, "AppBatteryKeeperLogLevel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = gen::variableIndexById[c.id];
        // Stops before a negative index is used to read the table.
        ASSERT_GE(index, 0);
        const gen::BlockInfo& block = gen::blocksInMemoryOrder[c.memory];
        EXPECT_STREQ(c.name, gen::variableTable[index].name);
        // Both sides are unsigned, so an index in front of the run wraps to a huge number and
        // fails too. With a run starting at 300, index 315 would give position 15.
        EXPECT_EQ(c.position, static_cast<uint32_t>(index) - block.firstVariable);
    }
    // The lowest ids are unused, 0 among them, and must be marked with -1; an entry left at 0
    // would point to the first variable of the table.
    for (uint32_t id = 0; id <= 6; ++id)
        EXPECT_EQ(-1, gen::variableIndexById[id]) << id;
}

// Walks the blocks in memory order and checks that their runs lie end to end in variableTable,
// which is what makes a position relative to firstVariable meaningful.
TEST(VariableRows, EveryBlockRunIsSortedByNameAndHoldsItsCount)
{
    // Running sum of the run lengths, and so the index where the next block has to begin. A gap or
    // an overlap between two runs shows as a difference.
    uint32_t next = 0;
    for (uint32_t m = 0; m < gen::blockCount; ++m) {
        const gen::BlockInfo& block = gen::blocksInMemoryOrder[m];
        SCOPED_TRACE(block.name);
        EXPECT_EQ(next, block.firstVariable);
        for (uint32_t i = 0; i < block.descriptorCount; ++i) {
            const gen::VariableInfo& v = gen::variableTable[block.firstVariable + i];
            EXPECT_EQ(m, v.memory);
            // The end of the variable may equal the block size but not pass it, so an access by
            // table offset and size stays inside the block.
            EXPECT_LE(v.offset + v.bytes, block.dataSize) << v.name;
            // The first entry of a run has no predecessor in its block, as the order starts anew
            // with each block. The comparison is strict, so a duplicate name fails as well. It
            // goes by byte value: ELEMENT_4 comes before EditVariable_Local because capital L
            // sorts before small d.
            if (i > 0) {
                EXPECT_LT(std::strcmp(gen::variableTable[block.firstVariable + i - 1].name, v.name), 0);
            }
        }
        next += block.descriptorCount;
    }
    // With the runs adjoining, an equal total means that no table entry is left outside a block.
    EXPECT_EQ(gen::variableCount, next);
}

}  // namespace
