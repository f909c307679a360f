#pragma once

// The broker's listening side: the ready semaphore, the listening socket and the clients in
// the order they were accepted.

#include "EventClient.h"
#include "EventPoll.h"

#include <memory>
#include <semaphore.h>
#include <vector>

class EventServer final : public EventPoll::Callback {
public:
    // Creates the semaphore, listens, and only then posts the semaphore once.
    explicit EventServer(EventPoll& poll);
    ~EventServer();
    EventServer(const EventServer&) = delete;
    EventServer& operator=(const EventServer&) = delete;

    // Removes the semaphore's name and stops listening.
    void close();
    void handleFdEvent(uint32_t kind) override;
    // Closes the client's socket, which unregisters it. The object itself lives on until
    // destroyRemoved, since the loop may still be inside it.
    void remove(EventClient* client);
    // Delivers to every client in order; clients that fail are removed after the loop.
    void broadcast(const Notify& record);

    // Called after each EventPoll::wait, when no client code is running any more.
    void destroyRemoved();
    bool hasClients() const { return !m_clients.empty(); }

private:
    EventPoll& m_poll;
    int m_fd { -1 };
    EventPoll::Watch m_watch;
    sem_t* m_ready { SEM_FAILED };
    std::vector<std::unique_ptr<EventClient>> m_clients;
    std::vector<std::unique_ptr<EventClient>> m_removed;
};
