#pragma once

// The base of an add-on: runs the link handshake and one connection of the protocol core at a
// time over the serial manager's callbacks, turns the core's callbacks into virtual calls, and
// sends view packets through a coalescing priority queue paced by a byte budget per turn.
//
// The write budget of poll() is the number of bytes that may be written in this pass: the room
// of the line's output path less what is still queued there. The room must be at least the
// packet buffer (4096 bytes), so an idle line always takes the top packet.

#include "AddonLink.h"
#include "AddonProtocol.h"
#include "PacketQueue.h"

#include <cstdint>

class AddonBase {
public:
    AddonBase() = default;
    virtual ~AddonBase();
    AddonBase(const AddonBase&) = delete;
    AddonBase& operator=(const AddonBase&) = delete;

    virtual void start(const AddonCallbacks& callbacks);
    virtual void poll(uint32_t writeBudget);
    virtual void receive(const uint8_t* data, uint32_t length);
    // The next packet written by the protocol core goes into the queue under this key and
    // priority instead of onto the link.
    virtual void queueNextPacket(uint32_t key, uint32_t priority);
    virtual addon_lib_connection* connection();
    virtual int instance() = 0;
    virtual void update() {}
    virtual void registrationInfo(const char** name, int* icon, int* maxInstances,
                                  const addon_api_menu_option** options, int* optionCount) = 0;
    virtual int onInstanceAdd(int instance) = 0;
    virtual int onInstanceRemove(int instance) = 0;
    virtual void resourceInfo(const addon_api_resource** resources, int* resourceCount);
    virtual void onResourceResponse(int resourceId, int response, const char* msg);
    virtual void onRegistrationResponse(int response, const char* msg);
    virtual int optionType(int uid);
    virtual void onOptionChanged(int instance, int uid, addon_api_option_value* value);
    virtual void onTouchEvent(int instance, int viewUid, addon_api_touch_type eventType, int startX, int startY,
                              int curX, int curY);
    virtual void onViewResponse(int requestId, int response, int sizeX, int sizeY, const char* msg);
    virtual void onViewInfo(int instance, int viewUid, int sizeX, int sizeY, int positionX, int positionY,
                            int absoluteX, int absoluteY);
    virtual void onHeartbeatTimeout();
    // After the connection was destroyed, whatever ended it; the next one starts afresh.
    virtual void onConnectionEnded() {}
    virtual void onInstanceActive(int instance, bool active);

    int writePacket(const char* data, unsigned length);
    void flushQueue(uint32_t writeBudget);
    void switchSpeed(int speed);

    // For the owner's diagnostics and the tests: 0 waiting for the handshake, 1 connected.
    int32_t connectionState() const { return state; }
    const AddonLink& linkLayer() const { return link; }
    const PacketQueue& pending() const { return queue; }

private:
    static const addon_api_callbacks callbackTable;

    int32_t state = 0;
    bool speedSwitched = false;
    AddonLink link;
    addon_lib_connection* m_connection = nullptr;
    bool queueNext = false;
    uint32_t nextKey = 0;
    uint32_t nextPriority = 0;
    // The connection's count of refused packets when the mark was made.
    uint32_t markRefusals = 0;
    PacketQueue queue;
    uint32_t sequence = 0;
};
