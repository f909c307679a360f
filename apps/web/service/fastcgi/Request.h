#pragma once

// One accepted FastCGI connection and the request that currently travels on it. It collects
// the request's parameters and body from the records the web server sends, has the listener
// dispatch the complete request, and sends the answer that the handlers write as STDOUT
// records and one END_REQUEST record.
//
// The socket is non-blocking both ways: records are reassembled from whatever the reads
// deliver, and the answer goes into an output queue that the listener's write watch drains,
// so a web server that reads slowly never holds up the service. What an answer's first send
// leaves behind goes in the write watch's passes, the oldest request's answer first
// (Fcgi::sendPass).

#include "BodySink.h"
#include "ContentSource.h"
#include "EventPoll.h"
#include "OutputQueue.h"
#include "Record.h"
#include "RecordStream.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

class Fcgi;
enum LogLevel : int32_t;

class Request : public EventPoll::Callback {
public:
    Request(Fcgi* fcgi, int fd, uint32_t id);
    virtual ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // kind 0 or 1: takes what the socket holds; 2: the peer hung up.
    void handleFdEvent(uint32_t kind) override;

    // The stream the answer is written into; call it before each piece of output. The first
    // call puts the JSON content type in front unless writeHeader came first; more than 8192
    // buffered bytes leave as STDOUT records.
    std::ostream& sendJsonHeader();
    // Text of the answer after what the stream holds, sent from the text itself, which the
    // queue holds until it has left: answers that many connections send at once are kept
    // once. The JSON content type goes in front as with sendJsonHeader.
    void sendShared(const fastcgi::OutputQueue::SharedText& text);
    // The rest of the answer's content, after what the stream holds, made by the content
    // while the answer leaves: a file is never read whole into memory. The JSON content type
    // goes in front as with sendJsonHeader; what is written after it follows its end.
    void sendStream(std::unique_ptr<fastcgi::ContentSource> content);
    // A whole header of another content type, for example "Content-type: image/png\r\n\r\n".
    void writeHeader(const char* header);
    // Sends the rest of the answer and END_REQUEST. Without keep-connection the socket is
    // closed once the answer has left; with it, the connection waits for the next request.
    void end();

    uint32_t id() const { return m_id; }
    int fd() const { return m_fd; }
    // The FastCGI request id of the last record received.
    uint16_t requestId() const { return header.requestId(); }

    // The CGI variables of the current request; a name the web server did not send reads as
    // an empty text through operator[].
    std::map<std::string, std::string> params;
    // The STDIN content of the current request, whole once it is dispatched.
    std::string body;
    // Takes the body instead of `body` when the listener found a sink for the request; it
    // lives until the next request on the connection begins.
    std::unique_ptr<BodySink> bodySink;
    // What a handler attaches to a request that it answers later; never touched here.
    std::any context;

private:
    friend class Fcgi;
    enum class Phase {
        Collecting, // waiting for or reading the records of a request
        Dispatched, // with the handler, not yet ended
        Closing,    // ended without keep-connection; the answer is still leaving
        Removed,    // handed to the listener for deletion
    };

    // For the listener.
    bool isDispatched() const { return m_phase == Phase::Dispatched; }
    // Drops the request when its records brought fewer than minBytes in the last window.
    void checkBodyRate(std::chrono::steady_clock::time_point now, std::chrono::milliseconds window, size_t minBytes);
    // The socket can take more output (or has failed): sends at most turn bytes; the bytes sent.
    size_t handleWritable(size_t turn);

    void readInput();
    void processInput();
    // false once the connection has been dropped.
    bool handleRecord(const fastcgi::RecordReader::Record& record);
    void begin(uint16_t requestId, bool keep);
    void takeBody(std::string_view content);
    void refuseBody();

    // Queues the data as records of the type in header, and sends what the socket takes.
    void writeRecord(const char* data, size_t length);
    void queueRecord(const char* data, size_t length);
    // Headers and padding around the pieces of content; each piece goes through put.
    template <typename Put>
    void queueRecords(size_t length, Put put);
    void flushStdout();
    // send false: queued only, to leave with what follows.
    void flush(std::stringstream& stream, uint8_t type, bool send);
    // Sends what the socket takes of the queue, at most turn bytes; the bytes sent.
    size_t sendPending(size_t turn);
    // Bytes queued and not yet sent (what a source is still to make not counted).
    size_t pendingOutput() const { return m_output.size(); }
    // Something of an answer is still to leave.
    bool outputPending() const { return !m_output.empty(); }
    void outputDrained();

    // Gives the connection up: the peer has gone or broke the protocol.
    void drop(LogLevel level, const char* reason);
    // How loudly a peer that goes away now is logged: between requests it is routine.
    LogLevel goneLevel() const;
    void complete();
    void remove();
    void close();

    Fcgi* m_fcgi;
    int m_fd;
    uint32_t m_id;
    bool keepConnection { true };
    bool headerWritten { false };
    std::stringstream out { std::ios::in | std::ios::out };
    std::stringstream err { std::ios::in | std::ios::out };
    RecordHeader header {};

    Phase m_phase { Phase::Collecting };
    EventPoll::Watch m_readWatch;  // registered with the EventPoll for reading
    bool m_writeWatched { false }; // in the listener's write watch
    uint64_t m_order { 0 };        // of the current request among those dispatched
    uint64_t m_answerSent { 0 };   // bytes of the current request's answer sent
    bool m_begun { false };        // a BEGIN_REQUEST has arrived for the current request
    bool m_broken { false };       // writes can no longer reach the peer: output is dropped
    bool m_paused { false };       // reading stopped until the last answer has left
    size_t m_bodyLimit { 0 };      // asked of the listener at the first STDIN record
    bool m_bodyLimitKnown { false };
    bool m_bodyRefused { false };
    std::chrono::steady_clock::time_point m_windowStart; // of the bytes counted in m_windowBytes
    size_t m_windowBytes { 0 };
    fastcgi::RecordReader m_input;
    fastcgi::ParamDecoder m_paramDecoder;
    fastcgi::OutputQueue m_output; // encoded records not yet taken by the socket
};
