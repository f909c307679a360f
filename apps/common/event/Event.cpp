#include "Event.h"

#include "Log.h"
#include "ServerConnection.h"
#include "gen/EventIds.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

static_assert(gen::eventCount == Notify::idCount, "one subscription bit per named event");

int readEvents(int fd, Notify* buffer, int maxRecords)
{
    const ssize_t n = ::read(fd, buffer, size_t(maxRecords) * sizeof(Notify));
    if (n < 0)
        RAISE_ERROR("Read error");
    return int(size_t(n) / sizeof(Notify));
}

int RecordReader::read(int fd, Notify* buffer, int maxRecords)
{
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    const size_t capacity = size_t(maxRecords) * sizeof(Notify);
    std::memcpy(bytes, m_part, m_partSize);
    const ssize_t n = ::read(fd, bytes + m_partSize, capacity - m_partSize);
    // A peer that ended with records of ours still unread resets the stream: it has closed.
    if (n == 0 || (n < 0 && errno == ECONNRESET))
        return -1;
    if (n < 0)
        RAISE_ERROR("Read error");
    const size_t total = m_partSize + size_t(n);
    const size_t whole = total / sizeof(Notify);
    m_partSize = total % sizeof(Notify);
    std::memcpy(m_part, bytes + whole * sizeof(Notify), m_partSize);
    return int(whole);
}

const char* eventName(Notify record)
{
    const char* name = record.id < gen::eventCount ? gen::eventNameTable[record.id] : nullptr;
    return name ? name : "UnknownEvent";
}

void post(int id, int a, int b)
{
    ServerConnection* connection = getServerConnection();
    if (!connection)
        RAISE_ERROR("Trying to post event without server connection");
    connection->send(Notify { uint32_t(id), a, b });
}
