#include "RecordStream.h"

#include <cstring>

namespace fastcgi {

namespace {

// One pair length at `at`: a byte below 128, or four bytes big-endian with the top bit of the
// first cleared. -1 while the bytes are not all there.
int64_t readLength(std::string_view data, size_t& at)
{
    if (at >= data.size())
        return -1;
    const auto first = uint8_t(data[at]);
    if (first < 128) {
        at += 1;
        return first;
    }
    if (data.size() - at < 4)
        return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data() + at);
    at += 4;
    return int64_t(first & 0x7f) << 24 | int64_t(bytes[1]) << 16 | int64_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

void RecordReader::append(const char* data, size_t size)
{
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    m_buffer.append(data, size);
}

bool RecordReader::peekHeader(RecordHeader& header) const
{
    if (buffered() < sizeof header)
        return false;
    std::memcpy(&header, m_buffer.data() + m_start, sizeof header);
    return true;
}

bool RecordReader::next(Record& record)
{
    if (peekHeader(record.header)) {
        const size_t total = sizeof record.header + record.header.contentLength() + record.header.paddingLength;
        if (buffered() >= total) {
            record.content = std::string_view(m_buffer).substr(m_start + sizeof record.header,
                                                               record.header.contentLength());
            m_start += total;
            return true;
        }
    }
    // Only the start of one record is left: move it to the front, so the buffer never holds
    // more than one record and one read.
    m_buffer.erase(0, m_start);
    m_start = 0;
    return false;
}

void RecordReader::clear()
{
    m_buffer.clear();
    m_start = 0;
}

ParamDecoder::Result ParamDecoder::take(std::string_view content, std::map<std::string, std::string>& params)
{
    m_received += content.size();
    if (m_received > m_limit)
        return Result::TooLarge;
    std::string_view data = content;
    if (!m_pending.empty()) {
        m_pending.append(content);
        data = m_pending;
    }
    size_t used = 0;
    while (used < data.size()) {
        size_t at = used;
        const int64_t nameLength = readLength(data, at);
        const int64_t valueLength = nameLength < 0 ? -1 : readLength(data, at);
        if (valueLength < 0)
            break;
        if (nameLength == 0 && valueLength == 0) {
            used = data.size();
            break;
        }
        // Refused as soon as it is announced, not once the bytes have trickled in.
        if (uint64_t(nameLength) + uint64_t(valueLength) > m_limit)
            return Result::TooLarge;
        if (data.size() - at < size_t(nameLength + valueLength))
            break;
        params[std::string(data.substr(at, size_t(nameLength)))] =
            std::string(data.substr(at + size_t(nameLength), size_t(valueLength)));
        used = at + size_t(nameLength + valueLength);
    }
    std::string rest(data.substr(used));
    m_pending = std::move(rest);
    return Result::Ok;
}

bool ParamDecoder::finish()
{
    const bool incomplete = !m_pending.empty();
    m_pending.clear();
    return incomplete;
}

void ParamDecoder::reset()
{
    m_received = 0;
    m_pending.clear();
}

} // namespace fastcgi
