#include "RequestHandler.h"

#include "Log.h"
#include "OneWireData.h"
#include "introspection.h"

#include <any>
#include <cstdio>
#include <exception>

namespace {

// The characters escaped in the texts of records written as JSON: the double quote.
constexpr const char* compositeEscapePattern = "[\\\"]";

// Length of the UTF-8 sequence starting at text[i], or 0 when the bytes there are none.
size_t utf8Length(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

void writeResult(std::ostream& out, bool result, const std::string& error)
{
    out << "{" << "\"result\": " << (result ? 1 : 0);
    if (!result)
        out << ", \"error\": \"" << jsonEscape(error) << "\"";
    out << " }";
}

} // namespace

std::string jsonEscape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') {
            char code[7];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            escaped += code;
            ++i;
        } else if (c < 0x80) {
            escaped += char(c);
            ++i;
        } else if (const size_t length = utf8Length(text, i)) {
            escaped.append(text, i, length);
            i += length;
        } else {
            escaped += "\\ufffd";
            ++i;
        }
    }
    return escaped;
}

RequestHandler::RequestHandler(EventPoll& poll, Fcgi& fcgi, const gen::BlockSet& blocks)
    : m_fcgi(fcgi)
    , m_blocks(blocks)
    , m_app(blocks)
    , m_logging(poll)
{
    m_lastTick = Clock::now();
    Introspection::setEscapePattern(compositeEscapePattern);
    try {
        m_logging.start();
    } catch (const std::exception&) {
        LOG(Error, "Logging to web gui will not be available");
    }
}

void RequestHandler::tick(Clock::time_point now)
{
    if (now - m_lastTick < tickPeriod)
        return;
    m_lastTick = now;
    m_fcgi.purgeRequests();
    sendUpdates();
    sendLogData();
    m_fcgi.purgeRequests();
}

std::vector<Request*> RequestHandler::waitingRequests(Waiting kind) const
{
    std::vector<Request*> waiting;
    for (const auto& [id, request] : m_fcgi.requests()) {
        const int* held = std::any_cast<int>(&request->context);
        if (held && *held == kind)
            waiting.push_back(request);
    }
    return waiting;
}

void RequestHandler::handleRequest(Request& request)
{
    const std::string script = request.params["SCRIPT_NAME"];
    LOG(DebugMost, "REQUEST handle(%i, %i, %s)", request.id(), request.requestId(), script.c_str());
    try {
        routeRequest(request, script);
    } catch (const std::exception& e) {
        // One failing request must not end the service: it gets the error as its answer.
        LOG(Error, "Request %u for '%s' failed: %s", request.id(), script.c_str(), e.what());
        try {
            request.context.reset();
            writeResult(request.sendJsonHeader(), false, e.what());
            request.end();
        } catch (const std::exception& again) {
            LOG(Error, "Could not answer request %u: %s", request.id(), again.what());
        }
    }
}

void RequestHandler::routeRequest(Request& request, const std::string& script)
{
    struct Route {
        const char* path;
        void (*run)(RequestHandler&, Request&);
    };
    static constexpr Route routes[] = {
        { "/api/v1/all.cgi", [](RequestHandler& h, Request& r) { h.sendAllVariables(r); } },
        { "/api/v1/update.cgi", [](RequestHandler&, Request& r) { r.context = int(UpdateWaiter); } },
        { "/api/v1/set.cgi", [](RequestHandler& h, Request& r) { h.sendSetResult(r); } },
        { "/api/v1/log.cgi", [](RequestHandler& h, Request& r) { h.sendLogStart(r); } },
        { "/api/v1/screen.cgi", [](RequestHandler& h, Request& r) { h.sendScreen(r); } },
        { "/zrmapp/v1", [](RequestHandler& h, Request& r) { h.m_app.handleRequest(r, 1); } },
        { "/zrmapp/v2", [](RequestHandler& h, Request& r) { h.m_app.handleRequest(r, 2); } },
        { "/api/v1/modemdata.cgi", [](RequestHandler& h, Request& r) { onewire::handleModemData(r, h.m_blocks); } },
        { "/api/v1/premarkeddata.cgi", [](RequestHandler& h, Request& r) { onewire::handlePremarkedData(r, h.m_blocks); } },
    };
    for (const Route& route : routes) {
        if (script == route.path) {
            route.run(*this, request);
            return;
        }
    }
    sendUnknownScript(request, script);
}

void RequestHandler::sendAllVariables(Request& request)
{
    LOG(LogLight, "Request %s from %s to %s by %s", request.params["SCRIPT_FILENAME"].c_str(),
        request.params["REMOTE_ADDR"].c_str(), request.params["SERVER_ADDR"].c_str(),
        request.params["HTTP_USER_AGENT"].c_str());
    request.sendJsonHeader() << "{\r\n";
    request.sendJsonHeader() << "\"id\": " << unsigned(request.requestId()) << ",\r\n";
    request.sendJsonHeader() << "\"variables\": {";
    writeAllVariables(request.sendJsonHeader());
    request.sendJsonHeader() << "}}\r\n";
    request.end();
}

void RequestHandler::sendSetResult(Request& request)
{
    std::stringstream errors;
    const bool result = handleSet(request.body, errors);
    writeResult(request.sendJsonHeader(), result, errors.str());
    request.end();
}

void RequestHandler::sendLogStart(Request& request)
{
    request.writeHeader("Content-type: text/html\r\n\r\n");
    request.sendJsonHeader() << m_logging.text().size() << "\r\n";
    request.context = int(LogWaiter);
    handleLog(request);
}

void RequestHandler::sendScreen(Request& request)
{
    // The picture is complete before anything is sent, so a failure can still be answered.
    std::stringstream picture;
    captureScreenPng(m_screen, picture);
    request.writeHeader("Content-type: image/png\r\n\r\n");
    request.sendJsonHeader() << picture.str();
    request.end();
}

void RequestHandler::sendUnknownScript(Request& request, const std::string& script)
{
    LOG(Warn, "Unknown script: '%s'", script.c_str());
    writeResult(request.sendJsonHeader(), false, "Unknown script: '" + script + "'");
    request.end();
}
