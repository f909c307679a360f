/*
 * Drives an add-on's connection one turn at a time. poll() first runs the link handshake, then
 * creates a connection, and from then on lets the protocol core work, calls update() and flushes
 * the queue. Packets the core writes come back through the callback table to writePacket(), which
 * sends them on the link or, if queueNextPacket() marked them, holds them for the flush. When
 * processing fails, the connection, queue and mark are dropped and the handshake starts over.
 */
#include "AddonBase.h"

namespace {

AddonBase& base(void* user)
{
    // The pointer is the `this` that poll() passes on creation. It must be an AddonBase pointer
    // before it becomes void*, as the cast back does not adjust the address.
    return *static_cast<AddonBase*>(user);
}

} // namespace

// Each entry forwards to the member named for it, arguments and result unchanged.
const addon_api_callbacks AddonBase::callbackTable = {
    [](void* user, const char* data, unsigned length) { return base(user).writePacket(data, length); },
    [](void* user, char* buffer, unsigned size) { return int(base(user).link.read(buffer, size)); },
    [](void* user, const char** name, int* icon, int* maxInstances, const addon_api_menu_option** options,
       int* optionCount) { base(user).registrationInfo(name, icon, maxInstances, options, optionCount); },
    [](void* user, int instance) { return base(user).onInstanceAdd(instance); },
    [](void* user, int instance) { return base(user).onInstanceRemove(instance); },
    [](void* user, const addon_api_resource** resources, int* count) { base(user).resourceInfo(resources, count); },
    [](void* user, int resourceId, int response, const char* msg) {
        base(user).onResourceResponse(resourceId, response, msg);
    },
    [](void* user, int response, const char* msg) { base(user).onRegistrationResponse(response, msg); },
    [](void* user, int uid) { return base(user).optionType(uid); },
    [](void* user, int instance, int uid, addon_api_option_value* value) {
        base(user).onOptionChanged(instance, uid, value);
    },
    [](void* user, int instance, int viewUid, int eventType, int startX, int startY, int curX, int curY) {
        base(user).onTouchEvent(instance, viewUid, eventType, startX, startY, curX, curY);
    },
    [](void* user, int requestId, int response, int sizeX, int sizeY, const char* msg) {
        base(user).onViewResponse(requestId, response, sizeX, sizeY, msg);
    },
    [](void* user, int instance, int viewUid, int sizeX, int sizeY, int x, int y, int absX, int absY) {
        base(user).onViewInfo(instance, viewUid, sizeX, sizeY, x, y, absX, absY);
    },
    [](void* user) { base(user).onHeartbeatTimeout(); },
    [](void* user, int speed) { base(user).switchSpeed(speed); },
    [](void* user) { return base(user).link.pendingBaud(); },
    [](void* user, int instance, bool active) { base(user).onInstanceActive(instance, active); },
};

AddonBase::~AddonBase()
{
    addon_lib_connection_destroy(m_connection);
}

void AddonBase::start(const AddonCallbacks& callbacks)
{
    link.configure(callbacks);
}

void AddonBase::poll(uint32_t writeBudget)
{
    if (state == 0) {
        // If no connection can be created the state stays 0, and a later turn tries again. The
        // core is first run on the turn after creation.
        if (link.handshake()) {
            m_connection = addon_lib_connection_create("Test A", &callbackTable, this);
            if (m_connection)
                state = 1;
        }
        return;
    }
    if (addon_lib_process(m_connection) != 0) {
        // Read before the connection is destroyed, as the flag lives inside it.
        const bool hostRestarted = m_connection->host_restarted != 0;
        addon_lib_connection_destroy(m_connection);
        m_connection = nullptr;
        state = 0;
        // What is queued or marked belonged to the connection that just ended and must not reach
        // the next one.
        queue.clear();
        queueNext = false;
        // A planned speed change keeps the link as it is. Any other end, including a host restart
        // after a speed change, resets it, and that must come before confirmTest() answers.
        if (speedSwitched && !hostRestarted)
            speedSwitched = false; // the next handshake runs at the new speed
        else
            link.reset();
        speedSwitched = false;
        // A restarted host sent its test token at the default speed, and waits for the answer.
        if (hostRestarted)
            link.confirmTest();
        onConnectionEnded();
        return;
    }
    // Called before the flush, so packets queued by update() can go out in the same turn.
    update();
    flushQueue(writeBudget);
}

void AddonBase::receive(const uint8_t* data, uint32_t length)
{
    link.receive(data, length);
}

void AddonBase::queueNextPacket(uint32_t key, uint32_t priority)
{
    nextKey = key;
    nextPriority = priority;
    queueNext = true;
    // The count is kept to notice a refusal: if it has moved by the next write, the marked packet
    // never arrived and the mark must not catch another one.
    markRefusals = m_connection ? m_connection->refused_packets : 0;
}

addon_lib_connection* AddonBase::connection()
{
    return m_connection;
}

// These defaults ignore their callback, so an add-on overrides only what it uses; resourceInfo()
// leaves both outputs as the caller set them.
void AddonBase::resourceInfo(const addon_api_resource**, int*) {}
void AddonBase::onResourceResponse(int, int, const char*) {}
void AddonBase::onRegistrationResponse(int, const char*) {}
int AddonBase::optionType(int)
{
    return 0;
}
void AddonBase::onOptionChanged(int, int, addon_api_option_value*) {}
void AddonBase::onTouchEvent(int, int, addon_api_touch_type, int, int, int, int) {}
void AddonBase::onViewResponse(int, int, int, int, const char*) {}
void AddonBase::onViewInfo(int, int, int, int, int, int, int, int) {}
void AddonBase::onHeartbeatTimeout() {}
void AddonBase::onInstanceActive(int, bool) {}

int AddonBase::writePacket(const char* data, unsigned length)
{
    // A mark made for a packet that the length rule refused is stale: it was meant for that one.
    if (queueNext && m_connection && m_connection->refused_packets != markRefusals)
        queueNext = false;
    if (!queueNext)
        return link.write(data, length);
    std::string text(data, length);
    // A waiting packet with the same key gets the newer text but keeps its old priority and
    // sequence: two writes under key 7 before a flush send one packet, the later.
    if (QueuedPacket* same = queue.find(nextKey))
        same->text = std::move(text);
    else
        queue.push(QueuedPacket { std::move(text), nextKey, nextPriority, sequence });
    queueNext = false;
    ++sequence;
    // Reports the full length although nothing is on the line yet, so the core sees a completed
    // write.
    return int(length);
}

void AddonBase::flushQueue(uint32_t writeBudget)
{
    // Stops at the first packet that does not fit: with 1000 bytes and packets of 600, 500 and 100
    // in queue order, only the 600 goes out. The comparison also keeps the unsigned budget from
    // wrapping.
    while (!queue.empty() && writeBudget >= queue.top().text.size()) {
        const QueuedPacket entry = queue.pop();
        writePacket(entry.text.data(), unsigned(entry.text.size()));
        writeBudget -= uint32_t(entry.text.size());
    }
    // Packets left over are aged before the numbering restarts at 0, since new packets can then
    // carry the same sequence numbers as old ones.
    queue.age();
    sequence = 0;
}

void AddonBase::switchSpeed(int speed)
{
    link.setBaud(speed);
    // Remembered until the connection ends, when poll() uses it to decide whether the link is
    // reset.
    speedSwitched = true;
}
