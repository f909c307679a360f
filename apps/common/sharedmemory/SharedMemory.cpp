#include "SharedMemory.h"

#include "Host.h"
#include "Log.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t sizeWordLength = sizeof(uint32_t);

} // namespace

SharedMemory::SharedMemory(const char* blockName, uint32_t dataSize)
    : m_blockName(blockName)
    , m_size(dataSize)
{
}

SharedMemory::~SharedMemory()
{
    close();
}

std::string SharedMemory::name() const
{
    return m_name.empty() ? host::ipcName("/" + m_blockName) : m_name;
}

void SharedMemory::takeName()
{
    m_name = host::ipcName("/" + m_blockName);
}

void SharedMemory::create()
{
    takeName();
    const int fd = shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        THROW_SYSTEM_ERROR(m_name.c_str());
    m_fd = fd;
    // Every program opens the blocks for writing whatever its umask left of the mode.
    if (fchmod(m_fd, 0666) < 0)
        THROW_SYSTEM_ERROR(m_name.c_str());
    if (ftruncate(m_fd, off_t(m_size) + off_t(sizeWordLength)) < 0)
        THROW_SYSTEM_ERROR(m_name.c_str());
    m_created = true;
}

void SharedMemory::open()
{
    takeName();
    const int fd = shm_open(m_name.c_str(), O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        THROW_SYSTEM_ERROR(m_name.c_str());
    m_fd = fd;
}

void* SharedMemory::address()
{
    if (m_fd < 0)
        RAISE_ERROR("Call open or create before asking for the address");
    if (m_data)
        return m_data;

    const size_t length = size_t(m_size) + sizeWordLength;
    if (!m_created) {
        // Touching a mapping beyond the object's end kills the process with SIGBUS, so a
        // block of another length (or one whose creator has not sized it yet) is refused
        // before it is mapped.
        struct stat info {};
        if (fstat(m_fd, &info) < 0)
            THROW_SYSTEM_ERROR(m_name.c_str());
        if (uint64_t(info.st_size) != length) {
            const uint64_t found = info.st_size > off_t(sizeWordLength) ? uint64_t(info.st_size) - sizeWordLength : 0;
            raiseSizeMismatch(found > UINT32_MAX ? UINT32_MAX : uint32_t(found));
        }
    }

    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (map == MAP_FAILED)
        THROW_SYSTEM_ERROR(m_name.c_str());
    m_map = map;

    uint32_t word = 0;
    if (m_created) {
        // A stale object of this name keeps the bytes of an earlier run; a new block starts
        // as zeros, like a freshly created one.
        std::memset(m_map, 0, length);
        std::memcpy(m_map, &m_size, sizeWordLength);
    } else {
        std::memcpy(&word, m_map, sizeWordLength);
        if (word != m_size)
            raiseSizeMismatch(word);
    }
    m_data = static_cast<char*>(m_map) + sizeWordLength;
    return m_data;
}

void SharedMemory::raiseSizeMismatch(uint32_t found) const
{
    RAISE_ERROR("Memory size missmatch for %s, requested %u, is %u.", m_name.c_str(), unsigned(m_size),
                unsigned(found));
}

void SharedMemory::close()
{
    if (m_map) {
        munmap(m_map, size_t(m_size) + sizeWordLength);
        m_map = nullptr;
        m_data = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_created) {
        // Only once: a later object of the same name belongs to someone else.
        m_created = false;
        if (shm_unlink(m_name.c_str()) < 0)
            LOG(Error, "%s: %s", m_name.c_str(), std::strerror(errno));
    }
}
