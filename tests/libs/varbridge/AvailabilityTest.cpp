// Availability bits: which slot decides, renumbered bits, and the caches that let the
// synchronisation notify only when the shared bytes changed.

#include "BridgeSupport.h"

using namespace Backend;
using namespace BridgeTest;
using Variable::AvailableFlag;

namespace {

const Variable::EnumType<int, Variable::OpMode::Deployment>::EnumValue availabilityAxes[] = {
    { 0, 16 }, { 1, 12 }, { 2, 13 }, { 3, 19 }, { 4, 8 },
};
const Variable::EnumType<int, Variable::OpMode::Deployment> availabilityAxisType(availabilityAxes, 5);

// One bit array with its slot buffers, configured on a flag or an enumeration.
struct Bits {
    // bytes stands in for shared memory, data is the slot's read buffer and cache holds the bytes
    // last synchronised. ByteProvider copies its whole length into data, so data must be at least
    // as long as bytes.
    unsigned char bytes[2] {};
    unsigned char data[2] {};
    unsigned char cache[2] {};
    // Points into this same object: a copied Bits would go on reading the bytes of the one it was
    // copied from.
    ByteProvider provider { bytes, sizeof bytes };

    explicit Bits(unsigned char low, unsigned char high = 0xFF)
    {
        bytes[0] = low;
        bytes[1] = high;
    }
    void configure(AvailableFlag& availability, unsigned char kind, AvailableFlag::FlagType type)
    {
        availability.configAvailableVariables(&provider, kind, type);
        availability.configAvailableVariableCaches(data, cache, kind, type);
    }
};

class AvailabilityTest : public Bridge {
protected:
    Var<GuiType::CEnum<int>> axis { &availabilityAxisType };
};

// 3 is the full answer: bit 0 means shown, bit 1 means selectable. A kind 0 slot can take away the
// first and a kind 1 slot the second; isNotSetable is true once either is missing.
TEST_F(AvailabilityTest, NothingConfiguredMeansShownAndSelectable)
{
    Var<bool> flag;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(axis.properties(i), 3);
        EXPECT_FALSE(axis.isNotSetable(i));
    }
    EXPECT_EQ(flag.properties(false), 3);
    EXPECT_EQ(flag.properties(true), 3);
}

struct SlotCase {
    const char* what;
    unsigned char kind;
    AvailableFlag::FlagType type;
    unsigned char bits;
    int entry;
    int properties;
};

// 0b11011 has bit 2 clear, so under kind 0 and type 0 entry 2 drops from 3 to 2; 0b11101 under
// kind 1 drops entry 1 to 1. Entry 5 stays 3 although its bit is clear, because the table ends at
// entry 4.
TEST_F(AvailabilityTest, OneSlotClearsItsKindsBit)
{
    const SlotCase cases[] = {
        { "type 0: a clear bit hides", 0, AvailableFlag::SetIsAvailable, 0b11011, 2, 2 },
        { "type 0: a set bit shows", 0, AvailableFlag::SetIsAvailable, 0b11011, 1, 3 },
        { "type 1: a set bit hides", 0, AvailableFlag::SetIsUnavailable, 0b00100, 2, 2 },
        { "type 1: a clear bit shows", 0, AvailableFlag::SetIsUnavailable, 0b00100, 3, 3 },
        { "kind 1 locks", 1, AvailableFlag::SetIsAvailable, 0b11101, 1, 1 },
        { "entry beyond the table", 0, AvailableFlag::SetIsAvailable, 0x00, 5, 3 },
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        Var<GuiType::CEnum<int>> variable { &availabilityAxisType };
        Bits bits(c.bits);
        bits.configure(variable.availability(), c.kind, c.type);
        EXPECT_EQ(variable.properties(c.entry), c.properties);
        EXPECT_EQ(variable.isNotSetable(c.entry), c.properties != 3);
    }
}

// The slots contradict each other on entry 1: a set bit means selectable to type 0 and locked to
// type 1. The read count shows that type 1 is not even asked while type 0 can answer.
TEST_F(AvailabilityTest, TypeZeroSlotDecidesBeforeTypeOne)
{
    Bits available(0xFF);
    Bits unavailable(0xFF);
    available.configure(axis.availability(), 1, AvailableFlag::SetIsAvailable);
    unavailable.configure(axis.availability(), 1, AvailableFlag::SetIsUnavailable);
    EXPECT_EQ(axis.properties(1), 3);
    EXPECT_EQ(unavailable.provider.reads, 0);

    // Once the type 0 slot cannot be read, the type 1 slot is asked.
    available.provider.failing = true;
    EXPECT_EQ(axis.properties(1), 1);
}

// An unreadable bit takes nothing away. Bit 4 lies in the single byte and hides entry 4; bit 12
// needs byte 1 (12 / 8), so the lookup fails and entry 0 keeps 3.
TEST_F(AvailabilityTest, BitBeyondTheProvidersBytesIsNotReadable)
{
    unsigned char one = 0x00, data = 0;
    ByteProvider provider(&one, 1);
    Var<GuiType::CEnum<int>> wide { &availabilityAxisType };
    wide.availability().configAvailableVariables(&provider, 0, AvailableFlag::SetIsAvailable);
    wide.availability().configAvailableVariableCaches(&data, nullptr, 0, AvailableFlag::SetIsAvailable);
    EXPECT_EQ(wide.properties(4), 2);
    bool out = true;
    // Bit 12 would lie in a second byte the provider does not have.
    static const unsigned farBit[] = { 12 };
    wide.availability().configAvailableBitOffsets(farBit, 0, AvailableFlag::SetIsAvailable);
    EXPECT_FALSE(wide.getAvailableFlag(0, 0, out));
    EXPECT_EQ(wide.properties(0), 3);
}

TEST_F(AvailabilityTest, FlagReadsBitZeroForFalseAndBitOneForTrue)
{
    Var<bool> lock;
    Bits bits(0b10);
    bits.configure(lock.availability(), 0, AvailableFlag::SetIsAvailable);
    EXPECT_EQ(lock.properties(false), 2);
    EXPECT_EQ(lock.properties(true), 3);
    bool out = false;
    // Bit 2 would still lie within the provider's two bytes; it is refused because a flag has just
    // the entries 0 and 1.
    EXPECT_FALSE(lock.getAvailableFlag(0, 2, out));
}

// Entry 0 reads bit 5, which is set, and entry 1 reads bit 3, which is clear. Without the table
// both would read clear bits, 0 and 1, and be hidden.
TEST_F(AvailabilityTest, BitTableRenumbersTheEntries)
{
    static const unsigned order[] = { 5, 3 };
    Bits bits(0b00100000);
    bits.configure(axis.availability(), 0, AvailableFlag::SetIsAvailable);
    axis.availability().configAvailableBitOffsets(order, 0, AvailableFlag::SetIsAvailable);
    EXPECT_EQ(axis.properties(0), 3);
    EXPECT_EQ(axis.properties(1), 2);
}

TEST_F(AvailabilityTest, ValueMaskHasNoSlotsAndOtherKindsAreIgnored)
{
    Bits bits(0x00);
    {
        // GoogleTest allows one stdout capture at a time and text() ends it, so this one must be
        // read before the next is built. The message comes twice because configure makes two
        // calls.
        StdoutCapture capture;
        bits.configure(axis.availability(), 0, AvailableFlag::ValueMask);
        EXPECT_EQ(capture.text(), "no implementation for VALUEMASK!no implementation for VALUEMASK!");
    }
    {
        StdoutCapture capture;
        bits.configure(axis.availability(), 2, AvailableFlag::SetIsAvailable);
        EXPECT_NE(capture.text().find("kind 2"), std::string::npos);
    }
    EXPECT_EQ(axis.properties(0), 3);
    EXPECT_EQ(bits.provider.reads, 0);
}

// The clear bit would hide entry 0, but without a buffer to read into the slot counts as
// unreadable.
TEST_F(AvailabilityTest, ProviderWithoutBuffersIsNotReadable)
{
    Bits bits(0x00);
    axis.availability().configAvailableVariables(&bits.provider, 0, AvailableFlag::SetIsAvailable);
    EXPECT_EQ(axis.properties(0), 3);
    EXPECT_TRUE(axis.syncData(false));
}

// The forced synchronisation notifies and leaves the current bytes in the cache, so the next one
// finds no difference. 0xFB clears bit 2, which gives one more notification and a refreshed cache;
// the value itself never moves.
TEST_F(AvailabilityTest, EnumSyncNotifiesOnceWhenTheBytesChange)
{
    RecordingObserver observer { "observer" };
    Engine::Observer* table[] = { &observer };
    axis.attach(table, 1);
    Bits bits(0xFF);
    bits.configure(axis.availability(), 0, AvailableFlag::SetIsAvailable);
    axis.syncData(true);
    ASSERT_EQ(journal().size(), 1u);

    axis.syncData(false);
    EXPECT_EQ(journal().size(), 1u);
    bits.bytes[0] = 0xFB;
    axis.syncData(false);
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(bits.cache[0], 0xFB);
    axis.syncData(false);
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(axis.value(), 0);
}

// Unlike an enumeration, a flag stays silent here although the provider's second byte, 0xFF,
// differs from the zeroed cache.
TEST_F(AvailabilityTest, FlagSyncNotifiesOnlyWhenForced)
{
    RecordingObserver observer { "observer" };
    Engine::Observer* table[] = { &observer };
    Var<bool> lock;
    lock.attach(table, 1);
    Bits bits(0xFF);
    bits.configure(lock.availability(), 0, AvailableFlag::SetIsAvailable);
    bits.bytes[0] = 0;
    lock.syncData(false);
    EXPECT_TRUE(journal().empty());
    lock.syncData(true);
    EXPECT_EQ(journal().size(), 1u);
}

} // namespace
