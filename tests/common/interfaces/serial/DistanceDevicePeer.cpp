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
    : m_peer("distancedevice.py", { "serve", link }, "ready ")
{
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
    const pid_t pid = testsupport::startPeerScript("distancedevice.py", { mode }, in, out);
    ::close(in);
    ::close(out);
    const int status = testsupport::waitForChild(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("distance-device codec failed");
    std::ifstream result(output);
    std::vector<std::string> answers;
    for (std::string line; std::getline(result, line);)
        answers.push_back(line);
    return answers;
}

} // namespace serialtest
