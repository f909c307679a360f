/*
 * Serves the FastCGI requests of one connection, from received bytes to the last byte of the
 * answer. Readable events feed m_input, processInput cuts it into records, and the empty STDIN
 * record hands the request to the Fcgi. Answer text gathers in out and err, is framed into
 * m_output, and leaves through sendPending, at once or in later handleWritable calls. m_phase
 * steers all this: Collecting, Dispatched, then Collecting again on a kept connection or Closing
 * on another, and Removed at the end. m_broken marks a dropped connection, whose further output is
 * discarded.
 */
#include "Request.h"

#include "ServerConnection.h"

#include "Fcgi.h"
#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Buffered answer text beyond this leaves while the handler is still writing.
constexpr std::streamoff flushThreshold = 8192;

const char jsonHeader[] = "Content-type: application/json\r\n\r\n";
const char refusedHeader[] = "Status: 413 Request Entity Too Large\r\n"
                             "Content-type: application/json\r\n\r\n";

// An answer's content as STDOUT records of at most maxSentContent bytes, each padded to 8,
// made as the queue asks for them.
class StdoutRecords final : public fastcgi::OutputQueue::Source {
public:
    // The header is a copy, so these records keep their request id and type when end() changes the
    // request's own header.
    StdoutRecords(RecordHeader header, std::unique_ptr<fastcgi::ContentSource> content)
        : m_header(header)
        , m_content(std::move(content))
    {
        m_header.type = fastcgi::Stdout;
    }

    // Reads the content straight into its place behind a gap for the header, which is filled in
    // once the length is known. 13 bytes read give 3 of padding and a record of 24.
    bool fill(std::string& into, size_t room) override
    {
        // The upper bound fits the 16-bit length field; the lower one keeps a read of 0 bytes from
        // passing for the end of the content.
        const size_t wanted = std::clamp(room, size_t(1), fastcgi::maxSentContent);
        const size_t start = into.size();
        into.resize(start + sizeof m_header + wanted + 7);
        const size_t got = m_content->read(into.data() + start + sizeof m_header, wanted);
        if (got == 0) {
            into.resize(start);
            return false;
        }
        RecordHeader record = m_header;
        record.setContentLength(uint16_t(got));
        record.paddingLength = uint8_t((8 - got % 8) % 8);
        std::memcpy(into.data() + start, &record, sizeof record);
        const size_t end = start + sizeof record + got;
        std::memset(into.data() + end, 0, record.paddingLength);
        into.resize(end + record.paddingLength);
        return true;
    }

    size_t readAhead() const override
    {
        const size_t wanted = m_content->readAhead();
        // A 0 passed on would make refill() stop in front of this source without ever asking it.
        return wanted ? wanted : fastcgi::OutputQueue::readAhead;
    }

private:
    RecordHeader m_header;
    std::unique_ptr<fastcgi::ContentSource> m_content;
};

} // namespace

// Without an Fcgi the default options supply the parameter limit; flush() and end() throw in that
// state.
Request::Request(Fcgi* fcgi, int fd, uint32_t id)
    : m_fcgi(fcgi)
    , m_fd(fd)
    , m_id(id)
    , m_paramDecoder(fcgi ? fcgi->options().maxParamsBytes : Fcgi::Options().maxParamsBytes)
{
}

Request::~Request()
{
    close();
}

void Request::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::HangUp)
        drop(goneLevel(), "hang-up");
    else if (kind < EventPoll::HangUp)
        readInput();
}

void Request::readInput()
{
    if (m_fd < 0)
        RAISE_ERROR("Request is already closed.");
    char buffer[65536];
    const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        drop(goneLevel(), std::strerror(errno));
        return;
    }
    if (count == 0) {
        drop(goneLevel(), "closed by the peer");
        return;
    }
    // The read that brings BEGIN_REQUEST does not count towards the rate: m_begun is still false
    // here, and begin() sets the count to 0.
    if (m_begun && m_phase == Phase::Collecting)
        m_windowBytes += size_t(count);
    m_input.append(buffer, size_t(count));
    processInput();
}

void Request::processInput()
{
    fastcgi::RecordReader::Record record;
    // A handler may end the request inside handleRecord, so the phase is looked at anew before
    // each record.
    while (m_phase == Phase::Collecting || m_phase == Phase::Dispatched) {
        // A kept connection's next request waits until the last answer has left, so a peer
        // that sends requests without reading the answers cannot pile them up here.
        if (m_phase == Phase::Collecting && outputPending()) {
            m_paused = true;
            m_fcgi->watchReading(*this, false);
            return;
        }
        RecordHeader next;
        // The type is judged from the header alone, without waiting for up to 65790 bytes of
        // content and padding.
        if (m_input.peekHeader(next) && next.type > fastcgi::lastKnownType) {
            char reason[40];
            std::snprintf(reason, sizeof reason, "record type %u", unsigned(next.type));
            drop(Warn, reason);
            return;
        }
        if (!m_input.next(record))
            return;
        LOG(DebugAll, "REQUEST     rx(%i, %i, %i)", record.header.requestId(), record.header.type,
            record.header.contentLength());
        if (!handleRecord(record))
            return;
    }
}

bool Request::handleRecord(const fastcgi::RecordReader::Record& record)
{
    // Records of the answer copy this header, and with it the request id.
    header = record.header;
    const std::string_view content = record.content;
    switch (header.type) {
    case fastcgi::BeginRequest:
        // The flags are the third byte of the content, after the two-byte role; shorter content
        // counts as no wish to keep the connection.
        begin(header.requestId(),
              content.size() > 2 && (uint8_t(content[2]) & fastcgi::keepConnectionFlag));
        break;
    case fastcgi::Params:
        if (content.empty()) {
            if (m_paramDecoder.finish())
                LOG(Warn, "REQUEST %u: the last parameter was cut short", m_id);
        } else if (m_paramDecoder.take(content, params) == fastcgi::ParamDecoder::Result::TooLarge) {
            char reason[64];
            std::snprintf(reason, sizeof reason, "parameters over %zu bytes", m_paramDecoder.limit());
            drop(Warn, reason);
            return false;
        }
        break;
    case fastcgi::Stdin:
        // The body of a dispatched request is complete; only a new BEGIN_REQUEST starts another.
        if (m_phase == Phase::Dispatched)
            break;
        if (content.empty())
            complete();
        else
            takeBody(content);
        break;
    default:
        break;
    }
    // False tells processInput to stop, as the request was removed while the record was handled.
    return m_phase != Phase::Removed;
}

void Request::begin(uint16_t requestId, bool keep)
{
    params.clear();
    // str() empties the text and clear() resets the error flags; a reused stream needs both.
    // Unsent output and buffered input are left alone.
    out.str({});
    out.clear();
    err.str({});
    err.clear();
    body.clear();
    bodySink.reset();
    headerWritten = false;
    keepConnection = keep;
    header.setRequestId(requestId);
    m_phase = Phase::Collecting;
    m_begun = true;
    m_paramDecoder.reset();
    m_bodyLimitKnown = false;
    m_bodyRefused = false;
    m_windowStart = std::chrono::steady_clock::now();
    m_windowBytes = 0;
    LOG(DebugMost, "REQUEST  begin(%i, %i, %s)", m_fd, requestId, keep ? "true" : "false");
}

void Request::takeBody(std::string_view content)
{
    // The Fcgi is asked at the first body bytes, not in begin(), because the parameters have been
    // decoded by then if the peer keeps the protocol's order.
    if (!m_bodyLimitKnown) {
        m_bodyLimit = m_fcgi->bodyLimit(*this);
        m_bodyLimitKnown = true;
        bodySink = m_fcgi->bodySink(*this);
    }
    // A sink stores the body elsewhere and keeps a limit of its own.
    if (bodySink) {
        bodySink->take(content);
        return;
    }
    // The rest of a refused body is still read and dropped, so the records stay in step and the
    // 413 answer goes out once the peer has finished sending.
    if (m_bodyRefused)
        return;
    // Comparing with the room left avoids an overflowing sum: with a limit of 100 and 90 bytes
    // held, 10 more fit and 11 are refused.
    if (content.size() > m_bodyLimit - std::min(body.size(), m_bodyLimit)) {
        LOG(Warn, "REQUEST %u: body over %zu bytes refused", m_id, m_bodyLimit);
        m_bodyRefused = true;
        std::string().swap(body);
        return;
    }
    body.append(content);
}

void Request::complete()
{
    m_paramDecoder.finish();
    if (m_bodyRefused) {
        refuseBody();
        return;
    }
    // Set before the call, since a handler that ends the request inside it moves the phase on, and
    // a later assignment would undo that.
    m_phase = Phase::Dispatched;
    m_fcgi->dispatchRequest(*this);
}

void Request::refuseBody()
{
    // Marks the header as written, so sendJsonHeader() adds no second one.
    writeHeader(refusedHeader);
    sendJsonHeader() << "{\"result\": 0, \"error\": \"Request body too large\" }";
    end();
}

std::ostream& Request::sendJsonHeader()
{
    if (!headerWritten) {
        out << jsonHeader;
        headerWritten = true;
    }
    // Checked only on entry: text the caller streams into the returned out waits for the next call
    // or for end().
    if (out.tellp() > flushThreshold)
        flushStdout();
    return out;
}

void Request::sendShared(const fastcgi::OutputQueue::SharedText& text)
{
    sendJsonHeader();
    // Text already in out must be queued first to stay in front of the shared text. Nothing is
    // sent yet; that happens with the next writeRecord() or write pass.
    flush(out, fastcgi::Stdout, false);
    header.type = fastcgi::Stdout;
    queueRecords(text->size(), [&](size_t offset, size_t piece) { m_output.appendShared(text, offset, piece); });
}

void Request::sendStream(std::unique_ptr<fastcgi::ContentSource> content)
{
    sendJsonHeader();
    flush(out, fastcgi::Stdout, false);
    if (m_fd < 0 || m_phase == Phase::Closing)
        THROW_SYSTEM_ERROR("Request is already closed.");
    // On a dropped connection the content is simply destroyed, and the caller sees no error.
    if (!m_broken)
        m_output.appendSource(std::make_unique<StdoutRecords>(header, std::move(content)));
}

void Request::writeHeader(const char* text)
{
    headerWritten = true;
    out << text;
}

void Request::end()
{
    if (!m_fcgi)
        throw std::runtime_error("Request has no Fcgi.");
    // The change events the request posted reach the broker before its answer leaves, so a
    // client holding the answer finds them announced.
    if (ServerConnection* broker = getServerConnection(); broker && broker->isOpen()) {
        try {
            broker->flush();
        } catch (const std::exception&) {
            // Logged where it failed; the next post learns of it from the closed connection.
            broker->close();
        }
    }
    // The rest of the answer and END_REQUEST leave together, in one send.
    flush(out, fastcgi::Stdout, false);
    if (err.tellp() > 0)
        flush(err, fastcgi::Stderr, false);
    static const char endRequestBody[8] = {}; // appStatus 0, REQUEST_COMPLETE
    // flush() has set the type to STDOUT or STDERR, so it is set again here. This writeRecord()
    // sends everything queued above as well.
    header.type = fastcgi::EndRequest;
    writeRecord(endRequestBody, sizeof endRequestBody);
    LOG(DebugMost, "REQUEST    end(%i, %i)", m_id, requestId());
    // From here on the connection counts as idle for checkBodyRate() and goneLevel().
    m_begun = false;
    // The send above may have dropped the connection; going on would overwrite the Removed phase.
    if (m_phase == Phase::Removed)
        return;
    if (keepConnection) {
        m_phase = Phase::Collecting;
        return;
    }
    m_phase = Phase::Closing;
    m_fcgi->watchReading(*this, false);
    // If everything left in that send, outputDrained() ran before the phase was Closing and did
    // not close, so it is done here. Otherwise outputDrained() closes after the last byte.
    if (!outputPending()) {
        remove();
        close();
    }
}

void Request::flushStdout()
{
    flush(out, fastcgi::Stdout, true);
}

void Request::flush(std::stringstream& stream, uint8_t type, bool send)
{
    if (!m_fcgi)
        throw std::runtime_error("Request has no Fcgi.");
    const std::string text = stream.str();
    header.type = type;
    if (send)
        writeRecord(text.data(), text.size());
    else
        queueRecord(text.data(), text.size());
    // Emptying the text also puts tellp() back to 0, on which the threshold in sendJsonHeader()
    // relies.
    stream.str({});
    stream.clear();
}

void Request::writeRecord(const char* data, size_t length)
{
    queueRecord(data, length);
    if (m_broken)
        return;
    sendPending(Fcgi::sendTurn);
    // What the socket did not take stays in memory, so a peer that reads too slowly is dropped
    // once the backlog passes the limit.
    if (pendingOutput() > m_fcgi->options().maxPendingOutput) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "over %zu bytes of the answer unread", pendingOutput());
        drop(Warn, reason);
    }
}

void Request::queueRecord(const char* data, size_t length)
{
    queueRecords(length, [&](size_t offset, size_t piece) { m_output.append(data + offset, piece); });
}

// Cuts the content into records; put adds each piece by copy or by reference. 100001 bytes become
// records of 65528 and 34473 bytes, the second with 7 of padding. Only the last needs padding, as
// the full size is a multiple of 8.
template <typename Put>
void Request::queueRecords(size_t length, Put put)
{
    if (m_fd < 0 || m_phase == Phase::Closing)
        THROW_SYSTEM_ERROR("Request is already closed.");
    // An empty record would mean the end of the stream, so empty text queues nothing.
    if (length == 0 || m_broken)
        return;
    static const char zeros[8] = {};
    const size_t padding = (8 - length % 8) % 8;
    for (size_t offset = 0; offset < length;) {
        const size_t piece = std::min(fastcgi::maxSentContent, length - offset);
        RecordHeader record = header;
        record.setContentLength(uint16_t(piece));
        record.paddingLength = offset + piece == length ? uint8_t(padding) : 0;
        LOG(DebugAll, "REQUEST     tx(%i, %i, %i)", requestId(), record.type, int(piece));
        m_output.append(reinterpret_cast<const char*>(&record), sizeof record);
        put(offset, piece);
        offset += piece;
    }
    m_output.append(zeros, padding);
}

size_t Request::sendPending(size_t turn)
{
    size_t sent = 0;
    const auto result = m_output.sendTo(m_fd, turn, &sent);
    // Summed over the passes, so an answer that leaves in small turns is also noted as large.
    m_answerSent += sent;
    if (m_answerSent > fastcgi::OutputQueue::readAhead)
        m_fcgi->noteLargeAnswer();
    switch (result) {
    case fastcgi::OutputQueue::Result::Drained:
        outputDrained();
        break;
    case fastcgi::OutputQueue::Result::WouldBlock:
    case fastcgi::OutputQueue::Result::TurnUsed:
        // The rest leaves in the write watch's passes.
        m_fcgi->watchWriting(*this, true);
        break;
    case fastcgi::OutputQueue::Result::Failed:
        drop(goneLevel(), std::strerror(errno));
        break;
    }
    return sent;
}

void Request::outputDrained()
{
    if (m_phase == Phase::Closing) {
        remove();
        close();
        return;
    }
    // Input that waited for this answer is taken up from the write watch, which reports the
    // socket writable at once: not here, inside whatever code wrote the answer.
    if (m_paused) {
        m_fcgi->watchWriting(*this, true);
        return;
    }
    m_fcgi->watchWriting(*this, false);
}

// Returns the bytes written in this pass, 0 when it only took up waiting input.
size_t Request::handleWritable(size_t turn)
{
    if (outputPending())
        return sendPending(turn);
    // Switched off before processInput(), which may need it on again for the next answer.
    m_fcgi->watchWriting(*this, false);
    if (m_paused) {
        m_paused = false;
        m_fcgi->watchReading(*this, true);
        // The waiting records are already in m_input, and the socket would not report them as
        // readable again.
        processInput();
    }
    return 0;
}

// Judges each window once it is over: with a minimum of 1000 bytes, 999 drop the connection and
// 1000 start a new window.
void Request::checkBodyRate(std::chrono::steady_clock::time_point now, std::chrono::milliseconds window, size_t minBytes)
{
    if (!m_begun || m_phase != Phase::Collecting || now - m_windowStart < window)
        return;
    if (m_windowBytes < minBytes) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "request slower than %zu bytes in %lld ms", minBytes,
                      static_cast<long long>(window.count()));
        drop(Warn, reason);
        return;
    }
    m_windowStart = now;
    m_windowBytes = 0;
}

LogLevel Request::goneLevel() const
{
    // A peer that leaves an idle connection with nothing buffered is normal and logged at the
    // lower level.
    return m_begun || m_phase != Phase::Collecting || m_input.buffered() > 0 ? LogLight : DebugMost;
}

void Request::drop(LogLevel level, const char* reason)
{
    if (m_phase == Phase::Removed)
        return;
    LOG(level, "REQUEST   drop(%u, %s)", m_id, reason);
    // While m_fd is still open, this flag makes queueRecords() return quietly instead of throwing.
    m_broken = true;
    m_output.clear();
    m_input.clear();
    // The peer learns at once; the descriptor itself is closed when the request is deleted,
    // so that a handler still holding the request writes into nothing instead of failing.
    // A peer that broke the rules gets a reset then, and the kernel keeps nothing for it.
    if (m_fd >= 0) {
        if (level >= Warn) {
            const linger abort { 1, 0 };
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::shutdown(m_fd, SHUT_RDWR);
    }
    remove();
}

void Request::remove()
{
    if (m_phase == Phase::Removed)
        return;
    // Set before the Fcgi is told, so a drop() or remove() reached from that call returns at once.
    m_phase = Phase::Removed;
    m_paused = false;
    m_fcgi->removeRequest(*this);
}

void Request::close()
{
    // The watch goes before the descriptor is closed, because the system may give the same number
    // to a new connection.
    m_readWatch.reset();
    if (m_fd < 0)
        return;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    // Makes a second call harmless, such as the destructor's after end().
    m_fd = -1;
}
