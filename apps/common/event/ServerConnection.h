#pragma once

// A program's one connection to the broker: waits for the broker's ready semaphore,
// connects, sends records and subscription requests, and hands received records to the
// program's handler from inside the event loop.

#include "Event.h"
#include "EventPoll.h"

#include <memory>

class ServerConnection final : public EventPoll::Callback {
public:
    class EventHandler {
    public:
        virtual void handleEvent(const Notify& record) = 0;

    protected:
        ~EventHandler() = default;
    };

    // Returns only when connected; raises when the broker is not there.
    explicit ServerConnection(EventPoll& poll);
    virtual ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    void send(const Notify& record);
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
    void connect();
    void write(const void* data, size_t size);

    EventPoll& m_poll;
    int m_fd { -1 };
    EventPoll::Watch m_watch;
};

// The process's broker connection: null until the start-up routine hands one over, and
// again after closeServerConnection. A connection still held at exit is left to the system.
ServerConnection* getServerConnection();
void setServerConnection(std::unique_ptr<ServerConnection> connection);
void closeServerConnection();
