#pragma once

// The bytes of a connection's answers that the socket has not taken yet, as a list of pieces:
// small ones copied in (record headers, short answers), parts of texts shared with other
// answers, held by reference until they have left, and sources whose bytes are made only as
// the socket takes them. A large text that many connections send at once is kept once, not
// once per connection; a file leaves through a read-ahead of its own, never whole; the socket
// takes the pieces in one writev.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace fastcgi {

class OutputQueue {
public:
    using SharedText = std::shared_ptr<const std::string>;

    // Bytes made ready in front of a source unless it wants fewer; what the queue holds of a
    // file at most.
    static constexpr size_t readAhead = 64 * 1024;

    // Bytes made while they leave: asked for more whenever less than the read-ahead is
    // queued in front of it, and dropped with the queue.
    class Source {
    public:
        virtual ~Source() = default;
        // Appends the next bytes to into, about `room` of them (a source that frames its
        // bytes may need a little more); false once nothing follows, with nothing appended.
        virtual bool fill(std::string& into, size_t room) = 0;
        // The bytes it wants made ready in front of it, at most readAhead: what it makes from
        // memory needs no more than a send takes, and each answer's read-ahead is a copy.
        virtual size_t readAhead() const { return OutputQueue::readAhead; }
    };

    enum class Result {
        Drained,    // nothing is left
        WouldBlock, // the socket takes no more for now
        TurnUsed,   // the bytes of this turn have left; the socket may take more
        Failed,     // errno as the send left it
    };

    void append(const char* data, size_t size);
    // size bytes of the text from offset, sent from the text itself.
    void appendShared(const SharedText& text, size_t offset, size_t size);
    // What the source makes, at this place of the queue.
    void appendSource(std::unique_ptr<Source> source);

    // Writes what the socket takes, at most `turn` bytes; the bytes written are added to sent.
    Result sendTo(int fd, size_t turn = SIZE_MAX, size_t* sent = nullptr);
    // Bytes queued, not counting what sources are still to make.
    size_t size() const { return m_size; }
    // Nothing is queued, and no source is left to make more.
    bool empty() const { return m_pieces.empty(); }
    // Forgets everything queued and gives the memory back.
    void clear();

private:
    struct Piece {
        SharedText shared; // null: the bytes are in own, or the source makes them
        std::string own;
        std::unique_ptr<Source> source;
        size_t offset { 0 }; // first byte not yet sent
        size_t end { 0 };    // of the shared text; own pieces end at own.size()
        const char* data() const { return shared ? shared->data() : own.data(); }
        size_t last() const { return shared ? end : own.size(); }
    };

    // The least a source is asked for while bytes are queued in front of it.
    static constexpr size_t leastFill = 16 * 1024;
    // A copied piece is extended while it is the last and stays below this size.
    static constexpr size_t ownPieceLimit = 64 * 1024;

    // Has the sources in front make their read-ahead; drops those that are done.
    void refill();
    void consume(size_t count);

    std::deque<Piece> m_pieces;
    size_t m_size { 0 };
};

} // namespace fastcgi
