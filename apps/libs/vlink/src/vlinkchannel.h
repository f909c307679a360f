#pragma once

// Feedback channels (message kind 9 and command group 10): the unit publishes up to four 16-bit
// values, each to one subscribing knot, either as a command on every change or as plain frames
// at a divided rate.

#include "vlinkcore.h"
#include "vlinkframe.h"

#include <cstdint>
#include <functional>

constexpr int VLinkChannelCount = 4;
constexpr uint8_t VLinkNoChannel = 255;

enum VLinkChannelCommand : uint16_t {
    VLinkChanSources = 0xA00,
    VLinkChanSubscribe = 0xA03,
    VLinkChanUnsubscribe = 0xA04,
    VLinkChanInfo = 0xA05,
    VLinkChanValue = 0xA06,
    VLinkChanName0 = 0xA07,
    VLinkChanName4 = 0xA08,
    VLinkChanTags = 0xA09,
    VLinkChanListChanged = 0xA0A,
};

struct FeedbackChannel {
    uint32_t source { 0 };      // what the channel holds; 0: entry free
    Knot* subscriber { nullptr };
    uint8_t lock { 0 };         // a locked channel takes no subscriber
    uint8_t divider { 0 };      // 0: every change as a command, else every n-th value as a frame
    uint8_t counter { 0 };
    uint8_t tag { 0 };
    uint16_t lastValue { 0 };
};

// What subscribers of other knots' channels receive.
struct VLinkChannelHooks {
    std::function<void(uint8_t sender, uint8_t channel, uint16_t value)> value;
    std::function<void(uint8_t sender, uint8_t channel, uint32_t value)> wideValue;
    // The reply to an info request (0xA05): last value, source code and tag packed.
    std::function<void(uint8_t sender, uint32_t info)> info;
};

void vlink_set_channel_hooks(const VLinkChannelHooks& hooks);

// Index 0..3, or VLinkNoChannel when all are taken. The channel-list subscriber is told.
uint8_t vlink_chan_add(uint32_t source, uint8_t tag);
uint8_t vlink_chan_add_quiet(uint32_t source, uint8_t tag);  // tells nobody
int vlink_chan_remove(uint8_t index);  // 1 when it existed; its subscriber is told
// 1 when the channel has a subscriber (the value went out or is paced), else 0.
int vlink_chan_publish(uint8_t index, uint16_t value);
int vlink_chan_publish32(uint8_t index, uint32_t value);

const FeedbackChannel* vlink_chan(uint8_t index);
bool vlink_chan_subscribed(uint8_t index);
uint32_t vlink_chan_sources(uint8_t group);  // one byte per channel, lowest channel lowest
uint32_t vlink_chan_tags(uint8_t group);
uint32_t vlink_chan_info(uint8_t index);     // last value, source code << 16, tag << 24
const char* vlink_chan_name();
int vlink_chan_count();
void vlink_chan_reset();

// Command group 10 (from the command execution) and kind-9 frames (from the dispatcher).
uint8_t vlink_chan_command(uint16_t code, uint32_t& value, uint8_t source);
uint8_t vlink_chan_receive(VLinkFrame& frame);
void vlink_chan_info_reply(uint8_t sender, uint32_t info);
void vlink_chan_remove_knot(const Knot& knot);
