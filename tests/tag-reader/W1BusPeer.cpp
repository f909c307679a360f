#include "W1BusPeer.h"

#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tagtest {

namespace {

std::vector<std::string> peerArgs(const std::string& root, bool keys)
{
    std::vector<std::string> args { root };
    if (keys)
        args.emplace_back("--keys");
    return args;
}

} // namespace

W1BusPeer::W1BusPeer(const std::string& root, bool keys)
    : m_peer("w1sim.py", peerArgs(root, keys), "ready")
{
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
