#include "PostedEvents.h"

#include "Event.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace axistest {

namespace {

// Posted by nothing under test: its return marks the end of what was posted before it.
constexpr uint32_t token = gen::VarAppLogLevelChanged;
constexpr int32_t tokenMark = 0x41584953;

} // namespace

PostedEvents::PostedEvents(EventPoll& poll)
    : m_poll(poll)
    , m_broker(std::make_unique<brokertest::BrokerProcess>())
{
    setServerConnection(std::make_unique<ServerConnection>(poll));
    ServerConnection& connection = *getServerConnection();
    connection.handler = &m_recorder;
    connection.subscribeAll();
}

PostedEvents::~PostedEvents()
{
    closeServerConnection();
}

std::vector<Notify> PostedEvents::records()
{
    const Notify mark { token, tokenMark, ++m_marks };
    post(int(mark.id), mark.a, mark.b);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto at = std::find(m_recorder.records.begin(), m_recorder.records.end(), mark);
        if (at != m_recorder.records.end()) {
            std::vector<Notify> records(m_recorder.records.begin(), at);
            m_recorder.records.erase(m_recorder.records.begin(), at + 1);
            return records;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the broker did not pass the mark back";
            return {};
        }
        m_poll.wait(100);
    }
}

std::vector<uint32_t> PostedEvents::ids()
{
    std::vector<uint32_t> ids;
    for (const Notify& record : records())
        ids.push_back(record.id);
    return ids;
}

} // namespace axistest
