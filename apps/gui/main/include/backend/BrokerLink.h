#pragma once
// The GUI's side of its broker connection. The GUI must keep drawing when the broker goes away
// (a restart, a stall), so a post never blocks and never fails: it goes out at once while the
// broker takes it and is kept, once per id, while it does not. A lost connection is tried again
// every retryMs; once it is back the GUI's events are subscribed again and the kept posts go out,
// so no change made meanwhile stays unannounced.

#include "Event.h"
#include "ServerConnection.h"

#include <bitset>
#include <chrono>
#include <cstdint>

class BrokerLink {
public:
    static constexpr int retryMs = 250;

    // handler receives the records of every connection the link makes.
    explicit BrokerLink(ServerConnection::EventHandler& handler);

    // {id, 0, 0} to the broker now, or as soon as it takes records again.
    void post(uint32_t id);
    // Once per frame: notices a lost connection, tries a new one when it is time, sends what was
    // kept. True right after a new connection: records of the time between are lost, so the
    // caller reloads what it mirrors.
    bool maintain();

    bool isConnected() const;
    // Ids kept for the next connection or the end of a stall.
    size_t keptCount() const { return m_kept.count(); }

private:
    bool reconnect();
    // Sends the kept ids in ascending order while the broker takes them.
    void flush();
    void noteFailure();

    ServerConnection::EventHandler& m_handler;
    std::bitset<Notify::idCount> m_kept;
    bool m_lost { false };
    bool m_stalled { false };
    std::chrono::steady_clock::time_point m_nextAttempt {};
};
