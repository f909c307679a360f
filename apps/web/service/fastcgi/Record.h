#pragma once

// The FastCGI 1.0 record: an 8-byte header, contentLength bytes of content and
// paddingLength bytes of padding. Request id and content length are big-endian.

#include <cstddef>
#include <cstdint>

struct RecordHeader {
    uint8_t version { 1 };
    uint8_t type { 0 };
    uint8_t requestIdB1 { 0 };
    uint8_t requestIdB0 { 0 };
    uint8_t contentLengthB1 { 0 };
    uint8_t contentLengthB0 { 0 };
    uint8_t paddingLength { 0 };
    uint8_t reserved { 0 };

    uint16_t requestId() const { return uint16_t(requestIdB1 << 8 | requestIdB0); }
    uint16_t contentLength() const { return uint16_t(contentLengthB1 << 8 | contentLengthB0); }
    void setRequestId(uint16_t id)
    {
        requestIdB1 = uint8_t(id >> 8);
        requestIdB0 = uint8_t(id);
    }
    void setContentLength(uint16_t length)
    {
        contentLengthB1 = uint8_t(length >> 8);
        contentLengthB0 = uint8_t(length);
    }
};
static_assert(sizeof(RecordHeader) == 8 && alignof(RecordHeader) == 1, "the header is sent as it lies");

namespace fastcgi {

enum RecordType : uint8_t {
    BeginRequest = 1,
    AbortRequest = 2,
    EndRequest = 3,
    Params = 4,
    Stdin = 5,
    Stdout = 6,
    Stderr = 7,
    Data = 8,
    GetValues = 9,
    GetValuesResult = 10,
};

// Types above this one are not FastCGI 1.0: the stream is taken as broken.
constexpr uint8_t lastKnownType = GetValuesResult;
// The BEGIN_REQUEST flag that keeps the connection open after the request.
constexpr uint8_t keepConnectionFlag = 1;
// Content of a sent record: the largest multiple of 8 below 65536.
constexpr size_t maxSentContent = 65528;
// What one record can occupy on the wire.
constexpr size_t maxRecordSize = sizeof(RecordHeader) + 65535 + 255;

} // namespace fastcgi
