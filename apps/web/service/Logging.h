#pragma once

// The kernel log for log.cgi: dmesg in follow mode with colours on, read through a pipe in
// the service's event loop, its colour sequences turned into HTML spans and appended to one
// text. Only its newest part is kept (the log of a long run would fill the memory), but
// offsets count from the first byte ever read, so a byte offset a client holds keeps its
// meaning.

#include "EventPoll.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// Turns terminal output into HTML: the text is escaped, SGR colour sequences become spans.
// A sequence cut in two by a read boundary is continued with the next piece.
class AnsiToHtml {
public:
    void convert(std::string_view input, std::string& html);

    // Six hexadecimal digits RRGGBB of colour index 0..7: each channel takes the high pair
    // when its bit is set, else the low one.
    static std::string colorHex(unsigned index, const char* high, const char* low);

private:
    enum class Sequence { None, Escape, Parameter };
    void appendSgr(std::string& html) const;

    Sequence m_sequence { Sequence::None };
    uint32_t m_number { 0 };
};

class Logging final : public EventPoll::Callback {
public:
    explicit Logging(EventPoll& poll);
    ~Logging();
    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;

    // Starts the reader and registers its pipe; throws when either fails.
    void start();
    void handleFdEvent(uint32_t kind) override;

    // The newest HTML gathered, from the absolute offset keptFrom() on.
    const std::string& text() const { return m_text; }
    // Offset of text()'s first byte in all the HTML gathered since the start.
    size_t keptFrom() const { return m_dropped; }
    // Bytes gathered since the start, kept or not.
    size_t size() const { return m_dropped + m_text.size(); }
    // The reader's output is still followed (started, and not yet ended).
    bool following() const { return m_fd >= 0; }

    // The reader's command line; the program is found under the root like every outside one.
    static constexpr const char* readerProgram = "/bin/dmesg";
    // The most HTML kept; past it the oldest lines are dropped, a quarter of it at a time.
    static constexpr size_t maxKeptBytes = 1024 * 1024;

private:
    int openCommandPipe();
    void ansiToHtml();
    void closePipe();
    void dropOldest();

    EventPoll& m_poll;
    std::string m_text;
    size_t m_dropped { 0 };
    int m_fd { -1 };
    pid_t m_child { 0 };
    EventPoll::Watch m_watch;
    AnsiToHtml m_converter;
};
