// The variable classes and the readers the program hands the bridge.
#include "guivars/GuiVar.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Backend::Variable::MemoryMappedRead;
using Counter = MemoryMappedRead<unsigned int*, unsigned int>;
using FlagReader = MemoryMappedRead<unsigned char*, GuiType::Array>;

// One row holds the word in memory, the three constructor arguments of the reader, and the number
// that getValue must deliver for them.
struct BitFieldCase {
    uint32_t word;
    uint32_t mask;
    uint8_t shift;
    bool bcd;
    unsigned expected;
};

// The reader applies the mask first, then the shift, then the optional BCD decoding. 0x1234 masked
// with 0xFF00 is 0x1200, and shifted right by 8 it is 0x12. With bcd set, each hex digit counts as
// a decimal one, so 0x00123456 reads as 123456. Shifts of 32 and 200 must give 0, since C++ leaves
// a shift by the full width of the word or more undefined.
TEST(GuiReaders, BitFieldReaderMasksShiftsAndDecodesBcd)
{
    const BitFieldCase cases[] = {
        { 0x1234, 0xFF00, 8, false, 0x12 },
        { 0x00123456, 0xFFFFFFFF, 0, true, 123456 },
        { 0x99999999, 0xFFFFFFFF, 0, true, 99999999 },
        { 0xFFFFFFFF, 0xFFFFFFFF, 32, false, 0 },
        { 0xFFFFFFFF, 0xFFFFFFFF, 200, false, 0 },
        { 42, 0xFFFFFFFF, 0, false, 42 },
    };
    for (const auto& c : cases) {
        uint32_t word = c.word;
        Counter reader(c.mask, c.shift, c.bcd);
        reader.setAddress(&word);
        // No row expects 7, so a reader that returned true without writing the result would be
        // noticed.
        unsigned out = 7;
        EXPECT_TRUE(reader.getValue(out));
        EXPECT_EQ(out, c.expected) << std::hex << c.word << " mask " << c.mask;
        EXPECT_EQ(reader.mappedAddress(), &word);
        EXPECT_EQ(reader.size(), 1u);
        EXPECT_FALSE(reader.getRawValue(out));
    }
}

TEST(GuiReaders, BitFieldReaderFollowsTheWordAndRefusesWithoutAddress)
{
    // A zero shift and a full mask pass the word through, so only the handling of the address is
    // under test.
    Counter reader(0xFFFFFFFF, 0, false);
    unsigned out = 7;
    EXPECT_FALSE(reader.getValue(out));
    EXPECT_EQ(out, 7u);
    uint32_t word = 3;
    reader.setAddress(&word);
    // The reader keeps the address and not the value: the word goes from 3 to 9 after setAddress,
    // and the next read must give 9.
    word = 9;
    EXPECT_TRUE(reader.getDirectValue(out));
    EXPECT_EQ(out, 9u);
}

TEST(GuiReaders, ByteReaderCopiesExactlyItsLengthIntoTheCallersBuffer)
{
    std::array<unsigned char, 64> source {};
    // The source holds 1 to 64, which never equals the 0xEE filler, so a byte that was not copied
    // shows up in the comparison.
    for (unsigned i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i + 1);
    // Two bytes more than the reader's length leave one guard byte on each side of the target, at
    // index 0 and index 65.
    std::array<unsigned char, 66> buffer {};
    buffer.fill(0xEE);
    FlagReader reader(64);
    reader.setAddress(source.data());
    unsigned char* target = buffer.data() + 1;
    EXPECT_TRUE(reader.getValue(target));
    // The bytes go into the caller's buffer; the pointer passed in must not be redirected to the
    // source.
    EXPECT_EQ(target, buffer.data() + 1);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(std::memcmp(buffer.data() + 1, source.data(), 64), 0);
    EXPECT_EQ(buffer[65], 0xEE);
    EXPECT_EQ(reader.size(), 64u);
    EXPECT_FALSE(reader.getRawValue(target));
    EXPECT_FALSE(reader.getDirectValue(target));
}

// Each refusal is tried alone: first a good buffer without an address, then a good address with a
// null buffer.
TEST(GuiReaders, ByteReaderWithoutAddressOrBufferReadsNothing)
{
    FlagReader reader(2);
    unsigned char bytes[2] { 5, 5 };
    unsigned char* target = bytes;
    EXPECT_FALSE(reader.getValue(target));
    unsigned char source[2] { 1, 2 };
    reader.setAddress(source);
    target = nullptr;
    EXPECT_FALSE(reader.getValue(target));
}

TEST(GuiVarClasses, NoVariableHasADirectValue)
{
    Backend::Var<bool> flag;
    Backend::Var<int> number;
    Backend::Var<float> real;
    Backend::Var<const char*> text;
    bool b = true;
    int i = 1;
    float f = 1;
    const char* s = nullptr;
    EXPECT_FALSE(flag.getDirectValue(b));
    EXPECT_FALSE(number.getDirectValue(i));
    EXPECT_FALSE(real.getDirectValue(f));
    EXPECT_FALSE(text.getDirectValue(s));
    // Through the read interface the library sees, too.
    const Backend::Variable::IReadAccess<int>& read = number;
    EXPECT_FALSE(read.getDirectValue(i));
}

// The library finds each base at offset 0 of a Var it never sees defined.
TEST(GuiVarClasses, EachBaseSitsAtTheStartOfItsVar)
{
    Backend::Var<bool> flag;
    Backend::Var<int> number;
    Backend::Var<const char*> text;
    // static_cast to a base adjusts the pointer by that base's offset, so equal addresses after
    // the casts to void* mean an offset of 0.
    EXPECT_EQ(static_cast<void*>(static_cast<Backend::Variable::Flag<bool>*>(&flag)), static_cast<void*>(&flag));
    EXPECT_EQ(static_cast<void*>(static_cast<Backend::Variable::Scalar<int>*>(&number)), static_cast<void*>(&number));
    EXPECT_EQ(static_cast<void*>(static_cast<Backend::Variable::String<const char*>*>(&text)),
              static_cast<void*>(&text));
    // Equal sizes mean that Var adds no data of its own to its base; a new member in Var would
    // normally stop the build here.
    static_assert(sizeof(Backend::Var<int>) == sizeof(Backend::Variable::Scalar<int>));
    static_assert(sizeof(Backend::Var<bool>) == sizeof(Backend::Variable::Flag<bool>));
    static_assert(sizeof(Backend::Var<GuiType::CEnum<int>>) == sizeof(Backend::Variable::Enum<int>));
    static_assert(sizeof(Backend::Var<GuiType::Array>) == sizeof(Backend::Variable::Array));
}

} // namespace
