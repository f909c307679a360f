/*
 * Keeps a connection's unsent bytes in order and writes them with gathered sends. The append
 * methods add pieces at the back; sendTo has refill turn sources into ready bytes, gathers the
 * pieces in front of the first remaining source, and passes what the kernel took to consume.
 * m_size counts ready bytes only, so it can be 0 while a source is still queued.
 */
#include "OutputQueue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/socket.h>
#include <sys/uio.h>

namespace fastcgi {

namespace {

// Pieces handed to one send: an all.cgi answer needs about 60.
constexpr size_t sendPieces = 128;
static_assert(sendPieces <= IOV_MAX);

} // namespace

void OutputQueue::append(const char* data, size_t size)
{
    if (size == 0)
        return;
    // Bytes added to a shared or source piece would never be sent as its own text, so those need a
    // new piece. The limit only stops extension: one append of 100000 bytes still makes one piece.
    if (m_pieces.empty() || m_pieces.back().shared || m_pieces.back().source
        || m_pieces.back().own.size() + size > ownPieceLimit)
        m_pieces.emplace_back();
    m_pieces.back().own.append(data, size);
    m_size += size;
}

void OutputQueue::appendShared(const SharedText& text, size_t offset, size_t size)
{
    if (size == 0)
        return;
    Piece& piece = m_pieces.emplace_back();
    piece.shared = text;
    piece.offset = offset;
    piece.end = offset + size;
    m_size += size;
}

void OutputQueue::appendSource(std::unique_ptr<Source> source)
{
    if (source)
        m_pieces.emplace_back().source = std::move(source);
}

void OutputQueue::refill()
{
    size_t ahead = 0;
    for (size_t i = 0; i < m_pieces.size() && ahead < readAhead;) {
        Piece& piece = m_pieces[i];
        if (!piece.source) {
            ahead += piece.last() - piece.offset;
            ++i;
            continue;
        }
        // With 65536 wanted and 60000 ahead, the gap of 5536 is below leastFill and the source
        // waits; with 40000 ahead it is asked for 25536.
        const size_t wanted = std::min(readAhead, piece.source->readAhead());
        if (ahead >= wanted)
            break;
        // A little room is left for once more has left: the bytes leave in records of a
        // useful size, not in one a socket's take.
        if (ahead > 0 && wanted - ahead < std::min(leastFill, wanted))
            break;
        Piece made;
        if (!piece.source->fill(made.own, wanted - ahead) || made.own.empty()) {
            // Done: what was queued after it comes next.
            m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(i));
            // The next piece has moved to index i, so i stays.
            continue;
        }
        ahead += made.own.size();
        m_size += made.own.size();
        // The made bytes go in front of their source, and i then points at the source again. It is
        // passed only by being erased, so a later source waits for it.
        m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i), std::move(made));
        ++i;
    }
}

OutputQueue::Result OutputQueue::sendTo(int fd, size_t turn, size_t* written)
{
    while (turn > 0) {
        refill();
        if (m_pieces.empty())
            return Result::Drained;
        iovec vector[sendPieces];
        size_t count = 0;
        size_t bytes = 0;
        // A source has made its bytes in front of itself: the send stops where it stands.
        for (auto it = m_pieces.begin(); it != m_pieces.end() && !it->source && count < sendPieces && bytes < turn;
             ++it, ++count) {
            const size_t length = std::min(it->last() - it->offset, turn - bytes);
            vector[count].iov_base = const_cast<char*>(it->data() + it->offset);
            vector[count].iov_len = length;
            bytes += length;
        }
        msghdr message {};
        message.msg_iov = vector;
        message.msg_iovlen = count;
        // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of a SIGPIPE.
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent > 0) {
            consume(size_t(sent));
            if (written)
                *written += size_t(sent);
            turn -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Result::WouldBlock;
        return Result::Failed;
    }
    // A source with nothing more to give still counts as queued until the next refill asks it.
    return m_pieces.empty() ? Result::Drained : Result::TurnUsed;
}

void OutputQueue::consume(size_t count)
{
    m_size -= count;
    while (count > 0) {
        Piece& front = m_pieces.front();
        const size_t left = front.last() - front.offset;
        // 30 bytes taken from a piece of 100 only move its offset to 30; a piece taken whole is
        // popped, which releases its shared text.
        if (count < left) {
            front.offset += count;
            return;
        }
        count -= left;
        m_pieces.pop_front();
    }
}

void OutputQueue::clear()
{
    std::deque<Piece>().swap(m_pieces);
    m_size = 0;
}

} // namespace fastcgi
