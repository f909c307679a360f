#pragma once

// A unit on a recorded bus: the core is started with hooks that keep every frame it sends,
// every log text and every host call, and the tests feed frames back in.

#include "MotorPeer.h"
#include "vlinkcmd.h"
#include "vlinkcore.h"
#include "vlinktransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

class VLinkBus : public ::testing::Test {
protected:
    static constexpr uint16_t OwnSerial = 500;
    static constexpr uint8_t OwnType = 134;
    // major 3, minor 1, patch 7
    static constexpr uint32_t OwnVersion = 3u << 16 | 1u << 12 | 7u << 6;
    static constexpr uint32_t OwnCapabilities = 0x10002000;

    struct Call {
        uint16_t code;
        uint32_t value;
        uint8_t address;
        bool operator==(const Call&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Call& c)
        {
            return out << std::hex << "{code 0x" << c.code << ", value 0x" << c.value << ", address 0x" << int(c.address)
                       << "}" << std::dec;
        }
    };

    std::vector<CanFrame> sent;
    std::vector<CanFrame> sentChannel1;
    std::vector<std::string> logs;
    std::vector<uint8_t> mounted;
    std::vector<uint8_t> removed;
    std::vector<std::pair<uint8_t, uint32_t>> capabilitiesChanged;  // address, previous word
    std::vector<Call> replies;
    std::vector<Call> errorReplies;  // value holds the status
    std::vector<Call> lost;
    std::vector<Call> group5;
    uint8_t group5Status { 0 };
    int cycleHooks { 0 };
    size_t cursor { 0 };  // frames already handed to the peer
    const char* deviceString { "Hand unit" };
    VLinkBootHooks bootHooks;

    struct Progress {
        uint16_t content;
        uint8_t code;
        uint32_t id;
        bool operator==(const Progress&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Progress& p)
        {
            return out << std::hex << "{content 0x" << p.content << ", code " << std::dec << int(p.code) << std::hex
                       << ", id 0x" << p.id << "}" << std::dec;
        }
    };
    struct Block {
        uint16_t content;
        std::vector<uint8_t> data;
        uint8_t partner;
    };
    std::vector<Progress> progress;
    std::vector<Block> blocks;

    void SetUp() override { start(false); }

    void TearDown() override
    {
        // The tables would otherwise keep hooks into this fixture.
        vlink_init(0, 0, 0, nullptr, {}, {}, {});
        const VLinkCommandHandlers none;
        vlink_cmd_init(&none, 0);
    }

    void start(bool withChannel1)
    {
        VLinkHostIo io;
        io.sendChannel0 = [this](const CanFrame& f) { sent.push_back(f); };
        if (withChannel1)
            io.sendChannel1 = [this](const CanFrame& f) { sentChannel1.push_back(f); };
        io.userMounted = [this](Knot& k) { mounted.push_back(k.address); };
        io.userRemoved = [this](Knot& k) { removed.push_back(k.address); };
        io.userCapabilitiesChanged = [this](Knot& k, uint32_t previous) { capabilitiesChanged.emplace_back(k.address, previous); };
        io.log = [this](const char* text) { logs.emplace_back(text); };
        VLinkUserHooks user;
        user.cycle = [this] { ++cycleHooks; };
        vlink_init(OwnSerial, OwnType, OwnVersion, deviceString, user, io, bootHooks);

        VLinkCommandHandlers handlers;
        handlers.group5 = [this](uint16_t code, uint32_t& value, uint8_t source) {
            group5.push_back({ code, value, source });
            return group5Status;
        };
        handlers.reply = [this](uint16_t code, uint32_t value, uint8_t source) { replies.push_back({ code, value, source }); };
        handlers.errorReply = [this](uint16_t code, uint8_t status, uint8_t source) {
            errorReplies.push_back({ code, status, source });
        };
        handlers.lost = [this](uint16_t code, uint32_t value, uint8_t destination) { lost.push_back({ code, value, destination }); };
        vlink_cmd_init(&handlers, OwnCapabilities);

        VLinkTransferHooks transferHooks;
        transferHooks.progress = [this](uint16_t content, uint8_t code, uint32_t id) { progress.push_back({ content, code, id }); };
        transferHooks.blockReceived = [this](uint16_t content, uint8_t length, const uint8_t* data, uint8_t partner) {
            blocks.push_back({ content, std::vector<uint8_t>(data, data + length), partner });
        };
        vlink_set_transfer_hooks(transferHooks);
    }

    static void deliver(const CanFrame& frame, uint8_t channel = 0) { EXPECT_EQ(vlink_receive(frame, channel), 1); }

    // Hands every frame the unit sent since the last call to the peers, and their answers back.
    template <typename... Peers>
    void exchange(Peers&... peers)
    {
        while (cursor < sent.size()) {
            const CanFrame frame = sent[cursor++];
            (answerWith(peers, frame), ...);
        }
    }

    template <typename Peer>
    static void answerWith(Peer& peer, const CanFrame& frame)
    {
        if (auto answer = peer.answer(frame))
            deliver(*answer);
    }

    // The motor appears on the bus and is asked for its capabilities (its second announce).
    void join(peer::Motor& motor)
    {
        deliver(motor.announce());
        deliver(motor.announce());
        exchange(motor);
    }

    // The motor joins and reports its status once: its slot exists and nothing is left to send.
    void joinReported(peer::Motor& motor)
    {
        join(motor);
        deliver(motor.status());
        forget();
    }

    std::vector<peer::Heard> sentOfKind(unsigned kind) const
    {
        std::vector<peer::Heard> out;
        for (const CanFrame& f : sent) {
            if (peer::hear(f).kind == kind)
                out.push_back(peer::hear(f));
        }
        return out;
    }

    // Motor-user frames of a subkind that the unit sent, responses left out.
    std::vector<peer::Heard> motorFrames(unsigned subkind) const
    {
        std::vector<peer::Heard> out;
        for (const peer::Heard& h : sentOfKind(1)) {
            if (h.subkind == subkind && !h.response)
                out.push_back(h);
        }
        return out;
    }

    void forget()
    {
        sent.clear();
        cursor = 0;
    }

    bool logged(const std::string& text) const { return std::find(logs.begin(), logs.end(), text) != logs.end(); }

    static void cycles(int n)
    {
        for (int i = 0; i < n; ++i)
            vlink_cycle(0);
    }
};
