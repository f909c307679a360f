#include "SensorSimulator.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sensortest {

SensorSimulator::SensorSimulator(const std::string& root)
{
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        const char* argv[] = { PYTHON3, SENSOR_SIM_SCRIPT, root.c_str(), nullptr };
        ::execv(PYTHON3, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    m_stdin = input[1];

    // The simulator says "ready" once every socket listens.
    std::string said;
    pollfd watch { output[0], POLLIN, 0 };
    while (said.find("ready\n") == std::string::npos && ::poll(&watch, 1, 20000) > 0) {
        char bytes[64];
        const ssize_t got = ::read(output[0], bytes, sizeof bytes);
        if (got <= 0)
            break;
        said.append(bytes, size_t(got));
    }
    ::close(output[0]);
    if (said.find("ready\n") == std::string::npos)
        throw std::runtime_error("the sensor simulator did not start");

    const std::string path = root + "/var/volatile/sensorsim.control";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    m_control = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::connect(m_control, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot reach the sensor simulator");
}

SensorSimulator::~SensorSimulator()
{
    if (m_control >= 0)
        ::close(m_control);
    if (m_stdin >= 0)
        ::close(m_stdin);
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::string SensorSimulator::request(const std::string& text)
{
    if (::send(m_control, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()))
        throw std::runtime_error("cannot send to the sensor simulator");
    pollfd watch { m_control, POLLIN, 0 };
    // An answer is one record of 60000 bytes at most.
    char reply[65536];
    const ssize_t got = ::poll(&watch, 1, 20000) > 0 ? ::recv(m_control, reply, sizeof reply, 0) : -1;
    if (got <= 0)
        throw std::runtime_error("no answer from the sensor simulator to " + text);
    return std::string(reply, size_t(got));
}

} // namespace sensortest
