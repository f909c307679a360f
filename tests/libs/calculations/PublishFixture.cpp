/*
 * Starts a broker for each test, connects to it and records the watched events that come back. To
 * know when everything posted so far has arrived, a marked event is posted last and awaited; what
 * was recorded ahead of it is the answer.
 */
#include "PublishFixture.h"

#include "Event.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>

namespace calculationstest {

namespace {

// Every variable the library writes.
constexpr uint32_t watched[] = {
    gen::VarDofNearValueChanged,
    gen::VarDofFarValueChanged,
    gen::VarCinefadeStartChanged,
    gen::VarCinefadeEndChanged,
    gen::VarDiopterLensStaticEntrancePupil1Changed,
    gen::VarDiopterLensStaticEntrancePupil2Changed,
    gen::VarDisplayUnitConversionChanged,
};

// Posted by nothing under test: its return marks the end of what was posted before it.
constexpr uint32_t token = gen::VarAppLogLevelChanged;
constexpr int32_t tokenMark = 0x43414c43;

} // namespace

void Publishing::SetUp()
{
    broker = std::make_unique<brokertest::BrokerProcess>();
    setServerConnection(std::make_unique<ServerConnection>(poll));
    ServerConnection& connection = *getServerConnection();
    // The handler is in place before the first subscription, so no event can arrive without a
    // recorder.
    connection.handler = &recorder;
    for (uint32_t id : watched)
        connection.subscribe(Notify { id, 0, 0 });
    connection.subscribe(Notify { token, 0, 0 });
    ASSERT_TRUE(published().empty());
}

void Publishing::TearDown()
{
    // The connection points at the recorder and talks to the broker, so it goes before either of
    // them.
    closeServerConnection();
    broker.reset();
}

std::vector<uint32_t> Publishing::published()
{
    // The running number keeps a late mark from an earlier, timed-out call from being taken for
    // this one.
    const Notify mark { token, tokenMark, ++syncs };
    post(int(mark.id), mark.a, mark.b);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto at = std::find(recorder.records.begin(), recorder.records.end(), mark);
        if (at != recorder.records.end()) {
            std::vector<uint32_t> ids;
            for (auto it = recorder.records.begin(); it != at; ++it)
                ids.push_back(it->id);
            // Drops the mark too; records behind it stay for the next call.
            recorder.records.erase(recorder.records.begin(), at + 1);
            return ids;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the broker did not pass the mark back";
            return {};
        }
        poll.wait(100);
    }
}

} // namespace calculationstest
