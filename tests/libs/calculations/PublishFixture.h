#pragma once

// Operations that publish shared variables, run against the real broker: the test process is
// connected like a program, subscribes to the variables the library posts and sees each post
// come back, so a test can tell which values were posted and that unchanged ones were not.

#include "BrokerProcess.h"
#include "EventPoll.h"
#include "LensState.h"
#include "ServerConnection.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace calculationstest {

class Publishing : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The ids of the events posted since the last call, in the order the broker passed them on.
    std::vector<uint32_t> published();

    EventPoll poll;
    TestBlocks blocks;
    Calculations::LensState calc { blocks.set };

private:
    struct Recorder final : ServerConnection::EventHandler {
        std::vector<Notify> records;
        void handleEvent(const Notify& record) override { records.push_back(record); }
    };

    std::unique_ptr<brokertest::BrokerProcess> broker;
    Recorder recorder;
    int syncs { 0 };
};

} // namespace calculationstest
