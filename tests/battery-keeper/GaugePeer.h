#pragma once

// The fuel-gauge peer (tests/peers/hdqgauge.py) holding the master of the pty whose slave
// `link` names: a charged genuine pack until told otherwise.

#include "PeerProcess.h"

#include <string>
#include <vector>

namespace bktest {

class GaugePeer {
public:
    GaugePeer(const std::string& link, const std::string& key);

    std::string command(const std::string& line) { return m_peer.command(line); }
    void key(const std::string& text) { command("key " + text); }
    // genuine, mute, short, reversed or double.
    void mode(const std::string& name) { command("mode " + name); }
    void reg(int number, int value) { command("reg " + std::to_string(number) + " " + std::to_string(value)); }
    // The HDQ bytes received since the last ask, one hex word per break.
    std::vector<std::string> transfers();
    // Waits (bounded) for `count` breaks since the last transfers().
    int awaitBreaks(int count) { return std::stoi(command("wait " + std::to_string(count))); }
    void hangUp() { command("hangup"); }
    void comeBack() { command("comeback"); }

private:
    testsupport::PeerProcess m_peer;
};

} // namespace bktest
