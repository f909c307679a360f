#include "backend/BackendHandler.h"
#include "BackendTables.h"

#include "GuiContext.h"
#include "StartupContext.h"

#include <chrono>

namespace {

// The write-backs are plain functions without context; they reach the program's one handler.
BackendHandler* currentHandler = nullptr;

const gen::BlockSet& startGui()
{
    initGuiApp();
    return startupBlocks();
}

} // namespace

BackendHandler::BackendHandler()
    : m_blocks(startGui())
    , m_link(*this)
{
    // Records that came before this line wait in the socket for the first poll.
    getServerConnection()->handler = this;
    currentHandler = this;
}

BackendHandler::~BackendHandler()
{
    if (ServerConnection* connection = getServerConnection(); connection && connection->handler == this)
        connection->handler = nullptr;
    if (currentHandler == this)
        currentHandler = nullptr;
}

BackendHandler* BackendHandler::current()
{
    return currentHandler;
}

BackendHandler::Taking::Taking(BackendHandler& handler, uint16_t variable, std::span<const uint8_t> bytes)
    : m_handler(handler)
    , m_outer(handler.m_taking)
    , m_variable(variable)
    , m_bytes(bytes)
{
    handler.m_taking = this;
}

BackendHandler::Taking::~Taking()
{
    m_handler.m_taking = m_outer;
}

std::optional<std::span<const uint8_t>> BackendHandler::takenFor(uint16_t variable) const
{
    for (const Taking* t = m_taking; t; t = t->m_outer)
        if (t->m_variable == variable)
            return t->m_bytes;
    return std::nullopt;
}

void BackendHandler::handleEvent(const Notify& record)
{
    // Records carry no values, so copying an array once at the end of the poll gives the state
    // that every one of its records announced.
    if (m_polling && isCoalescedEvent(record.id)) {
        if (!m_deferred.test(record.id)) {
            m_deferred.set(record.id);
            m_deferredOrder.push_back(record);
        }
        return;
    }
    if (preHook)
        preHook(record);
    dispatchEvent(record);
    if (postHook)
        postHook(record);
}

int BackendHandler::poll()
{
    if (m_link.maintain())
        reloadAll();
    EventPoll& loop = *getEventPoll();
    // A broker that hands over a flood as fast as it routes it keeps the socket ready for as
    // long as the flood lasts: what is left after this share of a frame waits for the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
    int result;
    {
        m_polling = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset { m_polling };
        do
            result = loop.wait(0, false);
        while (result == EventPoll::Handled && std::chrono::steady_clock::now() < deadline);
    }
    runCoalesced();
    return result;
}

void BackendHandler::runCoalesced()
{
    // Taken first: a hook may poll again.
    std::vector<Notify> records;
    records.swap(m_deferredOrder);
    m_deferred.reset();
    for (const Notify& record : records)
        handleEvent(record);
}
