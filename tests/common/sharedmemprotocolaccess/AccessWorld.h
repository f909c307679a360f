#pragma once

// The world the access layer works in, for real: the test plays the settings manager and
// creates the blocks under its temporary root, reads them back through a mapping of its own
// as any other program would, and is connected to the real broker with every event
// subscribed, so it sees what the layer posted, with the record's words, in order.

#include "BrokerProcess.h"
#include "EventPoll.h"
#include "ServerConnection.h"
#include "SharedMemProtocolAccess.h"
#include "SharedMemory.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace accesstest {

// One block: created as the settings manager creates it, and opened a second time.
class SharedBlock {
public:
    SharedBlock(const char* name, uint32_t size, uint32_t memoryIndex);

    void* data() const { return m_data; }
    uint32_t memoryIndex() const { return m_memoryIndex; }
    void clear() const { std::memset(m_data, 0, m_size); }
    // The block as another program maps it.
    std::span<const uint8_t> bytes() const { return { m_view, m_size }; }
    std::vector<uint8_t> snapshot() const { return { m_view, m_view + m_size }; }

    template <typename T>
    T read(size_t offset) const
    {
        T value;
        std::memcpy(&value, m_view + offset, sizeof value);
        return value;
    }
    std::string text(size_t offset, size_t capacity) const;

private:
    SharedMemory m_owner;
    SharedMemory m_reader;
    void* m_data { nullptr };
    const uint8_t* m_view { nullptr };
    size_t m_size { 0 };
    uint32_t m_memoryIndex { 0 };
};

// A byte range [begin, end) of a block.
struct ByteRange {
    size_t begin;
    size_t end;
    bool operator==(const ByteRange&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ByteRange& range);

// The bytes that differ, joined into ranges.
std::vector<ByteRange> changedRanges(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

class AccessWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The records posted since the last call.
    std::vector<Notify> published();
    std::vector<uint32_t> publishedIds();
    // This process's log lines since the last call.
    std::string newLog();
    // Every block back to zeros, as created, without an event.
    void clearBlocks();

    EventPoll poll;

public:
    // Public, so that tables of cases can name a block by member pointer.
    std::unique_ptr<SharedBlock> persistentBlock;
    std::unique_ptr<SharedBlock> dynamicBlock;
    std::unique_ptr<SharedBlock> cameraBlock;
    std::unique_ptr<SharedBlock> lensBlock;
    std::unique_ptr<SharedBlock> motorsBlock;
    std::unique_ptr<SharedBlock> guiLocalBlock;
    std::unique_ptr<SharedBlock> lensProgrammingBlock;
    std::unique_ptr<SharedBlock> diopterBlock;
    std::unique_ptr<SharedBlock> externalDevicesBlock;
    std::unique_ptr<SharedBlock> distanceMeasureBlock;
    std::unique_ptr<SharedBlock> debugBlock;
    std::unique_ptr<SharedBlock> staticBlock;

protected:

    // The blocks as the layer and the tests' preconditions write them.
    gen::MemPersistent* persistent { nullptr };
    gen::MemDynamic* dynamic { nullptr };
    gen::MemCamera* camera { nullptr };
    gen::MemLens* lens { nullptr };
    gen::MemMotors* motors { nullptr };
    gen::MemLensProgramming* lensProgramming { nullptr };
    gen::MemDiopter* diopter { nullptr };
    gen::MemExternalDevices* externalDevices { nullptr };
    gen::MemDistanceMeasure* distanceMeasure { nullptr };
    gen::MemDebug* debug { nullptr };
    gen::MemStatic* statics { nullptr };

public:
    // The blocks above as the program's set holds them; filled by SetUp.
    gen::BlockSet blocks;

protected:
    SharedMemProtocolAccess access { blocks };

private:
    struct Recorder final : ServerConnection::EventHandler {
        std::vector<Notify> records;
        void handleEvent(const Notify& record) override { records.push_back(record); }
    };

    std::unique_ptr<brokertest::BrokerProcess> m_broker;
    Recorder m_recorder;
    int m_marks { 0 };
    size_t m_logSeen { 0 };
};

// The text as a 30-byte list entry holds it, zero-padded.
std::vector<uint8_t> padded(const std::string& text, size_t capacity);

} // namespace accesstest
