#include "vlinkchannel.h"

#include "vlinkcmd.h"
#include "vlinkinternal.h"

#include <algorithm>
#include <cstring>

namespace {

struct ChannelState {
    FeedbackChannel channels[VLinkChannelCount];
    int count { 0 };
    Knot* listSubscriber { nullptr };
    char name[9] { "Remote" };
    bool hasHooks { false };
    VLinkChannelHooks hooks;
};

ChannelState feedback;

uint32_t packed(uint8_t group, uint32_t (*byteOf)(const FeedbackChannel&))
{
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const int channel = group * 4 + i;
        if (channel < VLinkChannelCount)
            word |= (byteOf(feedback.channels[channel]) & 0xFF) << (8 * i);
    }
    return word;
}

uint32_t sourceByte(const FeedbackChannel& c) { return c.source; }
uint32_t tagByte(const FeedbackChannel& c) { return c.tag; }

void tellListChanged(const Knot* knot)
{
    if (knot)
        vlink_cmd_send(VLinkChanListChanged, vlink_chan_tags(0), knot->address);
}

uint8_t add(uint32_t source, uint8_t tag, bool notify)
{
    if (source == 0)
        return VLinkNoChannel;  // 0 marks a free entry
    for (uint8_t i = 0; i < VLinkChannelCount; ++i) {
        FeedbackChannel& c = feedback.channels[i];
        if (c.source != 0)
            continue;
        c = FeedbackChannel {};
        c.source = source;
        c.tag = tag;
        ++feedback.count;
        if (notify)
            tellListChanged(feedback.listSubscriber);
        return i;
    }
    return VLinkNoChannel;
}

FeedbackChannel* existing(uint32_t index)
{
    return index < VLinkChannelCount && feedback.channels[index].source != 0 ? &feedback.channels[index] : nullptr;
}

uint32_t nameBytes(int from)
{
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= uint32_t(uint8_t(feedback.name[from + i])) << (8 * i);
    return word;
}

} // namespace

void vlink_set_channel_hooks(const VLinkChannelHooks& hooks)
{
    feedback.hooks = hooks;
    feedback.hasHooks = true;
}

uint8_t vlink_chan_add(uint32_t source, uint8_t tag) { return add(source, tag, true); }

uint8_t vlink_chan_add_quiet(uint32_t source, uint8_t tag) { return add(source, tag, false); }

int vlink_chan_remove(uint8_t index)
{
    FeedbackChannel* c = existing(index);
    if (!c)
        return 0;
    const Knot* subscriber = c->subscriber;
    *c = FeedbackChannel {};
    --feedback.count;
    tellListChanged(subscriber);
    return 1;
}

int vlink_chan_publish(uint8_t index, uint16_t value)
{
    FeedbackChannel* c = existing(index);
    if (!c)
        return 0;
    if (!c->subscriber) {
        c->lastValue = value;
        return 0;
    }
    if (c->divider == 0) {
        if (value != c->lastValue)
            vlink_cmd_send(VLinkChanValue, uint32_t(index) << 16 | value, c->subscriber->address);
        c->lastValue = value;
        return 1;
    }
    c->lastValue = value;
    if (++c->counter >= c->divider) {
        c->counter = 0;
        const uint8_t data[2] = { uint8_t(value), uint8_t(value >> 8) };
        vlink_send(VLinkFeedbackChannel, index, c->subscriber->address, data, sizeof data, false);
    }
    return 1;
}

int vlink_chan_publish32(uint8_t index, uint32_t value)
{
    FeedbackChannel* c = existing(index);
    if (!c || !c->subscriber || c->divider == 0)
        return 0;
    if (++c->counter >= c->divider) {
        c->counter = 0;
        const uint8_t data[4] = { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
        vlink_send(VLinkFeedbackChannel, index, c->subscriber->address, data, sizeof data, false);
    }
    return 1;
}

const FeedbackChannel* vlink_chan(uint8_t index) { return existing(index); }

bool vlink_chan_subscribed(uint8_t index)
{
    const FeedbackChannel* c = existing(index);
    return c && c->subscriber;
}

uint32_t vlink_chan_sources(uint8_t group) { return packed(group, sourceByte); }

uint32_t vlink_chan_tags(uint8_t group) { return packed(group, tagByte); }

uint32_t vlink_chan_info(uint8_t index)
{
    const FeedbackChannel* c = existing(index);
    return c ? uint32_t(c->lastValue) | (c->source & 0xFF) << 16 | uint32_t(c->tag) << 24 : 0;
}

const char* vlink_chan_name() { return feedback.name; }

int vlink_chan_count() { return feedback.count; }

void vlink_chan_reset() { feedback = ChannelState {}; }

uint8_t vlink_chan_command(uint16_t code, uint32_t& value, uint8_t source)
{
    const bool served = vlink_get_capabilities() & VLinkCapFeedbackChannels;
    if (!served && code != VLinkChanValue && code != VLinkChanListChanged)
        return VLinkNotSupported;
    Knot* requester = vlink_find_knot(source);
    switch (code) {
    case VLinkChanSources:
        value = vlink_chan_sources(uint8_t(value));
        return VLinkDone;
    case VLinkChanSubscribe: {
        FeedbackChannel* c = existing(value & 0xFF);
        if (!c || !requester || c->lock || (c->subscriber && c->subscriber != requester))
            return VLinkSenderUnknown;
        c->subscriber = requester;
        c->divider = uint8_t(value >> 8);
        c->counter = 0;
        value = uint32_t(c->lastValue) << 16 | (value & 0xFFFF);
        return VLinkDone;
    }
    case VLinkChanUnsubscribe: {
        FeedbackChannel* c = existing(value & 0xFF);
        if (!c || !requester || c->subscriber != requester)
            return VLinkSenderUnknown;
        c->subscriber = nullptr;
        return VLinkDone;
    }
    case VLinkChanInfo:
        if (!existing(value & 0xFF))
            return VLinkSenderUnknown;
        value = vlink_chan_info(uint8_t(value));
        return VLinkDone;
    case VLinkChanValue:
        if (!feedback.hasHooks || !feedback.hooks.value)
            return VLinkNotSupported;
        feedback.hooks.value(source, uint8_t(value >> 16), uint16_t(value));
        return VLinkDone;
    case VLinkChanName0:
        value = nameBytes(0);
        return VLinkDone;
    case VLinkChanName4:
        value = nameBytes(4);
        return VLinkDone;
    case VLinkChanTags:
        value = vlink_chan_tags(uint8_t(value));
        feedback.listSubscriber = requester;
        return VLinkDone;
    case VLinkChanListChanged:
        vlink_cmd_notify_reply(VLinkChanTags, value, source);
        return VLinkDone;
    default:
        return VLinkNotSupported;
    }
}

uint8_t vlink_chan_receive(VLinkFrame& frame)
{
    if (!feedback.hasHooks)
        return VLinkNotSupported;
    const uint8_t* d = frame.data;
    if (frame.length == 2) {
        if (feedback.hooks.value)
            feedback.hooks.value(frame.source, frame.subkind, uint16_t(d[0] | d[1] << 8));
        return VLinkDone;
    }
    if (frame.length == 4) {
        if (feedback.hooks.wideValue)
            feedback.hooks.wideValue(frame.source, frame.subkind,
                uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24);
        return VLinkDone;
    }
    return VLinkTransferHooksMissing;
}

void vlink_chan_info_reply(uint8_t sender, uint32_t info)
{
    if (feedback.hasHooks && feedback.hooks.info)
        feedback.hooks.info(sender, info);
}

void vlink_chan_remove_knot(const Knot& knot)
{
    for (FeedbackChannel& c : feedback.channels) {
        if (c.subscriber == &knot)
            c.subscriber = nullptr;
    }
    if (feedback.listSubscriber == &knot)
        feedback.listSubscriber = nullptr;
}
