#pragma once

// The one test world (library hu_test_world): what a program of the system finds when it
// starts, made for real in the process's test root (TestRoot.h).
//
//   blocks     the 23 blocks created as the settings manager creates them, zeroed
//              (writeDefaults() puts the generated default images in); mem<Block>() is the
//              creator's mapping, blocks() the gen::BlockSet over it for the objects under
//              test, block<Block>() also reads a second mapping as another program sees it.
//   broker     the real event-hub, a child of the test, ready on its turn; killBroker()
//              and startBroker() take it away as a crash does and bring a new one.
//   recorder   a connection of its own with every event subscribed: published(),
//              publishedIds() and countPublished(id) give what anyone posted since the last
//              call; a marker's round trip through the broker makes that complete for
//              everything posted through this process's connection.
//   process    this process's broker connection (getServerConnection, post), subscribed to
//              nothing; a world made with Connection::None leaves it to the object under
//              test, which connects itself as a program does.
//   log        newLog(): this process's own lines since the last call.
//   programs   start(): one of our programs as a child process with a log file of its own.
//
// Each world starts in an emptied process root (its log file kept, no IPC name under its
// prefix), so no case meets what an earlier one left there. Everything goes again with the
// world: the process connection, the recorder, the broker and the blocks (their names
// removed). Use it as a member, or as the base of a fixture:
//
//   class CameraTest : public testsupport::WorldTest { ... };

#include "BrokerProcess.h"
#include "ChildProgram.h"
#include "Event.h"
#include "EventPoll.h"
#include "SharedMemory.h"
#include "TestRoot.h"

#include "gen/BlockSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class ServerConnection;

namespace testsupport {

// One block: created as the settings manager creates it, and opened a second time as any
// other program opens it.
class SharedBlock {
public:
    SharedBlock(const char* name, uint32_t size, uint32_t memoryIndex);

    // The creator's mapping: what the objects under test and the tests' preconditions write.
    void* data() const { return m_data; }
    uint32_t memoryIndex() const { return m_memoryIndex; }
    size_t size() const { return m_size; }
    // Back to zeros, as created, without an event.
    void clear() const { std::memset(m_data, 0, m_size); }

    // The other mapping, as another program reads the block.
    std::span<const uint8_t> bytes() const { return { m_view, m_size }; }
    std::vector<uint8_t> snapshot() const { return { m_view, m_view + m_size }; }
    template <typename T>
    T read(size_t offset) const
    {
        T value;
        std::memcpy(&value, m_view + offset, sizeof value);
        return value;
    }
    // A zero-terminated text field of the given capacity.
    std::string text(size_t offset, size_t capacity) const;

private:
    SharedMemory m_owner;
    SharedMemory m_reader;
    void* m_data { nullptr };
    const uint8_t* m_view { nullptr };
    size_t m_size { 0 };
    uint32_t m_memoryIndex { 0 };
};

class World {
public:
    enum class Connection {
        Process, // this process connected, as a program is after its start-up
        None,    // the object under test connects itself
    };

    explicit World(Connection connection = Connection::Process);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- Blocks ------------------------------------------------------------------------------

    template <typename Block>
    Block& mem() const
    {
        return *static_cast<Block*>(m_blocks[gen::BlockTraits<Block>::memoryIndex]->data());
    }
    template <typename Block>
    SharedBlock& block() const
    {
        return *m_blocks[gen::BlockTraits<Block>::memoryIndex];
    }
    SharedBlock& block(uint32_t memoryIndex) const { return *m_blocks.at(memoryIndex); }
    // Every block, as the objects under test are handed them.
    const gen::BlockSet& blocks() const { return m_set; }
    // Every block back to zeros, without an event.
    void clearBlocks();
    // The settings manager's default image in every block, without an event.
    void writeDefaults();

    // ---- Broker ------------------------------------------------------------------------------

    // The records posted since the last call (by anyone, the test included), in order.
    std::vector<Notify> published();
    std::vector<uint32_t> publishedIds();
    // How often `id` was posted since the last call to published() (which this calls).
    int countPublished(uint32_t id);
    // Runs the recorder until `done` holds for what it has received and not handed out yet
    // (bounded; false when it never did). For tests that wait for other programs' records.
    bool awaitRecords(const std::function<bool(const std::vector<Notify>&)>& done);
    // Everything received and not handed out yet, without a marker.
    std::vector<Notify> takeRecords();
    // The recorder's own connection (posting through it orders nothing with the process's).
    ServerConnection& recorderConnection() { return *m_recorder; }
    // The process's connection again, after the object under test closed its own.
    void connectProcess();
    // The broker killed, as a crash takes it; the recorder goes with it. The process's
    // connection is left to whoever holds it, to notice the loss.
    void killBroker();
    // A new broker, and the recorder connected to it.
    void startBroker();

    // ---- Log and programs --------------------------------------------------------------------

    // This process's log lines since the last call.
    std::string newLog() { return m_log.advance(); }
    // `binary args...` logging to "<root>/<name>.log".
    std::unique_ptr<ChildProgram> start(const std::string& binary, const std::string& name,
                                        const std::vector<std::string>& args = {});

    const TestRoot& root() const { return TestRoot::process(); }
    std::unique_ptr<BrokerProcess> broker;

private:
    class Recorder;

    void connectRecorder();

    std::vector<std::unique_ptr<SharedBlock>> m_blocks;
    gen::BlockSet m_set;
    EventPoll m_processPoll;
    EventPoll m_recorderPoll;
    std::unique_ptr<Recorder> m_handler;
    std::unique_ptr<ServerConnection> m_recorder;
    int m_marks { 0 };
    LogMark m_log;
};

// The world as a GoogleTest fixture.
class WorldTest : public ::testing::Test, public World {
protected:
    explicit WorldTest(Connection connection = Connection::Process)
        : World(connection)
    {
    }
};

} // namespace testsupport
