#pragma once

// The driver of the TELX radio module: its serial line (raw, any speed), its three control
// lines (Module Enable, CommandData, HOP), the command mode's byte-coded commands, the data
// mode's frames F3 01 address F0 payload F1 (payload bytes F0..F3 escaped as F2, low bits)
// and the bring-up. Every operation blocks; failures are a false result and a log line, except
// a GPIO request that fails while the link opens, and a region without a code, which throw.

#include "EventPoll.h"
#include "Gpio.h"
#include "RepeatedFailure.h"
#include "modemdevice.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

// One GPIO line of a chip: looked up (chip and offset) until the driver requests it, then the
// requested line. Moving leaves the source empty; destroying a requested line releases it.
class LineHandle {
public:
    LineHandle() = default;
    LineHandle(GpioChip* chip, unsigned offset)
        : m_chip(chip)
        , m_offset(offset)
    {
    }
    LineHandle(LineHandle&& other) noexcept;
    LineHandle& operator=(LineHandle&& other) noexcept;
    ~LineHandle() = default;

    bool empty() const { return m_chip == nullptr; }
    GpioChip* chip() const { return m_chip; }
    unsigned offset() const { return m_offset; }
    // The requested line, null before the request.
    GpioLine* line() const { return m_line.get(); }
    void setLine(std::unique_ptr<GpioLine> line) { m_line = std::move(line); }

private:
    GpioChip* m_chip { nullptr };
    unsigned m_offset { 0 };
    std::unique_ptr<GpioLine> m_line;
};

// The receive ring: empty when both indexes are equal, so it holds capacity - 1 bytes.
struct ByteRing {
    uint16_t capacity { 0 };
    uint16_t readIndex { 0 };
    uint16_t writeIndex { 0 };
    bool externalStorage { false };
    uint8_t* storage { nullptr };

    bool empty() const { return readIndex == writeIndex; }
    int unread() const { return (writeIndex + capacity - readIndex) % capacity; }
};

// One fixed byte of a command answer.
struct ResponseCheck {
    uint8_t position;
    uint8_t expected;
};

// Sleeps ms milliseconds; a signal does not cut the pause short.
void pauseMs(int ms);

// Writes "label: xx xx ..." on standard output.
void printHex(const char* label, const void* data, int length);

class Telx final : public ModemDevice, private EventPoll::Callback {
public:
    static constexpr uint16_t ringCapacity = 1025;
    // The channel's entry; the module's channel code is the entry minus 11.
    static constexpr std::array<uint8_t, 14> CHANNEL_TABLE { 12, 13, 16, 17, 20, 21, 24, 25, 14, 15, 18, 19, 22, 23 };
    // The longest escaped payload a frame of at most 256 bytes carries.
    static constexpr int maxEscapedPayload = 251;

    // Takes both handles over (they are requested by open); moduleEnable stays its creator's.
    Telx(EventPoll* poll, const gen::BlockSet& blocks, const char* devicePath, LineHandle hop, LineHandle commandData,
         GpioLine* moduleEnable);
    ~Telx() override;

    // ---- ModemDevice -------------------------------------------------------------------------
    bool init() override;
    bool close() override;
    bool waitForHop(int edge, int timeoutMs) override;
    bool setMode(int mode) override;
    bool setChannel(uint8_t channel) override;
    void storeChannel(int channel) override { this->channel = channel; }
    bool constTrueA() override { return true; }
    bool constTrueB() override { return true; }
    bool setRegionCode(uint8_t code) override;
    void noOpA() override {}
    uint32_t regionFromCode(int code) override;
    int32_t getVersionCode() override { return versionCode; }
    bool getMacAddress(uint32_t& address) override;
    std::string constEmptyString() override { return {}; }
    bool performRssiScan(bool scan, std::vector<uint8_t>& result) override;
    bool switchMode() override;
    std::vector<int8_t> receiveFrame() override;
    bool sendData(int address, const void* payload, int length) override;
    void noOpB() override {}
    bool constFalse() override { return false; }

    // ---- Link --------------------------------------------------------------------------------
    // Opens the port raw at 288000 baud and requests HOP (both edges) and CommandData (output,
    // active low, 0). False when the port cannot be opened; throws when a request fails.
    bool open();
    // The result of the speed change (0, or -1).
    int setBaudRate(int speed);
    int getFd() const { return fd; }
    int writeRaw(const char* data, int length);
    // One read after waiting up to timeoutMs for input: the count, 0 for nothing in time, -1
    // for a failed read.
    int readRaw(void* buffer, int size, int timeoutMs);
    // The same, -1 also for nothing in time.
    int readWithTimeout(void* buffer, int size, int timeoutMs);
    // Up to count bytes, each wait bounded by timeoutMs; fewer when the line went quiet or hung up.
    std::vector<uint8_t> readResponse(int timeoutMs, int count);
    // Flushes the line, writes the command, reads its answer.
    std::vector<uint8_t> sendCommand(const void* command, int length, int timeoutMs, uint8_t answerSize);
    void reportBadResponse(const std::vector<uint8_t>& answer, int expectedSize, const char* commandName,
                           std::initializer_list<ResponseCheck> checks);
    void enableModule();
    void disableModule();
    // Holds the module off for 10 ms and lets it run; it has run for 500 ms on return.
    void resetModule();
    // Takes waiting input, if any, into the ring.
    void receive();
    // One read of what waits into the ring.
    void fillReceiveBuffer();
    void handleFdEvent(uint32_t kind) override;

    // ---- Command set -------------------------------------------------------------------------
    bool getVersion(int32_t& type, int32_t& major, int32_t& minor);
    bool checkRegionCode(int32_t code);
    bool getAntenna(uint8_t& antenna);
    bool setAntenna(uint8_t antenna);
    bool setHopStretching(uint16_t value);

    // ---- Modes -------------------------------------------------------------------------------
    bool sendModeCommand(uint8_t mode);

    // Takes at most one frame out of the ring.
    std::vector<int8_t> extractFrame();

    const ByteRing& ring() const { return rxRing; }
    // Drops what the ring holds; its frame delimiters go with it.
    void emptyRing()
    {
        rxRing.readIndex = rxRing.writeIndex;
        frameStartCount = 0;
        frameEndCount = 0;
    }
    int startCount() const { return frameStartCount; }
    int endCount() const { return frameEndCount; }

    // Whether the bring-up still reports a module that is too old (once per process).
    static bool versionAcceptable;

private:
    void setModuleEnable(int value);

    LineHandle hopLine;
    LineHandle commandDataLine;
    GpioLine* moduleEnableLine { nullptr };
    int fd { -1 };
    std::deque<uint8_t> byteQueue;
    int32_t versionCode { 0 };
    int32_t frameStartCount { 0 };
    int32_t frameEndCount { 0 };
    ByteRing rxRing;
    // A module that keeps sending into a full ring would say so at every read.
    RepeatedFailure ringOverflows;
    EventPoll* eventPoll { nullptr };
};
