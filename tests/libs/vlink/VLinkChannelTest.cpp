#include "VLinkBus.h"
#include "vlinkchannel.h"

#include <gtest/gtest.h>

namespace {

using peer::frameId;

class VLinkChannels : public VLinkBus {
protected:
    void SetUp() override
    {
        VLinkBus::SetUp();
        join(motor);
        replies.clear();
        forget();
    }

    // A command from the motor; the unit's reply as (status, value).
    std::pair<uint8_t, uint32_t> request(uint16_t code, uint32_t value)
    {
        forget();
        deliver(peer::command(20, 0, code, value, ++sequence));
        for (const peer::Heard& h : sentOfKind(8)) {
            if (h.response)
                return { h.data[0], peer::bigEndian(h.data, 1) };
        }
        ADD_FAILURE() << "no reply to " << std::hex << code;
        return { 0, 0 };
    }

    std::vector<uint32_t> executedValues(uint16_t code) const
    {
        std::vector<uint32_t> out;
        for (const auto& e : motor.executed) {
            if (e.code == code)
                out.push_back(e.value);
        }
        return out;
    }

    peer::Motor motor;
    uint8_t sequence { 100 };
};

TEST_F(VLinkChannels, APacedSubscriberGetsEveryThirdValueAsAFrame)
{
    const uint8_t channel = vlink_chan_add(49, 33);
    ASSERT_EQ(channel, 0);
    vlink_chan_publish(channel, 0x1111);
    const auto subscribed = request(VLinkChanSubscribe, 3 << 8 | channel);
    EXPECT_EQ(subscribed.first, 0);
    EXPECT_EQ(subscribed.second >> 16, 0x1111u);  // the last value comes with the subscription

    forget();
    for (uint16_t v = 1; v <= 7; ++v)
        EXPECT_EQ(vlink_chan_publish(channel, v), 1);
    std::vector<uint16_t> values;
    for (const peer::Heard& h : sentOfKind(9)) {
        EXPECT_EQ(h.subkind, channel);
        EXPECT_EQ(h.destination, 20u);
        ASSERT_EQ(h.data.size(), 2u);
        values.push_back(uint16_t(h.data[0] | h.data[1] << 8));
    }
    EXPECT_EQ(values, (std::vector<uint16_t> { 3, 6 }));
    EXPECT_TRUE(sentOfKind(8).empty());

    // Wide values are paced by the same counter, which stood at 1 after the seventh value.
    forget();
    for (uint32_t v = 1; v <= 3; ++v)
        EXPECT_EQ(vlink_chan_publish32(channel, v * 0x10000), 1);
    ASSERT_EQ(sentOfKind(9).size(), 1u);
    EXPECT_EQ(sentOfKind(9)[0].data.size(), 4u);
    EXPECT_EQ(peer::littleEndian(sentOfKind(9)[0].data, 0), 0x20000u);
}

TEST_F(VLinkChannels, AnUnpacedSubscriberGetsEveryChangeAsACommand)
{
    vlink_chan_add(49, 33);
    const uint8_t channel = vlink_chan_add(48, 1);
    ASSERT_EQ(channel, 1);
    EXPECT_EQ(vlink_chan_publish(channel, 5), 0);  // nobody listens yet
    EXPECT_EQ(request(VLinkChanSubscribe, channel).first, 0);
    for (uint16_t v : { 5, 6, 6, 7, 5 }) {
        EXPECT_EQ(vlink_chan_publish(channel, v), 1);
        exchange(motor);
    }
    EXPECT_EQ(executedValues(VLinkChanValue), (std::vector<uint32_t> { 0x10006, 0x10007, 0x10005 }));
    EXPECT_TRUE(sentOfKind(9).empty());
}

TEST_F(VLinkChannels, FourChannelsAtMost)
{
    for (uint8_t i = 0; i < 4; ++i)
        EXPECT_EQ(vlink_chan_add(40 + i, i), i);
    EXPECT_EQ(vlink_chan_add(50, 9), VLinkNoChannel);
    EXPECT_EQ(vlink_chan_count(), 4);
    EXPECT_EQ(vlink_chan_remove(2), 1);
    EXPECT_EQ(vlink_chan_remove(2), 0);
    EXPECT_EQ(vlink_chan_remove(7), 0);
    EXPECT_EQ(vlink_chan_publish(7, 1), 0);
    EXPECT_EQ(vlink_chan_add(50, 9), 2);
}

TEST_F(VLinkChannels, TheChannelCommandsAnswerFromTheChannelTable)
{
    vlink_chan_add(49, 33);
    vlink_chan_add(48, 1);
    vlink_chan_publish(1, 0xBEEF);
    struct Case {
        uint16_t code;
        uint32_t value;
        uint8_t status;
        uint32_t answer;
    };
    const Case cases[] = {
        { VLinkChanSources, 0, 0, 0x3031 },
        { VLinkChanSources, 1, 0, 0 },
        { VLinkChanTags, 0, 0, 0x0121 },
        { VLinkChanInfo, 1, 0, 0x0130BEEF },
        { VLinkChanInfo, 3, VLinkSenderUnknown, 3 },
        { VLinkChanName0, 0, 0, 'R' | 'e' << 8 | 'm' << 16 | uint32_t('o') << 24 },
        { VLinkChanName4, 0, 0, 't' | 'e' << 8 },
        { VLinkChanSubscribe, 2, VLinkSenderUnknown, 2 },  // no such channel
        { VLinkChanUnsubscribe, 0, VLinkSenderUnknown, 0 },  // not subscribed
        { VLinkChanSubscribe, 0, 0, 0 },
        { VLinkChanSubscribe, 0, 0, 0 },                   // again by the same knot
        { VLinkChanUnsubscribe, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        const auto answer = request(c.code, c.value);
        EXPECT_EQ(answer.first, c.status) << std::hex << c.code << " " << c.value;
        EXPECT_EQ(answer.second, c.answer) << std::hex << c.code << " " << c.value;
    }

    // A channel another knot holds cannot be taken; without the capability nothing is served.
    peer::Motor other;
    other.identity = { 36, 9, 77 };
    join(other);
    deliver(peer::command(36, 0, VLinkChanSubscribe, 0, 1));
    EXPECT_EQ(request(VLinkChanSubscribe, 0).first, VLinkSenderUnknown);
    vlink_set_capabilities(0);
    EXPECT_EQ(request(VLinkChanSources, 0).first, VLinkNotSupported);
}

TEST_F(VLinkChannels, ListAndChannelSubscribersAreToldOfChanges)
{
    EXPECT_EQ(request(VLinkChanTags, 0).first, 0);  // the motor now follows the channel list
    vlink_chan_add(49, 33);
    exchange(motor);
    vlink_chan_add(48, 1);
    exchange(motor);
    EXPECT_EQ(executedValues(VLinkChanListChanged), (std::vector<uint32_t> { 0x21, 0x0121 }));

    EXPECT_EQ(request(VLinkChanSubscribe, 1).first, 0);
    vlink_chan_remove(1);
    exchange(motor);
    EXPECT_EQ(executedValues(VLinkChanListChanged).back(), 0x21u);
    EXPECT_EQ(vlink_chan_add_quiet(48, 2), 1);
    exchange(motor);
    EXPECT_EQ(executedValues(VLinkChanListChanged).size(), 3u);
}

TEST_F(VLinkChannels, ValuesOfOtherKnotsChannelsReachTheHooks)
{
    std::vector<std::string> heard;
    VLinkChannelHooks hooks;
    hooks.value = [&](uint8_t sender, uint8_t channel, uint16_t value) {
        heard.push_back(std::to_string(sender) + "/" + std::to_string(channel) + "=" + std::to_string(value));
    };
    hooks.wideValue = [&](uint8_t sender, uint8_t channel, uint32_t value) {
        heard.push_back(std::to_string(sender) + "/" + std::to_string(channel) + "==" + std::to_string(value));
    };
    EXPECT_EQ(request(VLinkChanValue, 0x20005).first, VLinkNotSupported);  // no hooks yet
    vlink_set_channel_hooks(hooks);
    deliver(peer::frame(frameId(9, 2, 20, 0, false, false), { 0x34, 0x12 }));
    deliver(peer::frame(frameId(9, 3, 20, 127, false, false), { 1, 0, 1, 0 }));
    EXPECT_EQ(request(VLinkChanValue, 0x20005).first, 0);
    forget();
    deliver(peer::frame(frameId(9, 2, 20, 0, false, true), { 1, 2, 3 }));
    EXPECT_EQ(heard, (std::vector<std::string> { "20/2=4660", "20/3==65537", "20/2=5" }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(peer::hear(sent[0]).data, std::vector<uint8_t> { VLinkTransferHooksMissing });

    // A changed channel list of the motor goes to the reply hook as its tag list.
    request(VLinkChanListChanged, 0x0102);
    EXPECT_EQ(replies.back(), (Call { VLinkChanTags, 0x0102, 20 }));
}

TEST_F(VLinkChannels, AKnotThatLeavesIsNoLongerASubscriber)
{
    const uint8_t channel = vlink_chan_add(49, 33);
    EXPECT_EQ(request(VLinkChanSubscribe, channel).first, 0);
    EXPECT_TRUE(vlink_chan_subscribed(channel));
    cycles(11);
    EXPECT_FALSE(vlink_chan_subscribed(channel));
    EXPECT_EQ(vlink_chan_publish(channel, 9), 0);
}

} // namespace
