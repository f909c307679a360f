#include "BoardInfoDevices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace boardtest {
namespace {

class Environment final : public ::testing::Environment {
public:
    void SetUp() override { resetDevices(); }
};

// The variable exists for its initialiser alone, and GoogleTest takes ownership of the object.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

void resetFile(const std::string& path, uint64_t size)
{
    // O_TRUNC drops the old content, then ftruncate() extends the empty file, which reads as zeros
    // without 4 GiB being written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0)
        throw std::runtime_error("cannot create " + path);
    ::close(fd);
}

} // namespace

const std::string& root() { return testsupport::TestRoot::process().folder(); }
std::string memPath() { return root() + "/dev/mem"; }
std::string emmcPath() { return root() + "/dev/mmcblk1"; }

void resetDevices()
{
    // A test world empties the root it finds.
    std::filesystem::create_directories(root() + "/dev");
    resetFile(memPath(), memFileSize);
    resetFile(emmcPath(), emmcFileSize);
}

std::vector<uint8_t> readFile(const std::string& path, uint64_t offset, size_t length)
{
    std::vector<uint8_t> bytes(length);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), length, off_t(offset));
    if (fd >= 0)
        ::close(fd);
    // A read past the end comes back short and throws, so callers may index all the bytes they
    // asked for.
    if (got != ssize_t(length))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void writeFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // Without O_TRUNC the bytes outside the written range stay.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const ssize_t put = fd < 0 ? -1 : ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset));
    if (fd >= 0)
        ::close(fd);
    if (put != ssize_t(bytes.size()))
        throw std::runtime_error("cannot write " + path);
}

uint32_t referenceCrc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((crc >> 31) & 1u) != ((bytes[i] >> bit) & 1u);
            crc <<= 1;
            if (top)
                crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

} // namespace boardtest
