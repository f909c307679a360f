#include "OutputQueue.h"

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
    if (m_pieces.empty() || m_pieces.back().shared || m_pieces.back().own.size() + size > ownPieceLimit)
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

OutputQueue::Result OutputQueue::sendTo(int fd)
{
    while (m_size > 0) {
        iovec vector[sendPieces];
        size_t count = 0;
        for (auto it = m_pieces.begin(); it != m_pieces.end() && count < sendPieces; ++it, ++count) {
            vector[count].iov_base = const_cast<char*>(it->data() + it->offset);
            vector[count].iov_len = it->last() - it->offset;
        }
        msghdr message {};
        message.msg_iov = vector;
        message.msg_iovlen = count;
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent > 0) {
            consume(size_t(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Result::WouldBlock;
        return Result::Failed;
    }
    return Result::Drained;
}

void OutputQueue::consume(size_t count)
{
    m_size -= count;
    while (count > 0) {
        Piece& front = m_pieces.front();
        const size_t left = front.last() - front.offset;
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
