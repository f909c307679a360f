#include "TabPeer.h"

#include "TestRoot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;

namespace tabpeer {
namespace {

    // Spawned, not forked: a forked child of an emulated test (the armhf build) does not survive.
    void runPeer(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv { PYTHON3, "-B", TABFILE_PEER };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& argument : argv)
            args.push_back(argument.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, PYTHON3, nullptr, nullptr, args.data(), environ) != 0)
            throw std::runtime_error("cannot start the peer");
        int status = -1;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("the peer failed: tabfile.py " + arguments.front());
    }

    void writeText(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

} // namespace

const std::string& folder()
{
    return testsupport::TestRoot::process().folder();
}

std::string path(const std::string& name) { return folder() + "/" + name; }

std::string write(const std::string& name, const nlohmann::json& spec)
{
    writeText(path(name + ".json"), spec.dump());
    runPeer({ "write", path(name + ".json"), path(name + ".tab") });
    return path(name + ".tab");
}

void writeAll(const nlohmann::json& specs)
{
    writeText(path("all.json"), specs.dump());
    runPeer({ "write-all", path("all.json"), folder() });
}

nlohmann::json decode(const std::string& file)
{
    runPeer({ "decode", file, file + ".json" });
    std::ifstream in(file + ".json");
    return nlohmann::json::parse(in);
}

nlohmann::json decodeBytes(const std::vector<uint8_t>& bytes)
{
    static int count = 0;
    const std::string file = path("ours-" + std::to_string(++count) + ".tab");
    writeBytes(file, bytes);
    return decode(file);
}

std::vector<uint8_t> readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeBytes(const std::string& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

LogMark::LogMark()
    : m_offset(readBytes(path("test.log")).size())
{
}

std::string LogMark::text() const
{
    const std::vector<uint8_t> all = readBytes(path("test.log"));
    return m_offset < all.size() ? std::string(all.begin() + long(m_offset), all.end()) : std::string();
}

} // namespace tabpeer
