// log.cgi: the kernel log from the offset the client holds, at once or once it has grown.

#include "RequestHandler.h"

#include "Log.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

void RequestHandler::handleLog(Request& request)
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
    const size_t length = text.size();
    if (haveOffset && offset > 0 && size_t(offset) == length)
        return; // nothing new yet: waits for the next tick
    if (haveOffset && offset > 0 && size_t(offset) < length) {
        LOG(DebugLight, "Sending log data with offset %i/%u to request %i", int(offset), unsigned(length),
            int(request.id()));
        request.sendJsonHeader().write(text.data() + offset, std::streamsize(length - size_t(offset)));
    } else {
        LOG(DebugLight, "Sending all log data to request %i", int(request.id()));
        request.sendJsonHeader() << text;
    }
    request.end();
    request.context.reset();
}

void RequestHandler::sendLogData()
{
    for (Request* request : waitingRequests(LogWaiter)) {
        try {
            handleLog(*request);
        } catch (const std::exception&) {
            LOG(Error, "Could not send logging to request %i", int(request->id()));
        }
    }
}
