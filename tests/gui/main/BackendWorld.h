#pragma once

// The world the GUI's backend handler lives in, for real, under the test process's temporary
// root: the 23 blocks created as the settings manager creates them (zeroed), the real broker,
// and a peer on a connection of its own that writes shared variables, posts their events and
// records every record the broker routes. The GUI model is created once per test program; each
// test builds a fresh handler and runs the registration pass, as the GUI program does.

#include "BrokerProcess.h"
#include "Event.h"
#include "EventPoll.h"
#include "ServerConnection.h"
#include "SharedMemory.h"
#include "backend/BackendHandler.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace backendtest {

class BackendWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename Block>
    Block& mem()
    {
        return m_set.get<Block>();
    }

    // A record from the peer, as another program posts it after storing its field.
    void postAsPeer(uint32_t id, int32_t a = 0, int32_t b = 0);
    // Polls the handler until it has handled everything the peer posted so far; returns the
    // number of polls it took.
    int handlePeerRecords();
    // The records the GUI posted since the last call, in order (the peer's own left out).
    std::vector<Notify> guiPosts();
    // The records the pre-hook saw since the last call (the world's marks left out).
    std::vector<Notify> takeSeen();
    // This process's log lines since the last call.
    std::string newLog();

    // The broker killed and a new one started; the peer connects to it, the handler not.
    void killBroker();
    void startBroker();

    std::optional<BackendHandler> handler;

private:
    struct Recorder final : ServerConnection::EventHandler {
        std::vector<Notify> records;
        void handleEvent(const Notify& record) override { records.push_back(record); }
    };

    void connectPeer();

    std::unique_ptr<brokertest::BrokerProcess> m_broker;
    gen::BlockSet m_set;
    EventPoll m_peerPoll;
    std::unique_ptr<ServerConnection> m_peer;
    Recorder m_recorder;
    std::vector<Notify> m_seen;
    std::vector<Notify> m_peerPosted;
    int32_t m_marks { 0 };
    size_t m_logSeen { 0 };
};

} // namespace backendtest
