#include "Logging.h"

#include "CommandRunner.h"
#include "Log.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char Esc = 0x1B;
constexpr size_t ReadSize = 256;

void appendEscaped(std::string_view text, std::string& html)
{
    for (char c : text) {
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\'': html += "&#39;"; break;
        case '\0': break; // no place in an HTML text
        default: html += c;
        }
    }
}

} // namespace

std::string AnsiToHtml::colorHex(unsigned index, const char* high, const char* low)
{
    std::string digits;
    for (unsigned bit = 0; bit < 3; ++bit)
        digits += (index & (1u << bit)) ? high : low;
    return digits;
}

void AnsiToHtml::appendSgr(std::string& html) const
{
    struct Range {
        uint32_t first;
        const char* property;
        const char* high;
        const char* low;
    };
    static constexpr Range ranges[] = {
        { 30, "color: #", "AA", "00" },
        { 40, "background-color: #", "AA", "00" },
        { 90, "color: #", "FF", "55" },
        { 100, "background-color: #", "FF", "55" },
    };
    if (m_number == 0) {
        html += "</span>";
        return;
    }
    html += "<span style='";
    for (const Range& range : ranges) {
        if (m_number >= range.first && m_number < range.first + 8) {
            html += range.property;
            html += colorHex(m_number - range.first, range.high, range.low);
            break;
        }
    }
    html += "'>";
}

void AnsiToHtml::convert(std::string_view input, std::string& html)
{
    size_t cursor = 0;
    while (cursor < input.size()) {
        switch (m_sequence) {
        case Sequence::None: {
            const size_t esc = input.find(Esc, cursor);
            appendEscaped(input.substr(cursor, esc == std::string_view::npos ? std::string_view::npos : esc - cursor),
                          html);
            if (esc == std::string_view::npos)
                return;
            m_sequence = Sequence::Escape;
            m_number = 0;
            cursor = esc + 1;
            break;
        }
        case Sequence::Escape:
            // The byte after ESC stands for "[" and is not examined.
            m_sequence = Sequence::Parameter;
            ++cursor;
            break;
        case Sequence::Parameter: {
            const char c = input[cursor++];
            if (c >= '0' && c <= '9') {
                m_number = m_number * 10 + uint32_t(c - '0');
                break;
            }
            if (c == 'm')
                appendSgr(html);
            m_sequence = Sequence::None;
            break;
        }
        }
    }
}

Logging::Logging(EventPoll& poll) : m_poll(poll) {}

Logging::~Logging()
{
    if (m_child > 0)
        ::kill(m_child, SIGTERM);
    closePipe();
}

void Logging::closePipe()
{
    if (m_fd < 0)
        return;
    m_watch.reset();
    ::close(m_fd);
    m_fd = -1;
}

int Logging::openCommandPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        THROW_SYSTEM_ERROR("pipe");
    // The command runner gives its child our standard output: for the moment of the start
    // that is the pipe's write end (one thread, so nothing else writes there meanwhile).
    const int savedOutput = ::dup(STDOUT_FILENO);
    host::Command command;
    command.argv = { readerProgram, "--color=always", "-w" };
    std::string error;
    pid_t child = -1;
    if (::dup2(ends[1], STDOUT_FILENO) >= 0)
        child = host::startCommand(command, &error);
    else
        error = "dup2";
    if (savedOutput >= 0) {
        ::dup2(savedOutput, STDOUT_FILENO);
        ::close(savedOutput);
    } else {
        ::close(STDOUT_FILENO);
    }
    ::close(ends[1]);
    m_child = child;
    if (child < 0) {
        ::close(ends[0]);
        RAISE_ERROR("Could not start %s: %s", readerProgram, error.c_str());
    }
    return ends[0];
}

void Logging::start()
{
    m_fd = openCommandPipe();
    m_watch = m_poll.add(m_fd, this, EPOLLIN);
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

void Logging::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::Urgent || kind == EventPoll::Readable) {
        ansiToHtml();
        return;
    }
    if (kind != EventPoll::HangUp)
        return;
    // What the reader wrote before it ended is still in the pipe: take it first.
    ansiToHtml();
    LOG(Warn, "dmesg exited, no more log output for web gui.");
    closePipe();
    if (m_child > 0 && ::waitpid(m_child, nullptr, WNOHANG) == m_child)
        m_child = 0;
}

void Logging::ansiToHtml()
{
    char buffer[ReadSize];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        m_converter.convert(std::string_view(buffer, size_t(n)), m_text);
        if (m_text.size() > maxKeptBytes)
            dropOldest();
        if (size_t(n) < sizeof buffer)
            return;
    }
}

void Logging::dropOldest()
{
    // Whole lines go, so the kept text starts with a line and not inside a span or an
    // entity; a line longer than what is kept is cut where it must be.
    size_t cut = m_text.size() - (maxKeptBytes - maxKeptBytes / 4);
    const size_t lineEnd = m_text.find('\n', cut);
    if (lineEnd != std::string::npos && lineEnd + 1 - cut <= maxKeptBytes / 4)
        cut = lineEnd + 1;
    m_text.erase(0, cut);
    m_dropped += cut;
}
