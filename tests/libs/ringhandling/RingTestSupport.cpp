#include "RingTestSupport.h"

#include "Host.h"
#include "RingContent.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ringtest {

namespace {

// A host program with its standard output captured; its exit status.
int capture(const std::vector<std::string>& argv, std::string& output)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, size_t(got));
    }
    close(pipeFds[0]);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string fromHex(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        text.push_back(digits[uint8_t(c) >> 4]);
        text.push_back(digits[uint8_t(c) & 15]);
    }
    return text;
}

std::string idArgument(uint64_t id)
{
    return std::to_string(id);
}

} // namespace

std::string runPeer(const std::vector<std::string>& args)
{
    std::vector<std::string> argv { PYTHON3, RING_PEER_SCRIPT };
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    const int status = capture(argv, output);
    if (status != 0) {
        ADD_FAILURE() << "ringimage.py " << (args.empty() ? "" : args[0]) << " ended with " << status;
        return {};
    }
    return output;
}

std::string peerImage(const nlohmann::json& recipe)
{
    return fromHex(runPeer({ "image", recipe.dump() }));
}

nlohmann::json peerDecode(const std::string& bytes)
{
    const std::string file = testsupport::TestRoot::process().folder() + "/decode.rng";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return nlohmann::json::parse(runPeer({ "decode", file }));
}

uint16_t peerToday()
{
    return uint16_t(std::stoi(runPeer({ "today" })));
}

std::string peerRingEeprom(uint64_t id, const nlohmann::json& recipe, const std::vector<std::string>& options)
{
    std::vector<std::string> args { "ring-eeprom", keyPair().privateKey, idArgument(id), recipe.dump() };
    args.insert(args.end(), options.begin(), options.end());
    return fromHex(runPeer(args));
}

std::string peerModemEeprom(uint64_t id, const std::vector<std::string>& lines, const std::vector<std::string>& options)
{
    std::vector<std::string> args { "modem-eeprom", keyPair().privateKey, idArgument(id) };
    args.insert(args.end(), lines.begin(), lines.end());
    args.insert(args.end(), options.begin(), options.end());
    return fromHex(runPeer(args));
}

std::vector<char> peerSign(const std::string& privateKey, const std::string& message)
{
    const std::string signature = fromHex(runPeer({ "sign", privateKey, toHex(message) }));
    return std::vector<char>(signature.begin(), signature.end());
}

KeyPair makeKeyPair(const std::string& name, int bits)
{
    const std::string folder = testsupport::TestRoot::process().folder() + "/" + name;
    fs::create_directories(folder);
    runPeer({ "keypair", folder, std::to_string(bits) });
    return KeyPair { folder + "/private.pem", folder + "/public.pem" };
}

const KeyPair& keyPair()
{
    static const KeyPair keys = makeKeyPair("keypair", 512);
    return keys;
}

void installPublicKey(const std::string& fixedPath)
{
    const fs::path target = host::path(fixedPath);
    fs::create_directories(target.parent_path());
    fs::copy_file(keyPair().publicKey, target, fs::copy_options::overwrite_existing);
}

std::string bytesOf(const RingContent& ring)
{
    std::ostringstream out;
    ring.write(out);
    return out.str();
}

uint16_t wordAt(const std::string& bytes, size_t offset)
{
    return uint16_t(uint8_t(bytes.at(offset)) | uint8_t(bytes.at(offset + 1)) << 8);
}

std::string clientLog()
{
    return testsupport::readFile(testsupport::TestRoot::process().logFile());
}

std::string failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        const size_t place = text.find(".cpp:");
        const size_t start = place == std::string::npos ? 0 : text.find_first_not_of(" 0123456789", place + 5);
        return text.substr(start == std::string::npos ? 0 : start);
    }
    return "(nothing thrown)";
}

RingContent metricFocus(float metres)
{
    RingContent ring;
    ring.setFocus(false, false, true, metres);
    return ring;
}

} // namespace ringtest
