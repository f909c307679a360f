#pragma once

// What the outside updater tells about an update, apart from how it reaches the program: its
// progress records drive the update screen and settle the result, its output goes to the log
// and names the cause of a failure. The driver acts on a result (files, restart); the renderer
// and the fuzz target feed the same rules with recorded bytes.

#include <cstddef>
#include <string>
#include <string_view>

class UpdateReport {
public:
    enum class State { Waiting, Checking, Running, Success, Failure };

    // Where the report shows what it knows: the update page's variables in the program.
    class Screen {
    public:
        virtual void showState(State state) = 0;
        virtual void showSteps(int count, int step, int percent) = 0;
        virtual void showProgress(int percent) = 0;
        // False when the text does not fit: the message then stays as it was.
        virtual bool showMessage(const std::string& text) = 0;

    protected:
        ~Screen() = default;
    };

    enum class Result {
        None,
        Succeeded,   // a success record
        Failed,      // a failure record: the updater refused the image
        Interrupted, // the updater went while an update ran, without a result
        NoUpdater,   // no updater reported an update within the retry span
        Ended,       // the updater this program started ended before it reported an update
        TriedOut,    // the image was tried as often as it may be, without a result
        Uncounted,   // the try could not be counted (no room for the tries file): not tried
        Unlocked,    // the updater's lock could not be taken: no updater started
    };

    // How often one image is tried without a result.
    static constexpr int mostTries = 3;

    explicit UpdateReport(Screen& screen)
        : m_screen(&screen)
    {
    }

    // One progress record as the updater's client library lays it out.
    static size_t recordSize();

    // One read of the progress socket: a whole record is handled, any other count is dropped
    // with a warning (the stream is not resynchronised). Returns the result the record reports;
    // a record after a shown result reports none unless a new update started.
    Result receive(const void* data, size_t size);
    // A piece of the updater's output: each whole line goes to the log, and its error lines name
    // the cause a failure shows (also one shown already).
    void output(std::string_view bytes);
    // The output has ended: a last line without its newline still counts.
    void outputEnded();
    // The progress connection has ended: an update under way without a result is interrupted.
    Result connectionLost() const;
    // Shows the result, once until a new update starts (false when one is shown already): its
    // state, a full bar on success, and the updater's message to the user when it has one that
    // fits, else on failure the cause in a few words.
    bool conclude(Result result, const std::string& userMessage = {});

    // The result the updater's output told: its success line, its failure line, or None.
    Result outputResult() const { return m_outputResult; }

    bool running() const { return m_running; }
    bool concluded() const { return m_concluded; }
    // The cause of the failure shown, in a few words; empty while none is shown.
    std::string reason() const;
    // A failure shown that the image itself caused, or one tried out: it goes. Short of free
    // space the image stays for another try.
    bool refused() const;

private:
    enum class Cause { None, Space, Signature, Damaged, Hardware, Other };

    // The cause an error's words name; own: its words for one of no known kind.
    static Cause causeOf(std::string_view words, std::string& own);

    void showFigures(int steps, int step, int percent);
    void noteError(std::string_view words);
    void line(std::string_view text);
    void showMessage();

    Screen* m_screen;
    bool m_running { false };
    bool m_concluded { false };
    bool m_installing { false };
    Result m_result { Result::None };
    Result m_outputResult { Result::None };
    std::string m_userMessage;
    Cause m_cause { Cause::None };
    std::string m_words; // the first error's own words, for a cause of no known kind
    std::string m_recordWords; // the failure record's words
    std::string m_pending; // output after the last whole line
};
