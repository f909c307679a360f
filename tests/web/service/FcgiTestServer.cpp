// The FastCGI listener in a program of its own, for the tests that drive it over TCP with
// independent peers and real web servers. Its routes (by SCRIPT_NAME) answer the way the
// service's handlers do: at once, later from the tick, or with large answers.
//   /echo, /upload  what arrived: parameters, body length and FNV-1a hash (upload: larger body)
//   /big            QUERY_STRING "bytes=N": N bytes of a pattern, written in pieces
//   /wait           left waiting; answered by the first tick after a /release
//   /release        releases the waiting requests
//   /status         connections, dispatched requests and waiting ones
// Prints "PORT <n>" once it listens; ends with status 0 on SIGTERM.
//   fcgi-test-server [--port N] [--address A] [--max-connections N] [--max-params N]
//                    [--max-body N] [--upload-body N] [--max-output N]

#include "EventPoll.h"
#include "Fcgi.h"
#include "Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

std::string jsonText(const std::string& text)
{
    std::string result = "\"";
    for (const char c : text) {
        const auto byte = uint8_t(c);
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(byte));
            result += escaped;
        } else {
            result += c;
        }
    }
    return result + "\"";
}

uint64_t fnv1a(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

class TestHandler final : public Fcgi::RequestCallback {
public:
    explicit TestHandler(Fcgi& fcgi)
        : m_fcgi(fcgi)
    {
    }

    void handleRequest(Request& request) override
    {
        const std::string& script = request.params["SCRIPT_NAME"];
        if (script == "/echo" || script == "/upload")
            echo(request);
        else if (script == "/big")
            big(request);
        else if (script == "/wait")
            request.context = 0;
        else if (script == "/release")
            release(request);
        else if (script == "/status")
            status(request);
        else {
            request.sendJsonHeader() << "{\"result\": 0, \"error\": " << jsonText("Unknown script: '" + script + "'")
                                     << " }";
            request.end();
        }
    }

    // The service's tick: deletions first, then the answers to waiting requests.
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastTick < std::chrono::milliseconds(100))
            return;
        m_lastTick = now;
        m_fcgi.purgeRequests();
        if (m_released) {
            m_released = false;
            for (const auto& [id, request] : m_fcgi.requests()) {
                if (!request->context.has_value())
                    continue;
                request->context.reset();
                request->sendJsonHeader() << "{\"waited\": " << request->requestId() << "}";
                request->end();
            }
        }
        m_fcgi.purgeRequests();
    }

private:
    void echo(Request& request)
    {
        std::ostream& out = request.sendJsonHeader();
        out << "{\"connection\": " << request.id() << ", \"requestId\": " << request.requestId()
            << ", \"params\": {";
        const char* separator = "";
        for (const auto& [name, value] : request.params) {
            out << separator << jsonText(name) << ": " << jsonText(value);
            separator = ", ";
        }
        char hash[20];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(request.body)));
        request.sendJsonHeader() << "}, \"bodyLength\": " << request.body.size() << ", \"bodyHash\": \"" << hash
                                 << "\"}";
        request.end();
    }

    // The pattern of /big made while it leaves, as a file is read.
    class PatternContent final : public fastcgi::ContentSource {
    public:
        explicit PatternContent(size_t total)
            : m_total(total)
        {
        }
        size_t read(char* into, size_t size) override
        {
            const size_t count = std::min(size, m_total - m_at);
            for (size_t i = 0; i < count; ++i, ++m_at)
                into[i] = char(m_at * 7 % 251);
            return count;
        }

    private:
        size_t m_total;
        size_t m_at { 0 };
    };

    // QUERY_STRING "bytes=N", then "&whole" to write it in one piece before the end (so that
    // it leaves in one flush) instead of in pieces of 1000 bytes, "&stream" to have it made
    // while it leaves, and "&raw" for no header.
    void big(Request& request)
    {
        const std::string& query = request.params["QUERY_STRING"];
        const size_t total = query.rfind("bytes=", 0) == 0 ? std::strtoull(query.c_str() + 6, nullptr, 10) : 0;
        const size_t pieceSize = query.find("&whole") == std::string::npos ? 1000 : total;
        const bool raw = query.find("&raw") != std::string::npos;
        request.writeHeader(raw ? "" : "Content-type: application/octet-stream\r\n\r\n");
        if (query.find("&stream") != std::string::npos) {
            request.sendStream(std::make_unique<PatternContent>(total));
            request.end();
            return;
        }
        std::string piece;
        for (size_t at = 0; at < total;) {
            piece.clear();
            for (; piece.size() < pieceSize && at < total; ++at)
                piece += char(at * 7 % 251);
            request.sendJsonHeader() << piece;
        }
        request.end();
    }

    size_t waiting() const
    {
        size_t count = 0;
        for (const auto& [id, request] : m_fcgi.requests())
            count += request->context.has_value();
        return count;
    }

    void release(Request& request)
    {
        m_released = true;
        request.sendJsonHeader() << "{\"waiting\": " << waiting() << "}";
        request.end();
    }

    void status(Request& request)
    {
        request.sendJsonHeader() << "{\"connections\": " << m_fcgi.connectionCount()
                                 << ", \"requests\": " << m_fcgi.requests().size() << ", \"waiting\": " << waiting()
                                 << "}";
        request.end();
    }

    Fcgi& m_fcgi;
    std::chrono::steady_clock::time_point m_lastTick { std::chrono::steady_clock::now() };
    bool m_released { false };
};

size_t number(const char* text)
{
    return std::strtoull(text, nullptr, 10);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        uint16_t port = 0;
        Fcgi::Options options;
        size_t uploadBody = 8 * 1024 * 1024;
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            const char* value = argv[i + 1];
            if (option == "--port")
                port = uint16_t(number(value));
            else if (option == "--address")
                options.address = value;
            else if (option == "--max-connections")
                options.maxConnections = number(value);
            else if (option == "--max-params")
                options.maxParamsBytes = number(value);
            else if (option == "--max-body")
                options.maxBodyBytes = number(value);
            else if (option == "--upload-body")
                uploadBody = number(value);
            else if (option == "--max-output")
                options.maxPendingOutput = number(value);
            else
                RAISE_ERROR("Unknown option %s", option.c_str());
        }
        EventPoll poll;
        Fcgi fcgi(port, poll, options);
        TestHandler handler(fcgi);
        fcgi.callback = &handler;
        fcgi.bodyLimitFor = [&](const Request& request) {
            const auto script = request.params.find("SCRIPT_NAME");
            const bool upload = script != request.params.end() && script->second == "/upload";
            return upload ? uploadBody : fcgi.options().maxBodyBytes;
        };
        std::printf("PORT %u\n", unsigned(fcgi.port()));
        std::fflush(stdout);
        while (poll.wait(100) != EventPoll::Quit)
            handler.tick();
        return 0;
    } catch (const std::exception&) {
        return 1; // logged where it was thrown
    }
}
