#pragma once

// What a test needs to see the shared variables as the programs do: blocks created as the
// settings manager creates them, and the real broker with every event subscribed, so the
// test sees what was posted, with the record's words, in order.

#include "BrokerProcess.h"
#include "EventPoll.h"
#include "ServerConnection.h"
#include "SharedMemory.h"

#include "gen/Blocks.h"

#include <cstring>
#include <memory>
#include <vector>

namespace axistest {

// One block, created as the settings manager creates it, all zero.
template <typename Block>
class OwnedBlock {
public:
    OwnedBlock() : m_memory(gen::BlockTraits<Block>::name, gen::BlockTraits<Block>::dataSize)
    {
        m_memory.create();
        m_data = static_cast<Block*>(m_memory.address());
        std::memset(static_cast<void*>(m_data), 0, sizeof(Block));
    }
    Block* get() const { return m_data; }

private:
    SharedMemory m_memory;
    Block* m_data { nullptr };
};

// The broker started and this process connected to it; both go with the object.
class PostedEvents {
public:
    explicit PostedEvents(EventPoll& poll);
    ~PostedEvents();
    PostedEvents(const PostedEvents&) = delete;
    PostedEvents& operator=(const PostedEvents&) = delete;

    // The records posted since the last call.
    std::vector<Notify> records();
    std::vector<uint32_t> ids();

private:
    struct Recorder final : ServerConnection::EventHandler {
        std::vector<Notify> records;
        void handleEvent(const Notify& record) override { records.push_back(record); }
    };

    EventPoll& m_poll;
    std::unique_ptr<brokertest::BrokerProcess> m_broker;
    Recorder m_recorder;
    int m_marks { 0 };
};

} // namespace axistest
