#include "vlinkcmd.h"

#include "vlinkchannel.h"
#include "vlinkinternal.h"
#include "vlinkmotor.h"

#include <algorithm>
#include <cstring>

namespace {

struct QueuedCommand {
    uint8_t number { 0 };
    uint32_t value { 0 };
    uint8_t sequence { 0 };
    uint8_t group { 0 };
};

// Commands to one destination; the entry at the read index is the one in flight.
struct CommandQueue {
    QueuedCommand entries[VLinkCommandQueueLength];
    uint8_t write { 0 };
    uint8_t read { 0 };
    uint8_t destination { VLinkNoAddress };  // VLinkNoAddress: free
    uint8_t resendCounter { 0 };
    bool full { false };

    bool empty() const { return read == write && !full; }
    const QueuedCommand& head() const { return entries[read]; }
};

struct RememberedCommand {
    uint8_t number { 0 };
    uint32_t value { 0 };
    uint8_t sequence { 0 };
    uint32_t result { 0 };
    uint8_t source { VLinkNoAddress };  // VLinkNoAddress: none
    uint8_t group { 0 };
};

struct CommandState {
    bool hasHandlers { false };
    VLinkCommandHandlers handlers;
    uint32_t capabilities { 0 };
    CommandQueue queues[VLinkCommandQueueCount];
    RememberedCommand remembered[VLinkRememberedCommandCount];  // oldest first
    uint8_t sequence { 0 };  // the last one used
    uint8_t busyRetryCounter { 0 };
};

CommandState commands;

// Content id of a device string sent as a block transfer.
constexpr uint32_t VLinkDeviceStringTransfer = 0x0300;

constexpr uint16_t codeOf(uint8_t group, uint8_t number) { return uint16_t(group << 8 | number); }

uint16_t codeOf(const QueuedCommand& command) { return codeOf(command.group, command.number); }

uint32_t readBigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }

// One counter for all destinations: 1..255, never 0.
uint8_t nextSequence()
{
    commands.sequence = commands.sequence == 255 ? 1 : uint8_t(commands.sequence + 1);
    return commands.sequence;
}

CommandQueue* queueOf(uint8_t destination)
{
    for (CommandQueue& queue : commands.queues) {
        if (queue.destination == destination)
            return &queue;
    }
    return nullptr;
}

void sendHead(const CommandQueue& queue)
{
    const QueuedCommand& command = queue.head();
    const uint8_t data[6] = { command.number, uint8_t(command.value), uint8_t(command.value >> 8),
        uint8_t(command.value >> 16), uint8_t(command.value >> 24), command.sequence };
    vlink_send(VLinkCommand, command.group, queue.destination, data, sizeof data, true);
}

// The head is done (answered or lost): the next command goes out, or the queue is freed.
void advance(CommandQueue& queue)
{
    if (++queue.read >= VLinkCommandQueueLength) {
        queue.read = 0;
        vlink_log("vlink send queued cmd loop\r\n");
    }
    if (queue.read == queue.write && !queue.full) {
        queue = CommandQueue {};
        return;
    }
    queue.full = false;
    queue.resendCounter = 0;
    const uint16_t code = codeOf(queue.head());
    vlink_log("vlink send queued cmd %x\r\n", code ? code : 1);
    sendHead(queue);
}

void loseHead(CommandQueue& queue)
{
    const QueuedCommand lost = queue.head();
    const uint8_t destination = queue.destination;
    vlink_log("vlink cmd stop resend => cmd lost\r\n");
    vlink_log("vlink cmd %x to %02X lost after %d sends\r\n", codeOf(lost), destination, VLinkCommandSends);
    advance(queue);
    if (commands.handlers.lost)
        commands.handlers.lost(codeOf(lost), lost.value, destination);
}

// Takes the destination's queue (or a free one) and sends at once when nothing is in flight.
int vlink_cmd_enqueue(uint16_t code, uint32_t value, uint8_t destination)
{
    CommandQueue* queue = queueOf(destination);
    if (!queue) {
        queue = queueOf(VLinkNoAddress);
        if (!queue) {
            vlink_log("vlink cmd %x to %02X refused: no free queue\r\n", code, destination);
            return -1;
        }
        queue->destination = destination;
    }
    if (queue->full) {
        vlink_log("vlink cmd %x to %02X refused: queue full\r\n", code, destination);
        return -1;
    }
    const bool wasEmpty = queue->empty();
    const int entry = queue->write + 1;
    queue->entries[queue->write] = { uint8_t(code), value, nextSequence(), uint8_t(code >> 8) };
    // Indices first: a reply may come in while the frame is being sent.
    const bool wrapped = ++queue->write >= VLinkCommandQueueLength;
    if (wrapped)
        queue->write = 0;
    queue->full = queue->write == queue->read;
    if (wasEmpty) {
        queue->resendCounter = 0;
        vlink_log("vlink cmd send %x, data %x\r\n", code, value);
        sendHead(*queue);
    } else {
        vlink_log("vlink cmd enqueue %x\r\n", code);
    }
    if (wrapped)
        vlink_log("vlink cmd enqueue loop\r\n");
    return entry;
}

void sendReply(uint8_t destination, uint8_t group, uint32_t result, uint32_t value, uint8_t sequence)
{
    // Started and busy commands are answered as accepted; their result follows later.
    const uint8_t status = (result == VLinkStarted || result == VLinkBusy) ? uint8_t(VLinkDone) : uint8_t(result);
    const uint8_t data[6] = { status, uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
        uint8_t(value), sequence };
    vlink_send_frame(VLinkCommand, group, destination, data, sizeof data, false, true);
}

uint8_t deviceStringRequest(uint8_t requester)
{
    const Knot* knot = vlink_find_knot(requester);
    if (!knot)
        return VLinkSenderUnknown;  // would be retried as busy for ever
    if (knot->busy) {
        vlink_log("Devicestring request: Destination busy: \r\n");
        return VLinkBusy;
    }
    if (!vlinkState.startTransfer || !vlinkState.deviceString)
        return VLinkNotSupported;
    const size_t length = std::strlen(vlinkState.deviceString) + 1;
    const uint8_t status = vlinkState.startTransfer(VLinkDeviceStringTransfer << 16,
        reinterpret_cast<const uint8_t*>(vlinkState.deviceString), requester, uint8_t(std::min<size_t>(length, 255)));
    if (status == VLinkBusy)
        vlink_log("send Devicestring: I'm busy: \r\n");
    return status;
}

// The groups whose commands go to the host's handlers.
struct GroupHandler {
    uint8_t group;
    VLinkGroupHandler VLinkCommandHandlers::*handler;
};
constexpr GroupHandler groupHandlers[] = {
    { 4, &VLinkCommandHandlers::group4 },
    { 5, &VLinkCommandHandlers::group5 },
    { 6, &VLinkCommandHandlers::group6 },
    { 7, &VLinkCommandHandlers::group7 },
    { 9, &VLinkCommandHandlers::group9 },
    { 11, &VLinkCommandHandlers::group11 },
};

uint8_t callHandler(const VLinkGroupHandler& handler, uint16_t code, uint32_t& value, uint8_t source)
{
    return handler ? handler(code, value, source) : uint8_t(VLinkNotSupported);
}

uint8_t vlink_cmd_execute(uint8_t number, uint32_t& value, uint8_t group, uint8_t source)
{
    const uint16_t code = codeOf(group, number);
    if (group == 8) {
        switch (code) {
        case VLinkCmdCapabilities:
            value = commands.capabilities;
            return VLinkDone;
        case VLinkCmdDeviceString:
            return deviceStringRequest(source);
        case VLinkCmdCapabilitiesChanged:
            vlink_knot_capabilities_changed(source, value);
            return VLinkDone;
        default:
            return callHandler(commands.handlers.group8, code, value, source);
        }
    }
    if (group == 10)
        return vlink_chan_command(code, value, source);
    for (const GroupHandler& g : groupHandlers) {
        if (g.group == group)
            return callHandler(commands.handlers.*g.handler, code, value, source);
    }
    return VLinkNotSupported;
}

uint8_t receiveReply(const VLinkFrame& frame)
{
    CommandQueue* queue = frame.source == VLinkNoAddress ? nullptr : queueOf(frame.source);
    if (!queue || queue->empty())
        return VLinkNotForMe;
    if (frame.length == 0)
        return VLinkBadLength;
    const QueuedCommand head = queue->head();
    const uint8_t sequence = frame.data[5];
    if (sequence != 0 && sequence != head.sequence)
        return VLinkNotForMe;  // an answer to an earlier send of another command
    const uint16_t code = codeOf(head);
    const uint8_t status = frame.data[0];
    if (status != VLinkDone) {
        if (commands.handlers.errorReply)
            commands.handlers.errorReply(code, status, frame.source);
    } else if (frame.length > 4) {
        const uint32_t value = readBigEndian(frame.data + 1);
        if (code == VLinkCmdCapabilities)
            vlink_knot_capabilities_reply(frame.source, value);
        if (code == VLinkChanInfo)
            vlink_chan_info_reply(frame.source, value);
        if (commands.handlers.reply)
            commands.handlers.reply(code, value, frame.source);
    }
    // The hooks may have purged or re-filled the queue; go on only from the same head.
    if (queue->destination == frame.source && !queue->empty() && queue->head().sequence == head.sequence)
        advance(*queue);
    return VLinkDone;
}

uint8_t receiveRequest(VLinkFrame& frame)
{
    if (!commands.hasHandlers)
        return VLinkNotSupported;
    if (frame.length < 6)
        return VLinkBadLength;
    frame.responseRequested = false;  // answered by the reply frame only
    const uint8_t group = frame.subkind;
    const uint8_t number = frame.data[0];
    uint32_t value = vlink_get32(frame.data + 1);
    const uint8_t sequence = frame.data[5];
    vlink_log("vlink cmd rec %03X from %02X\r\n", codeOf(group, number), frame.source);
    for (const RememberedCommand& r : commands.remembered) {
        if (r.source == frame.source && r.sequence == sequence && r.number == number && r.group == group) {
            // Our reply was lost: answer again, do not execute again.
            vlink_log("vlink cmd ignored\r\n");
            if (frame.toMe)
                sendReply(frame.source, group, r.result, r.value, sequence);
            return VLinkDone;
        }
    }
    const uint8_t result = vlink_cmd_execute(number, value, group, frame.source);
    std::move(commands.remembered + 1, commands.remembered + VLinkRememberedCommandCount, commands.remembered);
    commands.remembered[VLinkRememberedCommandCount - 1] = { number, value, sequence, result, frame.source, group };
    if (frame.toMe)
        sendReply(frame.source, group, result, value, sequence);
    return result;
}

} // namespace

void vlink_cmd_init(const VLinkCommandHandlers* handlers, uint32_t capabilities)
{
    if (handlers) {
        commands.handlers = *handlers;
        commands.hasHandlers = true;
    }
    commands.capabilities = capabilities;
    for (CommandQueue& queue : commands.queues)
        queue = CommandQueue {};
    for (RememberedCommand& r : commands.remembered)
        r.source = VLinkNoAddress;
    commands.sequence = 0;
    commands.busyRetryCounter = 0;
}

int vlink_cmd_send(uint16_t code, uint32_t value, uint8_t destination)
{
    if (destination == VLinkNoAddress || !commands.hasHandlers)
        return 0;
    const uint8_t group = uint8_t(code >> 8);
    if (group > 31) {
        vlink_log("vlink cmd %x to %02X refused: group does not fit a frame\r\n", code, destination);
        return -1;
    }
    return vlink_cmd_enqueue(code, value, destination);
}

int vlink_cmd_send_all(uint16_t code, uint32_t value, int selector)
{
    int queued = 0;
    if (selector == VLinkMotorKnots) {
        for (int n = 0; n < VLinkMotorSlotCount; ++n) {
            const MotorUserSlot* slot = vlink_motor_slot(n);
            if (slot->user && vlink_cmd_send(code, value, slot->user->address) > 0)
                ++queued;
        }
        return queued;
    }
    for (int n = 0; const Knot* knot = vlink_knot_at(n); ++n) {
        const bool selected = selector == VLinkAllKnots
            || (selector == VLinkCapability4Knots && (knot->capabilities & VLinkCapTakesAllCommands));
        if (selected && vlink_cmd_send(code, value, knot->address) > 0)
            ++queued;
    }
    return queued;
}

int vlink_cmd_resend()
{
    int pending = 0;
    for (CommandQueue& queue : commands.queues) {
        if (queue.destination == VLinkNoAddress || queue.empty())
            continue;
        pending = 1;
        const uint8_t taken = queue.resendCounter++;
        if (taken != 0 && taken != 255) {
            vlink_log("vlink resend cmd %x\r\n", queue.head().group);
            sendHead(queue);
        }
        if (queue.destination != VLinkNoAddress && queue.resendCounter >= VLinkCommandSends)
            loseHead(queue);
    }
    for (RememberedCommand& r : commands.remembered) {
        if (r.source != VLinkNoAddress && r.result == VLinkStarted)
            pending = 1;
    }
    for (RememberedCommand& r : commands.remembered) {
        if (r.source == VLinkNoAddress || r.result != VLinkBusy)
            continue;
        // Busy commands are tried again after a delay that differs between requesters, so
        // that they do not all come back at once.
        pending = 1;
        const uint8_t delay = uint8_t(((r.source >> 3) + (r.source >> 6) + r.source) & 7);
        if (commands.busyRetryCounter >= delay) {
            uint32_t value = r.value;
            r.result = vlink_cmd_execute(r.number, value, r.group, r.source);
            r.value = value;
            commands.busyRetryCounter = 0;
        } else {
            ++commands.busyRetryCounter;
        }
        break;
    }
    return pending;
}

uint8_t vlink_cmd_receive(VLinkFrame& frame)
{
    return frame.response ? receiveReply(frame) : receiveRequest(frame);
}

int vlink_cmd_complete_started(uint32_t result)
{
    for (RememberedCommand& r : commands.remembered) {
        if (r.source != VLinkNoAddress && r.result == VLinkStarted) {
            r.result = result;
            return 1;
        }
    }
    return 0;
}

void vlink_cmd_rename(uint8_t oldAddress, uint8_t newAddress)
{
    if (oldAddress == VLinkNoAddress)
        return;
    if (CommandQueue* queue = queueOf(oldAddress))
        queue->destination = newAddress;
    for (RememberedCommand& r : commands.remembered) {
        if (r.source == oldAddress)
            r.source = newAddress;
    }
}

void vlink_cmd_purge(uint8_t address)
{
    if (address == VLinkNoAddress)
        return;
    if (CommandQueue* queue = queueOf(address))
        *queue = CommandQueue {};
    for (RememberedCommand& r : commands.remembered) {
        if (r.source == address)
            r.source = VLinkNoAddress;
    }
}

void vlink_cmd_notify_reply(uint16_t code, uint32_t value, uint8_t source)
{
    if (commands.handlers.reply)
        commands.handlers.reply(code, value, source);
}

void vlink_set_capabilities(uint32_t capabilities) { commands.capabilities = capabilities; }

uint32_t vlink_get_capabilities() { return commands.capabilities; }
