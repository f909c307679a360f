#include "Event.h"

#include "Log.h"
#include "ServerConnection.h"
#include "gen/EventIds.h"

#include <unistd.h>

static_assert(gen::eventCount == Notify::idCount, "one subscription bit per named event");

int readEvents(int fd, Notify* buffer, int maxRecords)
{
    const ssize_t n = ::read(fd, buffer, size_t(maxRecords) * sizeof(Notify));
    if (n < 0)
        RAISE_ERROR("Read error");
    // A trailing part record is dropped: every writer writes whole records, so this only
    // happens when a peer breaks the protocol.
    return int(size_t(n) / sizeof(Notify));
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
