#pragma once

// The kernel log for log.cgi: dmesg in follow mode with colours on, read through a pipe in
// the service's event loop, its colour sequences turned into HTML spans, all of it appended
// to one text that only grows, so a byte offset a client holds keeps its meaning.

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

    // The HTML gathered so far.
    const std::string& text() const { return m_text; }
    // The reader's output is still followed (started, and not yet ended).
    bool following() const { return m_fd >= 0; }

    // The reader's command line; the program is found under the root like every outside one.
    static constexpr const char* readerProgram = "/bin/dmesg";

private:
    int openCommandPipe();
    void ansiToHtml();
    void closePipe();

    EventPoll& m_poll;
    std::string m_text;
    int m_fd { -1 };
    pid_t m_child { 0 };
    EventPoll::Watch m_watch;
    AnsiToHtml m_converter;
};
