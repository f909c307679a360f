#pragma once

// A program's one connection to the broker: waits for the broker's connection turn,
// connects, sends records and subscription requests, and hands received records to the
// program's handler from inside the event loop.
//
// Records sent while the loop hands out events are queued and leave together, in order, in
// one write when the loop's turn ends (or when the queue is full): a handler that posts many
// changes costs the broker one read, not one per record. Records sent outside a turn leave
// at once, behind any queued ones.

#include "Event.h"
#include "EventPoll.h"

#include <memory>

class ServerConnection final : public EventPoll::Callback, private EventPoll::TurnEnd {
public:
    class EventHandler {
    public:
        virtual void handleEvent(const Notify& record) = 0;

    protected:
        ~EventHandler() = default;
    };

    // Returns only when connected; raises when the broker is not there.
    explicit ServerConnection(EventPoll& poll);
    // One attempt that never waits: null when the broker cannot take a client at this moment
    // (no broker's turn, another client's turn, nobody listening). For a program that keeps
    // running while the broker is away and tries again later; it logs nothing.
    static std::unique_ptr<ServerConnection> tryConnect(EventPoll& poll);
    virtual ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    void send(const Notify& record);
    // Sends without blocking, behind whatever is queued: false when the broker does not take
    // it now (it stalls, or the connection is gone). A record written only in part would
    // shift every later one, so the connection is closed then.
    bool trySend(const Notify& record);
    // Writes the queued records now.
    void flush();
    // False once closed, by close() or by the broker hanging up.
    bool isOpen() const { return m_fd >= 0; }
    // {Subscribe} followed by the record, in one write.
    void subscribe(const Notify& record);
    void subscribeAll();
    // Shuts the socket down for writing and drains what the broker still sends (at most
    // 100 ms without data), then closes it. Nothing reconnects afterwards.
    void close();

    void handleFdEvent(uint32_t kind) override;

    // Receiver of incoming records; set by the program right after construction. Records
    // arriving while it is null are logged and dropped.
    EventHandler* handler { nullptr };

private:
    struct NoWait {};
    ServerConnection(EventPoll& poll, NoWait);
    void connect();
    // A socket connected to the broker, or -1 with errno set and `failed` naming the call.
    static int connectedSocket(const char*& failed);
    // Takes the socket into the loop (closing it when that fails).
    void watch(int fd);
    void write(const void* data, size_t size);
    // Queues the records within a turn, or writes them with what is queued.
    void queue(const Notify* records, size_t count);
    void turnEnded() override;

    // Records a turn may queue before they are written: 256 * 12 bytes.
    static constexpr size_t queueCapacity = 256;

    EventPoll& m_poll;
    int m_fd { -1 };
    EventPoll::Watch m_watch;
    RecordReader m_reader;
    Notify m_queued[queueCapacity] {};
    size_t m_queuedCount { 0 };
};

// The process's broker connection: null until the start-up routine hands one over, and
// again after closeServerConnection. A connection still held at exit is left to the system.
ServerConnection* getServerConnection();
void setServerConnection(std::unique_ptr<ServerConnection> connection);
void closeServerConnection();
