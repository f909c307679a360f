#pragma once

// The access layer in the test world (World.h): the blocks as the settings manager creates
// them, read back through a second mapping as any other program reads them, and the real
// broker with every event recorded, so a test sees what the layer posted, with the record's
// words, in order.

#include "SharedMemProtocolAccess.h"
#include "World.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace accesstest {

using testsupport::SharedBlock;

// A byte range [begin, end) of a block.
struct ByteRange {
    size_t begin;
    size_t end;
    bool operator==(const ByteRange&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ByteRange& range);

// The bytes that differ, joined into ranges.
std::vector<ByteRange> changedRanges(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

class AccessWorld : public testsupport::WorldTest {
protected:
    void SetUp() override { ASSERT_TRUE(published().empty()); }

public:
    // Named, so that tables of cases can name a block by member pointer.
    SharedBlock* persistentBlock { &block<gen::MemPersistent>() };
    SharedBlock* dynamicBlock { &block<gen::MemDynamic>() };
    SharedBlock* cameraBlock { &block<gen::MemCamera>() };
    SharedBlock* lensBlock { &block<gen::MemLens>() };
    SharedBlock* motorsBlock { &block<gen::MemMotors>() };
    SharedBlock* guiLocalBlock { &block<gen::MemGuiLocal>() };
    SharedBlock* lensProgrammingBlock { &block<gen::MemLensProgramming>() };
    SharedBlock* diopterBlock { &block<gen::MemDiopter>() };
    SharedBlock* externalDevicesBlock { &block<gen::MemExternalDevices>() };
    SharedBlock* distanceMeasureBlock { &block<gen::MemDistanceMeasure>() };
    SharedBlock* debugBlock { &block<gen::MemDebug>() };
    SharedBlock* staticBlock { &block<gen::MemStatic>() };

protected:
    // The blocks as the layer and the tests' preconditions write them.
    gen::MemPersistent* persistent { &mem<gen::MemPersistent>() };
    gen::MemDynamic* dynamic { &mem<gen::MemDynamic>() };
    gen::MemCamera* camera { &mem<gen::MemCamera>() };
    gen::MemLens* lens { &mem<gen::MemLens>() };
    gen::MemMotors* motors { &mem<gen::MemMotors>() };
    gen::MemLensProgramming* lensProgramming { &mem<gen::MemLensProgramming>() };
    gen::MemDiopter* diopter { &mem<gen::MemDiopter>() };
    gen::MemExternalDevices* externalDevices { &mem<gen::MemExternalDevices>() };
    gen::MemDistanceMeasure* distanceMeasure { &mem<gen::MemDistanceMeasure>() };
    gen::MemDebug* debug { &mem<gen::MemDebug>() };
    gen::MemStatic* statics { &mem<gen::MemStatic>() };

    SharedMemProtocolAccess access { blocks() };
};

// The text as a 30-byte list entry holds it, zero-padded.
std::vector<uint8_t> padded(const std::string& text, size_t capacity);

// Byte offsets of the camera block's lists, fixed by its layout.
namespace memcamera {
inline constexpr size_t speedList = 1312;
inline constexpr size_t speedListSize = 1792;
inline constexpr size_t shutterList = 1796;
inline constexpr size_t shutterListSize = 1916;
inline constexpr size_t exposureIndexList = 1920;
inline constexpr size_t exposureIndexListSize = 2820;
inline constexpr size_t whiteBalanceList = 2824;
inline constexpr size_t whiteBalanceListSize = 6824;
inline constexpr size_t extendedListPresent = 6828;
inline constexpr size_t extendedListFlags = 6829;
inline constexpr size_t ndFilterList = 6893;
inline constexpr size_t ndFilterListSize = 7796;
inline constexpr size_t exposureTimeList = 7800;
inline constexpr size_t exposureTimeListSize = 7920;
inline constexpr size_t userSetupList = 7924;
inline constexpr size_t userSetupListSize = 9004;
inline constexpr size_t liveCamInfoList = 9912;
inline constexpr size_t liveCamInfoListSize = 10812;
inline constexpr size_t userButtons = 405;
inline constexpr size_t clipList0 = 11976;
inline constexpr size_t clipList0Flags = 11912;
inline constexpr size_t clipList1 = 76076;
} // namespace memcamera

// The parts of the radio, as its records number them.
inline constexpr int zoomPart = 0;
inline constexpr int focusPart = 1;
inline constexpr int auxPart = 4;
inline constexpr int filterPart = 6;

} // namespace accesstest
