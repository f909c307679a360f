#pragma once

// log.cgi: the kernel log from the offset the client holds, at once or once it has grown.

#include "Logging.h"

#include <vector>

class EventPoll;
class Request;

class LogStreamer {
public:
    explicit LogStreamer(EventPoll& poll) : m_logging(poll) {}

    // Starts the kernel-log reader; when it cannot start, the log stays empty.
    void start();
    // A new log.cgi request: the size of the log so far, then the log from the client's
    // offset, now or once the log has grown past it. When the log from that offset is no
    // longer kept, the answer starts with the oldest byte kept, and its header says where.
    void begin(Request& request);
    // Answers the waiting requests whose offset the log has grown past.
    void sendLogData(const std::vector<Request*>& waiting);

    // The header of an answer that starts later than asked, with the offset it starts at.
    static constexpr const char* droppedHeader = "X-Log-Kept-From: ";

private:
    // The answer, or nothing while the client waits; arriving: the request is new.
    void handleLog(Request& request, bool arriving);

    Logging m_logging;
};
