/*
 * Gives the tests a temporary folder in place of the system's root, with device files and a log
 * they can inspect. A global GoogleTest environment creates the folder before the first test,
 * publishes it through environment variables and removes it after the last. The path functions
 * build on the one folder name it stores, so they are of use only once its SetUp has run. The file
 * helpers throw when a call fails or transfers too little, and LogMark uses them to read what was
 * appended to the log after a remembered size.
 */
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testroot {
namespace {

// Empty until Environment::SetUp runs. A path built earlier, such as in a static initialiser,
// would be the plain "/dev/mem".
std::string rootFolder;

std::string logPath() { return rootFolder + "/log"; }

class Environment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/lboardinfo-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        rootFolder = pattern;
        std::filesystem::create_directories(rootFolder + "/dev");
        setenv("HU_ROOT", rootFolder.c_str(), 1);
        setenv("HU_LOG", logPath().c_str(), 1);
        resetDevices();
    }
    void TearDown() override { std::filesystem::remove_all(rootFolder); }
};

// Runs during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

void resetFile(const std::string& path, uint64_t size)
{
    // Cutting to zero drops the old content; the growth by ftruncate then reads as zeros and takes
    // up hardly any disk space, even at 4 GiB.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0)
        throw std::runtime_error("cannot create " + path);
    ::close(fd);
}

// A missing file counts as empty, so a LogMark may be taken before the log exists.
uint64_t fileSize(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
}

} // namespace

const std::string& root() { return rootFolder; }
std::string memPath() { return rootFolder + "/dev/mem"; }
std::string emmcPath() { return rootFolder + "/dev/mmcblk1"; }

void resetDevices()
{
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
    if (got != ssize_t(length))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void writeFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // No O_TRUNC: the bytes around the written range must stay.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const ssize_t put = fd < 0 ? -1 : ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset));
    if (fd >= 0)
        ::close(fd);
    if (put != ssize_t(bytes.size()))
        throw std::runtime_error("cannot write " + path);
}

LogMark::LogMark()
    : m_start(fileSize(logPath()))
{
}

std::string LogMark::text() const
{
    const uint64_t end = fileSize(logPath());
    if (end <= m_start)
        return {};
    const std::vector<uint8_t> bytes = readFile(logPath(), m_start, size_t(end - m_start));
    return std::string(bytes.begin(), bytes.end());
}

int LogMark::count(const std::string& message) const
{
    const std::string all = text();
    int found = 0;
    // Going on one character further also counts overlapping matches: "aa" is found twice in
    // "aaa".
    for (size_t at = all.find(message); at != std::string::npos; at = all.find(message, at + 1))
        ++found;
    return found;
}

uint32_t referenceCrc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            // The data goes in highest bit first, and the polynomial is applied when that bit
            // differs from the one shifted out.
            const bool top = ((crc >> 31) & 1u) != ((bytes[i] >> bit) & 1u);
            crc <<= 1;
            if (top)
                crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

} // namespace testroot
