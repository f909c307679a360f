/*
 * Sends change records to the broker and remembers, as one bit per id, those that it could not
 * send. Posting and flushing share that set, and a bit is cleared only after its record went out.
 * The handler's poll calls maintain first, which retries kept records or, after a loss,
 * reconnects; its true result makes the handler reload everything.
 */
#include "backend/BrokerLink.h"

#include "GuiContext.h"
#include "Log.h"
#include "StartupContext.h"

#include <exception>

BrokerLink::BrokerLink(ServerConnection::EventHandler& handler)
    : m_handler(handler)
{
}

bool BrokerLink::isConnected() const
{
    const ServerConnection* connection = getServerConnection();
    return connection && connection->isOpen();
}

// Repeated posts of a kept id collapse into one record, which loses nothing because records carry
// no values.
void BrokerLink::post(uint32_t id)
{
    if (id >= Notify::idCount)
        return;
    // Kept ones go first, so nothing overtakes an older change.
    if (m_kept.none()) {
        ServerConnection* connection = getServerConnection();
        if (connection && connection->trySend(Notify { id, 0, 0 }))
            return;
        m_kept.set(id);
        noteFailure();
        return;
    }
    m_kept.set(id);
    flush();
}

// Stops at the first refusal: with 2, 5 and 9 kept and 5 refused, 2 is done while 5 and 9 wait for
// the next call.
void BrokerLink::flush()
{
    if (m_kept.none())
        return;
    ServerConnection* connection = getServerConnection();
    for (uint32_t id = 0; id < Notify::idCount; ++id) {
        if (!m_kept.test(id))
            continue;
        if (!connection || !connection->trySend(Notify { id, 0, 0 })) {
            noteFailure();
            return;
        }
        m_kept.reset(id);
    }
    if (m_stalled) {
        LOG(LogLight, "The broker takes records again");
        m_stalled = false;
    }
}

// The two flags make each state log once, however many sends fail, and a lost connection replaces
// a stall.
void BrokerLink::noteFailure()
{
    if (!isConnected()) {
        if (!m_lost)
            LOG(Warn, "Lost the broker connection; drawing on and trying again every %i ms", retryMs);
        m_lost = true;
        m_stalled = false;
    } else if (!m_stalled) {
        LOG(Warn, "The broker takes no records; keeping %zu change(s) until it does", m_kept.count());
        m_stalled = true;
    }
}

bool BrokerLink::maintain()
{
    if (!m_lost && !isConnected())
        noteFailure();
    if (!m_lost) {
        flush();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextAttempt)
        return false;
    // Set before the attempt, so a failed one also waits the full interval.
    m_nextAttempt = now + std::chrono::milliseconds(retryMs);
    if (!reconnect())
        return false;
    // Cleared before flushing, so that a new loss during the flush is noted again.
    m_lost = false;
    LOG(Warn, "Connected to the broker again; sending %zu kept change(s)", m_kept.count());
    flush();
    return true;
}

bool BrokerLink::reconnect()
{
    std::unique_ptr<ServerConnection> connection = ServerConnection::tryConnect(*getEventPoll());
    if (!connection)
        return false;
    connection->handler = &m_handler;
    try {
        subscribeGuiEvents(*connection);
    } catch (const std::exception&) {
        // Already logged; the connection goes and the next attempt starts over.
        return false;
    }
    setServerConnection(std::move(connection));
    return true;
}
