/*
 * Runs a Python script as a child and talks to it in lines over two pipes. The constructor starts
 * it and waits for its greeting; after that command() writes one line and reads one reply, so
 * calls go strictly in turn. readLine() keeps bytes beyond the current line in m_pending for the
 * next call. The destructor closes the pipes before it waits, because end of input is what lets
 * the peer finish.
 */
#include "PeerProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// A bound for a broken peer, never a claim about speed.
constexpr int replyBoundMs = 90'000;

} // namespace

pid_t startPeerScript(const std::string& script, const std::vector<std::string>& args, int stdinFd, int stdoutFd)
{
    std::vector<std::string> argv { PYTHON3, "-B", std::string(PEERS_DIR) + "/" + script };
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // These point into the strings of argv, which must stay unchanged until execv. They are built
    // before the fork, so the child has nothing to allocate.
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The setting survives execv, so the script is killed too when its parent goes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Copies made by dup2 do not carry O_CLOEXEC: of the constructor's pipes, only descriptors
        // 0 and 1 stay open in the script.
        dup2(stdinFd, STDIN_FILENO);
        dup2(stdoutFd, STDOUT_FILENO);
        execv(pointers[0], pointers.data());
        // Reached only when execv failed; _exit skips the exit handlers and static destructors
        // inherited from the test.
        _exit(127);
    }
    return pid;
}

int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& args, const std::string& ready)
    : m_script(script)
{
    int toPeer[2];
    int fromPeer[2];
    if (pipe2(toPeer, O_CLOEXEC) < 0 || pipe2(fromPeer, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    m_pid = startPeerScript(script, args, toPeer[0], fromPeer[1]);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    m_toPeer = toPeer[1];
    m_fromPeer = fromPeer[0];
    m_ready = readLine();
    if (m_ready.rfind(ready, 0) != 0)
        throw std::runtime_error(script + " did not start: " + m_ready);
}

PeerProcess::~PeerProcess()
{
    ::close(m_toPeer);
    ::close(m_fromPeer);
    waitForChild(m_pid);
}

std::string PeerProcess::readLine()
{
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            // With "ready\nok 5\n" pending, this call returns "ready" and leaves "ok 5\n" for the
            // next one.
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        pollfd ready { m_fromPeer, POLLIN, 0 };
        // The bound holds for each wait for more bytes, not for the whole line.
        if (poll(&ready, 1, replyBoundMs) <= 0)
            throw std::runtime_error("no answer from " + m_script);
        char chunk[65536];
        const ssize_t count = ::read(m_fromPeer, chunk, sizeof chunk);
        if (count <= 0)
            throw std::runtime_error(m_script + " ended");
        m_pending.append(chunk, size_t(count));
    }
}

std::string PeerProcess::command(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(m_toPeer, text.data(), text.size()) != ssize_t(text.size()))
        throw std::runtime_error("cannot write to " + m_script);
    const std::string reply = readLine();
    if (reply == "ok")
        return "";
    // "ok 12" gives "12" and a bare "ok" gives an empty text; "okay" matches neither and raises.
    if (reply.rfind("ok ", 0) == 0)
        return reply.substr(3);
    throw std::runtime_error(m_script + ": " + line + ": " + reply);
}

} // namespace testsupport
