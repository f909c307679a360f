#pragma once

// The 1-Wire bus peer (tests/peers/w1sim.py) as the tag-reader tests drive it: the bus
// master's files and chips under the test root, commands over a pipe.

#include "PeerProcess.h"

#include <string>
#include <vector>

namespace tagtest {

class W1BusPeer {
public:
    // With keys, the peer signs its chips and places the public key at the key paths.
    W1BusPeer(const std::string& root, bool keys);

    // One command line; returns the text after "ok", throws on an error reply.
    std::string command(const std::string& line) { return m_peer.command(line); }

    int knobSearches() { return count("knob"); }
    int modemSearches() { return count("modem"); }
    int totalSearches() { return count("knob") + count("modem") + count("released"); }
    // Waits (bounded) until `more` searches beyond those asked for so far were asked for.
    void awaitSearches(int more);

private:
    int count(const std::string& branch);

    testsupport::PeerProcess m_peer;
};

// ringimage.py's command line: its standard output, trimmed.
std::string ringImage(const std::vector<std::string>& args);

} // namespace tagtest
