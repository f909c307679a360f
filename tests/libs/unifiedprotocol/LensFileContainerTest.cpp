// The lens-file container against a receiver written from the container's description: it
// checks the start item, collects numbered packets, asks for a missing one, and takes the
// name and the file back out of the content once the end item comes.

#include "LensFileContainer.h"

#include "gen/Blocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using testing::ElementsAre;

namespace {

using Bytes = std::vector<uint8_t>;

// The check of the description, bit by bit: reflected 0x1021 (0x8408) from 0, complemented.
uint16_t referenceCheck(const Bytes& bytes)
{
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    // Empty input leaves crc at 0, so its check is 0xFFFF.
    return uint16_t(~crc);
}

// The camera side: packets must come in number order; a gap is reported once as missing.
struct Receiver {
    uint16_t check { 0 };
    // Data packets count from 1; the start item has 0 in that place.
    uint8_t expected { 1 };
    Bytes content;
    bool ended { false };
    std::optional<uint8_t> missing;

    void start(const Bytes& item)
    {
        ASSERT_EQ(item.size(), 4u);
        EXPECT_EQ(item[0], 0);
        EXPECT_EQ(item[1], LensFileContainer::lensFileKind);
        // High byte first: a check of 0xDE76 arrives as DE 76.
        check = uint16_t(item[2] << 8 | item[3]);
    }
    void packet(const Bytes& item)
    {
        ASSERT_FALSE(item.empty());
        if (item[0] != expected) {
            // Whatever follows the gap is dropped, not kept for later, so the sender has to go on
            // from the missing number and repeat all that came after it. Only the first gap is
            // noted.
            if (!missing)
                missing = expected;
            return;
        }
        // After 255 comes 1, not 0.
        expected = uint8_t(expected == 255 ? 1 : expected + 1);
        // A packet of nothing but its number is the end; the insert below then adds no bytes.
        if (item.size() == 1)
            ended = true;
        content.insert(content.end(), item.begin() + 1, item.end());
    }
    // Reads up to the first NUL, so the content must already hold the whole name with its NUL.
    std::string name() const { return std::string(reinterpret_cast<const char*>(content.data())); }
    Bytes file() const
    {
        const size_t at = name().size() + 1;
        // The limit keeps the start within the content when no file bytes follow the name.
        return Bytes(content.begin() + std::ptrdiff_t(std::min(at, content.size())), content.end());
    }
};

// Counts up from 7 and wraps after 255, so longer sequences contain zero bytes too: the byte at
// index 249 is 0. A NUL inside the file must not disturb the split into name and file.
Bytes sequence(size_t count)
{
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), uint8_t(7));
    return bytes;
}

TEST(LensFileContainerTest, ContentIsTheFileNameWithItsNulThenTheFile)
{
    EXPECT_EQ(LensFileContainer::content("/media/usb/lenses/Prime 50.tab", Bytes { 1, 2 }),
              (Bytes { 'P', 'r', 'i', 'm', 'e', ' ', '5', '0', '.', 't', 'a', 'b', 0, 1, 2 }));
    EXPECT_EQ(LensFileContainer::content("plain", Bytes {}), (Bytes { 'p', 'l', 'a', 'i', 'n', 0 }));
    // A path that ends in a slash has an empty name, of which only the NUL is left.
    EXPECT_EQ(LensFileContainer::content("/folder/", Bytes { 9 }), (Bytes { 0, 9 }));
}

TEST(LensFileContainerTest, CheckValueIsTheComplementedReflectedCrc)
{
    const Bytes digits { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    for (const Bytes& bytes : { Bytes {}, digits, sequence(4353) })
        EXPECT_EQ(LensFileContainer::checkValue(bytes), referenceCheck(bytes)) << bytes.size();
    // Reflected 0x1021 from 0 over "123456789" is 0x2189.
    EXPECT_EQ(LensFileContainer::checkValue(digits), uint16_t(~0x2189));
}

TEST(LensFileContainerTest, AFileRoundTripsThroughTheReceiverOnBothPacketSizes)
{
    for (size_t packetSize : { LensFileContainer::canPacketSize, LensFileContainer::radioPacketSize }) {
        // 4000 bytes of file: more than 255 packets, so the numbers wrap.
        const Bytes file = sequence(4000);
        const Bytes content = LensFileContainer::content("/home/root/lenses/Zoom 25-250.tab", file);
        LensFileContainer container(content, packetSize);
        Receiver receiver;
        receiver.start(container.startItem());
        Bytes item;
        int items = 0;
        std::vector<int> progress;
        while (container.nextItem(item)) {
            receiver.packet(item);
            ++items;
            progress.push_back(container.progress());
        }
        EXPECT_TRUE(receiver.ended);
        EXPECT_FALSE(receiver.missing);
        EXPECT_EQ(receiver.name(), "Zoom 25-250.tab");
        EXPECT_EQ(receiver.file(), file);
        // The check announced in the start item covers name, NUL and file together, not the file
        // alone.
        EXPECT_EQ(referenceCheck(receiver.content), receiver.check);
        // Rounded up, plus the end item. The name with its NUL takes 16 bytes, so the content is
        // 4016; packets of 7 make 574 and the end 575.
        EXPECT_EQ(size_t(items), (content.size() + packetSize - 1) / packetSize + 1) << "the data, then the end";
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // Progress is in thousandths of the content.
        EXPECT_EQ(progress.back(), 1000);
        EXPECT_TRUE(container.finished());
    }
}

TEST(LensFileContainerTest, AContentOfWholePacketsEndsWithTheCounterAlone)
{
    // 14 bytes fill two packets of 7 exactly, so the end needs a third item that carries only its
    // number.
    LensFileContainer container(sequence(14), LensFileContainer::canPacketSize);
    std::vector<Bytes> items;
    Bytes item;
    while (container.nextItem(item))
        items.push_back(item);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].size(), 8u);
    EXPECT_EQ(items[1].size(), 8u);
    EXPECT_EQ(items[2], (Bytes { 3 }));
}

TEST(LensFileContainerTest, AMissingPacketIsSentAgainFromItsNumber)
{
    const Bytes content = sequence(60);
    LensFileContainer container(content, LensFileContainer::canPacketSize);
    Receiver receiver;
    receiver.start(container.startItem());
    Bytes item;
    // Packet 3 is lost on the way; the receiver reports it after packet 5.
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(container.nextItem(item));
        if (i != 3)
            receiver.packet(item);
    }
    ASSERT_EQ(receiver.missing, 3);
    // Five packets of 7 bytes are out, lost or not: 35000 / 60 = 583.
    EXPECT_EQ(container.progress(), 35 * 1000 / 60);
    ASSERT_TRUE(container.resumeAt(3));
    // Packets 1 and 2 count as delivered, 14 bytes; everything from packet 3 on is due again.
    EXPECT_EQ(container.bytesLeft(), 60u - 14u);
    // The receiver still expects 3, having dropped 4 and 5, so the repeated run joins without a
    // gap or a double.
    while (container.nextItem(item))
        receiver.packet(item);
    EXPECT_EQ(receiver.content, content);
    EXPECT_TRUE(receiver.ended);

    // A number no packet carried yet changes nothing.
    LensFileContainer fresh(content);
    EXPECT_FALSE(fresh.resumeAt(1));
    // 0 is not the number of any data packet.
    EXPECT_FALSE(fresh.resumeAt(0));
    ASSERT_TRUE(fresh.nextItem(item));
    EXPECT_FALSE(fresh.resumeAt(2));
    EXPECT_TRUE(fresh.resumeAt(1));
    // Going back to packet 1 makes the whole content due again.
    EXPECT_EQ(fresh.bytesLeft(), content.size());
}

TEST(LensFileContainerTest, AWrappedNumberResumesAtItsLatestPacket)
{
    const Bytes content = sequence(7 * 300);
    LensFileContainer container(content, 7);
    Bytes item;
    // Sends the packets with index 0 to 259. The number is index % 255 + 1, so the numbers have
    // started over after index 254.
    for (int i = 0; i < 260; ++i)
        ASSERT_TRUE(container.nextItem(item));
    // Number 2 went out as packet index 1 and again as index 256.
    ASSERT_TRUE(container.resumeAt(2));
    ASSERT_TRUE(container.nextItem(item));
    EXPECT_EQ(item[0], 2);
    // This byte tells the two packets apart: the sequence holds 7 at index 1792, but 14 at index
    // 7, where the earlier packet number 2 began.
    EXPECT_EQ(item[1], content[256 * 7]);
    container.restart();
    ASSERT_TRUE(container.nextItem(item));
    // A restart sets the number back to 1 along with the data.
    EXPECT_EQ(item, (Bytes { 1, content[0], content[1], content[2], content[3], content[4], content[5], content[6] }));
}

TEST(LensFileContainerTest, TheLensFileOfTheBlockIsHeldToItsBuffer)
{
    auto lens = std::make_unique<gen::MemLens>();
    std::memset(lens.get(), 0, sizeof *lens);
    std::strcpy(lens->LoadLensFileName, "/data/lenses/A.tab");
    lens->LoadLensFile[0] = 0xAA;
    lens->LoadLensFileSize = 1;
    EXPECT_EQ(LensFileContainer::content(*lens), (Bytes { 'A', '.', 't', 'a', 'b', 0, 0xAA }));
    // A size beyond the buffer is cut to the buffer; the 6 is "A.tab" with its NUL.
    lens->LoadLensFileSize = 1 << 20;
    EXPECT_EQ(LensFileContainer::content(*lens).size(), 6u + sizeof lens->LoadLensFile);
    // A negative size counts as no file at all, leaving just the name.
    lens->LoadLensFileSize = -5;
    EXPECT_EQ(LensFileContainer::content(*lens).size(), 6u);
}

} // namespace
