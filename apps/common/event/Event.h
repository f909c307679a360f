#pragma once

// The broker's event record, its reader of a stream socket and the helpers every program
// uses with it.

#include <cstddef>
#include <cstdint>

// One event: three 32-bit words in the machine's (little-endian) byte order, always written
// and read whole. A change event carries no value; the receiver re-reads shared memory.
struct Notify {
    uint32_t id;
    int32_t a;
    int32_t b;

    bool operator==(const Notify&) const = default;

    // Requests to the broker rather than events to route.
    static constexpr uint32_t Invalid = 0;
    static constexpr uint32_t Subscribe = 1;
    static constexpr uint32_t Unsubscribe = 2;
    static constexpr uint32_t SubscribeAll = 3;
    static constexpr uint32_t UnsubscribeAll = 4;

    // Ids 0 to idCount - 1 have a name and a subscription bit; larger ids reach nobody.
    static constexpr uint32_t idCount = 1329;
};
static_assert(sizeof(Notify) == 12, "a record is exactly three words on the wire");

// One read of up to maxRecords records; returns the whole records read (0 when the peer has
// closed) and drops a trailing part. For readers of the broker, which writes whole records;
// a reader of a peer that may split them takes a RecordReader. A failed read raises
// "Read error".
int readEvents(int fd, Notify* buffer, int maxRecords);

// The records of one stream socket. A stream may split a record across reads: the part a
// read ends with is kept and completed by the next read.
class RecordReader {
public:
    // One read of up to maxRecords records; returns the whole records it completed (0 when
    // only part of one came), or -1 when the peer has closed (a reset among it). A failed read
    // raises "Read error".
    int read(int fd, Notify* buffer, int maxRecords);

private:
    unsigned char m_part[sizeof(Notify)] {};
    size_t m_partSize { 0 };
};

// The event's name from the model's table; ids outside it get a fixed stand-in instead of a
// read past the table's end.
const char* eventName(Notify record);

// Sends {id, a, b} over the process's broker connection; raises when there is none.
void post(int id, int a, int b);
