#pragma once

// The broker's side of one connected program: its socket, its subscription set and the
// state of the request it is in the middle of.

#include "Event.h"
#include "EventPoll.h"

#include <array>
#include <cstdint>
#include <vector>

class EventServer;

class EventClient final : public EventPoll::Callback {
public:
    enum State : int { Subscribe = 0, Unsubscribe = 1, Process = 2 };

    EventClient(EventServer& server, int fd);
    virtual ~EventClient();
    EventClient(const EventClient&) = delete;
    EventClient& operator=(const EventClient&) = delete;

    // Registers the socket with the loop until close.
    void watch(EventPoll& poll);
    void handleFdEvent(uint32_t kind) override;
    // Queues the record when the client subscribed to its id; never blocks. A record that
    // finds the queue full (and the socket still full after a try to empty it) is lost;
    // a failed write raises, and the caller drops the client.
    void deliver(const Notify& record);
    // Writes what is queued in one write; a short write keeps the rest (a record may be cut
    // there, its rest goes first next time) and reports false, the socket being full. Raises
    // on a failed write.
    bool flush();
    // The server's flush after the loop turn, for a client that asked for it.
    bool flushListed();
    bool hasOutput() const { return queuedBytes() > 0; }
    // Unregisters and closes the socket.
    void close();

    int fd() const { return m_fd; }
    static const char* stateName(int state);

private:
    static constexpr size_t wordCount = (Notify::idCount + 31) / 32;
    // Records waiting behind a full socket, at most; a start-up burst of every setting fits.
    static constexpr size_t maxQueuedBytes = 2048 * sizeof(Notify);

    // Routes the records the peer wrote and then reports whether the client still exists.
    bool route(const Notify* records, int count);
    void take(const Notify& record);
    void setAll();
    // Drops the queued records that no byte of has been written yet.
    void dropQueued();
    // The socket is full: the server wakes the client when it can be written again.
    bool waitWritable();
    // Drops the records written whole.
    void compact();
    // After a hang-up: what the peer wrote last is still queued and is routed first.
    void drainAndRemove();

    int m_state { Process };
    EventServer* m_server;
    int m_fd;
    EventPoll::Watch m_watch;
    bool m_notAccepting { false };
    bool m_flushListed { false }; // on the server's list of clients to flush
    bool m_socketFull { false };  // the last write was short: the server waits until it is writable
    size_t queuedBytes() const { return m_output.size() * sizeof(Notify) - m_sent; }

    // Records routed to the client and not yet written whole; the first m_sent bytes are
    // written (less than one record once compacted).
    std::vector<Notify> m_output;
    size_t m_sent { 0 };
    std::array<uint32_t, wordCount> m_subscriptions {};
};
