#pragma once

// The world of the lens table file tests: a temporary folder for files (removed when the
// process ends, with the log file of the process in it) and the independent peer
// tests/peers/tabfile.py, which writes lens table files from JSON specs and decodes files
// into JSON.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tabpeer {

// The process's temporary folder; HU_LOG points into it.
const std::string& folder();
// A path in that folder.
std::string path(const std::string& name);

// The file the peer writes from recipe (see build_file in the peer), as name.tab.
std::string write(const std::string& name, const nlohmann::json& recipe);
// {"name": recipe, ...}, all in one run of the peer.
void writeAll(const nlohmann::json& specs);
// The peer's reading of a file.
nlohmann::json decode(const std::string& file);
nlohmann::json decodeBytes(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> readBytes(const std::string& file);
void writeBytes(const std::string& file, const std::vector<uint8_t>& bytes);
// The records' hexadecimal text as the peer prints it.
std::string hex(const std::vector<uint8_t>& bytes);

// The log lines written since the mark.
class LogMark {
public:
    LogMark();
    std::string text() const;

private:
    size_t m_offset;
};

} // namespace tabpeer
