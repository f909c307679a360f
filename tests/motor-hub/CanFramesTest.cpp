// The CAN manager's frames: what it puts on the bus for each protocol, where every received
// frame goes, the bus-error recovery against the hub's counters and the factory device
// string with a stand-in hardware-information writer.

#include "MotorHubWorld.h"

#include "CanErrorFrame.h"
#include "MotorPeer.h"
#include "vlinkcore.h"

#include "gen/EventIds.h"

#include <cstring>
#include <filesystem>

namespace mhtest {
namespace {

class CanFrames : public MotorHubWorld {
protected:
    void SetUp() override
    {
        MotorHubWorld::SetUp();
        start();
        peer->drain();
        published();
        newLog();
    }

    // A motor-bus frame as the peer puts it on the wire.
    static CanWireFrame busFrame(const CanFrame& frame)
    {
        return extendedFrame(frame.id, { frame.data.begin(), frame.data.begin() + frame.dlc });
    }

    // Motor-bus frames are taken once the radio's grace after a restart has passed.
    void pastRadioGrace()
    {
        state().radioAccepted = false;
    }
};

struct SendCase {
    const char* what;
    unsigned id;
    bool extended;
    bool busFrame;
    uint32_t wireId;
};

TEST_F(CanFrames, EachProtocolsFramesGoOutWithTheirIdentifier)
{
    const SendCase cases[] = {
        { "motor-bus frame", 0x10A00203, true, true, CanWireFrame::ExtendedFlag | 0x10A00203 },
        { "motor-bus frame without the flag", 0x123, false, true, 0x123 },
        { "camera frame, extended", 0x380, true, false, CanWireFrame::ExtendedFlag | 0x03800000 | 0x08000800 },
        { "camera frame, standard", 0x380, false, false, 0x380 },
    };
    const unsigned char data[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    for (const SendCase& c : cases)
        EXPECT_TRUE(communication->sendCanFrame(c.id, data, 3, c.extended, c.busFrame)) << c.what;
    const std::vector<CanWireFrame> frames = sentFrames();
    ASSERT_EQ(frames.size(), std::size(cases));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(frames[i].id, cases[i].wireId);
        EXPECT_EQ(dataOf(frames[i]), (std::vector<uint8_t> { 1, 2, 3 }));
    }

    // No data: the bytes are zeros whatever the length says.
    EXPECT_TRUE(communication->sendCanFrame(0x301, nullptr, 4, false, false));
    const std::vector<CanWireFrame> empty = sentFrames();
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(dataOf(empty[0]), (std::vector<uint8_t> { 0, 0, 0, 0 }));
}

TEST_F(CanFrames, PackedMessagesTakeTheirIdentifierAndLengthFromTheHeader)
{
    // 0x380 with 3 bytes: header 0x70 0x03.
    std::vector<unsigned char> message { 0x70, 0x03, 0xAA, 0xBB, 0xCC, 0xDD };
    communication->sendPackedFrame(message, false);
    // A header claiming more bytes than there are sends the ones there are.
    std::vector<unsigned char> shortMessage { 0x70, 0x05, 0x11 };
    communication->sendPackedFrame(shortMessage, true);
    // A header of more than 8 bytes sends 8.
    std::vector<unsigned char> longMessage(2 + 20, 0x5A);
    longMessage[0] = 0x60;
    longMessage[1] = 0x14;
    communication->sendPackedFrame(longMessage, false);
    std::vector<unsigned char> noHeader { 0x70 };
    communication->sendPackedFrame(noHeader, false);

    const std::vector<CanWireFrame> frames = sentFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].id, 0x380u);
    EXPECT_EQ(dataOf(frames[0]), (std::vector<uint8_t> { 0xAA, 0xBB, 0xCC }));
    EXPECT_EQ(frames[1].id, CanWireFrame::ExtendedFlag | 0x03800000u | 0x08000800u);
    EXPECT_EQ(dataOf(frames[1]), (std::vector<uint8_t> { 0x11 }));
    EXPECT_EQ(frames[2].id, 0x300u);
    EXPECT_EQ(dataOf(frames[2]), std::vector<uint8_t>(8, 0x5A));
}

TEST_F(CanFrames, ReceivedFramesReachTheirProtocol)
{
    // A camera's white balance (message 0x401: mode 1, 5600 K, no tint), standard and extended.
    ASSERT_TRUE(deliver(standardFrame(0x401, { 1, 0x15, 0xE0, 0, 0 })));
    EXPECT_EQ(mem<gen::MemCamera>().CamWhiteBalanceAct, 5600);
    EXPECT_FALSE(state().extendedFormat);
    ASSERT_TRUE(deliver(extendedFrame(0x08000000u | (0x401u << 16), { 1, 0x0C, 0x80, 0, 0 })));
    EXPECT_EQ(mem<gen::MemCamera>().CamWhiteBalanceAct, 3200);
    EXPECT_TRUE(state().extendedFormat);

    // Lens-control frames fall through the camera protocol: a master's announcements (one alone
    // makes no master), then its positions (zoom, focus, iris as 16-bit fractions), the second
    // one extended.
    EXPECT_FALSE(state().qmt.isMasterDetected());
    ASSERT_TRUE(deliver(standardFrame(531, {})));
    EXPECT_FALSE(state().qmt.isMasterDetected());
    ASSERT_TRUE(deliver(standardFrame(531, {})));
    EXPECT_TRUE(state().qmt.isMasterDetected());
    ASSERT_TRUE(deliver(extendedFrame(0x08000000u | (533u << 16), { 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00 })));
    EXPECT_NEAR(mem<gen::MemDynamic>().FocusActPosNorm, 0.5f, 0.001f);
    EXPECT_NEAR(mem<gen::MemDynamic>().ZoomActPosNorm, 1.0f, 0.001f);

    // A motor-bus device announcing itself reaches the bus wrapper once the radio's grace is
    // over; before that it is dropped.
    const peer::Identity device { 0x22, 0x10, 4711 };
    state().restartTime = CanCommunication::Clock::now();
    ASSERT_TRUE(deliver(busFrame(peer::announce(device))));
    EXPECT_EQ(vlink_find_knot(0x22), nullptr);
    EXPECT_TRUE(state().radioAccepted);
    state().restartTime = CanCommunication::Clock::now() - std::chrono::seconds(2);
    // The frame that ends the grace is dropped too.
    ASSERT_TRUE(deliver(busFrame(peer::announce(device))));
    EXPECT_FALSE(state().radioAccepted);
    EXPECT_EQ(vlink_find_knot(0x22), nullptr);
    ASSERT_TRUE(deliver(busFrame(peer::announce(device))));
    EXPECT_NE(vlink_find_knot(0x22), nullptr);
}

TEST_F(CanFrames, TheFirstFrameAfterARestartLogsTheBitRate)
{
    ASSERT_TRUE(state().canRestarted);
    ASSERT_TRUE(deliver(standardFrame(0x7F0, {})));
    EXPECT_NE(newLog().find("Bitrate is 1000000"), std::string::npos);
    EXPECT_FALSE(state().canRestarted);
    ASSERT_TRUE(deliver(standardFrame(0x7F0, {})));
    EXPECT_EQ(newLog().find("Bitrate is"), std::string::npos);
}

TEST_F(CanFrames, AnErrorPassiveBusAlternatesTheBitRateWhenTheRetriesRunOut)
{
    mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::VLink;
    EXPECT_TRUE(communication->checkBusErrors());
    const unsigned restartsBefore = hub->bitRate().restarts;

    hub->setCounters(128, 0);
    pump();
    // 19 failing ticks only count down; the state goes to Unknown once.
    for (int i = 0; i < 19; ++i)
        ASSERT_FALSE(communication->checkBusErrors()) << i;
    EXPECT_EQ(countPublished(gen::VarCanConnectStateChanged), 1);
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::Unknown);
    EXPECT_EQ(hub->bitRate().restarts, restartsBefore);

    struct Step {
        int ticks;
        unsigned bitRate;
    };
    // The 20th, then 2 at the slow rate, 150 at the fast one, 2 at the slow one again.
    const Step steps[] = { { 1, 121210 }, { 2, 1000000 }, { 150, 121210 }, { 2, 1000000 } };
    unsigned restarts = restartsBefore;
    for (const Step& step : steps) {
        for (int i = 0; i < step.ticks; ++i) {
            // A restart clears the hub's counters; the bus keeps failing.
            hub->setCounters(0, 200);
            ASSERT_FALSE(communication->checkBusErrors());
        }
        // The hub's report of the passive state (an error frame) goes by without effect.
        pump();
        const HubProgram::BitRate rate = hub->bitRate();
        EXPECT_EQ(rate.bitRate, step.bitRate);
        EXPECT_EQ(rate.samplePoint, 800u);
        EXPECT_EQ(rate.restarts, ++restarts);
        EXPECT_TRUE(state().canRestarted);
        // The first frame after the restart names the new rate, through the new socket.
        ASSERT_TRUE(deliver(standardFrame(0x7F0, {})));
        EXPECT_NE(newLog().find("Bitrate is " + std::to_string(step.bitRate)), std::string::npos);
    }

    // Healthy again.
    hub->setCounters(0, 0);
    EXPECT_TRUE(communication->checkBusErrors());
}

TEST_F(CanFrames, ABusOffReportRestartsAtTheCurrentRateAtOnce)
{
    const unsigned restartsBefore = hub->bitRate().restarts;
    hub->setCounters(256, 0);
    // The hub reports the bus-off state as the kernel would: an error frame.
    ASSERT_TRUE(deliverFrames(1));
    const HubProgram::BitRate rate = hub->bitRate();
    EXPECT_EQ(rate.restarts, restartsBefore + 1);
    EXPECT_EQ(rate.bitRate, 1000000u);
    // The restart cleared the counters; the retry count was not touched.
    EXPECT_TRUE(communication->checkBusErrors());
    EXPECT_EQ(state().busErrorRetries, 20);
    // The socket still carries frames.
    ASSERT_TRUE(deliver(standardFrame(0x401, { 1, 0x15, 0xE0, 0, 0 })));
    EXPECT_EQ(mem<gen::MemCamera>().CamWhiteBalanceAct, 5600);
}

TEST_F(CanFrames, AnAnsweringSlaveKeepsTheLinkStateThroughBusErrors)
{
    // Acting as lens-control master, a slave has answered (twice: once may be a glitch).
    ASSERT_TRUE(deliver(standardFrame(512, {})));
    ASSERT_TRUE(deliver(standardFrame(512, {})));
    ASSERT_TRUE(state().qmt.isSlavePresent());
    mem<gen::MemDynamic>().CanConnectState = gen::CanConnectState::QmtMaster;
    hub->setCounters(128, 0);
    pump();
    EXPECT_FALSE(communication->checkBusErrors());
    EXPECT_EQ(mem<gen::MemDynamic>().CanConnectState, gen::CanConnectState::QmtMaster);
    EXPECT_EQ(state().busErrorRetries, 19);
}

TEST_F(CanFrames, ErrorFramesAreLoggedOnAQuietBusOnlyWhileALinkIsKnown)
{
    struct Case {
        gen::CanConnectState state;
        bool logged;
    };
    for (const Case c : { Case { gen::CanConnectState::VLink, true }, Case { gen::CanConnectState::Unknown, false } }) {
        SCOPED_TRACE(int(c.state));
        mem<gen::MemDynamic>().CanConnectState = c.state;
        hub->setCounters(0, 0);
        pump();
        ASSERT_TRUE(communication->checkBusErrors());
        newLog();
        // The warning level is reached: the hub reports it with an error frame.
        hub->setCounters(100, 0);
        ASSERT_TRUE(deliverFrames(1));
        EXPECT_EQ(newLog().find("reached warning level for TX errors") != std::string::npos, c.logged);
    }
}

TEST_F(CanFrames, UnreadableCountersCountAsAHealthyBus)
{
    // Without the hub nothing answers the counter request.
    hub.reset();
    EXPECT_TRUE(communication->checkBusErrors());
    EXPECT_EQ(state().busErrorRetries, 20);
}

// ---- Device string ----------------------------------------------------------------------

class DeviceString : public CanFrames {
protected:
    void SetUp() override
    {
        CanFrames::SetUp();
        writeFile("/etc/hostname", "old-name\n");
        std::strcpy(mem<gen::MemHwControl>().CpuSerial, "0123456789abcdef");
        writer(0);
    }

    // The stand-in writer records its arguments and prints the new host name.
    void writer(int status)
    {
        writeScript("/usr/bin/boardinfo", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../../writer-args\"\n"
                                          "echo unit-$2\nexit " + std::to_string(status) + "\n");
    }
    std::string writerArgs() { return readFile(root().folder() + "/writer-args"); }

    // The text in frames of 7 characters after the sequence byte; the last frame shorter
    // than 8 bytes (a frame of the sequence byte alone when the text fills the last one).
    void sendText(const std::string& text, uint8_t firstSequence = 0)
    {
        uint8_t sequence = firstSequence;
        size_t at = 0;
        for (;;) {
            const size_t count = std::min<size_t>(7, text.size() - at);
            std::vector<uint8_t> data(1 + count, sequence++);
            std::copy_n(text.begin() + long(at), count, data.begin() + 1);
            at += count;
            ASSERT_TRUE(deliver(standardFrame(0x552, data)));
            if (data.size() < 8)
                return;
        }
    }

    std::vector<CanWireFrame> replies()
    {
        std::vector<CanWireFrame> found;
        for (const CanWireFrame& frame : sentFrames())
            if (frame.id == 0x662)
                found.push_back(frame);
        return found;
    }

    static constexpr const char* prefix = CanCommunication::deviceArticlePrefix;
};

TEST_F(DeviceString, ACompleteStringWritesSerialAndArticleAndAnswersWithTheCpuSerial)
{
    const std::string article = std::string(prefix).substr(0, 10);
    sendText(std::string(prefix) + "4711");
    EXPECT_EQ(writerArgs(), "-wserial=4711\n-wk=" + article + "\n-n\n");
    EXPECT_EQ(fileText("/etc/hostname"), "unit--wk=" + article + "\n");
    EXPECT_NE(newLog().find("Changing serial number with command /usr/bin/boardinfo -wserial=4711 -wk=" + article +
                            " -n"),
              std::string::npos);

    const std::vector<CanWireFrame> answer = replies();
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(dataOf(answer[0]), (std::vector<uint8_t> { 0, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23 }));
    EXPECT_EQ(dataOf(answer[1]), (std::vector<uint8_t> { 1, 0x01 }));

    // The state starts over: the next string begins at sequence 0 again.
    sendText(std::string(prefix) + "5");
    EXPECT_EQ(writerArgs(), "-wserial=5\n-wk=" + article + "\n-n\n");
    EXPECT_EQ(replies().size(), 2u);
}

TEST_F(DeviceString, LengthsAtTheEdges)
{
    struct Case {
        const char* what;
        std::string text;
        std::string serial; // empty: the writer does not run
    };
    const std::string p = prefix;
    const Case cases[] = {
        { "the prefix alone", p, "" },
        { "one character of serial", p + "7", "7" },
        { "70 characters keep their first 63", p + std::string(59, '9'), std::string(63 - p.size(), '9') },
        { "exactly 64 characters keep 63", p + std::string(53, '8'), std::string(52, '8') },
        { "another prefix", "XX.0000000-42", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a clean state: the sequence error on a stale state resets it.
        state().deviceStringSequence = 0;
        state().deviceStringCount = 0;
        std::filesystem::remove(root().folder() + "/writer-args");
        sendText(c.text);
        if (c.serial.empty()) {
            EXPECT_FALSE(std::filesystem::exists(root().folder() + "/writer-args"));
            EXPECT_TRUE(replies().empty());
        } else {
            EXPECT_EQ(writerArgs().substr(0, writerArgs().find('\n')), "-wserial=" + c.serial);
            EXPECT_EQ(replies().size(), 2u);
        }
    }
}

TEST_F(DeviceString, ASequenceErrorMakesTheSenderStartAgain)
{
    const std::string text = std::string(prefix) + "123456789";
    // Sequences 0 and 1, then 5: the error resets; the sender's next frames are refused until
    // it starts at 0 again.
    ASSERT_TRUE(deliver(standardFrame(0x552, { 0, 'H', 'U', '.', '0', '0', '1', '2' })));
    ASSERT_TRUE(deliver(standardFrame(0x552, { 1, '3', '5', '0', '-', '1', '2', '3' })));
    ASSERT_TRUE(deliver(standardFrame(0x552, { 5, '4', '5' })));
    EXPECT_NE(newLog().find("Sequence error while receiving device string, restarting"), std::string::npos);
    EXPECT_EQ(state().deviceStringSequence, 0);
    EXPECT_EQ(state().deviceStringCount, 0);
    EXPECT_FALSE(std::filesystem::exists(root().folder() + "/writer-args"));

    sendText(text);
    EXPECT_EQ(writerArgs().substr(0, writerArgs().find('\n')), "-wserial=123456789");
}

TEST_F(DeviceString, AFailedWriteAndABadCpuSerialSendNoAnswer)
{
    writer(3);
    sendText(std::string(prefix) + "42");
    EXPECT_NE(newLog().find("Command failed with code 3"), std::string::npos);
    EXPECT_TRUE(replies().empty());
    // The state was reset all the same.
    EXPECT_EQ(state().deviceStringCount, 0);

    // A writer that is not there.
    std::filesystem::remove(root().folder() + "/usr/bin/boardinfo");
    sendText(std::string(prefix) + "42");
    EXPECT_NE(newLog().find("Command failed with code"), std::string::npos);
    EXPECT_TRUE(replies().empty());

    writer(0);
    for (const char* serial : { "", "12345g", "-1", " 12", "0x12" }) {
        SCOPED_TRACE(serial);
        std::strcpy(mem<gen::MemHwControl>().CpuSerial, serial);
        sendText(std::string(prefix) + "42");
        EXPECT_TRUE(replies().empty());
    }
}

// A sender that repeats its string repeats what fails with it: the writer's failure, a CPU
// serial that is no number, a sequence error. Each is one line while it repeats.
TEST_F(DeviceString, ARepeatedStringRepeatsItsFailureInOneLine)
{
    const auto lines = [](const std::string& log, const std::string& text) {
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    };
    writer(3);
    newLog();
    for (int i = 0; i < 20; ++i)
        sendText(std::string(prefix) + "42");
    EXPECT_EQ(lines(newLog(), "Command failed with code 3"), 1);

    writer(0);
    std::strcpy(mem<gen::MemHwControl>().CpuSerial, "12345g");
    for (int i = 0; i < 20; ++i)
        sendText(std::string(prefix) + "42");
    EXPECT_EQ(lines(newLog(), "is not a hexadecimal number"), 1);

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(deliver(standardFrame(0x552, { 5, '4', '5' })));
    EXPECT_EQ(lines(newLog(), "Sequence error while receiving device string"), 1);
}

TEST_F(DeviceString, EveryDeviceStringFrameIsAlsoOfferedToTheCameraProtocol)
{
    // The camera protocol takes the link's format flag with every frame it is given.
    ASSERT_TRUE(deliver(standardFrame(0x401, { 1, 0x15, 0xE0, 0, 0 })));
    ASSERT_EQ(state().unified.formatFlag(), 0);
    state().extendedFormat = true;
    ASSERT_TRUE(deliver(standardFrame(0x552, { 0, 'x' })));
    EXPECT_EQ(state().deviceStringSequence, 1);
    EXPECT_EQ(state().unified.formatFlag(), 1);
}

} // namespace
} // namespace mhtest
