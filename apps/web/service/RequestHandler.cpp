#include "RequestHandler.h"

#include "Log.h"
#include "OneWireData.h"
#include "VariableSet.h"
#include "introspection.h"

#include "ContentSource.h"

#include <any>
#include <memory>
#include <utility>
#include <exception>
#include <sstream>

namespace {

// The characters escaped in the texts of records written as JSON: the double quote.
constexpr const char* compositeEscapePattern = "[\\\"]";

void writeResult(std::ostream& out, bool result, const std::string& error)
{
    out << "{" << "\"result\": " << (result ? 1 : 0);
    if (!result)
        out << ", \"error\": \"" << jsonEscape(error) << "\"";
    out << " }";
}

// A memory's JSON as it stood when the answer began, copied out of its pieces as it leaves.
class MemoryContent final : public fastcgi::ContentSource {
public:
    explicit MemoryContent(variablesjson::MemoryTexts::Snapshot snapshot)
        : m_snapshot(std::move(snapshot))
    {
    }

    size_t read(char* into, size_t size) override { return m_snapshot.read(into, size); }
    // Copied from memory: it needs no more made ahead than two first sends of an answer, so
    // that 64 answers hold little; a pass that sends more has it make more as it goes.
    size_t readAhead() const override { return 2 * Fcgi::sendTurn; }

private:
    variablesjson::MemoryTexts::Snapshot m_snapshot;
};

} // namespace

RequestHandler::RequestHandler(EventPoll& poll, Fcgi& fcgi, const gen::BlockSet& blocks)
    : m_fcgi(fcgi)
    , m_blocks(blocks)
    , m_changes(blocks)
    , m_app(blocks)
    , m_log(poll)
{
    m_lastTick = Clock::now();
    Introspection::setEscapePattern(compositeEscapePattern);
    m_log.start();
}

void RequestHandler::handleEvent(const Notify& record)
{
    m_changes.mark(record);
    m_memoryTexts.changed(record.id);
}

void RequestHandler::tick(Clock::time_point now)
{
    m_memoryTexts.nextTurn();
    if (now - m_lastTick < tickPeriod)
        return;
    m_lastTick = now;
    m_fcgi.endSlowBodies(now);
    m_fcgi.purgeRequests();
    m_changes.sendUpdates(waitingRequests(UpdateWaiter));
    m_log.sendLogData(waitingRequests(LogWaiter));
    m_fcgi.purgeRequests();
    m_fcgi.releaseFreeMemory();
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
        // Sets nothing: the variables' texts stay valid. A route that may set variables
        // makes them stale at once, before the change events come back from the broker.
        bool readOnly;
    };
    static constexpr Route routes[] = {
        { "/api/v1/all.cgi", [](RequestHandler& h, Request& r) { h.sendAllVariables(r); }, true },
        { "/api/v1/update.cgi", [](RequestHandler&, Request& r) { r.context = int(UpdateWaiter); }, true },
        { "/api/v1/set.cgi", [](RequestHandler& h, Request& r) { h.sendSetResult(r); }, false },
        { "/api/v1/log.cgi", [](RequestHandler& h, Request& r) { h.sendLogStart(r); }, true },
        { "/api/v1/screen.cgi", [](RequestHandler& h, Request& r) { h.sendScreen(r); }, true },
        { "/zrmapp/v1", [](RequestHandler& h, Request& r) { h.m_app.handleRequest(r, 1); }, false },
        { "/zrmapp/v2", [](RequestHandler& h, Request& r) { h.m_app.handleRequest(r, 2); }, false },
        { "/api/v1/modemdata.cgi", [](RequestHandler& h, Request& r) { onewire::handleModemData(r, h.m_blocks); }, false },
        { "/api/v1/premarkeddata.cgi", [](RequestHandler& h, Request& r) { onewire::handlePremarkedData(r, h.m_blocks); }, false },
    };
    for (const Route& route : routes) {
        if (script == route.path) {
            // The texts are rebuilt on the next all.cgi, after whatever this one sets.
            // What it sets shows at once, in this turn too.
            if (!route.readOnly) {
                m_memoryTexts.changedAll();
                m_memoryTexts.nextTurn();
            }
            route.run(*this, request);
            return;
        }
    }
    sendUnknownScript(request, script);
}

void RequestHandler::sendAllVariables(Request& request)
{
    // A debug line: clients poll this route, and on the device the log it goes to is read
    // back into the service's log text.
    LOG(DebugLight, "Request %s from %s to %s by %s", request.params["SCRIPT_FILENAME"].c_str(),
        request.params["REMOTE_ADDR"].c_str(), request.params["SERVER_ADDR"].c_str(),
        request.params["HTTP_USER_AGENT"].c_str());
    request.sendJsonHeader() << "{\r\n";
    request.sendJsonHeader() << "\"id\": " << unsigned(request.requestId()) << ",\r\n";
    request.sendJsonHeader() << "\"variables\": {";
    const unsigned memories = Introspection::getMemoryCount();
    for (unsigned memory = 0; memory < memories; ++memory) {
        if (memory > 0)
            request.sendJsonHeader() << ",";
        if (const variablesjson::MemoryTexts::Text* text = m_memoryTexts.text(memory))
            request.sendShared(*text);
        else
            request.sendStream(std::make_unique<MemoryContent>(m_memoryTexts.snapshot(memory)));
    }
    request.sendJsonHeader() << "}}\r\n";
    request.end();
}

void RequestHandler::sendSetResult(Request& request)
{
    std::stringstream errors;
    const bool result = setVariableFromJson(request.body, errors);
    writeResult(request.sendJsonHeader(), result, errors.str());
    request.end();
}

void RequestHandler::sendLogStart(Request& request)
{
    request.context = int(LogWaiter);
    m_log.begin(request);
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
