#include "BackendWorld.h"

#include "ServerConnection.h"
#include "guivars/GuiVariableTable.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace backendtest {

namespace {

// A handled id that no test uses: the peer's record of it marks the end of what the peer
// posted before.
constexpr uint32_t markId = gen::VarVariableLoggingChanged;
constexpr int32_t peerMark = 0x50454552;
constexpr auto bound = std::chrono::seconds(30);

bool isMark(const Notify& r)
{
    return r.id == markId && r.a == peerMark;
}

} // namespace

void BackendWorld::SetUp()
{
    // The handler's log threshold from its start-up on: no debug lines.
    mem<gen::MemApp>().AppGuiLogLevel = gen::LogLevel::LogAll;
    static const bool created = GuiVariables::createBackendVariables();
    ASSERT_TRUE(created);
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
}

void BackendWorld::postAsPeer(uint32_t id, int32_t a, int32_t b)
{
    recorderConnection().send(Notify { id, a, b });
    m_peerPosted.push_back(Notify { id, a, b });
}

int BackendWorld::handlePeerRecords()
{
    const Notify mark { markId, peerMark, ++m_marks };
    recorderConnection().send(mark);
    m_peerPosted.push_back(mark);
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
    std::vector<Notify> records = published();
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

} // namespace backendtest
