// setAndPost without a broker connection: every post raises, so a call that returns quietly
// posted nothing, and one that raises had stored its value first.

#include "SetAndPost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Runs write and tells whether it tried to post, seen by the runtime_error it raises. A
// runtime_error with another message fails the test but still returns true; exceptions of other
// types pass through.
bool posts(const std::function<void()>& write)
{
    try {
        write();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Trying to post event without server connection"), std::string::npos)
            << e.what();
        return true;
    }
    return false;
}

// The 4 + 4 + 12 bytes leave no padding, so the last byte, which the whole-record test flips,
// belongs to text.
struct Record {
    int32_t number;
    float value;
    char text[12];
};

const Notify event { 7, 0, 0 };

} // namespace

TEST(SetAndPost, ValuesPostOnlyWhenTheirBytesChange)
{
    int32_t number = 5;
    EXPECT_FALSE(posts([&] { setAndPost(number, event, int32_t(5)); }));
    EXPECT_TRUE(posts([&] { setAndPost(number, event, int32_t(-5)); }));
    EXPECT_EQ(number, -5) << "stored before the post";

    uint8_t flag = 0;
    // The first post raised, yet the repeat is quiet: the value stored before the failed post is
    // what the next write is compared with.
    EXPECT_TRUE(posts([&] { setAndPost(flag, event, uint8_t(1)); }));
    EXPECT_FALSE(posts([&] { setAndPost(flag, event, uint8_t(1)); }));

    enum class Axis : uint32_t { Off, Focus };
    Axis axis = Axis::Off;
    EXPECT_TRUE(posts([&] { setAndPost(axis, event, Axis::Focus); }));
    EXPECT_EQ(axis, Axis::Focus);
}

TEST(SetAndPost, FloatsCompareByTheirBits)
{
    // Comparing with == would take -0.0 and +0.0 as equal and miss this change, and would take the
    // NaN below as different from itself and post it on each write.
    float zero = 0.0f;
    EXPECT_TRUE(posts([&] { setAndPost(zero, event, -0.0f); })) << "-0.0 is another value than +0.0";
    EXPECT_TRUE(std::signbit(zero));

    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(posts([&] { setAndPost(nan, event, std::numeric_limits<float>::quiet_NaN()); }))
        << "the same NaN bits are the same value";
}

TEST(SetAndPost, RecordsAreComparedAndCopiedWhole)
{
    Record stored {};
    Record next {};
    EXPECT_FALSE(posts([&] { setAndPost(stored, event, next); }));
    // Flips one bit in the first byte, then one in the last. The first call brings stored level
    // with next, so the second post is due to text[11] alone, behind a NUL at text[0] where a text
    // comparison would stop.
    for (size_t byte : { size_t(0), sizeof(Record) - 1 }) {
        reinterpret_cast<unsigned char*>(&next)[byte] ^= 0x40;
        EXPECT_TRUE(posts([&] { setAndPost(stored, event, next); })) << "byte " << byte;
        EXPECT_EQ(std::memcmp(&stored, &next, sizeof(Record)), 0);
    }
}

TEST(SetAndPost, TextsAreCutToTheField)
{
    char field[7] = "";
    EXPECT_FALSE(posts([&] { setAndPost(field, event, ""); })) << "empty onto empty";

    EXPECT_TRUE(posts([&] { setAndPost(field, event, "abcdef"); }));
    EXPECT_STREQ(field, "abcdef") << "N - 1 characters fit whole";
    EXPECT_FALSE(posts([&] { setAndPost(field, event, "abcdef"); }));

    // Changes the last character so that the over-long text after it, cut to abcdef, differs from
    // what is stored; straight after abcdef it would post nothing.
    EXPECT_TRUE(posts([&] { setAndPost(field, event, "abcdeX"); }));
    EXPECT_TRUE(posts([&] { setAndPost(field, event, "abcdefgh"); }));
    EXPECT_STREQ(field, "abcdef") << "cut to N - 1 characters";

    // The same over-long text again stores the same cut text: nothing changed, nothing posted.
    EXPECT_FALSE(posts([&] { setAndPost(field, event, "abcdefgh"); }));
    EXPECT_FALSE(posts([&] { setAndPost(field, event, "abcdefghijklmnop"); }));

    EXPECT_TRUE(posts([&] { setAndPost(field, event, "abc"); }));
    EXPECT_STREQ(field, "abc");
    EXPECT_TRUE(posts([&] { setAndPost(field, event, ""); }));
    EXPECT_STREQ(field, "");
}

TEST(SetAndPost, TextsAreCutBetweenCharacters)
{
    // "∞" is three bytes; a field of 5 holds 4, and a character that does not fit whole is left out.
    char field[5] = "";
    EXPECT_TRUE(posts([&] { setAndPost(field, event, "1∞∞"); }));
    EXPECT_STREQ(field, "1∞") << "a character that ends on the last byte stays";
    EXPECT_FALSE(posts([&] { setAndPost(field, event, "1∞∞"); })) << "cut the same way again";
    EXPECT_FALSE(posts([&] { setAndPost(field, event, "1∞"); }));

    // The limit of four bytes falls inside the ∞, which takes the third to fifth, so it is dropped
    // whole and two bytes remain.
    EXPECT_TRUE(posts([&] { setAndPost(field, event, "12∞"); }));
    EXPECT_STREQ(field, "12");
    EXPECT_FALSE(posts([&] { setAndPost(field, event, "12∞∞"); }));
}

TEST(SetAndPost, TextFieldWithoutTerminatorIsRepaired)
{
    // Another program may leave any bytes in the block.
    char field[4] = { 'a', 'b', 'c', 'd' };
    // The cut text abc differs from the field only in the fourth byte, where a NUL replaces d. The
    // check below gives the length 4 so that this NUL is compared too.
    EXPECT_TRUE(posts([&] { setAndPost(field, event, "abcd"); }));
    EXPECT_EQ(std::string(field, 4), std::string("abc\0", 4));
}
