#pragma once

// One of the protocol peers of tests/peers (library hu_test_peer): a Python script as a child
// of the test, its standard input and output on pipes, answering one command line with one
// reply line ("ok [text]" or an error). It dies with the test process.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Starts `python3 tests/peers/<script> args...` with the given descriptors as its standard
// input and output; its pid.
pid_t startPeerScript(const std::string& script, const std::vector<std::string>& args, int stdinFd, int stdoutFd);
// The child's wait status.
int waitForChild(pid_t pid);

class PeerProcess {
public:
    // Starts the peer and reads its first line, which must begin with `ready`.
    PeerProcess(const std::string& script, const std::vector<std::string>& args, const std::string& ready = "ready");
    // End of input ends the peer; waits for it.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // One command line; returns the text after "ok", throws on any other reply.
    std::string command(const std::string& line);
    // The first line, as the peer wrote it.
    const std::string& readyLine() const { return m_ready; }

private:
    std::string readLine();

    std::string m_script;
    pid_t m_pid { -1 };
    int m_toPeer { -1 };
    int m_fromPeer { -1 };
    std::string m_pending;
    std::string m_ready;
};

} // namespace testsupport
