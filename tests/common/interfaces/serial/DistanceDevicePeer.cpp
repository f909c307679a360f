#include "DistanceDevicePeer.h"

#include "TestRoot.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace serialtest {

namespace {

// A bound for a broken peer, never a claim about speed.
constexpr int replyBoundMs = 30'000;

pid_t startPython(const std::vector<std::string>& args, int stdinFd, int stdoutFd)
{
    std::vector<std::string> argv { PYTHON3, "-B", std::string(PEERS_DIR) + "/distancedevice.py" };
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(stdinFd, STDIN_FILENO);
        dup2(stdoutFd, STDOUT_FILENO);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::string hex(const Bytes& bytes)
{
    if (bytes.empty())
        return "-";
    std::string text;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

Bytes unhex(const std::string& text)
{
    Bytes bytes;
    if (text == "-")
        return bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

DistanceDevicePeer::DistanceDevicePeer(const std::string& link)
{
    int toPeer[2];
    int fromPeer[2];
    if (pipe2(toPeer, O_CLOEXEC) < 0 || pipe2(fromPeer, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    m_pid = startPython({ "serve", link }, toPeer[0], fromPeer[1]);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    m_toPeer = toPeer[1];
    m_fromPeer = fromPeer[0];
    const std::string ready = readLine();
    if (ready.rfind("ready ", 0) != 0)
        throw std::runtime_error("distance-device peer did not start: " + ready);
}

DistanceDevicePeer::~DistanceDevicePeer()
{
    // End of input ends the peer, which removes its link.
    ::close(m_toPeer);
    ::close(m_fromPeer);
    waitFor(m_pid);
}

std::string DistanceDevicePeer::readLine()
{
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        pollfd ready { m_fromPeer, POLLIN, 0 };
        if (poll(&ready, 1, replyBoundMs) <= 0)
            throw std::runtime_error("no answer from the distance-device peer");
        char chunk[4096];
        const ssize_t count = ::read(m_fromPeer, chunk, sizeof chunk);
        if (count <= 0)
            throw std::runtime_error("the distance-device peer ended");
        m_pending.append(chunk, size_t(count));
    }
}

std::string DistanceDevicePeer::command(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(m_toPeer, text.data(), text.size()) != ssize_t(text.size()))
        throw std::runtime_error("cannot write to the distance-device peer");
    const std::string reply = readLine();
    if (reply == "ok")
        return "";
    if (reply.rfind("ok ", 0) == 0)
        return reply.substr(3);
    throw std::runtime_error("distance-device peer: " + line + ": " + reply);
}

Bytes DistanceDevicePeer::received(size_t count)
{
    return unhex(command("received " + std::to_string(count)));
}

int DistanceDevicePeer::setting(const std::string& name)
{
    std::istringstream fields(command("settings"));
    for (std::string field; fields >> field;) {
        if (field.rfind(name + "=", 0) == 0)
            return std::stoi(field.substr(name.size() + 1));
    }
    throw std::runtime_error("no line setting " + name);
}

std::vector<std::string> runCodec(const std::string& mode, const std::vector<std::string>& lines)
{
    const testsupport::TestRoot folder { "serialtest" };
    const std::string input = folder.folder() + "/in";
    const std::string output = folder.folder() + "/out";
    {
        std::ofstream in(input);
        for (const std::string& line : lines)
            in << line << '\n';
    }
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = startPython({ mode }, in, out);
    ::close(in);
    ::close(out);
    const int status = waitFor(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("distance-device codec failed");
    std::ifstream result(output);
    std::vector<std::string> answers;
    for (std::string line; std::getline(result, line);)
        answers.push_back(line);
    return answers;
}

} // namespace serialtest
