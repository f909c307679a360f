#include "TabPeer.h"
#include "TabPeerRun.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tabpeer {
namespace {

    struct Folder {
        std::string path;

        Folder()
        {
            std::string pattern = (fs::temp_directory_path() / "hu-tabfile.XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("mkdtemp failed");
            path = pattern;
            setenv("HU_LOG", (path + "/test.log").c_str(), 1);
        }
        ~Folder()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };

    // Made before main, so that the log goes to the folder from its first line.
    [[maybe_unused]] const std::string& made = folder();

    void writeText(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

} // namespace

const std::string& folder()
{
    static const Folder made;
    return made.path;
}

std::string path(const std::string& name) { return folder() + "/" + name; }

std::string write(const std::string& name, const nlohmann::json& spec)
{
    writeText(path(name + ".json"), spec.dump());
    run({ "write", path(name + ".json"), path(name + ".tab") });
    return path(name + ".tab");
}

void writeAll(const nlohmann::json& specs)
{
    writeText(path("all.json"), specs.dump());
    run({ "write-all", path("all.json"), folder() });
}

nlohmann::json decode(const std::string& file)
{
    run({ "decode", file, file + ".json" });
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
