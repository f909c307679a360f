#include "vlinkcore.h"

#include "vlinkboot.h"
#include "vlinkchannel.h"
#include "vlinkcmd.h"
#include "vlinkinternal.h"
#include "vlinkmotor.h"
#include "vlinktransfer.h"
#include "vlinkusers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

VLinkCoreState vlinkState;

namespace {

constexpr uint32_t identityOf(uint8_t type, uint16_t serial) { return uint32_t(type) << 16 | serial; }

uint32_t ownIdentity() { return identityOf(vlinkState.type, vlinkState.serial); }

} // namespace

void vlink_send_on(const std::function<void(const CanFrame&)>& send, const VLinkId& fields, const uint8_t* data,
                   uint8_t length)
{
    if (!send)
        return;
    CanFrame frame;
    frame.id = vlink_make_id(fields);
    frame.extended = true;
    frame.dlc = std::min(length, CanFrame::MaxDataLength);
    if (data)
        std::copy(data, data + frame.dlc, frame.data.begin());
    send(frame);
}

namespace {

// Announce bytes 0-7 into the knot's record.
void knot_fill(Knot& knot, const uint8_t* data, uint8_t address)
{
    knot.address = address;
    knot.type = data[5];
    knot.serial = uint16_t(data[6] | data[7] << 8);
    knot.nodeState = data[0] >> 4;
    knot.highVersionBits = data[1] >> 4;
    knot.major = data[1] & 0x0F;
    knot.minor = data[2] >> 4;
    knot.patch = uint8_t((data[2] & 0x0F) << 2 | data[3] >> 6);
    knot.lowVersionBits = data[3] & 0x3F;
    knot.busy = data[4] >> 2 & 1;
    knot.contested = 0;
    if (knot.type == vlinkState.type && knot.serial == vlinkState.serial && vlinkState.io.identityClash)
        vlinkState.io.identityClash(knot.serial, vlinkState.serial);
    if (knot.alias == 0)
        knot.alias = (address & 0x04) ? address : vlink_alloc_alias();
    if (vlinkState.knotHooks.knotRefreshed)
        vlinkState.knotHooks.knotRefreshed(knot, data);
    knot.age = 0;
}

void knot_drop(Knot& knot)
{
    if (vlinkState.io.userRemoved)
        vlinkState.io.userRemoved(knot);
    if (vlinkState.knotHooks.userRemoved)
        vlinkState.knotHooks.userRemoved(knot);
    // A later knot in this entry must not inherit anything of this one.
    knot = Knot {};
}

uint8_t mastersBelowOwn(uint8_t channel)
{
    const uint32_t own = ownIdentity();
    const uint32_t* list = vlinkState.masters[channel];
    return uint8_t(std::count_if(list, list + vlinkState.masterListCount[channel], [own](uint32_t id) { return id < own; }));
}

// One pass over the table. With step (the announce cycle) it drops silent knots, ages the
// others and advances mounting; every pass recounts the knots and places the own address among
// the masters. True when an own address moved.
bool vlink_age_knots(bool step)
{
    VLinkCoreState& s = vlinkState;
    uint8_t knots[2] {};
    uint8_t masters[2] {};
    s.masterListCount[0] = s.masterListCount[1] = 0;
    for (Knot& knot : s.knots) {
        if (knot.address == VLinkNoAddress)
            continue;
        if (step && knot.age > 9) {
            knot_drop(knot);
            continue;
        }
        if (step)
            ++knot.age;
        const uint8_t channel = vlink_channel_of(knot.address);
        ++knots[channel];
        if (vlink_is_master_address(knot.address)) {
            ++masters[channel];
            if (s.masterListCount[channel] < VLinkMaxMasters)
                s.masters[channel][s.masterListCount[channel]++] = identityOf(knot.type, knot.serial);
        }
        if (!step)
            continue;
        if (knot.mountState == VLinkMounting1 || knot.mountState == VLinkMounting2) {
            ++knot.mountState;
        } else if (knot.mountState == VLinkMounting3) {
            knot.mountState = VLinkMounted;
            if (s.io.userMounted)
                s.io.userMounted(knot);
            vlink_log("User without func table mounted \r\n");
        }
    }
    for (int channel = 0; channel < 2; ++channel) {
        s.knotCount[channel] = knots[channel];
        s.masterCount[channel] = masters[channel];
    }
    if (s.knotHooks.countMountedMotors)
        s.knotHooks.countMountedMotors();

    bool moved = false;
    if (s.ownAddress[0] < VLinkMaxMasters) {
        const uint8_t address = mastersBelowOwn(0);
        moved = address != s.ownAddress[0];
        s.ownAddress[0] = address;
    }
    if (s.io.sendChannel1 && (s.keepChannel1Address || s.ownAddress[1] < VLinkMaxMasters)) {
        const uint8_t address = s.keepChannel1Address ? 0 : mastersBelowOwn(1);
        moved = moved || address != s.ownAddress[1];
        s.ownAddress[1] = address;
    }
    return moved;
}

void knot_on_announce(const uint8_t* data, uint8_t source)
{
    VLinkCoreState& s = vlinkState;
    const uint8_t type = data[5];
    const uint16_t serial = uint16_t(data[6] | data[7] << 8);
    Knot* toMount = nullptr;
    Knot* freeEntry = nullptr;
    bool found = false;
    bool conflict = false;
    for (Knot& knot : s.knots) {
        if (knot.address == VLinkNoAddress) {
            if (!freeEntry)
                freeEntry = &knot;
            continue;
        }
        const bool sameIdentity = knot.type == type && knot.serial == serial;
        if (sameIdentity && knot.address == source) {
            knot_fill(knot, data, source);
            found = true;
            if (knot.mountState == VLinkSeen)
                toMount = &knot;
        } else if (sameIdentity) {
            // The device took another address: its commands and the motors it controls follow it.
            vlink_cmd_rename(knot.address, source);
            vlink_motor_rename(knot.address, source);
            knot.address = source;
            found = true;
        } else if (knot.address == source) {
            conflict = true;
            knot.contested = 1;
        }
    }
    // A refused capability request is asked again on the knot's next announce.
    if (!conflict && toMount && vlink_cmd_send(VLinkCmdCapabilities, 1, toMount->address) >= 0)
        toMount->mountState = VLinkMounting1;
    if (found)
        return;
    const uint8_t channel = vlink_channel_of(source);
    if (conflict || (vlink_is_master_address(source) && s.masterCount[channel] > 2)) {
        vlink_log("Error more than 4 users in one knot");
        return;
    }
    if (!freeEntry)
        return;
    *freeEntry = Knot {};
    knot_fill(*freeEntry, data, source);
    if (vlink_age_knots(false)) {
        vlink_announce();
        vlink_log("Channel changed ");
    }
}

void knotRemoved(Knot& knot)
{
    vlink_cmd_purge(knot.address);
    vlink_motor_free_knot(knot);
    vlink_users_remove_knot(knot);
    vlink_chan_remove_knot(knot);
    vlink_transfer_partner_removed(knot.address);
    vlink_log("User unmonted \r\n");
}

void editOwnAnnounce(uint8_t* announce)
{
    const uint8_t count = vlinkState.ownMotorCount;
    announce[4] = uint8_t((count & 0x03) | (vlinkState.transferBusy ? 0x04 : 0) | (count >> 2 & 0x03) << 3);
}

constexpr KnotHooks coreKnotHooks { vlink_motor_count_mounted, knotRemoved, knot_on_announce, vlink_motor_refresh_knot,
    editOwnAnnounce };

uint8_t receiveAnnounce(VLinkFrame& frame)
{
    if (frame.subkind != 0)
        return frame.subkind == 15 ? VLinkDone : VLinkNotSupported;
    if (frame.length != 8 || frame.data[5] == 0)
        return VLinkNotSupported;
    if (vlink_channel_of(frame.source) == 0 && vlinkState.io.announceReceived)
        vlinkState.io.announceReceived(frame);
    if (vlinkState.knotHooks.announceReceived)
        vlinkState.knotHooks.announceReceived(frame.data, frame.source);
    return VLinkDone;
}

uint8_t receiveReserved(VLinkFrame&) { return VLinkDone; }

// Which destinations a kind's handler is given; a frame the route does not take is dropped.
enum class Route : uint8_t {
    Any,               // the handler looks at the destination itself
    ToMe,
    ToMeOrBroadcast,
    ToMeOrBootBroadcast,  // broadcasts go to their own handler
};

struct KindRoute {
    Route route;
    uint8_t (*handler)(VLinkFrame&);           // null: not served, status 5
    uint8_t (*broadcastHandler)(VLinkFrame&);
};

// Indexed by message kind; kinds past the table are not supported.
constexpr KindRoute kindRoutes[] = {
    { Route::Any, receiveAnnounce, nullptr },
    { Route::Any, vlink_motor_receive, nullptr },
    { Route::Any, receiveReserved, nullptr },
    { Route::Any, vlink_ctrl_receive, nullptr },
    { Route::Any, nullptr, nullptr },  // not supported
    { Route::ToMeOrBootBroadcast, vlink_boot_receive, vlink_boot_receive_broadcast },
    { Route::Any, vlink_dist_receive, nullptr },
    { Route::ToMe, vlink_transfer_receive, nullptr },
    { Route::ToMeOrBroadcast, vlink_cmd_receive, nullptr },
    { Route::ToMeOrBroadcast, vlink_chan_receive, nullptr },
};

void vlink_dispatch(VLinkFrame& frame)
{
    const KindRoute none { Route::Any, nullptr, nullptr };
    const KindRoute& route = frame.kind < std::size(kindRoutes) ? kindRoutes[frame.kind] : none;
    const bool broadcast = frame.destination == VLinkBroadcast;
    auto handler = route.handler;
    switch (route.route) {
    case Route::Any:
        break;
    case Route::ToMe:
        if (!frame.toMe)
            return;
        break;
    case Route::ToMeOrBroadcast:
        if (!frame.toMe && !broadcast)
            return;
        break;
    case Route::ToMeOrBootBroadcast:
        if (!frame.toMe && !broadcast)
            return;
        if (!frame.toMe)
            handler = route.broadcastHandler;
        break;
    }
    const uint8_t status = handler ? handler(frame) : uint8_t(VLinkNotSupported);
    if (frame.responseRequested && frame.toMe)
        vlink_respond(frame.kind, frame.subkind, frame.source, status);
}

} // namespace

uint8_t vlink_gateway_shift(uint8_t address)
{
    const VLinkCoreState& s = vlinkState;
    if (address & 0x04)
        return 0;
    if (s.masterCount[0] > 1)
        return uint8_t(8 + 32 * s.ownAddress[0]);
    if (s.masterCount[1] < 2)
        return 8;
    return uint8_t(8 + 32 * s.ownAddress[1]);
}

uint8_t vlink_gateway_master(uint8_t master)
{
    if (master < 8)
        return 126;
    if (master > 125)
        return master;
    return uint8_t(master - vlink_gateway_shift(master));
}

namespace {

// Passes a received frame on to the other channel, and to the raw gateway domain when the
// sender is a known knot.
void vlink_forward(const VLinkFrame& frame)
{
    const VLinkCoreState& s = vlinkState;
    VLinkId fields { frame.kind, frame.subkind, 0, frame.destination, frame.response, frame.responseRequested };
    if (s.io.rawSend) {
        if (const Knot* knot = vlink_find_knot(frame.source)) {
            fields.source = knot->alias;
            vlink_send_on(s.io.rawSend, fields, frame.raw, frame.length);
        }
    }
    if (!s.io.sendChannel1)
        return;
    const uint8_t source = frame.source & 0x7F;
    const unsigned shiftedSource = source + vlink_gateway_shift(source);
    if (shiftedSource > 0x7F)
        return;  // no address on the other side
    fields.source = uint8_t(shiftedSource);
    if (frame.destination != VLinkBroadcast) {
        const uint8_t shift = vlink_gateway_shift(frame.destination);
        if (frame.destination < shift)
            return;
        fields.destination = uint8_t(frame.destination - shift);
    }
    vlink_send_on(frame.channel == 0 ? s.io.sendChannel1 : s.io.sendChannel0, fields, frame.raw, frame.length);
}

} // namespace

void vlink_log(const char* format, ...)
{
    if (!vlinkState.io.log)
        return;
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    vlinkState.io.log(text);
}

void vlink_init(uint16_t serial, uint8_t deviceType, uint32_t version, const char* deviceString,
                const VLinkUserHooks& userHooks, const VLinkHostIo& io, const VLinkBootHooks& bootHooks)
{
    vlinkState = VLinkCoreState {};
    vlinkState.serial = serial;
    vlinkState.type = deviceType;
    vlinkState.version = version;
    vlinkState.deviceString = deviceString;
    vlinkState.user = userHooks;
    vlinkState.io = io;
    vlinkState.boot = bootHooks;
    vlinkState.knotHooks = coreKnotHooks;
    vlink_motor_reset();
    vlink_users_reset();
    vlink_chan_reset();
    vlink_boot_reset();
    // The transfer engine waits for its hooks again.
    vlink_set_transfer_hooks({});
    vlinkState.startTransfer = nullptr;
}

int vlink_receive(const CanFrame& canFrame, uint8_t channel)
{
    if (!canFrame.extended || (canFrame.id & VLinkCameraProtocolBit))
        return 0;
    channel = channel ? 1 : 0;
    const VLinkId fields = vlink_split_id(canFrame.id);
    VLinkFrame frame;
    frame.source = uint8_t(fields.source | (channel ? VLinkChannel1Bit : 0));
    frame.destination = fields.destination;
    frame.kind = fields.kind;
    frame.subkind = fields.subkind;
    frame.responseRequested = fields.responseRequested;
    frame.response = fields.response;
    frame.toMe = fields.destination == vlinkState.ownAddress[channel];
    frame.channel = channel;
    frame.length = std::min(canFrame.dlc, CanFrame::MaxDataLength);
    std::copy(canFrame.data.begin(), canFrame.data.begin() + frame.length, frame.data);
    std::copy(frame.data, frame.data + frame.length, frame.raw);
    vlink_dispatch(frame);
    vlink_forward(frame);
    return 1;
}

void vlink_cycle(int keepChannel1Address)
{
    vlinkState.keepChannel1Address = keepChannel1Address;
    vlink_age_knots(true);
    vlink_motor_end_lost_waits();
    vlink_announce();
    if (vlinkState.cycleCounter >= 2) {
        vlinkState.cycleCounter = 1;
        if (vlinkState.user.cycle)
            vlinkState.user.cycle();
    } else {
        ++vlinkState.cycleCounter;
    }
}

void vlink_set_node_state(uint8_t state)
{
    vlinkState.nodeState = state & 0x0F;
    vlink_announce();
}

void vlink_set_own_motor_count(uint8_t count) { vlinkState.ownMotorCount = count & 0x0F; }

void vlink_announce()
{
    const VLinkCoreState& s = vlinkState;
    // The version word big-endian, with the node state in its top nibble.
    uint8_t announce[8] = {
        uint8_t(s.nodeState << 4 | (s.version >> 24 & 0x0F)),
        uint8_t(s.version >> 16),
        uint8_t(s.version >> 8),
        uint8_t(s.version),
        0,
        s.type,
        uint8_t(s.serial),
        uint8_t(s.serial >> 8),
    };
    if (s.knotHooks.editOwnAnnounce)
        s.knotHooks.editOwnAnnounce(announce);
    vlink_broadcast(VLinkAnnounce, 0, announce, sizeof announce);
}

void vlink_send_frame(uint8_t kind, uint8_t subkind, uint8_t destination, const uint8_t* data, uint8_t length,
                      bool responseRequested, bool response)
{
    const VLinkCoreState& s = vlinkState;
    VLinkId fields { kind, subkind, 0, destination, response, responseRequested };
    if (destination & VLinkChannel1Bit) {
        fields.source = s.ownAddress[1];
        vlink_send_on(s.io.sendChannel1, fields, data, length);
        return;
    }
    if ((destination & 0x04) && s.io.rawSend) {
        fields.source = s.alias;
        vlink_send_on(s.io.rawSend, fields, data, length);
    }
    fields.source = s.ownAddress[0];
    vlink_send_on(s.io.sendChannel0, fields, data, length);
}

void vlink_send(uint8_t kind, uint8_t subkind, uint8_t destination, const uint8_t* data, uint8_t length,
                bool responseRequested)
{
    vlink_send_frame(kind, subkind, destination, data, length, responseRequested, false);
}

void vlink_broadcast(uint8_t kind, uint8_t subkind, const uint8_t* data, uint8_t length)
{
    const VLinkCoreState& s = vlinkState;
    VLinkId fields { kind, subkind, s.alias, VLinkBroadcast, false, false };
    vlink_send_on(s.io.rawSend, fields, data, length);
    fields.source = s.ownAddress[0];
    vlink_send_on(s.io.sendChannel0, fields, data, length);
    fields.source = s.ownAddress[1];
    vlink_send_on(s.io.sendChannel1, fields, data, length);
}

void vlink_respond(uint8_t kind, uint8_t subkind, uint8_t destination, uint8_t status)
{
    vlink_send_frame(kind, subkind, destination, &status, 1, false, true);
}

void vlink_knot_capabilities_reply(uint8_t address, uint32_t capabilities)
{
    Knot* knot = vlink_find_knot(address);
    if (!knot)
        return;
    knot->capabilities = capabilities;
    vlink_users_apply(*knot, capabilities, false);
    if (knot->mountState >= VLinkMounting1 && knot->mountState <= VLinkMounting3) {
        knot->mountState = VLinkMounted;
        if (vlinkState.io.userMounted)
            vlinkState.io.userMounted(*knot);
        vlink_log("User with func table mounted\r\n");
    }
}

void vlink_knot_capabilities_changed(uint8_t address, uint32_t capabilities)
{
    Knot* knot = vlink_find_knot(address);
    if (!knot)
        return;
    const uint32_t previous = knot->capabilities;
    knot->mountState = VLinkCapabilitiesChanged;
    knot->capabilities = capabilities;
    vlink_users_apply(*knot, capabilities, true);
    if (vlinkState.io.userCapabilitiesChanged)
        vlinkState.io.userCapabilitiesChanged(*knot, previous);
}

Knot* vlink_find_knot(uint8_t address)
{
    const int index = address == VLinkNoAddress ? -1 : vlink_knot_index(address);
    return index < 0 ? nullptr : &vlinkState.knots[index];
}

int vlink_knot_index(uint8_t address)
{
    for (int i = 0; i < VLinkKnotCount; ++i) {
        if (vlinkState.knots[i].address == address)
            return i;
    }
    return -1;
}

Knot* vlink_knot_at(int n)
{
    for (Knot& knot : vlinkState.knots) {
        if (knot.address != VLinkNoAddress && n-- == 0)
            return &knot;
    }
    return nullptr;
}

int vlink_knot_count() { return vlinkState.knotCount[0] + vlinkState.knotCount[1]; }

int vlink_knot_count(uint8_t channel) { return channel < 2 ? vlinkState.knotCount[channel] : 0; }

int vlink_master_count(uint8_t channel) { return channel < 2 ? vlinkState.masterCount[channel] : 0; }

uint8_t vlink_own_address(uint8_t channel) { return vlinkState.ownAddress[channel ? 1 : 0]; }

uint8_t vlink_alias_to_address(uint8_t alias)
{
    for (const Knot& knot : vlinkState.knots) {
        if (knot.address != VLinkNoAddress && knot.alias == alias)
            return knot.address;
    }
    return VLinkNoAddress;
}

bool vlink_address_taken(uint8_t address)
{
    return address > 125 || address == vlinkState.alias || vlink_alias_to_address(address) != VLinkNoAddress;
}

uint8_t vlink_alloc_alias()
{
    uint8_t candidate = vlinkState.io.aliasHint ? uint8_t((vlinkState.io.aliasHint() & 0x7B) | 0x04) : 37;
    for (int tries = 0; tries < 16; ++tries) {
        if (!vlink_address_taken(candidate))
            return candidate;
        candidate = uint8_t(((candidate + 1) & 0x7F) | 0x04);
    }
    return VLinkNoAddress;
}
