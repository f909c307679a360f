#pragma once

// The temporary root every test of this folder runs under: HU_ROOT and HU_LOG point into it
// before anything reads them, the stand-ins of /dev/mem and the eMMC are sparse files of
// the devices' size, and the log is a file the tests read back.

#include <cstdint>
#include <string>
#include <vector>

namespace testroot {

constexpr uint64_t memFileSize = 0x020CD000;     // the flag word's page is the last one
constexpr uint64_t emmcFileSize = 0x100000000ull; // 4 GiB: large-file offsets on 32-bit builds
constexpr uint64_t flagWordOffset = 0x020CC068;
constexpr uint64_t blockOffset = 0x100000;
constexpr uint32_t blockWindow = 0x10000;

const std::string& root();
std::string memPath();
std::string emmcPath();

// Fresh, all-zero device files.
void resetDevices();

std::vector<uint8_t> readFile(const std::string& path, uint64_t offset, size_t length);
void writeFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);

// What the programs logged since the mark was taken.
class LogMark {
public:
    LogMark();
    std::string text() const;
    int count(const std::string& message) const;

private:
    uint64_t m_start;
};

// CRC-32/MPEG-2 computed bit by bit, independent of the library's table.
uint32_t referenceCrc(const uint8_t* bytes, size_t length);

} // namespace testroot
