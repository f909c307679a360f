#pragma once

// What the controller reports in an error frame, as the log lines that the transport writes
// when error logging is on: one line per error class set in the identifier.

#include "CanWireFrame.h"
#include "Log.h"
#include "RepeatedFailure.h"

#include <array>
#include <string>
#include <vector>

struct CanErrorLine {
    LogLevel level;
    std::string text;
    // Which of the report's kinds it is (its class, the protocol violation's two lines apart).
    unsigned kind { 0 };
};

// Error classes of the identifier word (the kernel's CAN_ERR_* classes).
namespace canerror {
constexpr uint32_t TxTimeout = 0x001;
constexpr uint32_t LostArbitration = 0x002;
constexpr uint32_t Controller = 0x004;      // details in data byte 1
constexpr uint32_t Protocol = 0x008;        // type in data byte 2, location in byte 3
constexpr uint32_t Transceiver = 0x010;
constexpr uint32_t NoAck = 0x020;
constexpr uint32_t BusOff = 0x040;
constexpr uint32_t BusError = 0x080;
constexpr uint32_t Restarted = 0x100;
constexpr uint32_t Counters = 0x200;        // transmit and receive counters in data bytes 6, 7

// Controller details (data byte 1).
constexpr uint8_t RxWarning = 0x04;
constexpr uint8_t TxWarning = 0x08;
constexpr uint8_t RxPassive = 0x10;
constexpr uint8_t TxPassive = 0x20;
constexpr uint8_t Active = 0x40;
} // namespace canerror

// Empty for a frame without the error flag.
std::vector<CanErrorLine> describeErrorFrame(const CanWireFrame& frame);

// The lines of error frames: a bus in trouble reports at every frame, so each kind of line is a
// repeated failure of its own (one line, then one a minute with a count), over once frames
// come without that error for a while.
class CanErrorLog final {
public:
    static constexpr unsigned kinds = 11;

    explicit CanErrorLog(RepeatedFailure::Clock clock = {});
    void log(const CanWireFrame& frame);
    // A frame without an error came.
    void settled();

private:
    std::array<RepeatedFailure, kinds> m_failures;
};
