// Clip lists over the camera link against a scripted camera that holds two recording media:
// the unit asks for the number of lists, each list's information and then every clip line,
// and the lines land in the shared camera block as another program maps it. The camera's
// answers are numbered packets built here from the message tables; faults are injected by
// tampering with the packets of one answer or by leaving requests unanswered. Time is the
// test's own clock.

#include "CameraPeer.h"

#include "AccessWorld.h"
#include "UnifiedProtocol.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace cameratest;
using namespace std::chrono_literals;
using accesstest::AccessWorld;
using Bytes = std::vector<uint8_t>;

namespace {

struct Clip {
    bool playable { true };
    uint32_t millifps { 25000 };
    std::string name;
    std::string timeCode;
    std::string length;
    std::string codec;
};

struct Medium {
    std::string name;
    std::vector<Clip> clips;
    // The count word the camera reports; by default the number of clips.
    int countWord { -1 };
};

std::vector<Clip> makeClips(const std::string& prefix, int count)
{
    std::vector<Clip> clips;
    for (int i = 0; i < count; ++i) {
        char name[32];
        char timeCode[32];
        std::snprintf(name, sizeof name, "%s_%03d", prefix.c_str(), i);
        std::snprintf(timeCode, sizeof timeCode, "%02d:%02d:%02d:00", 1 + i / 3600, (i / 60) % 60, i % 60);
        clips.push_back({ i % 3 != 0, uint32_t(23976 + i), name, timeCode, "00:00:10:00", i % 2 ? "ProRes" : "RAW" });
    }
    return clips;
}

// One request item as the unit handed it over: the header (n << 5) | length, then the data.
struct Request {
    unsigned number;
    Bytes data;
};

class ClipCamera : public AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        if (HasFatalFailure())
            return;
        protocol = std::make_unique<UnifiedProtocol>(
            blocks(), "CAN", [](unsigned, const unsigned char*, unsigned char, bool) {},
            [this](std::vector<unsigned char>& item, bool) {
                ASSERT_GE(item.size(), 2u);
                const unsigned header = (unsigned(item[0]) << 8) | item[1];
                ASSERT_EQ(header & 0x1F, item.size() - 2) << "length in the header";
                inbox.push_back({ header >> 5, Bytes(item.begin() + 2, item.end()) });
            },
            tablesDone, tableFlags, [](int axis) { return axis; }, [](int) { return 3; }, [this] { return now; });
        // The first status ends the wait for the camera side; it has no lens data.
        status();
    }

    void TearDown() override
    {
        protocol.reset();
        AccessWorld::TearDown();
    }

    int deliver(unsigned number, const Bytes& data)
    {
        return protocol->receive(number << 5, data.data(), unsigned(data.size()), 2, 0);
    }

    // Motor-controller status, not busy, with the change counters of byte 7: bits 0..1 slot 8,
    // 2..3 clip list 0, 4..5 clip list 1.
    void status()
    {
        const uint8_t counters = uint8_t((slot8 & 3) | ((clipCounters[0] & 3) << 2) | ((clipCounters[1] & 3) << 4));
        deliver(0x420, { 0, 0, 0, 0, 0, 0, 0, counters });
    }

    // The second set of clip messages lies 0x100 above the first.
    unsigned answerNumber(unsigned number) const { return secondSet ? number + 0x100 : number; }

    // Bytes as numbered packets of at most 7 data bytes each, closed by an empty one.
    static std::vector<Bytes> packets(const Bytes& bytes)
    {
        std::vector<Bytes> out;
        size_t at = 0;
        uint8_t index = 0;
        while (at < bytes.size()) {
            const size_t n = std::min<size_t>(7, bytes.size() - at);
            Bytes frame { index++ };
            frame.insert(frame.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
            out.push_back(frame);
            at += n;
        }
        out.push_back({ index });
        return out;
    }

    Bytes infoBytes(int list) const
    {
        const Medium& medium = media[size_t(list)];
        const int count = medium.countWord >= 0 ? medium.countWord : int(medium.clips.size());
        Bytes bytes { uint8_t(list), uint8_t(count >> 8), uint8_t(count) };
        bytes.insert(bytes.end(), medium.name.begin(), medium.name.end());
        bytes.push_back(0);
        return bytes;
    }

    Bytes lineBytes(int list, int row) const
    {
        const Clip& clip = media[size_t(list)].clips[size_t(row)];
        const unsigned word = (clip.playable ? 0x8000u : 0u) | unsigned(row);
        Bytes bytes { uint8_t(list), uint8_t(word >> 8), uint8_t(word), uint8_t(clip.millifps >> 16),
                      uint8_t(clip.millifps >> 8), uint8_t(clip.millifps) };
        for (const std::string* text : { &clip.name, &clip.timeCode, &clip.length, &clip.codec }) {
            bytes.insert(bytes.end(), text->begin(), text->end());
            bytes.push_back(0);
        }
        return bytes;
    }

    // Sends the packets of one answer from the first one asked for; tamper may change them.
    void answerPackets(unsigned request, unsigned number, const Bytes& bytes, int from)
    {
        std::vector<Bytes> frames = packets(bytes);
        frames.erase(frames.begin(), frames.begin() + std::min<long>(from, long(frames.size())));
        if (tamper)
            tamper(request, frames);
        for (const Bytes& frame : frames)
            deliver(answerNumber(number), frame);
    }

    // The camera's side of one step: every request handed over is answered, then a status.
    void serve()
    {
        std::vector<Request> items;
        items.swap(inbox);
        for (const Request& item : items) {
            requests.push_back(item);
            if (silent.count(item.number))
                continue;
            const Bytes& d = item.data;
            switch (item.number) {
            case 0x330:
                // Another transfer's list request: this camera offers no lists.
                deliver(0x430, { 0, 0 });
                break;
            case 0x370:
                deliver(answerNumber(0x470), { uint8_t(media.size()) });
                break;
            case 0x371:
                if (!d.empty() && d[0] < media.size())
                    answerPackets(0x371, 0x471, infoBytes(d[0]), d.size() > 1 ? d[1] : 0);
                break;
            case 0x372:
                if (d.size() >= 3 && d[0] < media.size()) {
                    const int row = (d[1] << 8) | d[2];
                    if (row < int(media[d[0]].clips.size()))
                        answerPackets(0x372, 0x472, lineBytes(d[0], row), d.size() > 3 ? d[3] : 0);
                }
                break;
            case 0x373:
                if (d.size() == 3)
                    deliver(answerNumber(0x473), { uint8_t(d[0] + 1), d[1], d[2] });
                break;
            default:
                break;
            }
        }
        status();
    }

    void step()
    {
        protocol->periodicStep();
        serve();
        // The broker's records are read now and then so that it never has to hold many.
        if (++stepCount % 64 == 0)
            published();
    }

    // Steps until the clip lists are idle after having been busy, at most limit steps.
    bool loadUntilIdle(int limit = 20000)
    {
        bool started = false;
        for (int i = 0; i < limit; ++i) {
            step();
            started = started || protocol->clipListState() != 1;
            if (started && protocol->clipListState() == 1)
                return true;
        }
        return false;
    }

    std::vector<Request> requestsOf(unsigned number) const
    {
        std::vector<Request> found;
        for (const Request& request : requests)
            if (request.number == number)
                found.push_back(request);
        return found;
    }

    void expectListInMemory(int list)
    {
        const Medium& medium = media[size_t(list)];
        const auto& items = list == 0 ? camera->CamClipList0 : camera->CamClipList1;
        const auto& flags = list == 0 ? camera->CamClipList0EnabledFlags : camera->CamClipList1EnabledFlags;
        EXPECT_EQ(list == 0 ? camera->CamClipList0Size : camera->CamClipList1Size, int(medium.clips.size()));
        EXPECT_EQ(std::string(list == 0 ? camera->CamClipList0MediumName : camera->CamClipList1MediumName),
                  medium.name);
        for (size_t row = 0; row < medium.clips.size(); ++row) {
            SCOPED_TRACE(testing::Message() << "list " << list << " row " << row);
            const Clip& clip = medium.clips[row];
            const gen::CamClipListItemStruct& item = items[row];
            ASSERT_EQ(std::string(item.CamClipName), clip.name);
            EXPECT_EQ(std::string(item.CamClipTimeCode), clip.timeCode);
            EXPECT_EQ(std::string(item.CamClipLength), clip.length);
            EXPECT_EQ(std::string(item.CamClipCodec), clip.codec);
            EXPECT_EQ(item.CamClipPlayable, clip.playable ? 1 : 0);
            EXPECT_FLOAT_EQ(item.CamClipFramerate, float(clip.millifps) / 1000.0f);
            EXPECT_EQ((flags[row / 8] >> (row & 7)) & 1, clip.playable ? 1 : 0);
        }
    }

    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point() + 1h };
    bool tablesDone { false };
    int tableFlags { 0 };
    std::unique_ptr<UnifiedProtocol> protocol;

    std::vector<Medium> media;
    bool secondSet { false };
    int clipCounters[2] { 0, 0 };
    int slot8 { 0 };
    std::set<unsigned> silent;
    std::function<void(unsigned request, std::vector<Bytes>& frames)> tamper;
    std::vector<Request> inbox;
    std::vector<Request> requests;
    int stepCount { 0 };
};

TEST_F(ClipCamera, TwoListsOf500ClipsLandInSharedMemory)
{
    for (const bool second : { false, true }) {
        SCOPED_TRACE(second ? "second set of messages" : "first set of messages");
        clearBlocks();
        protocol->resetConnection();
        requests.clear();
        secondSet = second;
        // Cameras of type 7 speak the second set.
        camera->CamType = gen::CameraType(second ? 7 : 3);
        media = { { "A001_CARD", makeClips("A001", 320) }, { "B002_SSD", makeClips("B002", 180) } };
        status();
        newLog();

        ASSERT_TRUE(loadUntilIdle());

        EXPECT_EQ(camera->CamClipListNumber, 2);
        expectListInMemory(0);
        expectListInMemory(1);
        EXPECT_EQ(requestsOf(0x370).size(), 1u);
        const auto infos = requestsOf(0x371);
        ASSERT_EQ(infos.size(), 2u);
        EXPECT_EQ(infos[0].data, Bytes { 0 });
        EXPECT_EQ(infos[1].data, Bytes { 1 });
        // Every clip asked for once, list by list, by its row.
        const auto lines = requestsOf(0x372);
        ASSERT_EQ(lines.size(), 500u);
        for (size_t i = 0; i < lines.size(); ++i) {
            const int list = i < 320 ? 0 : 1;
            const int row = int(i < 320 ? i : i - 320);
            ASSERT_EQ(lines[i].data, (Bytes { uint8_t(list), uint8_t(row >> 8), uint8_t(row) })) << i;
        }
        EXPECT_NE(newLog().find("All requested clips successfully loaded."), std::string::npos);
        EXPECT_EQ(protocol->transferKind(), 0);
    }
}

TEST_F(ClipCamera, ClipCountWordOfTheListInformation)
{
    struct Case {
        int word;
        int size;
        size_t requested;
    };
    const Case cases[] = {
        { 3, 3, 3 },
        // The top bit is no part of the count.
        { 0x8003, 3, 3 },
        { 0, 0, 0 },
        // All ones is kept as it is; only the rows the shared list holds are asked for.
        { 0xFFFF, 0xFFFF, 500 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        protocol->resetConnection();
        requests.clear();
        media = { { "CARD", makeClips("C", 500), c.word } };
        status();
        ASSERT_TRUE(loadUntilIdle());
        EXPECT_EQ(camera->CamClipList0Size, c.size);
        EXPECT_EQ(requestsOf(0x372).size(), c.requested);
    }
}

TEST_F(ClipCamera, IncompleteAnswersAreAskedForAgainFromTheMissingPacket)
{
    struct Case {
        const char* name;
        unsigned request;
        // Changes the packets of the first answer to this request.
        std::function<void(std::vector<Bytes>&)> fault;
        // The packet index asked for again.
        uint8_t missing;
    };
    const Case cases[] = {
        // The closing empty packet never came: the last packet holds data.
        { "InformationWithoutItsEnd", 0x371, [](std::vector<Bytes>& f) { f.pop_back(); }, 2 },
        { "InformationWithAGap", 0x371, [](std::vector<Bytes>& f) { f.erase(f.begin() + 1); }, 1 },
        { "LineWithoutItsEnd", 0x372, [](std::vector<Bytes>& f) { f.pop_back(); }, 7 },
        { "LineWithAGap", 0x372, [](std::vector<Bytes>& f) { f.erase(f.begin() + 3); }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        protocol->resetConnection();
        requests.clear();
        // The information of list 0 is 2 packets and an end; each line 7 packets and an end.
        media = { { "CARD", makeClips("LINE", 3) }, { "SD", makeClips("SECOND", 2) } };
        ASSERT_EQ(packets(infoBytes(0)).size(), 3u);
        ASSERT_EQ(packets(lineBytes(0, 0)).size(), 8u);
        bool done = false;
        tamper = [&](unsigned request, std::vector<Bytes>& frames) {
            if (request == c.request && !done) {
                done = true;
                c.fault(frames);
            }
        };
        status();
        ASSERT_TRUE(loadUntilIdle());
        tamper = nullptr;
        EXPECT_TRUE(done);

        const auto asked = requestsOf(c.request);
        ASSERT_GE(asked.size(), 2u);
        // The first request of its kind, then the same again with the missing packet.
        Bytes again = asked[0].data;
        again.push_back(c.missing);
        EXPECT_EQ(asked[1].data, again);
        expectListInMemory(0);
        expectListInMemory(1);
    }
}

TEST_F(ClipCamera, AnUnansweredRequestPausesAndStartsAgain)
{
    media = { { "CARD", makeClips("C", 2) } };
    silent = { 0x371 };
    bool paused = false;
    for (int i = 0; i < 400 && requestsOf(0x370).size() < 2; ++i) {
        step();
        if (protocol->clipListState() == 12) {
            paused = true;
            EXPECT_EQ(protocol->transferKind(), 0) << "a paused transfer lets the others run";
        }
    }
    EXPECT_TRUE(paused);
    // Six tries of the information, then the pause, then the load begins again.
    ASSERT_EQ(requestsOf(0x370).size(), 2u);
    size_t between = 0;
    bool afterFirst = false;
    for (const Request& request : requests) {
        if (request.number == 0x370) {
            if (afterFirst)
                break;
            afterFirst = true;
        } else if (request.number == 0x371) {
            ++between;
        }
    }
    EXPECT_EQ(between, 6u);

    // The camera answers again: the load completes.
    silent.clear();
    ASSERT_TRUE(loadUntilIdle());
    expectListInMemory(0);
}

TEST_F(ClipCamera, AnUnansweredClipIsTriedAgainAfterThePauseThenSkipped)
{
    media = { { "CARD", makeClips("C", 3) } };
    // Clip row 1 is never answered.
    tamper = [](unsigned request, std::vector<Bytes>& frames) {
        if (request == 0x372 && frames.size() > 1 && frames[0].size() > 3 && frames[0][3] == 1)
            frames.clear();
    };
    ASSERT_TRUE(loadUntilIdle());
    std::vector<int> rows;
    for (const Request& request : requestsOf(0x372))
        rows.push_back((request.data[1] << 8) | request.data[2]);
    // Six tries, the pause, two more, the pause, then the next clip.
    EXPECT_EQ(rows, (std::vector<int> { 0, 1, 1, 1, 1, 1, 1, 1, 1, 2 }));
    EXPECT_EQ(std::string(camera->CamClipList0[0].CamClipName), "C_000");
    EXPECT_EQ(std::string(camera->CamClipList0[1].CamClipName), "");
    EXPECT_EQ(std::string(camera->CamClipList0[2].CamClipName), "C_002");
}

TEST_F(ClipCamera, ARefusedLineIsSkipped)
{
    media = { { "CARD", makeClips("C", 3) } };
    // 30 characters: one more than a clip name holds.
    media[0].clips[1].name = std::string(30, 'N');
    ASSERT_TRUE(loadUntilIdle());
    EXPECT_EQ(requestsOf(0x372).size(), 3u) << "each clip asked for once";
    EXPECT_EQ(std::string(camera->CamClipList0[1].CamClipName), "");
    EXPECT_EQ(std::string(camera->CamClipList0[2].CamClipName), "C_002");
}

TEST_F(ClipCamera, AClipLineBeforeTheListsAreKnownStartsOver)
{
    media = { { "CARD", makeClips("C", 2) } };
    silent = { 0x371 };
    for (int i = 0; i < 20 && requestsOf(0x371).empty(); ++i)
        step();
    ASSERT_EQ(protocol->transferKind(), 3);
    // A clip line where the information of a list was asked for.
    for (const Bytes& frame : packets(lineBytes(0, 0)))
        deliver(0x472, frame);
    status();
    silent.clear();
    bool paused = false;
    for (int i = 0; i < 40 && requestsOf(0x370).size() < 2; ++i) {
        step();
        paused = paused || protocol->clipListState() == 12;
    }
    EXPECT_TRUE(paused);
    EXPECT_EQ(requestsOf(0x370).size(), 2u);
    EXPECT_EQ(std::string(camera->CamClipList0[0].CamClipName), "") << "the line was not stored";
    ASSERT_TRUE(loadUntilIdle());
    expectListInMemory(0);
}

TEST_F(ClipCamera, RepeatedRequestsUsedUpStartTheLoadAgain)
{
    media = { { "CARD", makeClips("C", 2) } };
    // The information never comes whole.
    tamper = [](unsigned request, std::vector<Bytes>& frames) {
        if (request == 0x371)
            frames.pop_back();
    };
    for (int i = 0; i < 2000 && requestsOf(0x370).size() < 2; ++i)
        step();
    ASSERT_EQ(requestsOf(0x370).size(), 2u);
    // The first request and thirty asked for again, then the load from the start.
    EXPECT_EQ(requestsOf(0x371).size(), 31u);
    EXPECT_NE(newLog().find("RequestAgain: 30"), std::string::npos);
}

TEST_F(ClipCamera, ChangeCountersOfTheClipListsRestartTheLoad)
{
    struct Case {
        const char* name;
        int* counter;
        bool reloads;
    };
    const Case cases[] = {
        { "ClipList0", &clipCounters[0], true },
        { "ClipList1", &clipCounters[1], true },
        { "Slot8", &slot8, false },
    };
    media = { { "CARD", makeClips("OLD", 4) }, { "SD", makeClips("SD", 2) } };
    ASSERT_TRUE(loadUntilIdle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        media[0].clips = makeClips(c.name, 5);
        ++*c.counter;
        status();
        for (int i = 0; i < 50 && requestsOf(0x370).empty(); ++i)
            step();
        EXPECT_EQ(requestsOf(0x370).size(), c.reloads ? 1u : 0u);
        if (c.reloads) {
            ASSERT_TRUE(loadUntilIdle());
            expectListInMemory(0);
            expectListInMemory(1);
        }
    }
}

TEST_F(ClipCamera, ACounterMovingDuringTheClipsStartsOver)
{
    media = { { "CARD", makeClips("OLD", 40) } };
    int lines = 0;
    tamper = [&](unsigned request, std::vector<Bytes>&) {
        if (request == 0x372 && ++lines == 10)
            ++clipCounters[0];
    };
    ASSERT_TRUE(loadUntilIdle());
    tamper = nullptr;
    EXPECT_EQ(requestsOf(0x370).size(), 2u);
    // The whole list again after the restart.
    EXPECT_EQ(requestsOf(0x372).size(), 10u + 40u);
    expectListInMemory(0);
}

TEST_F(ClipCamera, SelectedClipSent200MillisecondsLater)
{
    media = { { "CARD", makeClips("C", 60) }, { "SD", makeClips("S", 60) } };
    ASSERT_TRUE(loadUntilIdle());

    struct Case {
        const char* name;
        int list;
        int selected;
        int active;
        Bytes sent;
    };
    const Case cases[] = {
        { "Selected", 1, 42, 3, { 1, 0, 42 } },
        { "ActiveWhenNoneSelected", 0, -1, 7, { 0, 0, 7 } },
        // Nothing chosen and nothing playing: nothing to send.
        { "NoClip", 0, -1, -1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        camera->CamClipListAct = c.list;
        camera->CamClipListSet = c.list;
        camera->CamClipListClipSet = c.selected;
        camera->CamClipListClipAct = c.active;
        protocol->requestClipSend();
        now += 150ms;
        step();
        // The camera reports its old clip meanwhile: it is not taken while the send waits.
        deliver(0x473, { uint8_t(c.list + 1), 0, 9 });
        EXPECT_EQ(camera->CamClipListClipAct, c.active);
        step();
        EXPECT_TRUE(requestsOf(0x373).empty()) << "not before 200 ms";
        now += 50ms;
        for (int i = 0; i < 3; ++i)
            step();
        const auto sent = requestsOf(0x373);
        if (c.sent.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data, c.sent);
            // The camera answered with the clip it now plays: the send is over.
            EXPECT_EQ(camera->CamClipListClipAct, int(c.sent[2]));
        }
        for (int i = 0; i < 3; ++i)
            step();
        EXPECT_EQ(protocol->clipListState(), 1);
        EXPECT_EQ(protocol->transferKind(), 0) << "the other transfers may run again";
        EXPECT_EQ(requestsOf(0x373).size(), c.sent.empty() ? 0u : 1u);
    }
}

TEST_F(ClipCamera, TheSetClipIsSentWhenPlaybackEnds)
{
    media = { { "CARD", makeClips("C", 10) } };
    ASSERT_TRUE(loadUntilIdle());
    auto* gui = static_cast<gen::MemGuiLocal*>(guiLocalBlock->data());
    gui->PlaybackModeActive = 1;
    camera->CamClipListSet = 0;
    camera->CamClipListClipSet = 5;
    camera->CamClipListClipAct = 2;
    protocol->setPlaybackMode(false);
    // The camera's next frame finds the set clip not playing.
    status();
    for (int i = 0; i < 4; ++i)
        step();
    const auto sent = requestsOf(0x373);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, (Bytes { 0, 0, 5 }));
    EXPECT_EQ(camera->CamClipListClipAct, 5);
    EXPECT_EQ(protocol->clipListState(), 1);
}

TEST_F(ClipCamera, AClipSendIsRepeatedUntilTheCameraPlaysIt)
{
    media = { { "CARD", makeClips("C", 2) } };
    ASSERT_TRUE(loadUntilIdle());
    silent = { 0x373 };
    camera->CamClipListSet = 0;
    camera->CamClipListClipSet = 1;
    camera->CamClipListClipAct = 0;
    protocol->requestClipSend();
    now += 200ms;
    for (int i = 0; i < 200; ++i)
        step();
    // Six tries, a pause, and again: the clip set is still not the one playing.
    EXPECT_GT(requestsOf(0x373).size(), 6u);
    EXPECT_TRUE(protocol->clipListState() == 11 || protocol->clipListState() == 12);

    deliver(0x473, { 1, 0, 1 });
    // Also a pause that is running ends there.
    for (int i = 0; i < 12; ++i)
        step();
    EXPECT_EQ(protocol->clipListState(), 1);
}

TEST_F(ClipCamera, ClipMessagesOutsideAClipTransferAreIgnored)
{
    media = { { "CARD", makeClips("C", 2) } };
    ASSERT_TRUE(loadUntilIdle());
    const std::vector<uint8_t> before = cameraBlock->snapshot();
    published();

    struct Case {
        unsigned number;
        Bytes data;
    };
    const Case cases[] = {
        { 0x470, { 5 } },
        { 0x471, { 0, 1, 0, 9, 'X' } },
        { 0x471, { 1 } },
        { 0x472, { 0, 0, 0x80, 0, 0, 0, 0 } },
        { 0x472, { 1 } },
        // Too short to hold a packet index.
        { 0x471, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(deliver(c.number, c.data), 0);
        EXPECT_EQ(protocol->clipListState(), 1);
        EXPECT_EQ(protocol->peerBusy(), 0);
    }
    for (int i = 0; i < 20; ++i)
        protocol->periodicStep();
    EXPECT_EQ(protocol->clipListState(), 1);
    EXPECT_EQ(cameraBlock->snapshot(), before);
    const auto ids = publishedIds();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), gen::VarCamClipListNumberChanged), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), gen::VarCamClipList0Changed), ids.end());
}

TEST_F(ClipCamera, TheQuantityIsTakenOnlyWhileAskedFor)
{
    media = { { "CARD", makeClips("C", 30) } };
    // Into the clip lines.
    for (int i = 0; i < 200 && requestsOf(0x372).size() < 3; ++i)
        step();
    ASSERT_EQ(protocol->transferKind(), 3);
    deliver(0x470, { 7 });
    EXPECT_EQ(camera->CamClipListNumber, 1);
    ASSERT_TRUE(loadUntilIdle());
    expectListInMemory(0);
}

} // namespace
