/*
 * Records what the broker delivers and cuts the stream at a marker the test posts itself, so a
 * test can compare exactly what was posted between two calls.
 */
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
    // Runs before the members are destroyed, so the connection is closed while its recorder and
    // the broker still exist.
    closeServerConnection();
}

std::vector<Notify> PostedEvents::records()
{
    // The rising count makes this mark differ from those of earlier calls.
    const Notify mark { token, tokenMark, ++m_marks };
    return brokertest::recordsBefore(mark, m_recorder.records, m_poll);
}

std::vector<uint32_t> PostedEvents::ids()
{
    std::vector<uint32_t> ids;
    for (const Notify& record : records())
        ids.push_back(record.id);
    return ids;
}

} // namespace axistest
