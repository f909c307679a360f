#pragma once

// The hub's two listening sockets (frames and control, see CanHub.h) and their clients, all on
// one EventPoll. Frame clients get every other client's frames; control clients send text
// requests about the interface state.

#include "BusState.h"
#include "EventPoll.h"
#include "FrameLog.h"

#include <memory>
#include <string>
#include <vector>

class HubServer {
public:
    // Serves `name` once both sockets listen; their files appear only when they accept.
    HubServer(EventPoll& poll, const std::string& name, FrameLog& log);
    ~HubServer();
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    // Frees the clients that left during the last wait.
    void sweep();

private:
    class Client;
    class FrameClient;
    class ControlClient;
    class Listener;

    void relay(const CanWireFrame& frame, const FrameClient* sender);
    std::string answer(const std::string& request);
    void drop(Client& client);

    EventPoll& m_poll;
    std::string m_name;
    FrameLog& m_log;
    BusState m_state;
    std::unique_ptr<Listener> m_control;
    std::unique_ptr<Listener> m_frames;
    std::vector<std::unique_ptr<FrameClient>> m_frameClients;
    std::vector<std::unique_ptr<ControlClient>> m_controlClients;
    int m_nextClient { 1 };
};
