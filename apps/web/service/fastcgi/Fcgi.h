#pragma once

// The FastCGI listener: the TCP socket the web server connects to, one Request per accepted
// connection, the table of dispatched requests that the request handler walks, and the
// deferred deletion of requests that are done, run from the service's tick so that nothing
// is deleted while a handler may still hold it.
//
// The port has no authentication: it listens on the loopback address unless told otherwise,
// so that the web server in front stays its only client.

#include "CallbackFunction.h"
#include "EventPoll.h"
#include "Request.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/epoll.h>
#include <vector>

class Fcgi final : public EventPoll::Callback {
public:
    class RequestCallback {
    public:
        virtual void handleRequest(Request& request) = 0;

    protected:
        ~RequestCallback() = default;
    };

    struct Options {
        std::string address { "127.0.0.1" }; // IPv4 address to listen on
        // A unix socket to listen on instead (made afresh, for its owner only; removed when
        // the server goes): no other user of the system reaches the service past the web
        // server in front of it.
        std::string socketPath;
        // Connections accepted and not yet removed, whether or not they carry a request; as
        // many as the web server in front may open (its upstream's max_conns).
        size_t maxConnections { 64 };
        // Connections beyond maxConnections that wait, unaccepted, in the listening queue
        // until a place is free, instead of being refused at once (the web server's upstream
        // may open this many more, and closes its idle kept connections soon).
        size_t maxWaiting { 0 };
        // A request whose body brings fewer than minBodyBytes in any bodyWindow is dropped:
        // a client that trickles a body keeps the place for no more than that (0: never).
        std::chrono::milliseconds bodyWindow { 0 };
        size_t minBodyBytes { 0 };
        // Bytes of one request's PARAMS stream; a peer sending more is dropped.
        size_t maxParamsBytes { 64 * 1024 };
        // Default body limit, for requests that bodyLimitFor does not decide.
        size_t maxBodyBytes { 1024 * 1024 };
        // Answer bytes a connection may leave unread before it is dropped: what a handler
        // writes at once, and the read-ahead of a streamed answer. Shared texts count with
        // their size, though the memory is shared; every answer of the service fits.
        size_t maxPendingOutput { 4 * 1024 * 1024 };
    };

    // Bytes an answer sends at once when it is written: a short answer leaves whole, whatever
    // larger ones are leaving.
    static constexpr size_t sendTurn = 16 * 1024;
    // Bytes one pass of the write watch sends. A pass takes the connections that can be
    // written in the order their requests came, each as much as its socket takes, so large
    // answers leave one after another, each soon whole. Sent side by side in equal turns, 64
    // of them reached nginx's loop all at once, which moved them in rounds of tens of
    // milliseconds and finished them in groups: all.cgi at 64 connections was answered about
    // 800 times a second, in a median of 79 ms; one after another, 1,100 times, in 56 ms. A
    // pass ends at this size, so that requests arriving meanwhile are read and their short
    // answers leave in between.
    static constexpr size_t sendPass = 512 * 1024;
    // An answer that has sent this much goes behind those that have sent less: a long file
    // read by a fast client never holds up the pages' answers (all.cgi, 1.3 MB, leaves
    // within its first level).
    static constexpr uint64_t sendLevel = 2 * 1024 * 1024;

    // A new connection is served only while fewer requests than this are dispatched.
    static constexpr size_t maxRequests = 64;

    // Listens on the options' address and the port (0: one the system chooses).
    Fcgi(uint16_t port, EventPoll& poll);
    Fcgi(uint16_t port, EventPoll& poll, Options options);
    ~Fcgi();
    Fcgi(const Fcgi&) = delete;
    Fcgi& operator=(const Fcgi&) = delete;

    // Accepts the connections that wait, as many as there are places for.
    void handleFdEvent(uint32_t kind) override;

    // From a Request: its request is complete. It goes into the table under its id and to
    // the callback, which may end it at once or leave it waiting.
    void dispatchRequest(Request& request);
    // From a Request: it is done with its connection. The socket leaves the event loop now;
    // the object is deleted by the next purge. A connection waiting for its place is taken.
    void removeRequest(Request& request);
    // Deletes the requests removed since the last purge; also takes up accepting again after
    // the process ran out of descriptors or once a place is free for a waiting connection.
    void purgeRequests();
    // Once every answer has left after a large one, hands the heap's free pages back to the
    // system: a burst of large answers leaves them scattered between what stays, where the
    // heap never shrinks by itself. Short answers alone (set.cgi, the long polls) never ask
    // for it: the trim walks the whole heap.
    void releaseFreeMemory();
    // From a Request: its answer has sent more than a read-ahead.
    void noteLargeAnswer() { m_largeAnswerSinceRelease = true; }
    // Drops the requests whose bodies arrive too slowly (Options::bodyWindow).
    void endSlowBodies(std::chrono::steady_clock::time_point now);

    // The dispatched requests, in ascending id; an entry stays until its request is deleted.
    const std::map<uint32_t, Request*>& requests() const { return m_requests; }
    // Accepted connections not yet deleted.
    size_t connectionCount() const { return m_connections.size(); }
    // The port actually listened on.
    uint16_t port() const { return m_port; }
    const Options& options() const { return m_options; }

    // Receives every complete request; set once by the program.
    RequestCallback* callback { nullptr };
    // The body limit of a request, asked when its first STDIN record arrives (its PARAMS are
    // there by then); unset, every request gets Options::maxBodyBytes. A larger body is
    // answered with status 413 and never reaches the callback.
    std::function<size_t(const Request&)> bodyLimitFor;
    // Where a request's body goes while it arrives, asked at its first STDIN content; unset,
    // the registered BodyRoute of its script decides; null, the body is gathered in memory.
    std::function<std::unique_ptr<BodySink>(Request&)> bodySinkFor;

    // For Request: the socket takes part in reading or in the write watch, or not.
    void watchReading(Request& request, bool on);
    void watchWriting(Request& request, bool on);
    size_t bodyLimit(const Request& request) const;
    std::unique_ptr<BodySink> bodySink(Request& request) const;

private:
    void openSocket(uint16_t port);
    void openUnixSocket();
    // false once nothing more is to be accepted now.
    bool acceptOne();
    void closeSocket();
    void writable();
    void refuse(const char* reason);
    bool full() const;
    // Connections and dispatched requests that are not yet removed: a removed one waits
    // only for its deletion and no longer counts against the limits.
    size_t liveConnections() const;
    size_t liveRequests() const;

    Options m_options;
    EventPoll& m_poll;
    int m_fd { -1 };
    // Held while the listening socket is in the event loop.
    EventPoll::Watch m_listening;
    uint16_t m_port { 0 };
    bool m_ownSocket { false }; // the unix socket was made here
    uint32_t m_nextId { 0 };
    std::map<uint32_t, Request*> m_requests;
    std::vector<uint32_t> m_deleteQueue;
    // Every accepted connection, owned, from acceptance until its purge.
    std::map<uint32_t, std::unique_ptr<Request>> m_connections;
    // Sockets with output waiting, in an epoll set of their own: the event loop reports
    // readiness to read only, and this set becomes readable when one of them can be written.
    int m_writeWatch { -1 };
    std::vector<epoll_event> m_writable; // room for one event of every connection
    std::vector<Request*> m_pass;        // the connections of one pass, oldest request first
    uint64_t m_nextOrder { 0 };          // given to each dispatched request, ascending
    EventPoll::CallbackFunction m_writeWatchCallback { [this](uint32_t) { writable(); } };
    EventPoll::Watch m_writeWatchRegistration;
    bool m_refusing { false }; // logged once until a connection is served again
    bool m_largeAnswerSinceRelease { false };
    bool m_waitingForPlace { false }; // the listener left the loop until a place is free
};
