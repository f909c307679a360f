// The lens file sent to the camera side as a numbered container, against a scripted receiver
// on the camera side written from the container's description: it reads the items the unit
// hands over by their headers, keeps the packets that come in number order, and answers on
// 0x405 as the test tells it. The file comes from MemLens; the transfer's state and progress
// go to MemDynamic as another program maps it.

#include "CameraPeer.h"

#include "AccessWorld.h"
#include "UnifiedProtocol.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace cameratest;
using accesstest::AccessWorld;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr unsigned containerNumber = 0x305;
constexpr unsigned answerNumber = 0x405;

// The check value the camera side expects: the list checksum of the camera peer (reflected
// 0x8408 from 0, complemented), which it puts low byte first after a text.
uint16_t referenceCheck(const Bytes& bytes)
{
    const Bytes checked = checkedText(std::string(bytes.begin(), bytes.end()));
    return uint16_t(checked[checked.size() - 2] | checked.back() << 8);
}

// An item: header (n << 5) | length, big-endian, then length bytes.
unsigned itemNumber(const Bytes& item)
{
    return item.size() < 2 ? 0 : (unsigned(item[0]) << 8 | item[1]) >> 5;
}

std::optional<Bytes> containerData(const Bytes& item)
{
    if (itemNumber(item) != containerNumber)
        return std::nullopt;
    EXPECT_EQ(item[1] & 0x1Fu, item.size() - 2) << "the header's length is the data's";
    return Bytes(item.begin() + 2, item.end());
}

// The camera side. A start item is 0, kind, check value; a packet is its number (1..255, then
// 1 again) and data; the packet without data ends the content.
struct Receiver {
    int starts { 0 };
    uint8_t kind { 0 };
    uint16_t check { 0 };
    uint8_t expected { 1 };
    Bytes content;
    bool ended { false };
    std::vector<uint8_t> numbers;
    std::vector<Bytes> packets;

    void take(const Bytes& data)
    {
        ASSERT_FALSE(data.empty());
        if (data[0] == 0) {
            ASSERT_EQ(data.size(), 4u) << "start: 0, kind, check value";
            ++starts;
            kind = data[1];
            check = uint16_t(data[2] << 8 | data[3]);
            expected = 1;
            content.clear();
            ended = false;
            return;
        }
        numbers.push_back(data[0]);
        packets.push_back(data);
        if (data[0] != expected)
            return;
        expected = uint8_t(expected == 255 ? 1 : expected + 1);
        if (data.size() == 1)
            ended = true;
        content.insert(content.end(), data.begin() + 1, data.end());
    }
    // Told to start over by the unit's resend from the first byte.
    void restart()
    {
        expected = 1;
        content.clear();
        ended = false;
    }
};

Bytes fileBytes(size_t count)
{
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), uint8_t(3));
    return bytes;
}

Bytes contentOf(const std::string& name, const Bytes& file)
{
    Bytes content(name.begin(), name.end());
    content.push_back(0);
    content.insert(content.end(), file.begin(), file.end());
    return content;
}

class LensFileTransfer : public AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        if (HasFatalFailure())
            return;
        // A camera type without camera and clip lists, so only the container transfers.
        camera->CamType = gen::CameraType(12);
        makeProtocol("CAN");
    }

    void TearDown() override
    {
        protocol.reset();
        AccessWorld::TearDown();
    }

    void makeProtocol(const char* name)
    {
        protocol = std::make_unique<UnifiedProtocol>(
            blocks(), name, [](unsigned, const unsigned char*, unsigned char, bool) {},
            [this](std::vector<unsigned char>& item, bool) {
                if (auto data = containerData(item))
                    handed.push_back(*data);
                else
                    otherRequests.push_back(itemNumber(item));
            },
            tablesDone, tableFlags, [](int axis) { return axis; }, [](int) { return 3; });
        // The counters of a fresh object run out first.
        for (int i = 0; i < UnifiedProtocol::resendSteps + 5; ++i)
            step();
        handed.clear();
        otherRequests.clear();
        published();
        newLog();
    }

    void setLensFile(const std::string& path, const Bytes& file)
    {
        std::snprintf(lens->LoadLensFileName, sizeof lens->LoadLensFileName, "%s", path.c_str());
        std::memcpy(lens->LoadLensFile, file.data(), file.size());
        lens->LoadLensFileSize = int32_t(file.size());
    }

    void deliver(unsigned number, const Bytes& data)
    {
        protocol->receive(number << 5, data.data(), unsigned(data.size()), 2, 0);
    }

    void answer(uint8_t result, uint8_t packet = 0) { deliver(answerNumber, { result, packet }); }

    // One tick: the camera's status, then the unit's step; the container data handed over in it.
    std::vector<Bytes> step(bool busy = false)
    {
        ControllerStatus status;
        status.busy = busy;
        const Bytes frame = status.bytes();
        protocol->receive(0x420 << 5, frame.data(), unsigned(frame.size()), 2, 0);
        const size_t before = handed.size();
        protocol->periodicStep();
        return std::vector<Bytes>(handed.begin() + std::ptrdiff_t(before), handed.end());
    }

    // The container data handed over in count steps.
    std::vector<Bytes> run(int count, bool busy = false)
    {
        std::vector<Bytes> all;
        for (int i = 0; i < count; ++i)
            for (Bytes& data : step(busy))
                all.push_back(std::move(data));
        return all;
    }

    // Steps until count items have been handed over, or the limit.
    std::vector<Bytes> collect(size_t count, int limit = 100)
    {
        std::vector<Bytes> all;
        for (int i = 0; i < limit && all.size() < count; ++i)
            for (Bytes& data : step())
                all.push_back(std::move(data));
        return all;
    }

    // Steps with the receiver reading every item, until the end item has gone or the limit.
    int sendUntilEnd(Receiver& receiver, int limit = 2000)
    {
        for (int i = 1; i <= limit; ++i) {
            for (const Bytes& data : step()) {
                receiver.take(data);
                if (data.size() == 1)
                    return i;
            }
            progress.push_back(dynamic->ContainerTransferProgress);
        }
        return -1;
    }

    // Starts the transfer; the receiver takes the start item and wants the container.
    void startAndAccept(Receiver& receiver)
    {
        protocol->setLensFileRequest(1);
        step();
        const auto items = step();
        ASSERT_EQ(items.size(), 1u);
        receiver.take(items[0]);
        ASSERT_EQ(receiver.starts, 1);
        answer(1);
    }

    std::vector<uint32_t> stateEvents()
    {
        std::vector<uint32_t> states;
        for (uint32_t id : publishedIds())
            if (id == gen::VarContainerTransferStateChanged)
                states.push_back(id);
        return states;
    }

    bool tablesDone { false };
    int tableFlags { 0 };
    std::vector<Bytes> handed;
    // The numbers of the other transfers' request items.
    std::vector<unsigned> otherRequests;
    std::vector<int> progress;
    std::unique_ptr<UnifiedProtocol> protocol;
};

TEST_F(LensFileTransfer, AWholeFileArrivesByteExactOnBothPacketSizes)
{
    struct Case {
        const char* link;
        size_t packetData;
    };
    for (const Case& c : { Case { "CAN", 7 }, Case { "RADIO", 10 } }) {
        SCOPED_TRACE(c.link);
        makeProtocol(c.link);
        // A full buffer: more than 255 packets, so the numbers wrap.
        const Bytes file = fileBytes(sizeof lens->LoadLensFile);
        setLensFile("/home/root/lenses/Prime 50mm.lens", file);
        const Bytes content = contentOf("Prime 50mm.lens", file);

        protocol->setLensFileRequest(1);
        step();
        EXPECT_EQ(protocol->transferKind(), 4);
        EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Sending);
        EXPECT_EQ(dynamic->ContainerTransferProgress, 0);
        EXPECT_NE(newLog().find("SendUniContainerState::Start"), std::string::npos);
        Receiver receiver;
        for (const Bytes& data : step())
            receiver.take(data);
        ASSERT_EQ(receiver.starts, 1);
        EXPECT_EQ(receiver.kind, 1);
        // Nothing but the start until the camera side wants the container.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(step().empty());

        answer(1);
        progress.clear();
        ASSERT_GT(sendUntilEnd(receiver), 0);
        EXPECT_TRUE(receiver.ended);
        EXPECT_EQ(receiver.content, content);
        EXPECT_EQ(referenceCheck(receiver.content), receiver.check);
        EXPECT_EQ(receiver.packets.size(), (content.size() + c.packetData - 1) / c.packetData + 1);
        for (size_t i = 0; i + 1 < receiver.packets.size(); ++i)
            ASSERT_LE(receiver.packets[i].size(), c.packetData + 1) << i;
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(dynamic->ContainerTransferProgress, 1000);
        EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Sending);

        published();
        answer(2);
        EXPECT_TRUE(step().empty());
        EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::TransferOk);
        EXPECT_EQ(stateEvents().size(), 1u);
        EXPECT_EQ(protocol->containerState(), 0);
        EXPECT_EQ(protocol->transferKind(), 0);
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(step().empty()) << "sent after the camera side had it all";
    }
}

TEST_F(LensFileTransfer, AContentOfWholePacketsEndsWithTheCounterAlone)
{
    // "a.l" with its NUL and ten bytes: two packets of seven.
    const Bytes file = fileBytes(10);
    setLensFile("/media/usb/a.l", file);
    Receiver receiver;
    startAndAccept(receiver);
    ASSERT_GT(sendUntilEnd(receiver), 0);
    ASSERT_EQ(receiver.packets.size(), 3u);
    EXPECT_EQ(receiver.packets[0].size(), 8u);
    EXPECT_EQ(receiver.packets[1].size(), 8u);
    EXPECT_EQ(receiver.packets[2], (Bytes { 3 }));
    EXPECT_EQ(receiver.content, contentOf("a.l", file));
}

TEST_F(LensFileTransfer, AMissingPacketIsSentAgainFromItsNumber)
{
    const Bytes file = fileBytes(200);
    setLensFile("/home/root/lenses/Zoom.lens", file);
    Receiver receiver;
    startAndAccept(receiver);
    // Packet 3 gets lost on its way; 4 and 5 arrive out of order.
    const std::vector<Bytes> first = collect(5);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(first.back()[0], 5);
    for (const Bytes& data : first)
        if (data[0] != 3)
            receiver.take(data);
    EXPECT_EQ(receiver.expected, 3);

    answer(0, 3);
    // Packet 6 was already on its way; then 3 again with its own bytes.
    const std::vector<Bytes> again = collect(4);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[0][0], 6);
    EXPECT_EQ(again[1], first[2]);
    EXPECT_EQ(again[2], first[3]);
    EXPECT_EQ(again[3], first[4]);
    for (const Bytes& data : again)
        receiver.take(data);
    EXPECT_NE(newLog().find("the receiver reports a missing packet"), std::string::npos);

    ASSERT_GT(sendUntilEnd(receiver), 0);
    EXPECT_EQ(receiver.content, contentOf("Zoom.lens", file));
    EXPECT_EQ(referenceCheck(receiver.content), receiver.check);
}

TEST_F(LensFileTransfer, AReportRepeatedRightAfterAResendMovesNothing)
{
    setLensFile("/home/root/lenses/Zoom.lens", fileBytes(300));
    Receiver receiver;
    startAndAccept(receiver);
    ASSERT_EQ(collect(6).size(), 6u);
    // The receiver reports the gap again for packets still on their way: the first report
    // rewinds, those in the next three steps do not, a later one does.
    std::vector<uint8_t> numbers;
    const auto note = [&](const std::vector<Bytes>& items) {
        for (const Bytes& data : items)
            numbers.push_back(data[0]);
    };
    answer(0, 2);
    note(run(1));
    for (int i = 0; i < 3; ++i) {
        answer(0, 2);
        note(run(1));
    }
    answer(0, 2);
    note(run(2));
    EXPECT_EQ(numbers, (std::vector<uint8_t> { 7, 2, 3, 4, 5, 2 }));
}

TEST_F(LensFileTransfer, TheCameraSideEndsOrRestartsTheTransfer)
{
    struct Case {
        uint8_t result;
        gen::ConTransState state;
        int containerState;
        int transferKind;
        std::optional<uint8_t> nextNumber;
    };
    const Case cases[] = {
        { 2, gen::ConTransState::TransferOk, 0, 0, std::nullopt },
        { 255, gen::ConTransState::WellKnown, 0, 0, std::nullopt },
        // From the first byte again.
        { 254, gen::ConTransState::ReSending, 3, 4, 1 },
    };
    const Bytes file = fileBytes(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.result));
        setLensFile("/home/root/lenses/Macro.lens", file);
        Receiver receiver;
        startAndAccept(receiver);
        const std::vector<Bytes> sent = collect(4);
        ASSERT_EQ(sent.size(), 4u);

        answer(c.result, 0);
        step();
        EXPECT_EQ(dynamic->ContainerTransferState, c.state);
        EXPECT_EQ(protocol->containerState(), c.containerState);
        EXPECT_EQ(protocol->transferKind(), c.transferKind);
        const std::vector<Bytes> after = collect(2, 30);
        if (!c.nextNumber) {
            EXPECT_TRUE(after.empty());
            continue;
        }
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0][0], *c.nextNumber);
        EXPECT_EQ(after[0], sent[0]) << "the first packet again";
        receiver.restart();
        for (const Bytes& data : after)
            receiver.take(data);
        ASSERT_GT(sendUntilEnd(receiver), 0);
        EXPECT_EQ(receiver.content, contentOf("Macro.lens", file));
        answer(2);
        step();
        EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::TransferOk);
    }
}

// A camera side that asks for the transfer from the first byte again after every send is one
// line while it does; the transfer's end ends it with one line.
TEST_F(LensFileTransfer, RestartsAskedAgainAndAgainAreOneLineUntilTheEnd)
{
    const char* line = "big error so restart";
    const auto lines = [line](const std::string& log) {
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    };
    setLensFile("/home/root/lenses/Macro.lens", fileBytes(100));
    Receiver receiver;
    startAndAccept(receiver);
    newLog();
    for (int i = 0; i < 30; ++i) {
        ASSERT_FALSE(collect(2, 30).empty());
        answer(254, 0);
        step();
        EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::ReSending);
    }
    EXPECT_EQ(lines(newLog()), 1);
    answer(2);
    step();
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::TransferOk);
    const std::string log = newLog();
    EXPECT_EQ(lines(log), 1) << log;
    EXPECT_NE(log.find("(29 times more, then it ended)"), std::string::npos) << log;
}

TEST_F(LensFileTransfer, AnUnansweredStartIsRepeatedThenFails)
{
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(50));
    protocol->setLensFileRequest(1);
    std::vector<int> startSteps;
    for (int i = 0; i < 100; ++i)
        for (const Bytes& data : step())
            if (data[0] == 0)
                startSteps.push_back(i);
    // Six tries, six steps apart.
    ASSERT_EQ(startSteps.size(), 6u);
    for (size_t i = 1; i < startSteps.size(); ++i)
        EXPECT_EQ(startSteps[i] - startSteps[i - 1], 6);
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Error);
    EXPECT_EQ(protocol->containerState(), 0);
    EXPECT_EQ(protocol->transferKind(), 0);
    EXPECT_NE(newLog().find("Error occurred during container transfer!"), std::string::npos);
    // An answer after the end starts nothing.
    answer(1);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(step().empty());
}

TEST_F(LensFileTransfer, AnUnansweredEndIsRepeatedWithItsNumberThenFails)
{
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(20));
    Receiver receiver;
    startAndAccept(receiver);
    ASSERT_GT(sendUntilEnd(receiver), 0);
    const uint8_t endNumber = receiver.packets.back()[0];
    std::vector<int> endSteps;
    for (int i = 0; i < 400; ++i)
        for (const Bytes& data : step()) {
            EXPECT_EQ(data, (Bytes { endNumber }));
            endSteps.push_back(i);
        }
    // Each wait of 20 steps that runs out sends it again until the six tries are used up;
    // after the error it has one more round.
    ASSERT_EQ(endSteps.size(), 6u);
    for (size_t i = 1; i < endSteps.size(); ++i)
        EXPECT_EQ(endSteps[i] - endSteps[i - 1], 20);
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Error);
    EXPECT_EQ(protocol->containerState(), 0);
    EXPECT_EQ(protocol->transferKind(), 0);
}

TEST_F(LensFileTransfer, PacketsWaitWhileTheCameraSideIsBusy)
{
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(100));
    protocol->setLensFileRequest(1);
    // Busy from the start: not even the start item goes out.
    EXPECT_TRUE(run(5, true).empty());
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Idle);
    Receiver receiver;
    for (const Bytes& data : run(2))
        receiver.take(data);
    ASSERT_EQ(receiver.starts, 1);
    answer(1);
    std::vector<Bytes> packets = run(3);
    EXPECT_EQ(packets.size(), 2u);
    // The packet already handed over goes; nothing more while busy.
    const std::vector<Bytes> whileBusy = run(10, true);
    EXPECT_EQ(whileBusy.size(), 1u);
    packets.insert(packets.end(), whileBusy.begin(), whileBusy.end());
    const std::vector<Bytes> later = run(3);
    EXPECT_EQ(later.size(), 2u);
    packets.insert(packets.end(), later.begin(), later.end());
    std::vector<uint8_t> numbers;
    for (const Bytes& data : packets)
        numbers.push_back(data[0]);
    EXPECT_EQ(numbers, (std::vector<uint8_t> { 1, 2, 3, 4, 5 }));
}

TEST_F(LensFileTransfer, StrayAndMalformedAnswersChangeNothing)
{
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(100));
    // While idle: no transfer starts.
    answer(1);
    answer(2);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(step().empty());
    EXPECT_EQ(protocol->containerState(), 0);
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Idle);

    Receiver receiver;
    startAndAccept(receiver);
    for (const Bytes& data : collect(4))
        receiver.take(data);
    // An unknown result, a missing-packet report without its number, an empty frame, the
    // camera side wanting the container once more, and a number that no packet carried yet:
    // sending goes on where it was.
    const Bytes unknown { 7, 1 };
    const Bytes shortReport { 0 };
    for (const Bytes& data : { unknown, shortReport, Bytes {} })
        EXPECT_EQ(protocol->receive(answerNumber << 5, data.data(), unsigned(data.size()), 2, 0), 0);
    answer(1);
    std::vector<Bytes> next = run(2);
    answer(0, 200);
    const std::vector<Bytes> more = run(2);
    next.insert(next.end(), more.begin(), more.end());
    std::vector<uint8_t> numbers;
    for (const Bytes& data : next) {
        numbers.push_back(data[0]);
        receiver.take(data);
    }
    EXPECT_EQ(numbers, (std::vector<uint8_t> { 5, 6, 7, 8 }));
    ASSERT_GT(sendUntilEnd(receiver), 0);
    EXPECT_EQ(receiver.content, contentOf("Prime.lens", fileBytes(100)));
    EXPECT_EQ(protocol->containerState(), 3);
}

TEST_F(LensFileTransfer, TheTransferWaitsWhileAnotherTransferRuns)
{
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(100));
    // A camera type with camera and clip lists: the camera side offers no camera lists, and the
    // unit goes on to ask for the number of clip lists.
    camera->CamType = gen::CameraType(3);
    bool quantityAsked = false;
    for (int i = 0; i < 100 && !quantityAsked; ++i) {
        step();
        for (unsigned number : otherRequests) {
            if (number == 0x330)
                deliver(0x430, { 0, 0 });
            quantityAsked = quantityAsked || number == 0x370;
        }
        otherRequests.clear();
    }
    ASSERT_TRUE(quantityAsked);
    ASSERT_EQ(protocol->transferKind(), 3);

    protocol->setLensFileRequest(1);
    EXPECT_TRUE(run(10).empty()) << "the clip-list request still waits for its answer";
    EXPECT_EQ(protocol->transferKind(), 3);
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Idle);

    // No clip lists: that transfer ends, and the container's start goes out.
    deliver(0x470, { 0 });
    Receiver receiver;
    for (const Bytes& data : run(3))
        receiver.take(data);
    EXPECT_EQ(receiver.starts, 1);
    EXPECT_EQ(protocol->transferKind(), 4);
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Sending);
}

TEST_F(LensFileTransfer, FortyRoundsThroughTheEndAreTheMost)
{
    // The receiver never gets packet 1 and reports it after every end item.
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(2));
    Receiver receiver;
    startAndAccept(receiver);
    int ends = 0;
    for (int i = 0; i < 2000 && protocol->containerState() != 0; ++i)
        for (const Bytes& data : step())
            if (data.size() == 1) {
                ++ends;
                answer(0, 1);
            }
    EXPECT_EQ(ends, 40);
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Error);
    EXPECT_EQ(protocol->transferKind(), 0);
    EXPECT_TRUE(run(30).empty());
}

TEST_F(LensFileTransfer, AStateSetPastTheStartBeginsWithTheStart)
{
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(20));
    for (int state : { 2, 3, 4 }) {
        SCOPED_TRACE(state);
        makeProtocol("CAN");
        protocol->setLensFileRequest(state);
        Receiver receiver;
        for (const Bytes& data : run(2))
            receiver.take(data);
        EXPECT_EQ(receiver.starts, 1);
        EXPECT_TRUE(receiver.packets.empty());
    }
}

TEST_F(LensFileTransfer, ARequestOfNoContainerStateIsRefusedAndChangesNothing)
{
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(20));
    for (int value : { -1, 6, 7, 255 }) {
        SCOPED_TRACE(value);
        makeProtocol("CAN");
        protocol->setLensFileRequest(value);
        EXPECT_EQ(protocol->containerState(), 0);
        EXPECT_NE(newLog().find("Lens file request " + std::to_string(value) + " refused"), std::string::npos);
        EXPECT_TRUE(run(10).empty());

        // A transfer under way keeps its state.
        protocol->setLensFileRequest(1);
        ASSERT_EQ(collect(1).size(), 1u);
        const int running = protocol->containerState();
        ASSERT_NE(running, 0);
        protocol->setLensFileRequest(value);
        EXPECT_EQ(protocol->containerState(), running);
    }
}

} // namespace

TEST_F(LensFileTransfer, AConnectionResetEndsARunningTransferAsFailed)
{
    setLensFile("/home/root/lenses/Prime.lens", fileBytes(200));
    Receiver receiver;
    startAndAccept(receiver);
    for (const Bytes& data : collect(3))
        receiver.take(data);
    ASSERT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Sending);

    protocol->resetConnection();
    EXPECT_EQ(dynamic->ContainerTransferState, gen::ConTransState::Error);
    EXPECT_EQ(protocol->containerState(), 0);
    // Only the packet already queued before the reset may still go out; a new request starts
    // afresh.
    EXPECT_LE(run(30).size(), 1u);
    protocol->setLensFileRequest(1);
    const auto items = collect(1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].size(), 4u);
    EXPECT_EQ(items[0][0], 0);
}
