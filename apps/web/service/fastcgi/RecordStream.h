#pragma once

// The receiving half of the FastCGI wire, free of sockets: records cut out of a byte stream
// however the reads split it, and the name-value pairs of a PARAMS stream however the
// records split it.

#include "Record.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace fastcgi {

class RecordReader {
public:
    struct Record {
        RecordHeader header;
        std::string_view content; // valid until the next call of append() or next()
    };

    void append(const char* data, size_t size);
    // The next whole record; false when its last byte has not arrived yet.
    bool next(Record& record);
    // The header of the record still being received, when its 8 bytes are there.
    bool peekHeader(RecordHeader& header) const;
    // Bytes received and not yet handed out as a record.
    size_t buffered() const { return m_buffer.size() - m_start; }
    void clear();

private:
    std::string m_buffer;
    size_t m_start { 0 };
};

class ParamDecoder {
public:
    enum class Result { Ok, TooLarge };

    // limit: the most bytes the PARAMS stream of one request may carry.
    explicit ParamDecoder(size_t limit)
        : m_limit(limit)
    {
    }

    // Takes the content of one PARAMS record and stores each pair that is now whole; a pair
    // cut by the end of the record waits for the next one. A name sent twice keeps the last
    // value. A pair with both lengths 0 ends the record: the rest of it is dropped.
    Result take(std::string_view content, std::map<std::string, std::string>& params);
    // The stream has ended; true when a pair was left incomplete (and is dropped).
    bool finish();
    void reset();

    size_t received() const { return m_received; }
    size_t limit() const { return m_limit; }

private:
    size_t m_limit;
    size_t m_received { 0 };
    std::string m_pending;
};

} // namespace fastcgi
