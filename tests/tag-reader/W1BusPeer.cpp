#include "W1BusPeer.h"

#include "TestRoot.h"

#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tagtest {

namespace {

std::vector<std::string> peerArgs(const std::string& root, bool keys)
{
    for (const char* folder : { "/dev/gpiochip7", "/var/volatile", "/etc/keys" })
        std::filesystem::create_directories(root + folder);
    std::vector<std::string> args { root };
    if (keys)
        args.emplace_back("--keys");
    return args;
}

} // namespace

W1BusPeer::W1BusPeer(const std::string& root, bool keys)
    : m_root(root)
    , m_peer("w1sim.py", peerArgs(root, keys), "ready")
{
}

std::string W1BusPeer::decodeImage(const std::string& chip)
{
    const std::string hex = command("eeprom " + chip).substr(2 * 64);
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    std::filesystem::create_directories(m_root + "/tmp");
    const std::string file = m_root + "/tmp/" + chip + ".bin";
    testsupport::writeFile(file, bytes);
    return ringImage({ "decode", file });
}

int W1BusPeer::count(const std::string& branch)
{
    std::istringstream words(command("searches"));
    for (std::string word; words >> word;)
        if (word.rfind(branch + "=", 0) == 0)
            return std::stoi(word.substr(branch.size() + 1));
    return 0;
}

void W1BusPeer::awaitSearches(int more)
{
    command("wait-searches " + std::to_string(totalSearches() + more));
}

std::string ringImage(const std::vector<std::string>& args)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = testsupport::startPeerScript("ringimage.py", args, devNull, out[1]);
    ::close(out[1]);
    ::close(devNull);
    std::string text;
    char chunk[4096];
    for (ssize_t count; (count = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(count));
    ::close(out[0]);
    if (testsupport::waitForChild(pid) != 0)
        throw std::runtime_error("ringimage.py failed");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace tagtest
