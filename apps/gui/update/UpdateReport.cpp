#include "UpdateReport.h"

#include "Log.h"

#include <progress_ipc.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The updater's error lines: "[ERROR] : SWUPDATE failed [0] ERROR : HASH mismatch : ...".
constexpr std::string_view errorMark = "[ERROR]";
// A line longer than this is logged in pieces; the updater's lines are far shorter.
constexpr size_t longestLine = 1024;
// The updater's own words on the screen stay within the message area's three lines.
constexpr size_t longestWords = 56;

// A field of a record, copied out: the record's bytes come from outside and the status is
// read as the plain word it is, whatever value the enumeration names.
template <typename T>
T field(const unsigned char* record, size_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// What the screen's ASCII fonts can draw: other bytes become '?', runs of spaces one.
std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const char shown = (c >= 0x20 && c < 0x7f) ? c : (c == '\t' ? ' ' : '?');
        if (shown == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += shown;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The error's own words: after the updater's prefixes, up to the details it adds after " : "
// (checksums, paths), cut at a word within the screen's room.
std::string screenWords(std::string_view words)
{
    words = words.substr(0, words.find(" : "));
    std::string out = printable(words);
    if (out.size() > longestWords) {
        const size_t cut = out.rfind(' ', longestWords - 4);
        out.resize(cut == std::string::npos || cut == 0 ? longestWords - 4 : cut);
        out += " ...";
    }
    return out;
}

constexpr std::string_view successLine = "SWUPDATE successful !";
constexpr std::string_view failureLine = "SWUPDATE failed";

// The words of an error line after its prefixes; empty for a line that is no error.
std::string_view errorWords(std::string_view line)
{
    if (line.substr(0, errorMark.size()) != errorMark)
        return {};
    line.remove_prefix(errorMark.size());
    for (const std::string_view lead : { std::string_view("ERROR : "), std::string_view("] ") }) {
        const size_t at = line.find(lead);
        if (at != std::string_view::npos)
            return line.substr(at + lead.size());
    }
    const size_t start = line.find_first_not_of(" :");
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

} // namespace

size_t UpdateReport::recordSize()
{
    return sizeof(progress_msg);
}

UpdateReport::Result UpdateReport::receive(const void* data, size_t size)
{
    if (size != sizeof(progress_msg)) {
        LOG(Warn, "Didn't read proper amount from swupdate pipe");
        return Result::None;
    }
    const auto* record = static_cast<const unsigned char*>(data);
    const auto status = field<int32_t>(record, offsetof(progress_msg, status));
    const auto steps = field<uint32_t>(record, offsetof(progress_msg, nsteps));
    const auto step = field<uint32_t>(record, offsetof(progress_msg, cur_step));
    const auto percent = field<uint32_t>(record, offsetof(progress_msg, cur_percent));
    LOG(LogLight, "Update %i/%i, %i%%, state is %i", int(step), int(steps), int(percent), int(status));
    switch (status) {
    case START:
    case RUN:
        if (m_concluded) {
            // A new update after a result: nothing of the last one carries over.
            std::string pending = std::move(m_pending);
            *this = UpdateReport { *m_screen };
            m_pending = std::move(pending);
        }
        m_running = true;
        // Until the updater names a step of its steps it reads and checks the image.
        if (!m_installing && step != 0 && steps != 0)
            m_installing = true;
        m_screen->showState(m_installing ? State::Running : State::Checking);
        showFigures(int(steps), int(step), int(percent));
        return Result::None;
    case SUCCESS:
    case FAILURE:
        if (m_concluded)
            return Result::None;
        if (status == FAILURE) {
            const auto length = std::min<uint32_t>(field<uint32_t>(record, offsetof(progress_msg, infolen)), PRINFOSIZE);
            const char* info = reinterpret_cast<const char*>(record + offsetof(progress_msg, info));
            // The record carries the updater's last words, its output the first: they stand in
            // only when the output names none.
            m_recordWords = std::string(info, strnlen(info, length));
        }
        showFigures(int(steps), int(step), int(percent));
        return status == SUCCESS ? Result::Succeeded : Result::Failed;
    case DONE:
    case PROGRESS:
        if (!m_concluded)
            showFigures(int(steps), int(step), int(percent));
        return Result::None;
    default:
        if (!m_concluded) {
            showFigures(int(steps), int(step), int(percent));
            m_screen->showState(State::Waiting);
        }
        return Result::None;
    }
}

void UpdateReport::showFigures(int steps, int step, int percent)
{
    // The updater's closing records count one step past the last with 0 %: they would empty a
    // bar that has just been filled.
    if (unsigned(step) > unsigned(steps))
        return;
    m_screen->showSteps(steps, step, percent);
}

void UpdateReport::output(std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const size_t room = longestLine - m_pending.size();
        if (end == std::string_view::npos && bytes.size() < room) {
            m_pending.append(bytes);
            return;
        }
        const size_t take = std::min(end == std::string_view::npos ? bytes.size() : end, room);
        m_pending.append(bytes.substr(0, take));
        bytes.remove_prefix(take + (take == end ? 1 : 0));
        line(m_pending);
        m_pending.clear();
    }
}

void UpdateReport::outputEnded()
{
    if (!m_pending.empty())
        line(m_pending);
    m_pending.clear();
}

void UpdateReport::line(std::string_view text)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.empty())
        return;
    std::string logged(text);
    for (char& c : logged) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            c = '?';
    }
    const std::string_view words = errorWords(text);
    LOG(words.empty() ? LogLight : Warn, "swupdate: %s", logged.c_str());
    // The updater's own last word on the update, for a program that saw none of its records.
    if (text.find(successLine) != std::string_view::npos)
        m_outputResult = Result::Succeeded;
    else if (!words.empty() && text.find(failureLine) != std::string_view::npos)
        m_outputResult = Result::Failed;
    if (!words.empty())
        noteError(words);
}

UpdateReport::Cause UpdateReport::causeOf(std::string_view words, std::string& own)
{
    // Words of the updater's errors (lower case) and the cause they name.
    struct CauseWords {
        std::string_view words;
        Cause cause;
    };
    static constexpr CauseWords causeWords[] = {
        { "not enough free space", Cause::Space },
        { "signature", Cause::Signature },
        { "compatible with hardware", Cause::Hardware },
        { "compatible sw not found", Cause::Hardware },
        { "hash mismatch", Cause::Damaged },
        { "checksum", Cause::Damaged },
        { "cpio", Cause::Damaged },
        { "corrupt", Cause::Damaged },
    };
    const std::string lower = lowerCase(words);
    const auto* known = std::find_if(std::begin(causeWords), std::end(causeWords),
                                     [&](const CauseWords& c) { return lower.find(c.words) != std::string::npos; });
    if (known != std::end(causeWords))
        return known->cause;
    own = screenWords(words);
    return own.empty() ? Cause::None : Cause::Other;
}

void UpdateReport::noteError(std::string_view words)
{
    // The first error names the cause: the updater closes every failure with generic lines
    // ("Image invalid or corrupted") that would name another one.
    if (words.empty() || m_cause != Cause::None)
        return;
    m_cause = causeOf(words, m_words);
    // The cause often comes after the result that it explains.
    if (m_concluded && m_cause != Cause::None)
        showMessage();
}

bool UpdateReport::conclude(Result result, const std::string& userMessage)
{
    if (m_concluded || result == Result::None)
        return false;
    m_concluded = true;
    m_running = false;
    m_result = result;
    m_userMessage = userMessage;
    const bool success = result == Result::Succeeded;
    m_screen->showState(success ? State::Success : State::Failure);
    if (success)
        m_screen->showProgress(100);
    showMessage();
    return true;
}

void UpdateReport::showMessage()
{
    if (m_result == Result::Succeeded) {
        m_screen->showMessage(m_userMessage);
        return;
    }
    if (m_userMessage.empty() || !m_screen->showMessage(m_userMessage))
        m_screen->showMessage(reason());
}

std::string UpdateReport::reason() const
{
    if (!m_concluded)
        return {};
    switch (m_result) {
    case Result::None:
    case Result::Succeeded:
        return {};
    case Result::Interrupted:
        return "Update interrupted: the updater stopped without a result.";
    case Result::NoUpdater:
        return "No updater reported an update.";
    case Result::Ended:
        return "The updater ended without a result.";
    case Result::TriedOut:
        return "Tried " + std::to_string(mostTries) + " times without a result: not tried again.";
    case Result::Uncounted:
        return "The try of the update could not be counted: not tried.";
    case Result::Unlocked:
        return "The updater's lock could not be taken: not started.";
    case Result::Failed:
        break;
    }
    // The failure record's words, when the output named no error.
    std::string words = m_words;
    const Cause cause = m_cause != Cause::None ? m_cause : causeOf(m_recordWords, words);
    switch (cause) {
    case Cause::Space:
        return "Not enough free space for the update.";
    case Cause::Signature:
        return "The image's signature is not valid.";
    case Cause::Damaged:
        return "The image is damaged or incomplete.";
    case Cause::Hardware:
        return "The image is not made for this unit.";
    case Cause::Other:
        return "Updater: " + words;
    case Cause::None:
        break;
    }
    return "The updater gave no reason.";
}

bool UpdateReport::refused() const
{
    if (m_concluded && m_result == Result::TriedOut)
        return true;
    if (!m_concluded || m_result != Result::Failed)
        return false;
    std::string words;
    // Short of room the unit fails, not the image.
    return (m_cause != Cause::None ? m_cause : causeOf(m_recordWords, words)) != Cause::Space;
}

UpdateReport::Result UpdateReport::connectionLost() const
{
    return m_running && !m_concluded ? Result::Interrupted : Result::None;
}
