#pragma once

// The devices of the hardware-information record under the test root (TestRoot.h): the
// stand-ins of /dev/mem and the eMMC are sparse files of the devices' size, fresh and all
// zero when the first test starts.

#include "TestRoot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace boardtest {

using testsupport::LogMark;

constexpr uint64_t memFileSize = 0x020CD000;     // the flag word's page is the last one
constexpr uint64_t emmcFileSize = 0x100000000ull; // 4 GiB: large-file offsets on 32-bit builds
constexpr uint64_t flagWordOffset = 0x020CC068;
constexpr uint64_t blockOffset = 0x100000;
constexpr uint32_t blockWindow = 0x10000;

// The test root's folder; a test that uses it gets the devices made before its first test.
const std::string& root();
std::string memPath();
std::string emmcPath();

// Fresh, all-zero device files.
void resetDevices();

std::vector<uint8_t> readFile(const std::string& path, uint64_t offset, size_t length);
void writeFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);

// CRC-32/MPEG-2 computed bit by bit, independent of the library's table.
uint32_t referenceCrc(const uint8_t* bytes, size_t length);

} // namespace boardtest
