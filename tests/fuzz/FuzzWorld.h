#pragma once

// What a fuzz target of a layer on shared memory stands on: the 23 blocks as exact-size heap
// buffers (so that a read or write outside one is caught by the address sanitizer) handed to
// the start-up context, the real broker with this process connected (every post goes
// through), and the log held to nothing (every refused input logs; the lines are not what is
// fuzzed). Built once, on the first input.

#include "EventPoll.h"
#include "BrokerProcess.h"

#include "gen/BlockSet.h"

#include <vector>

namespace fuzzsupport {

class FuzzWorld {
public:
    static FuzzWorld& get();

    // Every block back to zeros.
    void clear();
    // The block's bytes, zeroed first.
    std::vector<unsigned char>& cleared(unsigned memory);
    const gen::BlockSet& blocks() const { return m_set; }
    EventPoll& poll() { return m_poll; }

private:
    FuzzWorld();

    std::vector<std::vector<unsigned char>> m_data;
    gen::BlockSet m_set;
    EventPoll m_poll;
    testsupport::BrokerProcess m_broker;
};

} // namespace fuzzsupport
