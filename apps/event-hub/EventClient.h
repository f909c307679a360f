#pragma once

// The broker's side of one connected program: its socket, its subscription set and the
// state of the request it is in the middle of.

#include "Event.h"
#include "EventPoll.h"

#include <array>
#include <cstdint>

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
    // Writes the record when the client subscribed to its id; never blocks. A full socket
    // loses the record; any other failure raises, and the caller drops the client.
    void deliver(const Notify& record);
    // Unregisters and closes the socket.
    void close();

    int fd() const { return m_fd; }
    static const char* stateName(int state);

private:
    static constexpr size_t wordCount = (Notify::idCount + 31) / 32;

    // Routes the records the peer wrote and then reports whether the client still exists.
    bool route(const Notify* records, int count);
    void take(const Notify& record);
    void setAll();
    // After a hang-up: what the peer wrote last is still queued and is routed first.
    void drainAndRemove();

    int m_state { Process };
    EventServer* m_server;
    int m_fd;
    EventPoll::Watch m_watch;
    bool m_notAccepting { false };
    std::array<uint32_t, wordCount> m_subscriptions {};
    RecordReader m_reader;
};
