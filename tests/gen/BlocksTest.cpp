// The 23 blocks in both orders, their sizes and the layouts around the unused room.
#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Every block's layout type, for the checks that need the type itself.
#define EACH_BLOCK(X)                                                                                               \
    X(MemPersistent) X(MemSemiPersistent) X(MemDynamic) X(MemDistanceMeasure) X(MemCamera) X(MemStatic) X(MemLens) \
    X(MemLensMarkers) X(MemExternalDevices) X(MemMotors) X(MemHwControl) X(MemBluetooth) X(MemGuiLocal)           \
    X(MemServiceMode) X(MemDeviceState) X(MemMedia) X(MemUserSetups) X(MemLensProgramming) X(MemTestautomation)   \
    X(MemDebug) X(MemScalePlanner) X(MemDiopter) X(MemApp)

// One expected row of the start-up order. Rows are compared with gen::blocksInGuiOrder by
// position, so moving a row here changes the expectation just as changing a size does.
struct Block {
    const char* name;
    uint32_t size;
};

// Order and sizes of the GUI program's start-up.
const Block guiOrder[] = {
    {"MemDynamic", 492},         {"MemDistanceMeasure", 3620}, {"MemStatic", 300},
    {"MemExternalDevices", 3712}, {"MemPersistent", 1716},      {"MemGuiLocal", 40840},
    {"MemLens", 59292},          {"MemSemiPersistent", 10460}, {"MemMotors", 732},
    {"MemBluetooth", 520},       {"MemServiceMode", 2844},     {"MemDiopter", 904},
    {"MemHwControl", 7264},      {"MemCamera", 140224},        {"MemLensMarkers", 15},
    {"MemDeviceState", 24},      {"MemMedia", 20392},          {"MemUserSetups", 22},
    {"MemScalePlanner", 15000},  {"MemLensProgramming", 152},  {"MemTestautomation", 28},
    {"MemDebug", 380},           {"MemApp", 72},
};

// One expected row of the memory order. The row's own position is a fourth expected value: it must
// equal the block's memoryIndex.
struct MemoryEntry {
    const char* name;
    uint32_t size;
    uint32_t descriptors;
};

// MemPersistent is row 0, MemLens row 6 and MemApp row 22. A block put in between shifts the index
// of the blocks after it, so the rows here and the indices in the traits have to move together.
const MemoryEntry memoryOrder[] = {
    {"MemPersistent", 1716, 167},    {"MemSemiPersistent", 10460, 10}, {"MemDynamic", 492, 122},
    {"MemDistanceMeasure", 3620, 100}, {"MemCamera", 140224, 134},     {"MemStatic", 300, 12},
    {"MemLens", 59292, 23},          {"MemLensMarkers", 15, 15},       {"MemExternalDevices", 3712, 31},
    {"MemMotors", 732, 53},          {"MemHwControl", 7264, 41},       {"MemBluetooth", 520, 5},
    {"MemGuiLocal", 40840, 223},     {"MemServiceMode", 2844, 36},     {"MemDeviceState", 24, 12},
    {"MemMedia", 20392, 11},         {"MemUserSetups", 22, 5},         {"MemLensProgramming", 152, 38},
    {"MemTestautomation", 28, 8},    {"MemDebug", 380, 7},             {"MemScalePlanner", 15000, 78},
    {"MemDiopter", 904, 21},         {"MemApp", 72, 18},
};

TEST(Blocks, BothOrdersListEveryBlockWithItsSize)
{
    // This has to be an ASSERT: the loop below uses blockCount to index the two local arrays,
    // which hold 23 rows each, and a greater count would read past their ends.
    ASSERT_EQ(23u, gen::blockCount);
    uint32_t total = 0;
    for (uint32_t i = 0; i < gen::blockCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(guiOrder[i].name, gen::blocksInGuiOrder[i].name);
        EXPECT_EQ(guiOrder[i].size, gen::blocksInGuiOrder[i].dataSize);
        EXPECT_STREQ(memoryOrder[i].name, gen::blocksInMemoryOrder[i].name);
        EXPECT_EQ(memoryOrder[i].size, gen::blocksInMemoryOrder[i].dataSize);
        EXPECT_EQ(memoryOrder[i].descriptors, gen::blocksInMemoryOrder[i].descriptorCount);
        EXPECT_EQ(i, gen::blocksInMemoryOrder[i].memoryIndex);
        // The sum is taken over the expected sizes, not the generated ones, so the check against
        // 309005 also catches a mistyped row in guiOrder. Sizes are added as they are, with no
        // rounding between blocks: MemLensMarkers adds 15 and MemUserSetups 22.
        total += guiOrder[i].size;
    }
    EXPECT_EQ(309005u, total);
    EXPECT_EQ(309005u, gen::totalDataSize);
    // The fifth block of the GUI order is the first one in memory. memoryIndex is what leads from
    // a row of one order to the other; the position in the GUI order says nothing about it.
    EXPECT_EQ(0u, gen::blocksInGuiOrder[4].memoryIndex);   // MemPersistent
}

TEST(Blocks, LayoutStructsHaveTheDataSizes)
{
// Holds the size in the traits to the size the compiler gives the struct, so a member added,
// dropped or aligned differently shows up. The streamed #B puts the block's name into the failure,
// as the expansions share one source line.
#define SIZE(B) EXPECT_EQ(gen::BlockTraits<gen::B>::dataSize, sizeof(gen::B)) << #B;
    EACH_BLOCK(SIZE)
#undef SIZE
    // Blocks of bools and texts only are not rounded up.
    EXPECT_EQ(15u, sizeof(gen::MemLensMarkers));
    EXPECT_EQ(22u, sizeof(gen::MemUserSetups));
    EXPECT_STREQ("MemLens", gen::BlockTraits<gen::MemLens>::name);
    EXPECT_EQ(6u, gen::BlockTraits<gen::MemLens>::memoryIndex);
}

TEST(Blocks, TheBlockSetFindsEveryBlockByItsOwnMemoryIndex)
{
    // One aligned cell per row of the memory table, placed by the row's index: a block whose
    // traits named another index would be found in another block's place.
    struct alignas(16) Cell {
        // One byte is enough, because alignas(16) rounds the cell up to 16 bytes. The cells are
        // never filled with block data; the test compares their addresses only.
        unsigned char byte;
    };
    Cell data[gen::blockCount] {};
    gen::BlockSet set;
    for (uint32_t i = 0; i < gen::blockCount; ++i)
        set.set(gen::blocksInMemoryOrder[i].memoryIndex, &data[i]);
    // Looks the cell up by the block's name in the memory table and so does not use
    // BlockTraits::memoryIndex, the value under test. Going through the traits here would compare
    // the index with itself. A name that is not in the table gives nullptr.
    const auto row = [&](const char* name) -> const void* {
        for (uint32_t i = 0; i < gen::blockCount; ++i)
            if (std::string(gen::blocksInMemoryOrder[i].name) == name)
                return &data[i];
        return nullptr;
    };
// #B turns the type's name into the key for row(), so type, table row and stored pointer must all
// agree. For MemLens, find and get both have to lead to &data[6].
#define FOUND(B)                                                                                             \
    EXPECT_EQ(static_cast<const void*>(set.find<gen::B>()), row(#B)) << #B;                              \
    EXPECT_EQ(static_cast<const void*>(&set.get<gen::B>()), row(#B)) << #B;                              \
    EXPECT_STREQ(gen::BlockTraits<gen::B>::name, #B);
    EACH_BLOCK(FOUND)
#undef FOUND

    // A set that holds nothing finds nothing.
    const gen::BlockSet empty;
    // Both ways in are tried on the empty set: by type and by plain index. Each must answer
    // nullptr for a block that was not set.
    EXPECT_EQ(empty.find<gen::MemApp>(), nullptr);
    EXPECT_EQ(empty.data(gen::BlockTraits<gen::MemApp>::memoryIndex), nullptr);
}

TEST(Blocks, RecordsSitWhereTheCatalogueSays)
{
    const size_t motors[] = {offsetof(gen::MemMotors, FocusMotor), offsetof(gen::MemMotors, IrisMotor),
                             offsetof(gen::MemMotors, ZoomMotor), offsetof(gen::MemMotors, AUXMotor),
                             offsetof(gen::MemMotors, ZVJMotor), offsetof(gen::MemMotors, CinefadeMotor)};
    // The six motor records lie back to back from the start of the block, 96 bytes each:
    // FocusMotor at 0, IrisMotor at 96 and so on to CinefadeMotor at 480.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(96 * i, motors[i]);
    // Lens tables follow each other in steps of 12316 bytes, the size of one gen::LensTable: 4620,
    // then 16936. The factor 3 for LensTableZoom gives 41568, which leaves room for one more table
    // between the imperial one and it.
    EXPECT_EQ(4620u, offsetof(gen::MemLens, LensTableFocusMeter));
    EXPECT_EQ(4620u + 12316u, offsetof(gen::MemLens, LensTableFocusImperial));
    EXPECT_EQ(4620u + 3 * 12316u, offsetof(gen::MemLens, LensTableZoom));
    // Offset plus size is the end of the list. With 128 entries of 20 bytes, 2560 in all, an end
    // at 3608 means that the list starts at 1048.
    EXPECT_EQ(3608u, offsetof(gen::MemDistanceMeasure, VxjCoordinatesList) +
                         sizeof(gen::MemDistanceMeasure::VxjCoordinatesList));
    EXPECT_EQ(128u, sizeof(gen::MemDistanceMeasure::VxjCoordinatesList) / sizeof(gen::VxjCoordinates));
    // The same check of an end: 256 entries of 50 bytes take 12800, so the list must stop at
    // 14448. A changed entry count or entry size would move it.
    EXPECT_EQ(1648u + 256u * 50u, offsetof(gen::MemGuiLocal, FileBrowserEntryList) +
                                     sizeof(gen::MemGuiLocal::FileBrowserEntryList));
    EXPECT_EQ(504u, offsetof(gen::MemPersistent, RadioModuleList));
}

TEST(Blocks, UnusedRoomIsKeptFree)
{
    // MemHwControl: DataMounted ends at 6645, the next variable starts at 7252.
    EXPECT_EQ(6644u, offsetof(gen::MemHwControl, DataMounted));
    // That leaves 607 bytes between the two members. Closing the gap would move
    // VibrationTicLength, and with it the place at which its value is found in the block.
    EXPECT_EQ(7252u, offsetof(gen::MemHwControl, VibrationTicLength));
    // MemMedia: FirmwareLoaderFileListIndex ends at 4000; PrepareUsbMedium lies at 20388, and the
    // block is rounded up to 20392.
    EXPECT_EQ(3996u, offsetof(gen::MemMedia, FirmwareLoaderFileListIndex));
    EXPECT_EQ(20388u, offsetof(gen::MemMedia, PrepareUsbMedium));
    EXPECT_EQ(20392u, sizeof(gen::MemMedia));
}

}  // namespace
