#pragma once

// The web service's one handler: routes every complete FastCGI request by its script name,
// hands the broker events it receives to the change tracker, and from its tick answers the
// requests that wait for changed variables (update.cgi) or for more kernel log (log.cgi).

#include "ChangeTracker.h"
#include "Fcgi.h"
#include "LogStreamer.h"
#include "ScreenCapture.h"
#include "ServerConnection.h"
#include "VariablesJson.h"
#include "ZrmApp.h"

#include <bitset>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

class RequestHandler final : public Fcgi::RequestCallback, public ServerConnection::EventHandler {
public:
    using Clock = std::chrono::steady_clock;

    // What a request that is answered later waits for, kept in its context as an int.
    enum Waiting : int { UpdateWaiter = 0, LogWaiter = 1 };

    // The blocks are the program's, from its start-up.
    RequestHandler(EventPoll& poll, Fcgi& fcgi, const gen::BlockSet& blocks);
    ~RequestHandler() = default;
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    void handleRequest(Request& request) override;
    void handleEvent(const Notify& record) override;

    // After every turn of the loop: the turn's moment ends, and the periodic work is done when
    // at least 100 ms have passed since the last.
    void tick() { tick(Clock::now()); }
    void tick(Clock::time_point now);

    // JSON of one element of a variable.
    static void writeValueJson(unsigned memory, unsigned variable, std::ostream& out, unsigned element)
    {
        variablesjson::writeValue(memory, variable, out, element);
    }

    // The body of an update answer for the marked ids, clearing them: the "errors" list and
    // the "variables" object, one member per memory.
    static std::string takeUpdateText(std::bitset<Notify::idCount>& changed)
    {
        return ChangeTracker::takeUpdateText(changed);
    }

    static constexpr auto tickPeriod = std::chrono::milliseconds(100);

private:
    void routeRequest(Request& request, const std::string& script);
    void sendAllVariables(Request& request);
    void sendSetResult(Request& request);
    void sendLogStart(Request& request);
    void sendScreen(Request& request);
    void sendUnknownScript(Request& request, const std::string& script);

    // The dispatched requests whose context holds this kind, in ascending id.
    std::vector<Request*> waitingRequests(Waiting kind) const;

    Fcgi& m_fcgi;
    const gen::BlockSet& m_blocks;
    Clock::time_point m_lastTick {};
    ChangeTracker m_changes;
    variablesjson::MemoryTexts m_memoryTexts;
    ZrmApp m_app;
    LogStreamer m_log;
    ScreenCapture m_screen;
};
