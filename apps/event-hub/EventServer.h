#pragma once

// The broker's listening side: the connection turn, the listening socket and the clients in
// the order they were accepted.

#include "CallbackFunction.h"
#include "ConnectionTurn.h"
#include "EventClient.h"
#include "EventPoll.h"

#include <memory>
#include <vector>

class EventServer final : public EventPoll::Callback {
public:
    // Makes the connection turn, held, listens, and only then lets the first client in.
    explicit EventServer(EventPoll& poll);
    ~EventServer();
    EventServer(const EventServer&) = delete;
    EventServer& operator=(const EventServer&) = delete;

    // Removes the turn's name and stops listening.
    void close();
    void handleFdEvent(uint32_t kind) override;
    // Closes the client's socket, which unregisters it. The object itself lives on until
    // destroyRemoved, since the loop may still be inside it.
    void remove(EventClient* client);
    // Delivers to every client in order; clients that fail are removed after the loop.
    void broadcast(const Notify& record);

    // From a client that queued its first record of this loop turn.
    void flushLater(EventClient* client) { m_flushList.push_back(client); }
    // From a client: its socket is full (on), or has taken everything queued (off).
    void watchWritable(EventClient& client, bool on);
    // Before a client's records are routed: a full socket whose reader has made room since
    // takes them. The loop may report the sender's records before that room, and a record
    // sent after the reader caught up must not be lost to the order of two ready sockets.
    void catchUpWritable();
    // Writes every client's queued records, one write each; called after each wait.
    void flush();

    // Called after each EventPoll::wait and flush, when no client code is running any more.
    void destroyRemoved();
    bool hasClients() const { return !m_clients.empty(); }

private:
    EventPoll& m_poll;
    int m_fd { -1 };
    EventPoll::Watch m_watch;
    std::unique_ptr<ConnectionTurn> m_turn;
    std::vector<std::unique_ptr<EventClient>> m_clients;
    std::vector<std::unique_ptr<EventClient>> m_removed;
    std::vector<EventClient*> m_flushList;
    // Clients with a full socket, in an epoll set of their own: the loop reports readiness to
    // read only, and this set becomes readable when one of them can be written.
    int m_writeWatch { -1 };
    EventPoll::CallbackFunction m_writeWatchCallback { [this](uint32_t) { writable(); } };
    EventPoll::Watch m_writeWatchRegistration;
    int m_fullSockets { 0 }; // clients in the write watch

    void writable();
    // Flushes; a client that fails is removed.
    void flushOrRemove(EventClient& client, bool listed);
};
