#pragma once

// The HDQ single-wire link to the battery's fuel gauge, driven by a UART whose transmit and
// receive sides share the wire: every HDQ bit is one UART character (57600 8N2), and every
// character sent comes back as its echo. One transfer runs at a time: a register read, or
// the challenge and response of the pack's authentication.
//
// A hang-up loses the link: it is logged once, no transfer starts while it is closed, and the
// start operations try the device again, at most once a second.

#include "CallbackFunction.h"
#include "DelayedOpen.h"
#include "EventPoll.h"
#include "RepeatedFailure.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Hdq final : public EventPoll::Callback {
public:
    // The secret shared with the genuine packs.
    using Key = std::array<uint8_t, 16>;

    enum class AuthState { ChallengeWritten = 0, Passed = 1, Failed = 2 };

    class Transfer {
    public:
        virtual ~Transfer() = default;
        virtual void start(int descriptor) = 0;
        // Appends the chunk to `received` (and dumps it when the debug level lets it through).
        virtual void receive(const uint8_t* bytes, int count);
        // The wire has been quiet since `settling` was set: the transfer takes what came.
        virtual void settle() { settling = false; }

        // One HDQ byte as 8 characters, bit 0 first.
        void writeByte(uint8_t byte);
        // One HDQ byte from the 8 characters at offset; 0 for an invalid bit.
        // nullopt when a character is no valid bit.
        std::optional<uint8_t> decodeByte(size_t offset) const;
        // The first 8 characters received are the echo of byte.
        bool echoes(uint8_t byte) const;

        int fd { -1 };
        bool done { false };
        // What came is to be judged once the wire has been quiet for a while.
        bool settling { false };
        // The link's account of invalid bits, which outlives every transfer; none: each is logged.
        RepeatedFailure* badBits { nullptr };
        std::vector<uint8_t> received;
        std::vector<uint8_t> commands;
        std::vector<uint8_t> values;
    };

    class RegisterRead final : public Transfer {
    public:
        // Register r is the 16-bit word at addresses 2r (low byte) and 2r + 1.
        RegisterRead(uint8_t reg, std::function<void(unsigned short)> callback);
        void start(int descriptor) override;
        void receive(const uint8_t* bytes, int count) override;
        // Takes the answer to the byte's command, when it is whole, and sends the next.
        void settle() override;

        std::function<void(unsigned short)> callback;

    private:
        // The answer to the current command when `received` is its echo followed by it
        // (and by nothing but its repeats).
        std::optional<uint8_t> wholeAnswer() const;
    };

    class Authentication final : public Transfer {
    public:
        Authentication(std::function<void(AuthState)> callback, const Key& key);
        void start(int descriptor) override;
        void receive(const uint8_t* bytes, int count) override;
        void beginResponseRead();

        std::function<void(AuthState)> callback;
        std::vector<uint8_t> expected;
        uint8_t nextAddress { 0 };

    private:
        Key m_key;
    };

    // device: the UART's path as opened (already joined to the root); clock: what the
    // account of repeated invalid bits counts its minutes by (the steady clock by default).
    Hdq(EventPoll* poll, std::string device, RepeatedFailure::Clock clock = {});
    ~Hdq();
    Hdq(const Hdq&) = delete;
    Hdq& operator=(const Hdq&) = delete;

    // Opens, configures and watches the UART; raises on failure.
    void open();
    void close();
    bool isOpen() const { return fd >= 0; }
    // True when the link is open; after a loss, first one attempt to open it again when the
    // last attempt is a second old.
    bool available();

    void handleFdEvent(uint32_t kind) override;
    void readAvailable();
    void sendBreak();

    void setKey(const Key& key) { m_key = key; }
    void startRegisterRead(uint8_t reg, std::function<void(unsigned short)> callback);
    void startAuthentication(std::function<void(AuthState)> callback);
    void continueAuthentication();

    // The current transfer, for tests; null when none runs.
    Transfer* current() const { return transfer.get(); }

private:
    class Reopener final : public DelayedOpen {
    public:
        explicit Reopener(Hdq& link);

    protected:
        bool openDevice() override;

    private:
        Hdq& m_link;
    };

    // Opens and configures; false with errno kept and the descriptor closed on failure.
    bool openDevice(const char** failedStep);
    void replaceTransfer(std::unique_ptr<Transfer> next);
    // Runs a step of the current transfer that may call its callback, which may start the
    // next; removes the transfer when it is done.
    template <typename Step>
    void runTransfer(Step step);
    // The quiet timer: armed by every chunk while the transfer is settling.
    void armQuiet();
    void quietEnded();
    // A transfer still settling is judged on what has arrived before the next one starts.
    void settleNow();
    void loseLink();

    EventPoll* poll;
    std::string device;
    int fd { -1 };
    std::unique_ptr<Transfer> transfer;
    bool breakSent { false };

    EventPoll::Watch m_watch;
    Key m_key {};
    // Set while the current transfer's receive runs: a transfer it replaces lives on until it
    // returns.
    bool m_receiving { false };
    std::unique_ptr<Transfer> m_retired;
    // The link was lost and is tried again through the reopener.
    bool m_lost { false };
    Reopener m_reopener;
    std::chrono::steady_clock::time_point m_lastTry {};
    RepeatedFailure m_badBits;
    // A line that hangs up and comes back over and over.
    RepeatedFailure m_losses;
    int m_quietFd { -1 };
    EventPoll::CallbackFunction m_quietCallback;
    EventPoll::Watch m_quietWatch;
};
