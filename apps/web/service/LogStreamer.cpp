#include "LogStreamer.h"

#include "Log.h"
#include "Request.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

void LogStreamer::start()
{
    try {
        m_logging.start();
    } catch (const std::exception&) {
        LOG(Error, "Logging to web gui will not be available");
    }
}

void LogStreamer::begin(Request& request)
{
    handleLog(request, true);
}

void LogStreamer::handleLog(Request& request, bool arriving)
{
    const std::string& text = m_logging.text();
    const std::string query = request.params["QUERY_STRING"];
    constexpr std::string_view offsetKey = "offset=";
    long offset = 0;
    bool haveOffset = false;
    if (query.starts_with(offsetKey)) {
        const char* start = query.c_str() + offsetKey.size();
        char* end = nullptr;
        errno = 0;
        offset = std::strtol(start, &end, 10);
        haveOffset = end != start && errno == 0 && offset >= INT32_MIN && offset <= INT32_MAX;
    }
    const size_t length = m_logging.size();
    if (haveOffset && offset > 0 && size_t(offset) == length)
        return; // nothing new yet: waits for the next tick
    const bool fromOffset = haveOffset && offset > 0 && size_t(offset) < length;
    const size_t asked = fromOffset ? size_t(offset) : 0;
    // What is older than the kept text is gone: the answer starts with its oldest byte.
    const size_t first = std::max(asked, m_logging.keptFrom());
    request.writeHeader("Content-type: text/html\r\n");
    if (first > asked)
        request.sendJsonHeader() << droppedHeader << first << "\r\n";
    // A client adds what it received to this number for its next offset, after a wait too.
    request.sendJsonHeader() << "\r\n" << (arriving ? length : first) << "\r\n";
    if (fromOffset) {
        LOG(DebugLight, "Sending log data with offset %i/%u to request %i", int(offset), unsigned(length),
            int(request.id()));
    } else {
        LOG(DebugLight, "Sending all log data to request %i", int(request.id()));
    }
    request.sendJsonHeader().write(text.data() + (first - m_logging.keptFrom()),
                                   std::streamsize(length - first));
    request.end();
    request.context.reset();
}

void LogStreamer::sendLogData(const std::vector<Request*>& waiting)
{
    for (Request* request : waiting) {
        try {
            handleLog(*request, false);
        } catch (const std::exception&) {
            LOG(Error, "Could not send logging to request %i", int(request->id()));
        }
    }
}
