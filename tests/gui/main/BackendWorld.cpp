#include "BackendWorld.h"

#include "guivars/GuiVariableTable.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace backendtest {

namespace {

// A handled id that no test uses: its record marks the end of what was posted before it.
constexpr uint32_t markId = gen::VarVariableLoggingChanged;
constexpr int32_t peerMark = 0x50454552;
constexpr int32_t guiMark = 0x47554921;
constexpr auto bound = std::chrono::seconds(30);

bool isMark(const Notify& r)
{
    return r.id == markId && (r.a == peerMark || r.a == guiMark);
}

// Created once, as the settings manager creates them, and kept for the whole test program.
std::vector<std::unique_ptr<SharedMemory>>& createdBlocks()
{
    static std::vector<std::unique_ptr<SharedMemory>> blocks;
    if (blocks.empty()) {
        for (const gen::BlockInfo& info : gen::blocksInMemoryOrder) {
            blocks.push_back(std::make_unique<SharedMemory>(info.name, info.dataSize));
            blocks.back()->create();
        }
    }
    return blocks;
}

} // namespace

void BackendWorld::SetUp()
{
    (void)brokertest::TestRoot::get();
    auto& blocks = createdBlocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        void* data = blocks[i]->address();
        std::memset(data, 0, gen::blocksInMemoryOrder[i].dataSize);
        m_set.set(gen::blocksInMemoryOrder[i].memoryIndex, data);
    }
    // The handler's log threshold from here on: no debug lines.
    mem<gen::MemApp>().AppGuiLogLevel = gen::LogLevel::LogAll;

    static const bool created = GuiVariables::createBackendVariables();
    ASSERT_TRUE(created);

    startBroker();
    handler.emplace();
    handler->registerCallbacks();
    handler->preHook = [this](const Notify& record) { m_seen.push_back(record); };
    guiPosts();
    takeSeen();
    newLog();
}

void BackendWorld::TearDown()
{
    handler.reset();
    m_peer.reset();
    m_broker.reset();
}

void BackendWorld::connectPeer()
{
    m_peer = std::make_unique<ServerConnection>(m_peerPoll);
    m_peer->handler = &m_recorder;
    m_peer->subscribeAll();
}

void BackendWorld::startBroker()
{
    m_broker = std::make_unique<brokertest::BrokerProcess>();
    m_recorder.records.clear();
    m_peerPosted.clear();
    connectPeer();
}

void BackendWorld::killBroker()
{
    m_broker->signal(SIGKILL);
    m_broker->wait();
    m_peer.reset();
    m_broker.reset();
}

void BackendWorld::postAsPeer(uint32_t id, int32_t a, int32_t b)
{
    m_peer->send(Notify { id, a, b });
    m_peerPosted.push_back(Notify { id, a, b });
}

int BackendWorld::handlePeerRecords()
{
    const Notify mark { markId, peerMark, ++m_marks };
    m_peer->send(mark);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (int polls = 1;; ++polls) {
        handler->poll();
        if (std::find(m_seen.begin(), m_seen.end(), mark) != m_seen.end())
            return polls;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the handler never saw the peer's mark";
            return polls;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<Notify> BackendWorld::guiPosts()
{
    // Through the GUI's own connection: it comes after everything the GUI posted.
    std::vector<Notify> records
        = brokertest::recordsBefore(Notify { markId, guiMark, ++m_marks }, m_recorder.records, m_peerPoll);
    std::erase_if(records, isMark);
    // The peer's own records come back to it too; one not back yet is looked for next time.
    std::vector<Notify> notBack;
    for (const Notify& posted : m_peerPosted) {
        const auto at = std::find(records.begin(), records.end(), posted);
        if (at == records.end())
            notBack.push_back(posted);
        else
            records.erase(at);
    }
    m_peerPosted.swap(notBack);
    return records;
}

std::vector<Notify> BackendWorld::takeSeen()
{
    std::vector<Notify> seen;
    seen.swap(m_seen);
    std::erase_if(seen, isMark);
    return seen;
}

std::string BackendWorld::newLog()
{
    const std::string log = testsupport::readFile(brokertest::TestRoot::get().clientLog);
    const std::string fresh = log.size() > m_logSeen ? log.substr(m_logSeen) : std::string();
    m_logSeen = log.size();
    return fresh;
}

} // namespace backendtest
