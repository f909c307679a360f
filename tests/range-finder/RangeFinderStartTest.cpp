// range-finder without its device, and the splitting of received payloads into items. No pty
// is needed, so these run in every build.

#include "PayloadItems.h"
#include "RangeFinderWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using testing::ElementsAreArray;

namespace rftest {
namespace {

class WithoutDevice : public RangeFinderWorld {};

// Runs the program with no device attached and expects a normal exit with status 0 once the wait
// for the line is given up. The clock starts before the launch, so the measured time includes
// start-up.
TEST_F(WithoutDevice, TheProgramConnectsWaitsForTheLineAndEndsWell)
{
    const auto started = std::chrono::steady_clock::now();
    startProgram();
    EXPECT_EQ(program->wait(), 0) << program->log();
    const auto waited = std::chrono::steady_clock::now() - started;
    // Only a lower bound, with 100 ms of slack below the 5 s span; a slow machine can't fail it.
    EXPECT_GE(waited, std::chrono::milliseconds(4900)) << "the opener's span is 5 s";
    const std::string log = program->log();
    EXPECT_NE(log.find("Connected after"), std::string::npos) << log;
    EXPECT_NE(log.find("permanently failed"), std::string::npos) << log;
}

// ---- Payload items -----------------------------------------------------------------------------

struct Item {
    uint16_t header;
    // Where the item's data begins, counted from the start of the received bytes, so the two
    // header bytes are included.
    size_t offset;
    uint8_t length;
    bool operator==(const Item&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages; {
// 0x8D62, 2, 2 } prints as 8d62@2+2.
void PrintTo(const Item& item, std::ostream* out)
{
    *out << std::hex << item.header << "@" << std::dec << item.offset << "+" << int(item.length);
}

TEST(PayloadItems, AReceivedPayloadSplitsIntoItsWholeItems)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> received; // the last byte is the CRC byte
        std::vector<Item> items;
        bool whole;
    };
    // The low five bits of the big-endian header are the data length: 0x8D62 carries 2 bytes,
    // 0x8D9F carries 31, and 0x8D46 claims 6 where only 2 precede the CRC byte.
    const Case cases[] = {
        { "one item", { 0x8D, 0x62, 5, 17, 0xC0 }, { { 0x8D62, 2, 2 } }, true },
        { "two items", { 0x8D, 0x62, 5, 17, 0x8D, 0xE2, 0xF4, 0x01, 0xC0 }, { { 0x8D62, 2, 2 }, { 0x8DE2, 6, 2 } }, true },
        { "a header alone", { 0x8D, 0x80, 0xC0 }, { { 0x8D80, 2, 0 } }, true },
        { "31 data bytes", [] {
              std::vector<uint8_t> v { 0x8D, 0x9F };
              v.resize(2 + 31 + 1, 0x11);
              return v;
          }(),
          { { 0x8D9F, 2, 31 } }, true },
        { "the CRC byte alone", { 0xC0 }, {}, true },
        { "nothing", {}, {}, true },
        // What runs into the CRC byte is not part of the payload.
        { "one byte, no room for a header", { 0x8D, 0xC0 }, {}, false },
        { "a data byte short", { 0x8D, 0x62, 5, 0xC0 }, {}, false },
        { "a whole item, then one too long", { 0x8D, 0x62, 5, 17, 0x8D, 0x46, 1, 5, 0xC0 }, { { 0x8D62, 2, 2 } }, false },
        { "a whole item, then half a header", { 0x8D, 0x62, 5, 17, 0x8D, 0xC0 }, { { 0x8D62, 2, 2 } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Item> items;
        const bool whole = forEachItem(c.received, [&](const PayloadItem& item) {
            // The subtraction is valid only because item.data points into c.received itself, not
            // into a copy.
            items.push_back({ item.header, size_t(item.data - c.received.data()), item.length });
        });
        // Items ahead of a broken one are still delivered, so they are checked even where the
        // result is false.
        EXPECT_THAT(items, ElementsAreArray(c.items));
        EXPECT_EQ(whole, c.whole);
    }
}

TEST(PayloadItems, AnItemGoesOutAsHeaderAndData)
{
    const uint8_t control[] = { 0x80 };
    const uint8_t range[] = { 1, 2, 3, 4 };
    const uint8_t tooLong[32] = {};
    std::vector<uint8_t> out;
    // The header is the id shifted left by five, plus the length: 874 * 32 + 1 = 0x6D41, high byte
    // first.
    EXPECT_TRUE(appendItem(874, control, 1, out));
    EXPECT_EQ(out, (std::vector<uint8_t> { 0x6D, 0x41, 0x80 }));
    out.clear();
    EXPECT_TRUE(appendItem(875, range, 4, out));
    EXPECT_EQ(out, (std::vector<uint8_t> { 0x6D, 0x64, 1, 2, 3, 4 }));
    // 32 doesn't fit the five length bits. The buffer is deliberately not cleared first, so the
    // six bytes of the previous item show that a refusal appends nothing.
    EXPECT_FALSE(appendItem(875, tooLong, 32, out));
    EXPECT_EQ(out.size(), 6u) << "untouched";
}

} // namespace
} // namespace rftest
