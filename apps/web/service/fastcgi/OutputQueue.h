#pragma once

// The bytes of a connection's answers that the socket has not taken yet, as a list of pieces:
// small ones copied in (record headers, short answers) and parts of texts shared with other
// answers, held by reference until they have left. A large text that many connections send
// at once is kept once, not once per connection; the socket takes the pieces in one writev.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace fastcgi {

class OutputQueue {
public:
    using SharedText = std::shared_ptr<const std::string>;

    enum class Result { Drained, WouldBlock, Failed };

    void append(const char* data, size_t size);
    // size bytes of the text from offset, sent from the text itself.
    void appendShared(const SharedText& text, size_t offset, size_t size);

    // Writes what the socket takes. Failed leaves errno as the send left it.
    Result sendTo(int fd);
    // Bytes still queued.
    size_t size() const { return m_size; }
    // Forgets everything queued and gives the memory back.
    void clear();

private:
    struct Piece {
        SharedText shared;  // null: the bytes are in own
        std::string own;
        size_t offset { 0 }; // first byte not yet sent
        size_t end { 0 };    // of the shared text; own pieces end at own.size()
        const char* data() const { return shared ? shared->data() : own.data(); }
        size_t last() const { return shared ? end : own.size(); }
    };

    // A copied piece is extended while it is the last and stays below this size.
    static constexpr size_t ownPieceLimit = 64 * 1024;

    void consume(size_t count);

    std::deque<Piece> m_pieces;
    size_t m_size { 0 };
};

} // namespace fastcgi
