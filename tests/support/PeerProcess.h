#pragma once

// One of the independent protocol peers (tests/peers/*.py) as a child of the test: started
// with its arguments, talked to one command line at a time over its standard input and
// output. It dies with the test process; closing its input ends it when the object goes.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class PeerProcess {
public:
    // python3 tests/peers/<script> args...; returns once the peer's first line came, which
    // must begin with `ready` (throws with the line otherwise).
    PeerProcess(const std::string& script, const std::vector<std::string>& args, const std::string& ready = "ready");
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // One command line; returns the text after "ok" (empty for a bare "ok"), throws on any
    // other reply.
    std::string command(const std::string& line);
    // The first line the peer printed.
    const std::string& readyLine() const { return m_ready; }
    pid_t pid() const { return m_pid; }

    // The peer script with standard input and output on the given descriptors, without
    // waiting for it; for peers run as filters.
    static pid_t spawn(const std::string& script, const std::vector<std::string>& args, int stdinFd, int stdoutFd);
    // Its wait status.
    static int wait(pid_t pid);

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
