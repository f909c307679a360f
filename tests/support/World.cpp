/*
 * Builds the surroundings of a program: shared blocks, a broker process, a recorder connection
 * and, if wanted, the process's own connection. Records reach the Recorder only while
 * awaitRecords() runs the recorder's poll, and they pile up there until published() or
 * takeRecords() hands them out. To know that everything posted earlier has arrived, published()
 * sends a numbered mark and waits for it to return. Teardown goes in the order connections,
 * broker, blocks.
 */
#include "World.h"

#include "ServerConnection.h"

#include "gen/Blocks.h"
#include "gen/Defaults.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace testsupport {
namespace {

// Posted by nothing under test: its return marks the end of what was posted before it.
constexpr uint32_t markId = gen::VarAppLogLevelChanged;
constexpr int32_t markWord = 0x574f524c;

// Generous for an emulated run; a broker that never passes the mark fails the test instead
// of hanging it.
constexpr auto recordBound = std::chrono::seconds(60);

// Leaves the number out, so it also recognises marks of earlier calls.
bool isMark(const Notify& record)
{
    return record.id == markId && record.a == markWord;
}

} // namespace

class World::Recorder final : public ServerConnection::EventHandler {
public:
    void handleEvent(const Notify& record) override { records.push_back(record); }
    std::vector<Notify> records;
};

SharedBlock::SharedBlock(const char* name, uint32_t size, uint32_t memoryIndex)
    : m_owner(name, size)
    , m_reader(name, size)
    , m_size(size)
    , m_memoryIndex(memoryIndex)
{
    // The owner creates the object before the reader opens it by name.
    m_owner.create();
    m_data = m_owner.address();
    m_reader.open();
    m_view = static_cast<const uint8_t*>(m_reader.address());
}

std::string SharedBlock::text(size_t offset, size_t capacity) const
{
    const char* start = reinterpret_cast<const char*>(m_view + offset);
    // strnlen stops at the capacity, so a field filled to its last byte without a terminator is
    // not read past its end.
    return std::string(start, strnlen(start, capacity));
}

World::World(Connection connection)
{
    // A case meets the root as the first case of the program does, whatever an earlier
    // case left there: settings files, copied templates, IPC names of a killed program.
    root().clear();
    // clear() empties only the folder; the IPC names live in /dev/shm and need this call.
    root().removeIpcNames();
    for (const gen::BlockInfo& info : gen::blocksInMemoryOrder) {
        // mem() and block() use the memory index as the position in m_blocks, so the blocks must
        // be pushed in that order, from index 0 without gaps.
        m_blocks.push_back(std::make_unique<SharedBlock>(info.name, info.dataSize, info.memoryIndex));
        m_set.set(info.memoryIndex, m_blocks.back()->data());
    }
    broker = std::make_unique<BrokerProcess>();
    m_handler = std::make_unique<Recorder>();
    connectRecorder();
    if (connection == Connection::Process)
        connectProcess();
    // Skips what the set-up logged, so the first newLog() starts with the test's own lines.
    m_log.advance();
}

void World::connectRecorder()
{
    m_recorder = std::make_unique<ServerConnection>(m_recorderPoll);
    // Set before subscribing, so the handler is in place when the first record comes.
    m_recorder->handler = m_handler.get();
    m_recorder->subscribeAll();
    // The first mark goes through the recorder's own connection, after its subscription: once
    // it is back, the broker routes every record to the recorder.
    const Notify mark { markId, markWord, ++m_marks };
    m_recorder->send(mark);
    if (!awaitRecords([&](const std::vector<Notify>& records) {
            return std::find(records.begin(), records.end(), mark) != records.end();
        }))
        throw std::runtime_error("the broker never passed the recorder's first mark back");
    m_handler->records.clear();
}

void World::killBroker()
{
    // The recorder goes before its broker is killed, so it never meets the lost connection.
    m_recorder.reset();
    broker->signal(SIGKILL);
    broker->wait();
    broker.reset();
}

void World::startBroker()
{
    broker = std::make_unique<BrokerProcess>();
    connectRecorder();
}

World::~World()
{
    closeServerConnection();
    // The recorder holds a plain pointer to the handler; cleared, it cannot deliver anything
    // during teardown.
    if (m_recorder)
        m_recorder->handler = nullptr;
    m_recorder.reset();
    broker.reset();
    // The set holds addresses inside the blocks' mappings, so it is emptied before they go.
    m_set = {};
    m_blocks.clear();
}

void World::connectProcess()
{
    setServerConnection(std::make_unique<ServerConnection>(m_processPoll));
}

void World::clearBlocks()
{
    for (const std::unique_ptr<SharedBlock>& block : m_blocks)
        block->clear();
}

void World::writeDefaults()
{
    for (const std::unique_ptr<SharedBlock>& block : m_blocks) {
        if (!gen::writeDefaultImage(block->memoryIndex(), block->data()))
            throw std::runtime_error("no default image for block " + std::to_string(block->memoryIndex()));
    }
}

std::vector<Notify> World::published()
{
    const Notify mark { markId, markWord, ++m_marks };
    // Sent through the process's connection, the mark follows that connection's earlier posts. The
    // recorder's connection serves only when the process has none.
    if (ServerConnection* connection = getServerConnection())
        connection->send(mark);
    else
        m_recorder->send(mark);
    std::vector<Notify>& records = m_handler->records;
    if (!awaitRecords([&](const std::vector<Notify>& received) {
            return std::find(received.begin(), received.end(), mark) != received.end();
        })) {
        ADD_FAILURE() << "the broker did not pass the mark back";
        return {};
    }
    const auto at = std::find(records.begin(), records.end(), mark);
    std::vector<Notify> before(records.begin(), at);
    // With A, B, mark, C received, the call returns A and B and leaves C for the next one.
    records.erase(records.begin(), at + 1);
    // A mark that came back only after its own call had given up may still be among the records.
    before.erase(std::remove_if(before.begin(), before.end(), isMark), before.end());
    return before;
}

std::vector<uint32_t> World::publishedIds()
{
    std::vector<uint32_t> ids;
    for (const Notify& record : published())
        ids.push_back(record.id);
    return ids;
}

int World::countPublished(uint32_t id)
{
    // This takes the records out: a second call for another id no longer sees them, so use
    // publishedIds() to compare several.
    const std::vector<uint32_t> ids = publishedIds();
    return int(std::count(ids.begin(), ids.end(), id));
}

bool World::awaitRecords(const std::function<bool(const std::vector<Notify>&)>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + recordBound;
    // The condition is tried before any waiting, so records already received can satisfy it at
    // once.
    while (!done(m_handler->records)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        m_recorderPoll.wait(100, true);
    }
    return true;
}

std::vector<Notify> World::takeRecords()
{
    std::vector<Notify> records = std::exchange(m_handler->records, {});
    records.erase(std::remove_if(records.begin(), records.end(), isMark), records.end());
    return records;
}

std::unique_ptr<ChildProgram> World::start(const std::string& binary, const std::string& name,
                                           const std::vector<std::string>& args)
{
    return std::make_unique<ChildProgram>(binary, args, root().path("/" + name + ".log"));
}

} // namespace testsupport
