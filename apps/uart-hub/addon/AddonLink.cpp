/*
 * Received bytes go into a ring, from which either the handshake or read takes them, so a byte
 * used by one is gone for the other. The handshake is polled: each call works through the bytes at
 * hand and returns without waiting. The ring is guarded by a lock; the match window and handshake
 * state are not. The speed falls back to the default on a reset or a handshake timeout.
 */
#include "AddonLink.h"

#include "AddonClock.h"
#include "AddonLog.h"

#include <algorithm>
#include <cstring>

const std::vector<int> AddonLink::allowedBauds { 115200, 230400, 460800, 1000000, 2000000 };

// A target speed outside the list, such as 9600, is replaced by the default, as is any target when
// there is no way to switch. The reset comes last because it already uses the new setBaud
// callback.
void AddonLink::configure(const AddonCallbacks& callbacks)
{
    m_write = callbacks.write;
    m_setBaud = callbacks.setBaud;
    targetBaud = callbacks.targetBaud;
    if (std::find(allowedBauds.begin(), allowedBauds.end(), targetBaud) == allowedBauds.end()) {
        addon_lib_log(0, "Unsupported target baud: %d. Staying on %d", targetBaud, defaultBaud);
        targetBaud = defaultBaud;
    }
    if (!m_write)
        addon_lib_log(0, "Missing write callback!");
    if (!m_setBaud) {
        addon_lib_log(2, "Missing setBaud callback. Unable to switch to targetBaud");
        targetBaud = defaultBaud;
    }
    reset();
}

void AddonLink::reset()
{
    dropUnread();
    backToDefaultBaud();
}

void AddonLink::backToDefaultBaud()
{
    if (!m_setBaud)
        return;
    // Taken before the port is asked: a closed port fails the change but opens again at the
    // default speed, and the next connection must then ask for its speed again.
    currentBaud = defaultBaud;
    m_setBaud(defaultBaud);
}

void AddonLink::dropUnread()
{
    std::lock_guard<std::recursive_mutex> hold(rxLock);
    // Equal indices mean either empty or full, and rxFull tells which, so it has to be cleared
    // along with them.
    rxWrite = rxRead;
    rxFull = false;
}

void AddonLink::receive(const uint8_t* data, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        std::lock_guard<std::recursive_mutex> hold(rxLock);
        rxRing[rxWrite] = data[i];
        // A full ring keeps the newest bytes: the oldest one goes.
        if (rxFull)
            rxRead = (rxRead + 1) & ringMask;
        rxWrite = (rxWrite + 1) & ringMask;
        rxFull = rxWrite == rxRead;
    }
}

bool AddonLink::ringEmpty()
{
    std::lock_guard<std::recursive_mutex> hold(rxLock);
    return !rxFull && rxWrite == rxRead;
}

bool AddonLink::takeByte(uint8_t& byte)
{
    std::lock_guard<std::recursive_mutex> hold(rxLock);
    // ringEmpty takes the same lock again, which is why the mutex is recursive.
    if (ringEmpty())
        return false;
    byte = rxRing[rxRead];
    rxFull = false;
    rxRead = (rxRead + 1) & ringMask;
    return true;
}

unsigned AddonLink::read(char* buffer, unsigned n)
{
    unsigned count = 0;
    uint8_t byte = 0;
    while (count < n && takeByte(byte))
        buffer[count++] = char(byte);
    return count;
}

int AddonLink::write(const char* data, unsigned count)
{
    if (!m_write)
        return -1;
    return m_write(data, count);
}

void AddonLink::setBaud(int baud)
{
    if (m_setBaud) {
        m_setBaud(baud);
        currentBaud = baud;
    }
}

// Slides a window over the stream until its start fits the token. For a token "ab" and the bytes
// x, a, b, NUL, the x is shifted out and the other three match. A partial match stays in the
// window for the next call, so a token may arrive in pieces. The token with its NUL must fit in
// the window.
bool AddonLink::matchToken(const char* token)
{
    // The token travels with its NUL.
    const unsigned tokenLength = unsigned(strlen(token)) + 1;
    for (;;) {
        uint8_t byte = 0;
        while (matchFill < windowSize && takeByte(byte))
            matchWindow[matchFill++] = byte;
        if (matchFill == 0)
            return false;
        const unsigned compared = std::min(matchFill, tokenLength);
        if (memcmp(matchWindow, token, compared) == 0) {
            if (compared == tokenLength) {
                matchFill = 0;
                return true;
            }
            // The start of the token, its end still to come.
            return false;
        }
        memmove(matchWindow, matchWindow + 1, matchFill - 1);
        --matchFill;
    }
}

void AddonLink::confirmTest()
{
    if (m_write)
        m_write(confirmToken, unsigned(strlen(confirmToken)) + 1);
    handshakeDeadline = addonclock::steadyNanoseconds() + handshakeWaitNs;
    handshakeState = waitForSuccess;
    // Leftover bytes from before the confirmation must not count towards the success token.
    matchFill = 0;
}

bool AddonLink::handshake()
{
    if (handshakeState == waitForTest) {
        if (!matchToken(testToken))
            return false;
        confirmTest();
    }
    // Tested before the deadline, so a success token already received still counts when the call
    // comes late.
    if (matchToken(successToken)) {
        handshakeState = waitForTest;
        dropUnread();
        return true;
    }
    if (addonclock::steadyNanoseconds() > handshakeDeadline) {
        addon_lib_log(2, "Handshake timeout");
        handshakeState = waitForTest;
        if (currentBaud != defaultBaud) {
            addon_lib_log(3, "Setting default baudrate: %d", defaultBaud);
            backToDefaultBaud();
        }
    }
    return false;
}
