#pragma once

// One shared-memory block: a POSIX shared-memory object holding a 32-bit size word followed
// by the block's data. The settings manager creates the blocks; every other program opens
// them and maps them once. Variables inside are read and written without locks.

#include <cstdint>
#include <string>

class SharedMemory {
public:
    // Touches no system resource and reads no environment, so that static objects may be
    // built before a test has set its root and IPC prefix.
    SharedMemory(const char* blockName, uint32_t dataSize);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the object, or takes over a stale one of that name, at data size + 4 bytes.
    // Only the settings manager creates; it also removes the name again in close().
    void create();
    // Opens an existing object; its size is checked when it is mapped.
    void open();
    // The data after the size word; maps the object on the first call. An opener fails with
    // "Memory size missmatch ..." when the object's size is not the expected one.
    void* address();
    void close();

    // "/" + block name with the IPC prefix; fixed by create() or open().
    std::string name() const;
    uint32_t size() const { return m_size; }

private:
    [[noreturn]] void raiseSizeMismatch(uint32_t found) const;

    // Taken when the object is created or opened.
    void takeName();

    std::string m_blockName;
    std::string m_name;
    uint32_t m_size { 0 };
    int m_fd { -1 };
    void* m_map { nullptr };
    void* m_data { nullptr };
    bool m_created { false };
};
