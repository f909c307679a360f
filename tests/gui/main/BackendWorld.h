#pragma once

// The backend handler in the test world (tests/support/World.h): the 23 blocks, the real
// broker and its recorder, with the handler connecting itself as the GUI program does. The
// recorder's connection plays another program that stores fields and posts their events. The
// GUI model is created once per test program; each test builds a fresh handler and runs the
// registration pass.

#include "World.h"
#include "backend/BackendHandler.h"

#include "gen/Blocks.h"

#include <optional>
#include <vector>

namespace backendtest {

class BackendWorld : public testsupport::WorldTest {
protected:
    BackendWorld()
        : WorldTest(Connection::None)
    {
    }

    void SetUp() override;
    void TearDown() override;

    // A record from the peer, as another program posts it after storing its field.
    void postAsPeer(uint32_t id, int32_t a = 0, int32_t b = 0);
    // Polls the handler until it has handled everything the peer posted so far; returns the
    // number of polls it took.
    int handlePeerRecords();
    // The records the GUI posted since the last call, in order (the peer's own left out).
    std::vector<Notify> guiPosts();
    // The records the pre-hook saw since the last call (the peer's marks left out).
    std::vector<Notify> takeSeen();

    std::optional<BackendHandler> handler;

private:
    std::vector<Notify> m_seen;
    std::vector<Notify> m_peerPosted;
    int32_t m_marks { 0 };
};

} // namespace backendtest
