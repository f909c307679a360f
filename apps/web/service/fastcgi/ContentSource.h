#pragma once

// Content of an answer that is made while the answer leaves instead of lying in memory
// whole: the connection asks for the next bytes whenever its read-ahead has left.

#include <cstddef>
#include <cstdint>

namespace fastcgi {

class ContentSource {
public:
    virtual ~ContentSource() = default;
    // Puts the next bytes, at most size of them, at into; 0 once the content has ended.
    virtual size_t read(char* into, size_t size) = 0;
    // The bytes it wants read ahead of the socket, 0: the queue's own (a file's reads then
    // hide the storage's latency).
    virtual size_t readAhead() const { return 0; }
};

// The bytes of an open file from its current offset, up to the size it had when the answer
// began (a file that grows meanwhile is not followed for ever); it owns the descriptor.
class FileContent final : public ContentSource {
public:
    FileContent(int fd, uint64_t size);
    ~FileContent() override;
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;

    size_t read(char* into, size_t size) override;

private:
    int m_fd;
    uint64_t m_left;
};

} // namespace fastcgi
