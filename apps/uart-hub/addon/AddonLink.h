#pragma once

// The add-on layer's only road to the UART: the serial manager's write and set-baud callbacks,
// a ring of the newest 8192 received bytes, the link handshake that precedes every connection,
// and the wanted and the current link speed.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct AddonCallbacks {
    std::function<int(const char* data, unsigned length)> write;
    std::function<void(int baud)> setBaud;
    int targetBaud = 115200;
};

class AddonLink {
public:
    static constexpr int defaultBaud = 115200;
    static const std::vector<int> allowedBauds;
    static constexpr int64_t handshakeWaitNs = 2'000'000'000;
    static constexpr const char* testToken = "wvx-addon-usb-protocol-test";
    static constexpr const char* confirmToken = "wvx-addon-usb-protocol-confirm";
    static constexpr const char* successToken = "wvx-addon-usb-protocol-success";

    enum HandshakeState : int { waitForTest = 0, waitForSuccess = 1 };

    AddonLink() = default;
    AddonLink(const AddonLink&) = delete;
    AddonLink& operator=(const AddonLink&) = delete;

    void configure(const AddonCallbacks& callbacks);
    // Back to the default speed with every unread byte dropped.
    void reset();
    void receive(const uint8_t* data, unsigned count);
    unsigned read(char* buffer, unsigned n);
    int write(const char* data, unsigned count);
    void setBaud(int baud);
    // The target when it differs from the current speed, else 0.
    int pendingBaud() const { return targetBaud != currentBaud ? targetBaud : 0; }
    // One step; true when the success token completed the handshake in it.
    bool handshake();
    // The test token came while a connection ran (a host that restarted): it is confirmed as
    // the handshake's first step would, and the success token is waited for.
    void confirmTest();
    bool matchToken(const char* token);

    int current() const { return currentBaud; }
    HandshakeState state() const { return handshakeState; }

private:
    static constexpr unsigned ringSize = 8192;
    static constexpr unsigned ringMask = ringSize - 1;
    static constexpr unsigned windowSize = 32;

    bool ringEmpty();
    bool takeByte(uint8_t& byte);
    void dropUnread();
    void backToDefaultBaud();

    std::function<int(const char*, unsigned)> m_write;
    std::function<void(int)> m_setBaud;
    int currentBaud = defaultBaud;
    int targetBaud = defaultBaud;
    std::recursive_mutex rxLock;
    uint8_t rxRing[ringSize] {};
    unsigned rxWrite = 0;
    unsigned rxRead = 0;
    bool rxFull = false;
    uint8_t matchWindow[windowSize] {};
    unsigned matchFill = 0;
    HandshakeState handshakeState = waitForTest;
    int64_t handshakeDeadline = 0;
};
