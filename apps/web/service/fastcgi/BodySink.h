#pragma once

// A request body taken while its STDIN records arrive instead of gathered in Request::body,
// so that an upload never lies in memory whole. The listener asks for a sink when the first
// STDIN content of a request arrives (its PARAMS are all there by then); a sink keeps its own
// size limit, and the request's handler finds it in Request::bodySink at dispatch.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class Request;

class BodySink {
public:
    virtual ~BodySink() = default;
    // The next piece of the body, in order.
    virtual void take(std::string_view piece) = 0;
};

// A script whose requests may stream their bodies, registered by the object that serves it
// for as long as that object lives. A listener without a bodySinkFor of its own asks these,
// by the request's SCRIPT_NAME, so the program that owns the listener need not know which
// of its routes stream.
class BodyRoute {
public:
    using Factory = std::function<std::unique_ptr<BodySink>(Request&)>;

    BodyRoute(std::string script, Factory factory);
    ~BodyRoute();
    BodyRoute(const BodyRoute&) = delete;
    BodyRoute& operator=(const BodyRoute&) = delete;

    // The sink of the route registered for the request's script, or null.
    static std::unique_ptr<BodySink> sinkFor(Request& request);

private:
    std::string m_script;
    Factory m_factory;
};
