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
    // offset, now or once the log has grown past it.
    void begin(Request& request);
    // Answers the waiting requests whose offset the log has grown past.
    void sendLogData(const std::vector<Request*>& waiting);

private:
    void handleLog(Request& request);

    Logging m_logging;
};
