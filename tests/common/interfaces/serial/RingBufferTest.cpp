// The ring buffer as the framing and a zero-copy reader or writer use it.

#include "RingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<uint8_t> sequence(unsigned count, uint8_t first = 0)
{
    std::vector<uint8_t> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// Moves both positions of an empty buffer to `offset` slots from the start.
template <typename T>
void placeAt(RingBuffer<T>& ring, unsigned offset)
{
    ring.commit(offset);
    ring.consume(offset);
}

TEST(RingBuffer, NewBufferIsEmpty)
{
    RingBuffer<uint8_t> ring(384);
    EXPECT_EQ(ring.size(), 0);
    EXPECT_EQ(ring.freeSpace(), 384);
    EXPECT_EQ(ring.capacity(), 384u);
    uint8_t byte = 7;
    EXPECT_FALSE(ring.pop(byte));
    EXPECT_FALSE(ring.peek(byte));
    EXPECT_EQ(byte, 7) << "an empty buffer leaves the output alone";
    uint8_t* start = nullptr;
    EXPECT_EQ(ring.readableSpan(start), 0u);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(ring.readPosition(), ring.data());
    EXPECT_EQ(ring.writePosition(), ring.data());
}

TEST(RingBuffer, StoresOnlyWhatFits)
{
    RingBuffer<uint8_t> ring(384);
    const std::vector<uint8_t> input = sequence(400);
    EXPECT_EQ(ring.push(input.data(), 400), 384u);
    EXPECT_EQ(ring.size(), 384);
    EXPECT_EQ(ring.freeSpace(), 0);
    EXPECT_FALSE(ring.push(uint8_t(1)));
    EXPECT_EQ(ring.push(input.data(), 5), 0u);

    std::vector<uint8_t> output(400);
    EXPECT_EQ(ring.pop(output.data(), 400), 384u);
    output.resize(384);
    EXPECT_EQ(output, sequence(384));
    EXPECT_EQ(ring.size(), 0);
}

TEST(RingBuffer, ManyElementsWrapAroundTheEnd)
{
    RingBuffer<uint8_t> ring(384);
    placeAt(ring, 374);
    const std::vector<uint8_t> input = sequence(25, 100);
    EXPECT_EQ(ring.push(input.data(), 25), 25u);
    // 10 at the end of the storage, 15 from its start.
    EXPECT_EQ(std::vector<uint8_t>(ring.data() + 374, ring.data() + 384), sequence(10, 100));
    EXPECT_EQ(std::vector<uint8_t>(ring.data(), ring.data() + 15), sequence(15, 110));
    EXPECT_EQ(ring.writePosition(), ring.data() + 15);

    std::vector<uint8_t> output(25);
    EXPECT_EQ(ring.pop(output.data(), 25), 25u);
    EXPECT_EQ(output, input);
    EXPECT_EQ(ring.readPosition(), ring.data() + 15);
}

TEST(RingBuffer, SingleElementsInOrder)
{
    RingBuffer<int> ring(3);
    placeAt(ring, 2);
    for (int value : { -1, 70000, 3 })
        EXPECT_TRUE(ring.push(value));
    int value = 0;
    ASSERT_TRUE(ring.peek(value));
    EXPECT_EQ(value, -1);
    EXPECT_EQ(ring.size(), 3) << "peek removes nothing";
    for (int expected : { -1, 70000, 3 }) {
        ASSERT_TRUE(ring.pop(value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_FALSE(ring.pop(value));
}

TEST(RingBuffer, RelativeAccess)
{
    RingBuffer<int> ring(8);
    placeAt(ring, 6);
    const std::vector<int> values { 10, 11, 12, 13 }; // wraps after 11
    ring.push(values.data(), 4);
    EXPECT_EQ(ring.at(0), 10) << "the oldest";
    EXPECT_EQ(ring.at(3), 13);
    EXPECT_EQ(ring.at(-1), 13) << "the newest";
    EXPECT_EQ(ring.at(-4), 10);
    EXPECT_EQ(ring.at(8), ring.at(0)) << "taken modulo the capacity";
    EXPECT_EQ(ring.at(-9), ring.at(-1));
    EXPECT_EQ(ring.at(2'000'000'001), ring.at(1));
    EXPECT_EQ(ring.at(-2'000'000'004), ring.at(0));
    EXPECT_EQ(ring.size(), 4) << "at removes nothing";
}

TEST(RingBuffer, FullBuffer)
{
    RingBuffer<uint8_t> ring(16);
    placeAt(ring, 5);
    const std::vector<uint8_t> input = sequence(16);
    ring.push(input.data(), 16);
    EXPECT_EQ(ring.readPosition(), ring.writePosition());
    uint8_t* start = nullptr;
    EXPECT_EQ(ring.readableSpan(start), 11u) << "the run up to the end of the storage";
    EXPECT_EQ(start, ring.data() + 5);
    uint8_t slot = 0;
    EXPECT_FALSE(ring.peekWriteSlot(slot));

    ring.clear();
    EXPECT_EQ(ring.size(), 0);
    EXPECT_EQ(ring.freeSpace(), 16);
    EXPECT_EQ(ring.readPosition(), ring.data());
    EXPECT_EQ(ring.writePosition(), ring.data());
    EXPECT_EQ(ring.readableSpan(start), 0u);
}

TEST(RingBuffer, ZeroCopyReadAndWrite)
{
    RingBuffer<uint8_t> ring(10);
    placeAt(ring, 7);
    // The writer fills the run to the end in place, then the rest from the start.
    uint8_t* slot = ring.writePosition();
    slot[0] = 1, slot[1] = 2, slot[2] = 3;
    EXPECT_EQ(ring.commit(3), 3u);
    ring.data()[0] = 4;
    EXPECT_EQ(ring.commit(1), 1u);
    uint8_t next = 0;
    ring.data()[1] = 9;
    ASSERT_TRUE(ring.peekWriteSlot(next));
    EXPECT_EQ(next, 9) << "the slot the next push fills";

    uint8_t* start = nullptr;
    ASSERT_EQ(ring.readableSpan(start), 3u) << "no wrap-around in one span";
    EXPECT_EQ(std::vector<uint8_t>(start, start + 3), (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(ring.consume(3), 3u);
    ASSERT_EQ(ring.readableSpan(start), 1u);
    EXPECT_EQ(*start, 4);
    EXPECT_EQ(start, ring.data());
}

TEST(RingBuffer, ConsumeAndCommitMoveByWhatIsPossible)
{
    struct Case {
        unsigned stored;
        unsigned asked;
        unsigned consumed;
        unsigned committed;
    };
    const Case cases[] = {
        { 0, 0, 0, 0 }, { 0, 5, 0, 5 }, { 4, 0, 0, 0 }, { 4, 3, 3, 3 }, { 4, 100, 4, 6 }, { 10, 11, 10, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " stored, " << c.asked << " asked");
        RingBuffer<uint8_t> consumer(10);
        consumer.commit(c.stored);
        uint8_t* const readBefore = consumer.readPosition();
        EXPECT_EQ(consumer.consume(c.asked), c.consumed);
        EXPECT_EQ(consumer.size(), int(c.stored - c.consumed));
        EXPECT_EQ(consumer.readPosition(), consumer.data() + (readBefore - consumer.data() + c.consumed) % 10);

        RingBuffer<uint8_t> producer(10);
        producer.commit(c.stored);
        EXPECT_EQ(producer.commit(c.asked), c.committed);
        EXPECT_EQ(producer.size(), int(c.stored + c.committed));
    }
}

TEST(RingBuffer, NothingAskedChangesNothing)
{
    RingBuffer<int> ring(4);
    const int values[] = { 1, 2 };
    ring.push(values, 2);
    int out[2] = { 7, 7 };
    EXPECT_EQ(ring.push(values, 0), 0u);
    EXPECT_EQ(ring.pop(out, 0), 0u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(ring.size(), 2);
    EXPECT_EQ(ring.at(0), 1);
}

} // namespace
