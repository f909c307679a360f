/*
 * Exchanges lens tables with the peer process through files in one temporary folder. Writing
 * stores the recipe as JSON and has the peer build the .tab file from it; decoding has the peer
 * write JSON, which is then parsed back. A failed peer run throws, so no path or JSON is returned
 * from it.
 */
#include "TabPeer.h"
#include "TabPeerRun.h"
#include "TestRoot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tabpeer {
namespace {

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // peer starts.
    void writeText(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

} // namespace

const std::string& folder()
{
    return testsupport::TestRoot::process().folder();
}

std::string path(const std::string& name) { return folder() + "/" + name; }

std::string write(const std::string& name, const nlohmann::json& recipe)
{
    writeText(path(name + ".json"), recipe.dump());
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
    // The suffix is appended, so decoding a.tab gives a.tab.json and leaves the recipe a.json
    // alone.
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
    // A file that cannot be opened reads as empty, so a LogMark taken before the log exists starts
    // at 0.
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
    // A log no longer than the mark gives empty text, never an iterator past the end.
    return m_offset < all.size() ? std::string(all.begin() + long(m_offset), all.end()) : std::string();
}

} // namespace tabpeer
