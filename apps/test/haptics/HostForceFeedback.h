#pragma once

// The host's stand-in for a force-feedback evdev node: a client of a simulated device that
// listens on a unix SOCK_SEQPACKET socket at the node's path (tests/peers/ffdevice.py).
//
// One record per request and one per reply, integers little-endian:
//   request  u8 op, 3 zero bytes, then
//              op 1 capabilities: nothing
//              op 2 upload:       u16 type, i16 id, u16 replay length (ms), u16 replay delay,
//                                 i16 strong magnitude, i16 weak magnitude (a rumble effect)
//              op 3 event:        u16 type, u16 code, i32 value
//   reply    i32 result (negative errno on failure), then
//              capabilities: 16 bytes of the EV_FF bit field
//              upload:       the result is the assigned effect id
//              event:        0 when the device took the whole record
// A reply that has not come within replyTimeoutMs fails the call with ETIMEDOUT.

#include "ForceFeedback.h"

class HostForceFeedback final : public ForceFeedback {
public:
    static constexpr int replyTimeoutMs = 2000;
    enum Op : uint8_t { Capabilities = 1, Upload = 2, Event = 3 };

    // Connects to the simulated device; check isOpen (errno tells why not).
    explicit HostForceFeedback(const std::string& socketPath);
    ~HostForceFeedback() override;
    HostForceFeedback(const HostForceFeedback&) = delete;
    HostForceFeedback& operator=(const HostForceFeedback&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool capabilities(uint8_t (&bits)[capabilityBytes]) override;
    bool upload(ff_effect& effect) override;
    ssize_t write(const input_event& event) override;

    static bool isSimulated(const std::string& path);

private:
    // The result the device gave, or -errno of a local failure (errno set for both); the
    // reply's payload, up to capacity bytes, lands in payload.
    int32_t exchange(const uint8_t* request, size_t length, uint8_t* payload, size_t capacity);

    int m_fd { -1 };
};
