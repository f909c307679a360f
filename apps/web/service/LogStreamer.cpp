#include "LogStreamer.h"

#include "Log.h"
#include "Request.h"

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
    request.writeHeader("Content-type: text/html\r\n\r\n");
    request.sendJsonHeader() << m_logging.text().size() << "\r\n";
    handleLog(request);
}

void LogStreamer::handleLog(Request& request)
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

void LogStreamer::sendLogData(const std::vector<Request*>& waiting)
{
    for (Request* request : waiting) {
        try {
            handleLog(*request);
        } catch (const std::exception&) {
            LOG(Error, "Could not send logging to request %i", int(request->id()));
        }
    }
}
