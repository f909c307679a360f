#pragma once

// The web service's one handler: routes every complete FastCGI request by its script name,
// marks the broker events it receives, and from its tick answers the requests that wait for
// changed variables (update.cgi) or for more kernel log (log.cgi).

#include "Fcgi.h"
#include "Logging.h"
#include "ScreenCapture.h"
#include "ServerConnection.h"
#include "ZrmApp.h"

#include <bitset>
#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Escapes a text for a JSON string: tab, line feed, carriage return, double quote and
// backslash as \u00XX, as the web client expects, every other control character the same
// way, and bytes that are not UTF-8 as U+FFFD, so the answer always parses.
std::string jsonEscape(const std::string& text);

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

    // The periodic work, done when at least 100 ms have passed since the last.
    void tick() { tick(Clock::now()); }
    void tick(Clock::time_point now);

    // JSON of one element, of one variable (a list for arrays) and of every memory.
    static void writeValueJson(unsigned memory, unsigned variable, std::ostream& out, unsigned element);
    static void writeVariableJson(unsigned memory, unsigned variable, std::ostream& out);
    static void writeAllVariables(std::ostream& out);

    // Sets the variable the body names; false with the reason (possibly empty) in errors.
    static bool handleSet(const std::string& body, std::stringstream& errors);

    // The body of an update answer for the marked ids, clearing them: the "errors" list and
    // the "variables" object, one member per memory.
    static std::string takeUpdateText(std::bitset<Notify::idCount>& changed);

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
    void sendUpdates();
    void handleLog(Request& request);
    void sendLogData();

    Fcgi& m_fcgi;
    const gen::BlockSet& m_blocks;
    Clock::time_point m_lastTick {};
    std::bitset<Notify::idCount> m_changed;
    ZrmApp m_app;
    Logging m_logging;
    ScreenCapture m_screen;
};
