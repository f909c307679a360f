/*
 * Keeps three small tables of knots (controllers, distance devices, cameras) in one process-wide
 * state and answers getters from them. vlink_users_apply places or drops a knot by its capability
 * bits, and the two receive handlers find the sender's entry and decode the frame into it, so a
 * knot must be added before its frames count. Distance and camera fields go through put, which
 * calls the value hook on a change; the paired values, the camera priority and the controller
 * fields are stored without it. The active controller and camera are cached table indexes,
 * refreshed when entries come and go.
 */
#include "vlinkusers.h"

#include "vlinkcmd.h"
#include "vlinkinternal.h"
#include "vlinkuserframes.h"

#include <bit>
#include <cmath>
#include <iterator>

namespace {

// The entries hold plain pointers to knots they do not own, so a knot has to be released here
// before it goes away. An active index of -1 means none.
struct UserState {
    ControllerEntry controllers[VLinkUserEntries];
    DistanceDeviceEntry distances[VLinkUserEntries];
    CameraEntry cameras[VLinkUserEntries];
    int activeController { -1 };
    int activeCamera { -1 };
    int distanceCount { 0 };
    std::function<void(int)> hook;
};

UserState users;

// Reinterprets the 32 bits instead of converting the number: 0x3FC00000 becomes 1.5.
float readFloat(const uint8_t* p) { return std::bit_cast<float>(vlink_get32(p)); }

void tell(int code)
{
    if (users.hook)
        users.hook(code);
}

// Stores a value and tells the hook when it moved.
template <typename T, typename V>
bool put(T& field, V value, int code)
{
    // Converted before the comparison, so that bits the field cannot hold do not count as a
    // change. A NaN differs even from itself and is therefore told each time it arrives.
    const T v = T(value);
    if (field == v)
        return false;
    // Stored before the hook runs, so the hook reads the new value through the getters. Later
    // fields of the same frame still have their old values at that moment.
    field = v;
    tell(code);
    return true;
}

template <typename Entry, size_t N>
Entry* entryOf(Entry (&table)[N], const Knot* knot)
{
    // Free entries have a null user and the caller may pass a null knot (an unknown sender);
    // without the first test the two would match.
    for (Entry& e : table) {
        if (e.user && e.user == knot)
            return &e;
    }
    return nullptr;
}

// Adding a knot twice returns its existing entry with the values it has gathered. Null means that
// the table is full.
template <typename Entry, size_t N>
Entry* assign(Entry (&table)[N], Knot& knot)
{
    if (Entry* e = entryOf(table, &knot))
        return e;
    for (Entry& e : table) {
        if (!e.user) {
            e = Entry {};
            e.user = &knot;
            return &e;
        }
    }
    return nullptr;
}

// The result tells the caller whether anything changed, so that it can skip the recount or the new
// selection.
template <typename Entry, size_t N>
bool release(Entry (&table)[N], const Knot& knot)
{
    Entry* e = entryOf(table, &knot);
    if (!e)
        return false;
    *e = Entry {};
    return true;
}

// The used entry with the smallest priority, the first of equal ones.
template <typename Entry, size_t N, typename P>
int best(const Entry (&table)[N], P priorityOf)
{
    int found = -1;
    for (int i = 0; i < int(N); ++i) {
        // The strict comparison keeps the earlier entry on a tie: priorities 7, 3, 3 give index 1.
        if (table[i].user && (found < 0 || priorityOf(table[i]) < priorityOf(table[found])))
            found = i;
    }
    return found;
}

void selectController()
{
    users.activeController = best(users.controllers, [](const ControllerEntry& e) { return e.priority(); });
}

void selectCamera()
{
    users.activeCamera = best(users.cameras, [](const CameraEntry& e) { return e.priority; });
}

void countDistances()
{
    int count = 0;
    for (const DistanceDeviceEntry& e : users.distances)
        count += e.user ? 1 : 0;
    users.distanceCount = count;
}

// Counts used entries only: with entries 0 and 2 in use, n = 1 gives entry 2. A negative or too
// large n gives null.
DistanceDeviceEntry* nthDistance(int n)
{
    for (DistanceDeviceEntry& e : users.distances) {
        if (e.user && n-- == 0)
            return &e;
    }
    return nullptr;
}

const CameraEntry* activeCamera() { return users.activeCamera >= 0 ? &users.cameras[users.activeCamera] : nullptr; }

// Shortest data of each distance-device subkind.
uint8_t minimumLength(uint8_t subkind)
{
    // Checked before the frame is decoded. The typed and the 14/15 frames allow 0 here because
    // they have a short form and check their exact length later. Unassigned subkinds also land in
    // the default, so a short one is answered with VLinkBadLength.
    switch (subkind) {
    case VLinkDistDistance:
        return 3;
    case VLinkDistValue11:
    case VLinkDistWide:
        return 4;
    case VLinkDistPair:
    case VLinkDistValues56:
        return 8;
    case VLinkDistDeviceState:
        return 1;
    case VLinkDistCameraStatus:
        return 5;
    case VLinkDistCameraAndDevice:
        return 7;
    case VLinkDistValues1415:
    case VLinkDistTyped:
        return 0;
    default:
        return 4;  // value slots
    }
}

// Unpacks the byte shared by both camera frames: 0x5B gives field 80 = 5, priority = 5 and field
// 83 = 1. The priority is stored without a hook call, since it has no field number.
void cameraHead(CameraEntry& c, uint8_t b0)
{
    put(c.field80, b0 >> 4, 88);
    put(c.field83, b0 & 1, 83);
    c.priority = (b0 >> 1) & 0x07;
}

uint8_t distanceOrLeave(DistanceDeviceEntry& e, const VLinkFrame& frame)
{
    const uint8_t* d = frame.data;
    const uint16_t millimetres = vlink_get16(d + 1);
    if (millimetres == 0) {
        // This wipes the entry e refers to, along with the knot's camera and controller entries,
        // so nothing may be written to e afterwards.
        vlink_dist_remove_knot(*e.user);  // the device leaves
        return VLinkDone;
    }
    put(e.state, d[0] & 0x0F, 12);
    DistanceDeviceEntry::Slot& slot = e.slots[0];
    if (millimetres == 0xFFFF) {
        // Only bit 1 changes; the slot state in bits 2-7 and the other flag survive.
        put(slot.flags, slot.flags | 0x02, 9);  // the last distance stays
        return VLinkDone;
    }
    put(slot.flags, slot.flags & ~0x02, 9);
    // Kept in metres: 1500 becomes 1.5.
    put(slot.value, millimetres / 1000.0f, 0);
    return VLinkDone;
}

void cameraAndDevice(DistanceDeviceEntry* e, CameraEntry* c, const VLinkFrame& frame)
{
    const uint8_t* d = frame.data;
    if (c) {
        // Remembered because cameraHead overwrites it; the active camera is chosen again only if
        // it moved. That happens after the hook calls above it, which still see the previous
        // choice.
        const uint8_t priority = c->priority;
        cameraHead(*c, d[0]);
        put(c->field81, d[1] & 0x0F, 81);
        put(c->field82, d[1] >> 4, 82);
        put(c->field84, d[2] & 0x07, 84);
        put(c->field87, (d[2] >> 3) & 1, 87);
        put(c->field86, (d[2] >> 4) & 0x03, 86);
        put(c->field85, d[3], 85);
        put(c->field88, (d[5] >> 4) & 1, 88);
        if (c->priority != priority)
            selectCamera();
    }
    if (!e)
        return;
    // The shift binds before the OR: d[4] = 0xA5 and d[2] = 0x80 give 0xA4 | 2 = 0xA6.
    put(e->field3, (d[4] & 0xFC) | d[2] >> 6, 3);
    put(e->field7, d[4] & 1, 7);
    put(e->field8, (d[4] >> 1) & 1, 8);
    put(e->field17, (d[5] >> 5) & 1, 17);
    put(e->field4, d[5] & 0x0F, 4);
    put(e->state, d[6], 12);
    // Fields 13 and 18 count only in the full 8-byte form; a 7-byte frame leaves them as they
    // were, although the bits of field 13 lie in byte 5.
    if (frame.length >= 8) {
        put(e->field13, d[5] >> 6, 13);
        put(e->field18, d[7] & 0xFC, 18);
    }
}

void typedValue(DistanceDeviceEntry& e, CameraEntry* c, const VLinkFrame& frame)
{
    const uint8_t type = frame.data[0] >> 4;
    const uint8_t index = frame.data[0] & 0x0F;
    // The one-byte form stands for a value of 0. A first byte of 0x03 alone therefore sets list[3]
    // to 0 and reports code 0x43.
    const uint32_t raw = frame.length >= 5 ? vlink_get32(frame.data + 1) : 0;
    switch (type) {
    case 0:
        if (index < 8)
            put(e.list[index], std::bit_cast<float>(raw), 0x40 + index);
        break;
    case 1:
        // The sender may be a distance device without a camera entry, in which case camera values
        // are dropped.
        if (c && index == 0)
            put(c->value89, raw, 89);
        break;
    case 2:
        if (c && index == 0)
            put(c->value90, raw, 90);
        break;
    case 3:
        put(e.value16, std::bit_cast<float>(raw), 16);
        break;
    default:
        break;
    }
}

uint8_t valueSlot(DistanceDeviceEntry& e, const VLinkFrame& frame)
{
    const int k = frame.subkind & 0x03;
    DistanceDeviceEntry::Slot& slot = e.slots[k];
    const uint8_t state = frame.length >= 5 ? (frame.data[4] & 0x07) : 0;
    // The two subkind bits swap places: subkind 26 (binary 11010) is slot 2 with bits = 1. With a
    // state of 5 the flags become 5 << 2 | 1 = 21.
    const uint8_t bits = uint8_t(((frame.subkind >> 2) & 1) << 1 | ((frame.subkind >> 3) & 1));
    put(slot.value, readFloat(frame.data), 0x30 + k);
    put(slot.flags, state << 2 | bits, 0x20 + k);
    return VLinkNotSupported;
}

} // namespace

void vlink_set_value_hook(std::function<void(int code)> hook) { users.hook = std::move(hook); }

void vlink_ctrl_add(Knot& knot)
{
    ControllerEntry* e = assign(users.controllers, knot);
    // Flags of 0 would read as priority 0, the best one, and a silent controller would win the
    // selection. 7 << 5 gives 0xE0, priority 7 with all state bits clear.
    if (e && e->flags == 0)
        e->flags = uint8_t(7 << 5);  // lowest priority until it reports
    selectController();
}

void vlink_ctrl_remove(const Knot& knot)
{
    if (release(users.controllers, knot))
        selectController();
}

// Takes a raw table index, free entries included; callers tell those by a null user.
const ControllerEntry* vlink_ctrl_entry(int index)
{
    return index >= 0 && index < VLinkUserEntries ? &users.controllers[index] : nullptr;
}

int32_t vlink_ctrl_get(int index, int field)
{
    const ControllerEntry* e = vlink_ctrl_entry(index);
    if (!e || !e->user)
        return 0;
    // Fields 0, 8, 13 and 15 are cut out of the flags byte, 9 and 14 out of flags2. The 32-bit
    // values are returned as signed, so a value A of 0xFFFFFFFF reads as -1.
    switch (field) {
    case 0: return e->flags & 1;
    case 1: return int32_t(e->valueA);
    case 2: return int32_t(e->valueB);
    case 3: return int32_t(e->valueC);
    case 4: return e->valueD;
    case 5: return int32_t(e->valueE);
    case 6: return int32_t(e->valueF);
    case 7: return e->valueG;
    case 8: return (e->flags >> 1) & 1;
    case 9: return e->flags2 & 1;
    case 10: return e->byteH;
    case 11: return e->valueJ;
    case 12: return e->byteI;
    case 13: return (e->flags >> 2) & 1;
    case 14: return (e->flags2 >> 1) & 1;
    case 15: return (e->flags >> 3) & 0x03;
    case 16: return e->valueL;
    case 17: return e->valueK;
    default: return 0;
    }
}

bool vlink_ctrl_present() { return users.activeController >= 0; }

int vlink_ctrl_active() { return users.activeController; }

bool vlink_ctrl_active_flag() { return vlink_ctrl_get(users.activeController, 0) != 0; }

bool vlink_ctrl_active_value_unset()
{
    return users.activeController >= 0 && users.controllers[users.activeController].valueA == 0xFFFFFFFF;
}

int vlink_ctrl_active_priority()
{
    return users.activeController >= 0 ? users.controllers[users.activeController].priority() : -1;
}

// Judges by the priorities as they are now and leaves the active index alone, so the two can
// differ after a controller has reported a new priority.
int vlink_ctrl_best(int& priority)
{
    const int index = best(users.controllers, [](const ControllerEntry& e) { return e.priority(); });
    priority = index >= 0 ? users.controllers[index].priority() : -1;
    return index;
}

int vlink_ctrl_index_of(uint8_t address)
{
    for (int i = 0; i < VLinkUserEntries; ++i) {
        if (users.controllers[i].user && users.controllers[i].user->address == address)
            return i;
    }
    return -1;
}

// The choice holds until the next add or remove runs selectController again. A free or invalid
// index is ignored.
void vlink_ctrl_select(int index)
{
    if (index >= 0 && index < VLinkUserEntries && users.controllers[index].user)
        users.activeController = index;
}

int vlink_ctrl_command(uint16_t code, uint32_t value)
{
    if (users.activeController < 0)
        return 0;
    return vlink_cmd_send(code, value, users.controllers[users.activeController].user->address);
}

void vlink_dist_add(Knot& knot)
{
    assign(users.distances, knot);
    countDistances();
}

void vlink_cam_add(Knot& knot)
{
    assign(users.cameras, knot);
    selectCamera();
}

void vlink_dist_remove(const Knot& knot)
{
    if (release(users.distances, knot))
        countDistances();
}

void vlink_cam_remove(const Knot& knot)
{
    if (release(users.cameras, knot))
        selectCamera();
}

// Each removal does nothing when the knot is not in that table, so the roles need not be known.
void vlink_dist_remove_knot(const Knot& knot)
{
    vlink_dist_remove(knot);
    vlink_cam_remove(knot);
    vlink_ctrl_remove(knot);
}

int vlink_dist_count() { return users.distanceCount; }

uint8_t vlink_dist_address(int n)
{
    const DistanceDeviceEntry* e = nthDistance(n);
    return e ? e->user->address : VLinkNoAddress;
}

int vlink_dist_get(int n, int field)
{
    const DistanceDeviceEntry* e = nthDistance(n);
    if (!e)
        return 0;
    // Fields 32-39 are the states of slots 0-7, without the two flag bits.
    if (field >= 32 && field < 40)
        return e->slots[field - 32].flags >> 2;
    switch (field) {
    // Rounding brings back the millimetres that were divided by 1000 on arrival, where truncation
    // could lose one.
    case 0: return int(std::lround(e->slots[0].value * 1000.0f));
    case 3: return e->field3;
    case 4: return e->field4;
    case 7: return e->field7;
    case 8: return e->field8;
    case 9: return (e->slots[0].flags >> 1) & 1;
    case 10: return e->slots[0].flags & 1;
    case 12: return int(e->state);
    case 13: return e->field13;
    case 17: return e->field17;
    case 18: return e->field18;
    default: return 0;
    }
}

// On a return of 0 the caller's out is left untouched.
int vlink_dist_get_value(int n, int field, float& out)
{
    const DistanceDeviceEntry* e = nthDistance(n);
    if (!e)
        return 0;
    if (field >= 48 && field < 56) {
        out = e->slots[field - 48].value;
        return 1;
    }
    if (field >= 64 && field < 72) {
        out = e->list[field - 64];
        return 1;
    }
    switch (field) {
    case 0: out = e->slots[0].value; return 1;
    case 5: out = e->value5; return 1;
    case 6: out = e->value6; return 1;
    case 11: out = e->value11; return 1;
    case 14: out = e->value14; return 1;
    case 15: out = e->value15; return 1;
    case 16: out = e->value16; return 1;
    default: return 0;
    }
}

// The result counts used entries, as the n of vlink_dist_get does; it is not an index for
// vlink_dist_entry.
int vlink_dist_index_of(uint8_t type, uint16_t serial)
{
    int n = 0;
    for (const DistanceDeviceEntry& e : users.distances) {
        if (!e.user)
            continue;
        if (e.user->type == type && e.user->serial == serial)
            return n;
        ++n;
    }
    return -1;
}

const DistanceDeviceEntry* vlink_dist_entry(int index)
{
    return index >= 0 && index < VLinkUserEntries ? &users.distances[index] : nullptr;
}

int32_t vlink_cam_get(int field)
{
    const CameraEntry* c = activeCamera();
    if (!c)
        return 0;
    switch (field) {
    case 80: return c->field80;
    case 81: return c->field81;
    case 82: return c->field82;
    case 83: return c->field83;
    case 84: return c->field84;
    case 85: return c->field85;
    case 86: return c->field86;
    case 87: return c->field87;
    case 88: return c->field88;
    case 89: return int32_t(c->value89);
    case 90: return int32_t(c->value90);
    default: return 0;
    }
}

uint8_t vlink_cam_address()
{
    const CameraEntry* c = activeCamera();
    return c ? c->user->address : VLinkNoAddress;
}

int vlink_cam_flag() { return vlink_cam_get(83); }

// Shifted by one so that 0 can mean no camera: priorities 0-7 read as 1-8.
int vlink_cam_priority()
{
    const CameraEntry* c = activeCamera();
    return c ? c->priority + 1 : 0;
}

void vlink_users_apply(Knot& knot, uint32_t capabilities, bool remove)
{
    struct Kind {
        uint32_t bit;
        void (*add)(Knot&);
        void (*drop)(const Knot&);
    };
    static constexpr Kind kinds[] = {
        { VLinkCapDistanceDevice, vlink_dist_add, vlink_dist_remove },
        { VLinkCapCamera, vlink_cam_add, vlink_cam_remove },
        { VLinkCapController, vlink_ctrl_add, vlink_ctrl_remove },
    };
    for (const Kind& kind : kinds) {
        // A set bit adds the role even if the knot has it already, which changes nothing. Without
        // remove, a clear bit leaves an existing role in place.
        if (capabilities & kind.bit)
            kind.add(knot);
        else if (remove)
            kind.drop(knot);
    }
}

void vlink_users_remove_knot(const Knot& knot) { vlink_dist_remove_knot(knot); }

// This drops the value hook too, so it has to be set again afterwards.
void vlink_users_reset() { users = UserState {}; }

uint8_t vlink_ctrl_receive(VLinkFrame& frame)
{
    if (frame.response)
        return VLinkNotSupported;
    // An unknown address and a knot without the controller role both end here as null.
    ControllerEntry* e = entryOf(users.controllers, vlink_find_knot(frame.source));
    if (!e)
        return VLinkSenderUnknown;
    const uint8_t* d = frame.data;
    switch (frame.subkind) {
    case VLinkCtrlValue:
        if (frame.length < 5)
            return VLinkBadLength;
        // The 5-byte form has no priority: only the lowest two state bits are taken and the
        // priority becomes 7, so d[0] = 0x03 gives 0xE3.
        e->flags = frame.length >= 7 ? d[0] : uint8_t((d[0] & 0x03) | 7 << 5);
        e->valueA = vlink_get32(d + 1);
        if (frame.length >= 7)
            e->valueF = vlink_get16(d + 5);
        return VLinkDone;
    case 1:
    case 2:
        return frame.toMe ? VLinkNotSupported : VLinkDone;
    case VLinkCtrlValue3:
    case VLinkCtrlValue4:
        if (frame.length < 8)
            return VLinkBadLength;
        e->valueB = vlink_get32(d);
        e->valueG = vlink_get16(d + 4);
        e->valueE = vlink_get16(d + 6);
        // Bit 0 records which of the two subkinds came last; bit 1 belongs to subkind 5 and must
        // survive.
        e->flags2 = uint8_t((e->flags2 & ~1) | (frame.subkind == VLinkCtrlValue3 ? 1 : 0));
        return VLinkDone;
    case VLinkCtrlValue5: {
        if (frame.length < 6)
            return VLinkBadLength;
        // Byte 6 is optional, and without it the flag and value L are cleared. With d[6] = 0x0B
        // the flag is 1 and L is 5.
        const bool full = frame.length >= 7;
        e->valueD = vlink_get16(d);
        e->valueC = vlink_get32(d + 2);
        e->flags2 = uint8_t((e->flags2 & ~2) | (full ? (d[6] & 1) << 1 : 0));
        e->valueL = full ? d[6] >> 1 : 0;
        return VLinkDone;
    }
    case VLinkCtrlAccepted:
        return VLinkDone;
    case VLinkCtrlValue7:
        if (frame.length < 6)
            return VLinkBadLength;
        e->byteH = d[0];
        e->byteI = d[1];
        e->valueJ = vlink_get16(d + 2);
        e->valueK = vlink_get16(d + 4);
        return VLinkDone;
    default:
        return VLinkNotSupported;
    }
}

uint8_t vlink_dist_receive(VLinkFrame& frame)
{
    if (frame.response)
        return VLinkNotSupported;
    const Knot* knot = vlink_find_knot(frame.source);
    DistanceDeviceEntry* e = entryOf(users.distances, knot);
    CameraEntry* c = entryOf(users.cameras, knot);
    const uint8_t sub = frame.subkind;
    // The status frame needs a camera entry, the combined frame either entry, and every other
    // subkind a distance entry. The cases below dereference e and c on the strength of this test.
    if (sub == VLinkDistCameraStatus ? !c : sub == VLinkDistCameraAndDevice ? (!c && !e) : !e)
        return VLinkSenderUnknown;
    if (frame.length < minimumLength(sub))
        return VLinkBadLength;
    const uint8_t* d = frame.data;
    switch (sub) {
    case VLinkDistDistance:
        return distanceOrLeave(*e, frame);
    case VLinkDistValue11:
        put(e->value11, readFloat(d), 11);
        return VLinkDone;
    case VLinkDistPair:
        e->pair[0] = vlink_get32(d);
        e->pair[1] = vlink_get32(d + 4);
        return VLinkDone;
    case VLinkDistDeviceState:
        put(e->field3, d[0] >> 2, 3);
        put(e->field7, d[0] & 1, 7);
        put(e->field8, (d[0] >> 1) & 1, 8);
        put(e->field4, 1, 4);
        // The knot cannot be null here, because an entry was found for it.
        put(e->state, knot->type, 12);
        return VLinkDone;
    case VLinkDistValues56:
        put(e->value5, readFloat(d), 5);
        put(e->value6, readFloat(d + 4), 6);
        return VLinkDone;
    case VLinkDistCameraStatus:
        cameraHead(*c, d[0]);
        // This frame does not carry these fields, so they go back to 0; fields 87 and 88 keep
        // their values.
        put(c->field81, 0, 81);
        put(c->field82, 0, 82);
        put(c->field84, 0, 84);
        put(c->field86, 0, 86);
        put(c->field85, 0, 85);
        return VLinkDone;
    case VLinkDistCameraAndDevice:
        cameraAndDevice(e, c, frame);
        return VLinkDone;
    case VLinkDistWide:
        put(e->slots[7].value, readFloat(d), 0x37);
        return VLinkDone;
    case VLinkDistValues1415: {
        if (frame.length == 0) {
            put(e->value14, 0.0f, 14);
            put(e->value15, 0.0f, 15);
            return VLinkDone;
        }
        if (frame.length < 8)
            return VLinkBadLength;
        const float first = readFloat(d);
        const float second = readFloat(d + 4);
        // A zero for value 15 is taken only when value 14 moved in the same frame; a value other
        // than 0 is always taken.
        if (put(e->value14, first, 14))
            put(e->value15, second, 15);
        else if (second != 0.0f)
            put(e->value15, second, 15);
        return VLinkDone;
    }
    case VLinkDistTyped:
        // Only one byte, or five and more, make a valid typed frame.
        if (frame.length != 1 && frame.length < 5)
            return VLinkBadLength;
        typedValue(*e, c, frame);
        return VLinkDone;
    default:
        if (sub >= VLinkDistFirstSlot)
            return valueSlot(*e, frame);
        return VLinkNotSupported;
    }
}
